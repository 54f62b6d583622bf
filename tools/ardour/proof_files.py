#!/usr/bin/env python3
"""Files for the Ardour proof (scripts/prove-ardour), and its comparison of two renders.

    proof_files.py player <phrase.mid> <rate> <out.lua>   the demo phrase as an Ardour Lua MIDI player
    proof_files.py preset <out.preset>                    an export preset: 32-bit float WAV at session rate
    proof_files.py compare <a.wav> <b.wav> [<name a> <name b>]
                                     peak, RMS, left/right correlation of each, and their correlation;
                                     exits 1 unless the two agree (differences 60 dB below the peak)

The player is a Lua DSP processor placed before the instrument: it sends each event of the phrase when
the transport passes its sample (the phrase starts at sample 0), so both formats hear the same MIDI.
"""
import math
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from compare_renders import read_float_wav  # noqa: E402

PRESET_ID = "a7d5a8b5-1cbe-4bd8-9c6f-3c4cb1d4f28e"
FLOAT_WAV_FORMAT_ID = "20b4ab09-6452-4cb3-bd66-b921cdbd2942"  # Ardour's "BWAV 32float Export"


def read_var_len(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, pos


def midi_events(path, rate):
    """Channel events of a standard MIDI file as (sample, bytes), tempo changes honoured."""
    data = Path(path).read_bytes()
    if data[:4] != b"MThd":
        sys.exit(f"{path}: not a standard MIDI file")
    header_len, _, tracks, division = struct.unpack(">IHHH", data[4:14])
    if division & 0x8000:
        sys.exit(f"{path}: SMPTE time division is not supported")
    pos, raw = 8 + header_len, []  # (tick, order, kind, payload)
    for _ in range(tracks):
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        end, pos, tick, status, order = pos + 8 + length, pos + 8, 0, 0, 0
        while pos < end:
            delta, pos = read_var_len(data, pos)
            tick += delta
            if data[pos] & 0x80:
                status = data[pos]
                pos += 1
            if status == 0xFF:
                kind, (size, pos) = data[pos], read_var_len(data, pos + 1)
                if kind == 0x51:
                    raw.append((tick, order, "tempo", int.from_bytes(data[pos:pos + 3], "big")))
                pos += size
            elif status in (0xF0, 0xF7):
                size, pos = read_var_len(data, pos)
                pos += size
            else:
                size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                raw.append((tick, order, "midi", bytes([status]) + data[pos:pos + size]))
                pos += size
            order += 1
        pos = end
    raw.sort(key=lambda e: (e[0], e[1]))
    events, tempo, last_tick, seconds = [], 500000, 0, 0.0
    for tick, _, kind, payload in raw:
        seconds += (tick - last_tick) * tempo / 1e6 / division
        last_tick = tick
        if kind == "tempo":
            tempo = payload
        else:
            events.append((round(seconds * rate), payload))
    return events


def write_player(phrase, rate, out):
    rows = ",\n".join("\t{ %d, { %s } }" % (sample, ", ".join(str(b) for b in payload))
                      for sample, payload in midi_events(phrase, int(rate)))
    Path(out).write_text(f"""ardour {{
	["type"] = "dsp",
	name = "ZARN Demo Phrase",
	category = "Utility",
	license = "MIT",
	author = "ZARN",
	description = [[Plays the ZARN demo phrase from sample 0 of the transport (written by tools/ardour/proof_files.py).]]
}}

function dsp_ioconfig ()
	return {{ {{ midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }} }}
end

local events = {{
{rows}
}}

function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then return end
	local start, n = Session:transport_sample (), 1
	for _, e in ipairs (events) do
		if e[1] >= start and e[1] < start + n_samples then
			midiout[n] = {{ time = e[1] - start + 1, data = e[2] }}
			n = n + 1
		end
	end
end
""")


def write_preset(out):
    Path(out).write_text(f"""<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{PRESET_ID}" name="ZARN proof: float WAV">
  <ExportFormat id="{FLOAT_WAV_FORMAT_ID}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
""")


def db(x):
    return 20 * math.log10(x) if x > 0 else float("-inf")


def correlation(a, b):
    n = min(len(a), len(b))
    ab = sum(a[i] * b[i] for i in range(n))
    aa = sum(a[i] * a[i] for i in range(n))
    bb = sum(b[i] * b[i] for i in range(n))
    return ab / math.sqrt(aa * bb) if aa > 0 and bb > 0 else float("nan")


def channels_of(path):
    count, samples = read_float_wav(path)
    return [samples[c::count] for c in range(count)]


def onset(channel):
    return next((i for i, s in enumerate(channel) if abs(s) > 1e-4), len(channel))


def compare(first, second, first_name="VST3", second_name="LV2"):
    renders = {first_name: channels_of(first), second_name: channels_of(second)}
    for name, chans in renders.items():
        flat = [s for c in chans for s in c]
        peak = max(abs(s) for s in flat)
        rms = math.sqrt(sum(s * s for s in flat) / len(flat))
        lr = correlation(chans[0], chans[1]) if len(chans) == 2 else float("nan")
        print(f"{name}: {len(chans)} channels, {len(chans[0])} frames, first sound at sample {onset(chans[0])}, "
              f"peak {db(peak):+.2f} dBFS, RMS {db(rms):+.2f} dBFS, left/right correlation {lr:.4f}")
    a, b = renders[first_name], renders[second_name]
    if len(a) != len(b):
        sys.exit("prove-ardour: the renders have different channel counts")
    # Ardour's export now and then starts the phrase a few samples earlier or later (the player reads
    # the transport position in the process thread): compare from each render's first sound.
    lag = onset(b[0]) - onset(a[0])
    if abs(lag) > 256:
        sys.exit(f"prove-ardour: the renders start {lag} samples apart")
    a = [c[max(0, -lag):len(c) - max(0, lag)] for c in a]
    b = [c[max(0, lag):len(c) - max(0, -lag)] for c in b]
    diff = max(abs(x - y) for ca, cb in zip(a, b) for x, y in zip(ca, cb))
    peak = max(abs(s) for c in a for s in c)
    corr = [correlation(ca, cb) for ca, cb in zip(a, b)]
    print(f"{first_name} / {second_name} ({second_name} {lag:+d} samples): correlation " + ", ".join(f"{c:.6f}" for c in corr) + "; "
          + ("bit-identical" if diff == 0 else
             f"largest difference {db(diff):.1f} dBFS ({db(diff) - db(peak):.1f} dB below the peak)"))
    if any(not c > 0.999 for c in corr) or diff > peak * 10 ** (-60 / 20):
        sys.exit(f"prove-ardour: the {second_name} render differs from the {first_name} render")

if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "player":
        write_player(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == "preset":
        write_preset(sys.argv[2])
    elif len(sys.argv) in (4, 6) and sys.argv[1] == "compare":
        compare(*sys.argv[2:])
    else:
        sys.exit(__doc__)
