#!/usr/bin/env python3
"""Writes the demo phrase, a standard MIDI file of two bars at 120 BPM: a kick on every beat
(key 12) and a bass line above the border (keys 48 to 55). The default border note is B in octave 1
(borderNote 11, borderOctave 1), key 35: keys 0 to 35 go to the kick voice, key 36 and up to the bass."""

import struct
import sys

TICKS_PER_QUARTER = 480


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def main(path):
    events = []  # (tick, order, bytes)
    for beat in range(8):
        start = beat * TICKS_PER_QUARTER
        events.append((start, 1, bytes([0x90, 12, 110])))
        events.append((start + TICKS_PER_QUARTER // 2, 0, bytes([0x80, 12, 0])))
    bass = [(0, 48), (2, 48), (3, 51), (4, 53), (6, 55), (7, 53)]
    for i, (beat, key) in enumerate(bass):
        start = beat * TICKS_PER_QUARTER + TICKS_PER_QUARTER // 2
        end = (bass[i + 1][0] * TICKS_PER_QUARTER + TICKS_PER_QUARTER // 2) if i + 1 < len(bass) else 8 * TICKS_PER_QUARTER
        events.append((start, 1, bytes([0x91, key, 96])))
        events.append((end - 10, 0, bytes([0x81, key, 0])))
    events.sort()

    track = bytearray()
    track += var_len(0) + bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big")  # 120 BPM
    last = 0
    for tick, _, data in events:
        track += var_len(tick - last) + data
        last = tick
    track += var_len(TICKS_PER_QUARTER) + bytes([0xFF, 0x2F, 0x00])

    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tools/demo/phrase.mid")
