#!/usr/bin/env python3
"""Compares two renders of zarn_host (32-bit float WAV files) sample by sample.

    compare_renders.py <a.wav> <b.wav> [--limit-db -90]

Prints the peak of the first, the largest difference and that difference in dB below the peak; exits
1 when the files differ in shape or the difference is not at least |limit| dB below the peak.
"""
import argparse
import array
import math
import struct
import sys


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, channels, bits, fmt, frames = 12, None, None, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt, channels = struct.unpack_from("<HH", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if fmt == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
                fmt = struct.unpack_from("<H", body, 24)[0]
        elif tag == b"data":
            if fmt != 3 or bits != 32:
                raise ValueError(f"{path}: not 32-bit float (format {fmt}, {bits} bits)")
            samples = array.array("f", body[: len(body) // 4 * 4])
            if sys.byteorder != "little":
                samples.byteswap()
            frames = (channels, samples)
        pos += 8 + size + (size & 1)
    if frames is None:
        raise ValueError(f"{path}: no data")
    return frames


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--limit-db", type=float, default=-90.0)
    args = parser.parse_args()

    (channels_a, a), (channels_b, b) = read_float_wav(args.a), read_float_wav(args.b)
    if channels_a != channels_b or len(a) != len(b):
        print(f"shapes differ: {len(a)} samples in {channels_a} channels, {len(b)} in {channels_b}")
        return 1
    peak = max(map(abs, a), default=0.0)
    diff = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
    frames = f"{len(a) // channels_a} frames x {channels_a}"
    if peak == 0.0:
        print(f"{frames}: silent, largest difference {diff:.3g}")
        return 0 if diff == 0.0 else 1
    below = -math.inf if diff == 0.0 else 20.0 * math.log10(diff / peak)
    print(f"{frames}: peak {peak:.6f}, largest difference {diff:.3g} "
          f"({below:.1f} dB below the peak; limit {args.limit_db:.0f} dB)")
    return 0 if below <= args.limit_db else 1


if __name__ == "__main__":
    sys.exit(main())
