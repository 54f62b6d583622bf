#!/usr/bin/env python3
"""The pitch of a held note in a recording, against the frequency of the MIDI note that played it.

    estimate_pitch.py <recording> --note <MIDI note> [--transpose <semitones>] [--tolerance <cents>]

The first channel of the recording (any format sox reads) is taken where it sounds: the longest stretch
whose 100 ms level stays above half the loudest, less its first 0.3 s (attack and glide) and last 0.1 s.
Its period comes from the autocorrelation (the shortest lag whose peak reaches 90 % of the highest, so
that a lag of two periods is not taken for one); the fundamental is then the spectrum's peak next to that
frequency, interpolated between bins (Hann window, zero-padded to 2^20 points). It is compared with
440 Hz * 2^((note + transpose - 69) / 12); the exit status is 1 when they differ by more than the
tolerance (default 5 cents) or when nothing sounds.
"""
import argparse
import math
import subprocess
import sys

import numpy as np


def read_first_channel(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-", "remix", "1"], capture_output=True, check=True).stdout
    rate = float(subprocess.run(["soxi", "-r", path], capture_output=True, check=True, text=True).stdout)
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64), rate


def sounding_stretch(x, rate):
    frame = int(0.1 * rate)
    levels = np.array([np.sqrt(np.mean(x[i:i + frame] ** 2)) for i in range(0, len(x) - frame + 1, frame)])
    if len(levels) == 0 or levels.max() <= 1e-4:
        return None
    loud = levels > 0.5 * levels.max()
    best, start = (0, 0), None
    for i, on in enumerate(list(loud) + [False]):
        if on and start is None:
            start = i
        elif not on and start is not None:
            best = max(best, (i - start, start))
            start = None
    length, first = best
    begin, end = (first * frame + int(0.3 * rate), (first + length) * frame - int(0.1 * rate))
    return x[begin:end] if end - begin >= int(0.5 * rate) else None


def period_frequency(segment, rate, low=30.0, high=2000.0):
    centred = segment - segment.mean()
    size = 1 << int(math.ceil(math.log2(2 * len(centred))))
    spectrum = np.fft.rfft(centred, size)
    acf = np.fft.irfft(spectrum * np.conj(spectrum), size)[:len(centred)]
    acf /= acf[0]
    lags = np.arange(int(rate / high), int(rate / low) + 1)
    values = acf[lags]
    peaks = [i for i in range(1, len(values) - 1) if values[i] >= values[i - 1] and values[i] > values[i + 1]]
    if not peaks:
        return None
    highest = max(values[i] for i in peaks)
    i = next(i for i in peaks if values[i] >= 0.9 * highest)
    a, b, c = values[i - 1], values[i], values[i + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return rate / (lags[i] + shift)


def spectral_peak(segment, rate, near):
    size = 1 << 20
    magnitude = np.abs(np.fft.rfft((segment - segment.mean()) * np.hanning(len(segment)), size))
    lo, hi = int(near * 0.97 * size / rate), int(near * 1.03 * size / rate) + 1
    k = lo + int(np.argmax(magnitude[lo:hi]))
    a, b, c = (math.log(max(magnitude[j], 1e-30)) for j in (k - 1, k, k + 1))
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (k + shift) * rate / size


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("recording")
    parser.add_argument("--note", type=int, required=True)
    parser.add_argument("--transpose", type=int, default=0)
    parser.add_argument("--tolerance", type=float, default=5.0)
    args = parser.parse_args()

    x, rate = read_first_channel(args.recording)
    segment = sounding_stretch(x, rate)
    if segment is None:
        print(f"{args.recording}: no held note (nothing sounds for 0.9 s)")
        return 1
    coarse = period_frequency(segment, rate)
    if coarse is None:
        print(f"{args.recording}: no period between 30 Hz and 2 kHz")
        return 1
    fundamental = spectral_peak(segment, rate, coarse)
    expected = 440.0 * 2.0 ** ((args.note + args.transpose - 69) / 12.0)
    cents = 1200.0 * math.log2(fundamental / expected)
    print(f"{args.recording}: fundamental {fundamental:.3f} Hz (period {coarse:.3f} Hz) over "
          f"{len(segment) / rate:.2f} s; note {args.note} transposed {args.transpose:+d}: {expected:.3f} Hz; "
          f"{cents:+.2f} cents")
    return 0 if abs(cents) <= args.tolerance else 1


if __name__ == "__main__":
    sys.exit(main())
