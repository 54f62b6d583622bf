#!/usr/bin/env python3
"""Generates the three built-in kick samples embedded in the plug-in.

    python3 tools/make_kicks.py            # writes src/resources/kick808.wav, kickFat.wav, kickRaw.wav
    python3 tools/make_kicks.py --check    # also prints pitch and decay figures (needs numpy)

Each kick is a sine whose frequency falls exponentially from a high start to a settled body pitch,
shaped by an amplitude envelope, a waveshaper and a short click. The synthesis uses only Python's own
math and random modules (fixed seeds, sequential sums), so the bytes come out the same on every run.

The loader expects exact file layouts and sizes:
  kick808.wav  16-bit PCM stereo 44.1 kHz, 132,096 frames, 528,488 bytes:
               RIFF/WAVE, "JUNK" (52 bytes of zeros), "fmt " (16), "data" (528,384).
  kickFat.wav  32-bit float stereo 44.1 kHz, 18,487 frames, 148,126 bytes;
  kickRaw.wav  32-bit float stereo 44.1 kHz, 12,569 frames, 100,782 bytes:
               RIFF/WAVE, "fmt " (18: WAVEFORMATEX, format tag 3, cbSize 0), "fact" (4),
               "data", then 172 bytes of metadata: "PEAK" (24) and "LIST"/"INFO" (132).
"""

import math
import os
import random
import struct
import sys

SAMPLE_RATE = 44100
RESOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources")


# ---------------------------------------------------------------------------------------------
# Synthesis
# ---------------------------------------------------------------------------------------------

def raised_cosine(x):
    """0 at x <= 0, 1 at x >= 1, smooth in between."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    return 0.5 - 0.5 * math.cos(math.pi * x)


def pitch_drop_sine(n, f_start, f_body, drop_seconds, glide_semitones=0.0, glide_seconds=1.0):
    """A sine whose frequency falls from f_start towards f_body with time constant drop_seconds.

    The body pitch itself may glide down by glide_semitones over glide_seconds."""
    out = [0.0] * n
    phase = 0.0
    for i in range(n):
        t = i / SAMPLE_RATE
        body = f_body * 2.0 ** (-glide_semitones / 12.0 * min(t / glide_seconds, 1.0))
        f = body + (f_start - f_body) * math.exp(-t / drop_seconds)
        out[i] = math.sin(phase)
        phase += 2.0 * math.pi * f / SAMPLE_RATE
        if phase > 2.0 * math.pi:
            phase -= 2.0 * math.pi
    return out


def envelope(n, attack_seconds, decay_seconds, fade_seconds):
    """Raised-cosine attack, exponential decay, and a raised-cosine fade to exactly 0 at the end."""
    out = [0.0] * n
    fade_len = int(fade_seconds * SAMPLE_RATE)
    for i in range(n):
        t = i / SAMPLE_RATE
        a = raised_cosine(t / attack_seconds) * math.exp(-t / decay_seconds)
        a *= raised_cosine((n - 1 - i) / fade_len)
        out[i] = a
    return out


def noise_click(n, seed, decay_seconds, lowpass_hz, brighten):
    """A decaying noise burst; brighten differentiates it for a harder, clickier attack."""
    rng = random.Random(seed)
    coeff = 1.0 - math.exp(-2.0 * math.pi * lowpass_hz / SAMPLE_RATE)
    out = [0.0] * n
    state = 0.0
    previous = 0.0
    length = min(n, int(decay_seconds * SAMPLE_RATE * 10))
    for i in range(length):
        white = 2.0 * rng.random() - 1.0
        state += coeff * (white - state)
        value = state - previous if brighten else state
        previous = state
        out[i] = value * math.exp(-(i / SAMPLE_RATE) / decay_seconds)
    peak = max(abs(v) for v in out) or 1.0
    return [v / peak for v in out]


def tone_click(n, freq, decay_seconds):
    """A short decaying sine ping: the beater's knock."""
    return [math.sin(2.0 * math.pi * freq * i / SAMPLE_RATE) * math.exp(-(i / SAMPLE_RATE) / decay_seconds)
            for i in range(n)]


def soft_clip(drive):
    norm = math.tanh(drive)
    return lambda x: math.tanh(drive * x) / norm


def hard_clip(drive):
    return lambda x: max(-1.0, min(1.0, drive * x))


def normalise(channels, peak):
    top = max(abs(v) for ch in channels for v in ch)
    return [[v * peak / top for v in ch] for ch in channels]


def make_808():
    """Long, deep and gliding: a near-pure sine that drops from 180 Hz to about 49 Hz (G1) and keeps sinking
    by a semitone and a half while it rings for almost three seconds."""
    n = 132096
    body = pitch_drop_sine(n, 180.0, 49.4, 0.045, glide_semitones=1.5, glide_seconds=2.4)
    env = envelope(n, 0.002, 0.7, 0.35)
    knock = tone_click(n, 1200.0, 0.0008)
    shape = soft_clip(1.4)
    mono = [shape(body[i] * env[i]) + 0.12 * knock[i] for i in range(n)]
    return normalise([mono, list(mono)], 0.891)  # -1 dBFS


def make_fat():
    """Fat and punchy: a saturated body that drops from 230 Hz to 55 Hz (A1), with a soft noise click
    that differs slightly between the channels."""
    n = 18487
    body = pitch_drop_sine(n, 230.0, 55.0, 0.028)
    env = envelope(n, 0.001, 0.15, 0.06)
    shape = soft_clip(2.6)
    channels = []
    for seed in (8101, 8102):
        click = noise_click(n, seed, 0.003, 3000.0, brighten=False)
        channels.append([shape(body[i] * env[i]) + 0.3 * click[i] for i in range(n)])
    return normalise(channels, 0.944)


def make_raw():
    """Short, raw and clicky: a hard-clipped body that snaps from 480 Hz down to 73 Hz (D2) within a few
    cycles, led by a bright noise click."""
    n = 12569
    body = pitch_drop_sine(n, 480.0, 73.4, 0.011)
    env = envelope(n, 0.0003, 0.065, 0.04)
    shape = hard_clip(2.2)
    channels = []
    for seed in (9101, 9102):
        click = noise_click(n, seed, 0.0015, 12000.0, brighten=True)
        channels.append([shape(body[i] * env[i]) + 0.7 * click[i] for i in range(n)])
    return normalise(channels, 0.966)


# ---------------------------------------------------------------------------------------------
# WAVE writing
# ---------------------------------------------------------------------------------------------

def chunk(tag, payload):
    assert len(payload) % 2 == 0, tag
    return tag + struct.pack("<I", len(payload)) + payload


def riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm16_bytes(channels):
    frames = []
    for left, right in zip(*channels):
        frames.append(struct.pack("<hh", *(max(-32768, min(32767, int(round(v * 32767.0)))) for v in (left, right))))
    return b"".join(frames)


def float32_bytes(channels):
    return b"".join(struct.pack("<ff", left, right) for left, right in zip(*channels))


def write_pcm16_with_junk(path, channels):
    fmt = struct.pack("<HHIIHH", 1, 2, SAMPLE_RATE, SAMPLE_RATE * 4, 4, 16)
    return write(path, riff([chunk(b"JUNK", bytes(52)), chunk(b"fmt ", fmt), chunk(b"data", pcm16_bytes(channels))]))


def info_text(text, size):
    """A NUL-terminated text padded with NULs to exactly size bytes."""
    raw = text.encode("ascii") + b"\0"
    assert len(raw) <= size
    return raw + bytes(size - len(raw))


def write_float32_with_metadata(path, channels, title):
    frames = len(channels[0])
    fmt = struct.pack("<HHIIHHH", 3, 2, SAMPLE_RATE, SAMPLE_RATE * 8, 8, 32, 0)
    fact = struct.pack("<I", frames)

    # PEAK: version, timestamp (0 keeps the file reproducible), then per channel its peak and position.
    peak = struct.pack("<II", 1, 0)
    for ch in channels:
        position = max(range(frames), key=lambda i: abs(ch[i]))
        peak += struct.pack("<fI", abs(ch[position]), position)

    # LIST/INFO sized so that the trailing metadata takes 172 bytes: 140 for LIST with 128 of entries.
    name = chunk(b"INAM", info_text(title, 16))
    software = chunk(b"ISFT", info_text("ZARN tools/make_kicks.py", 26))
    comment_size = 128 - len(name) - len(software) - 8
    comment = chunk(b"ICMT", info_text("synthesised kick, fixed seeds", comment_size))
    info = chunk(b"LIST", b"INFO" + name + software + comment)

    data = chunk(b"data", float32_bytes(channels))
    return write(path, riff([chunk(b"fmt ", fmt), chunk(b"fact", fact), data, chunk(b"PEAK", peak), info]))


def write(path, content):
    with open(path, "wb") as f:
        f.write(content)
    return len(content)


KICKS = [
    # file name, generator, writer, expected frames, expected bytes
    ("kick808.wav", make_808, lambda p, c: write_pcm16_with_junk(p, c), 132096, 528488),
    ("kickFat.wav", make_fat, lambda p, c: write_float32_with_metadata(p, c, "fat kick"), 18487, 148126),
    ("kickRaw.wav", make_raw, lambda p, c: write_float32_with_metadata(p, c, "raw kick"), 12569, 100782),
]


# ---------------------------------------------------------------------------------------------
# Checks: pitch track, cycle pitches and decay, so the kicks can be judged without listening
# ---------------------------------------------------------------------------------------------

def check(name, channels):
    import numpy as np

    x = (np.asarray(channels[0], dtype=np.float32) + np.asarray(channels[1], dtype=np.float32)) * np.float32(0.5)
    n = len(x)
    r = SAMPLE_RATE

    def detect(frame):
        size = 2 * len(frame)
        spectrum = np.fft.rfft(frame, size)
        ac = np.fft.irfft(np.abs(spectrum) ** 2, size)
        # lag of the first autocorrelation peak within 7 % of the strongest, past the lobe around lag 0
        i = 0
        while i < (size - 1) // 3 and ac[i] > 0:
            i += 1
        peaks = [k for k in range(max(i, 1), len(frame)) if ac[k] > ac[k - 1] and ac[k] >= ac[k + 1] and ac[k] > 0.5]
        if not peaks:
            return -1.0
        top = max(ac[k] for k in peaks)
        lag = next(k for k in peaks if ac[k] >= 0.93 * top)
        return r / lag

    hop = int(r * 0.01)
    frame = 512
    while frame < int(r * 0.1) and 2 * frame < n:
        frame *= 2
    track = []
    s = 0
    while s + frame < n:
        f = -1.0
        for k in range(3):
            f = detect(x[s:s + (frame >> k)])
            if f > 0:
                break
        track.append(f)
        s += hop

    up = np.nonzero((x[:-1] < 0) & (x[1:] >= 0))[0] + 1
    lengths = np.diff(up)
    rms = np.array([np.sqrt(np.mean(x[a:b].astype(np.float64) ** 2)) for a, b in zip(up[:-1], up[1:])])
    pitches = 12 * np.log2(r / lengths)
    weights = (rms / rms.max()) ** 0.65
    window = max(1, len(lengths) // 5)
    best, root = -1e30, -1
    for i in range(len(lengths)):
        score, f = weights[i], 1.0
        for j in range(i + 1, min(len(lengths), i + window)):
            d = abs(pitches[i] - pitches[j])
            if d > 1:
                break
            f *= 0.85
            score += (1 - d) ** 2 * f * weights[i]
        if score > best:
            best, root = score, i

    block = int(r * 0.01)
    levels = [20 * math.log10(max(1e-12, float(np.sqrt(np.mean(x[i:i + block].astype(np.float64) ** 2)))))
              for i in range(0, n - block, block)]
    top_level = max(levels)

    def time_below(db):
        peak_at = levels.index(top_level)
        for i in range(peak_at, len(levels)):
            if levels[i] < top_level - db:
                return i * block / r
        return float("nan")

    print(f"{name}: {n} frames ({n / r:.3f} s), peak L {max(abs(v) for v in channels[0]):.3f}"
          f" R {max(abs(v) for v in channels[1]):.3f}, L/R max difference"
          f" {max(abs(a - b) for a, b in zip(*channels)):.3f}")
    print(f"  detector frame {frame}; pitch per 10 ms hop (Hz): " + " ".join(f"{f:.0f}" for f in track[:40]))
    print(f"  zero-crossing cycles: {len(lengths)}; first cycles (Hz): "
          + " ".join(f"{r / L:.0f}" for L in lengths[:12]))
    print(f"  dominant cycle {root} at {up[root] / r * 1000:.1f} ms: {r / lengths[root]:.2f} Hz"
          f" (drop from {r / lengths[0]:.0f} Hz = {12 * math.log2(lengths[root] / lengths[0]):.1f} semitones)")
    print(f"  RMS falls 20/40/60 dB below its peak after {time_below(20):.3f} / {time_below(40):.3f}"
          f" / {time_below(60):.3f} s")


def main():
    os.makedirs(RESOURCE_DIR, exist_ok=True)
    for file_name, generate, write_file, frames, size in KICKS:
        channels = generate()
        assert len(channels[0]) == frames, file_name
        written = write_file(os.path.join(RESOURCE_DIR, file_name), channels)
        if written != size:
            sys.exit(f"{file_name}: wrote {written} bytes, expected {size}")
        print(f"{file_name}: {frames} frames, {written} bytes")
        if "--check" in sys.argv:
            check(file_name, channels)


if __name__ == "__main__":
    main()
