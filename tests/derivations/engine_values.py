#!/usr/bin/env python3
"""Expected values for tests/engine/EngineValuesTests.cpp (and the table lookups of tests/processor/WiringTests.cpp),
worked out from the engine's formulas alone.

This is a plain, slow, step-by-step rendition of the harmonic table (cells, smoothing, lookup) and of the
bass synthesiser's per-sample rules, written without looking at the C++ code. It uses only the standard
library: math's functions are the C library's, and float rounding points are reproduced with f32().

    python3 tests/derivations/engine_values.py > /tmp/values.txt

prints the C++ tables that the tests paste in (in about a second).
"""

import math
import struct


def f32(x):
    """Rounds a double to the nearest float, as a C++ (float) cast does."""
    return struct.unpack("f", struct.pack("f", x))[0]


def trunc(x):
    return int(x)  # truncation toward zero, as a C++ integer cast


# ----------------------------------------------------------------------------------------------------------
# Harmonic table
# ----------------------------------------------------------------------------------------------------------
TARGET = 0.14285714285714288
BRIGHT_MIN, BRIGHT_STEP, BRIGHT_LAST = 0.0, 0.06666666666666667, 15
HIP_MIN, HIP_STEP, HIP_LAST = 18.35, 7.008, 15
PITCH_MIN = math.log(0.03715909090909091) / math.log(2) * 12 + 69
PITCH_STEP = (math.log(17.959386363636362) / math.log(2) * 12 + 69 - PITCH_MIN) / 30
PITCH_LAST = 30


def grid_brightness(j):
    return j * BRIGHT_STEP + BRIGHT_MIN


def grid_hipass(k):
    return k * HIP_STEP + HIP_MIN


def grid_frequency(m):
    return 440.0 * math.pow(2.0, (m * PITCH_STEP + PITCH_MIN - 69) / 12)


def mask_partials(levels, erb, slope):
    mask = [0.0] * 16
    u = levels[:]
    for p in range(16):
        def visit(k):
            if u[p] > u[k]:
                m = max(0.0, u[p] - slope * abs(erb[p] - erb[k]))
                t = 1 - u[k] / u[p]
                mask[k] += m * (t * t)
                if m == 0:
                    return False
            return True
        for k in range(p + 1, 16):
            if not visit(k):
                break
        for k in range(0, p):
            if not visit(k):
                break
    for k in range(16):
        levels[k] = u[k] - min(u[k], mask[k])


def limit_and_measure(amps, gains, erb, drive):
    peak = max(amps)
    big_l = math.pow(10000.0, drive)
    for i in range(16):
        a = amps[i]
        if a > 0:
            q = (min(peak, gains[i]) / a) / big_l
            amps[i] = math.tanh(2.48 * min(1.0, q)) / 2.48 * big_l * a
    masked = [0.2 * a for a in amps]
    slope = 0.4 * max(masked)
    mask_partials(masked, erb, slope)
    u = [m / 0.2 for m in masked]
    q = sum(math.sqrt(u[i] / (i + 1)) for i in range(16)) ** 2
    s = max(u)
    if s > u[0]:
        return s / q if q > s else 1.0
    return 0.0


def harmonic_amplitudes(amps, brightness, drive, weighted, even, gains, erb):
    amps[0] = 1.0
    for i in range(2, 17):
        amps[i - 1] = 1 / math.pow(i, 1 / (0.9 * brightness + 0.1)) if (even or i % 2 == 1) else 0.0
    if not weighted:
        return 0.0
    for i in range(16):
        amps[i] *= gains[i]
    return limit_and_measure(amps, gains, erb, drive)


def normalise_to_sum(amps, total):
    s = 0.0
    for a in amps:
        s += a
    factor = total / s if s != 0 else 0.0
    for i in range(len(amps)):
        amps[i] *= factor


def compute_cell(a, hp, f0, weighted, even):
    gains, erb = [], []
    for i in range(1, 17):
        fi = i * f0
        x = (fi - hp) / (hp - 17.32) * 100
        gains.append(1.0 if x > 0 else (math.pow(10.0, 0.05 * x) if x > -100 else 0.0))
        erb.append(11.17 * math.log((fi / 1000 + 0.312) / (fi / 1000 + 14.675)) + 43)
    amps = [0.0] * 16
    r0 = harmonic_amplitudes(amps, a, 0.0, weighted, even, gains, erb)
    if r0 > TARGET:
        r1 = harmonic_amplitudes(amps, 1.0, 1.0, weighted, even, gains, erb)
        if r1 < TARGET:
            lo, hi = 0.0, 1.0
            for _ in range(15):
                mid = f32((lo + hi) / 2)
                r = harmonic_amplitudes(amps, a, mid, weighted, even, gains, erb)
                if r > TARGET:
                    lo = mid
                else:
                    hi = mid
    normalise_to_sum(amps, 1.0)
    return amps


_raw = {}


def raw_cell(j, k, m, variant):
    key = (j, k, m, variant)
    if key not in _raw:
        _raw[key] = compute_cell(grid_brightness(j), grid_hipass(k), grid_frequency(m), variant >= 2,
                                 variant % 2 == 1)
    return _raw[key]


_final = {}
WB = [0.25, 0.5, 0.25]
WP = [0.075, 0.125, 0.175, 0.25, 0.175, 0.125, 0.075]


def clamp_index(i, last):
    return min(last, max(0, i))


def final_cell(j, k, m, variant):
    key = (j, k, m, variant)
    if key not in _final:
        out = [0.0] * 16
        for db in range(-1, 2):
            for dh in range(-1, 2):
                for dp in range(-3, 4):
                    raw = raw_cell(clamp_index(j + db, BRIGHT_LAST), clamp_index(k + dh, HIP_LAST),
                                   clamp_index(m + dp, PITCH_LAST), variant)
                    w = WB[db + 1] * WB[dh + 1] * WP[dp + 3]
                    for p in range(16):
                        out[p] += w * raw[p]
        _final[key] = out
    return _final[key]


def axis(value, vmin, step, last):
    if value < vmin:
        return 0, 0.0
    t = (value - vmin) / step
    i = trunc(t)
    if i > last - 1:
        return last - 1, 1.0
    return i, t - i


def lookup_harmonics(brightness, hipass, frequency, color, reveal_rate):
    pitch = 12 * math.log(frequency / 440) / math.log(2) + 69
    j, fj = axis(brightness, BRIGHT_MIN, BRIGHT_STEP, BRIGHT_LAST)
    k, fk = axis(hipass, HIP_MIN, HIP_STEP, HIP_LAST)
    m, fm = axis(pitch, PITCH_MIN, PITCH_STEP, PITCH_LAST)
    vw = [(1 - color) * (1 - reveal_rate), color * (1 - reveal_rate), (1 - color) * reveal_rate,
          color * reveal_rate]
    out = [0.0] * 16
    for p in range(16):
        total = 0.0
        for dj, wj in ((0, 1 - fj), (1, fj)):
            for dk, wk in ((0, 1 - fk), (1, fk)):
                for dm, wm in ((0, 1 - fm), (1, fm)):
                    mixed = sum(vw[v] * final_cell(j + dj, k + dk, m + dm, v)[p] for v in range(4))
                    total += wj * wk * wm * mixed
        out[p] = max(0.0, total)
    return out


# ----------------------------------------------------------------------------------------------------------
# Bass synthesiser
# ----------------------------------------------------------------------------------------------------------
RATE = 88200.0


class Smoother:
    def __init__(self):
        self.primed = False
        self.coefficient = 1.0
        self.value = 0.0

    def step(self, x):
        self.value = (1 - self.coefficient) * self.value + self.coefficient * x if self.primed else x
        self.primed = True
        return self.value


def bark(x):
    return 26.81 * x / (1960 + x) - 0.53


def sine_approx(p):
    x = 2 * math.pi * (p if p < 0.5 else p - 1)
    x2 = x * x
    num = ((479249 * x2 - 52785432) * x2 + 1640635920) * x2 - 11511339840
    den = ((18361 * x2 + 3177720) * x2 + 277920720) * x2 + 11511339840
    return -x * num / den


class Bass:
    """The synthesiser with its parameter slots given as floats in engine units."""

    def __init__(self, params):
        self.p = params
        self.phase = [0.0] * 32
        self.amp = [0.0] * 16
        self.inc_target = [0.0] * 32
        self.target = [0.0] * 16
        self.lfo_phase = 0.0
        self.amp_sm = [Smoother() for _ in range(16)]
        self.inc_sm = [Smoother() for _ in range(32)]
        self.target_sm = [Smoother() for _ in range(16)]
        self.bark_sm = [Smoother() for _ in range(16)]
        self.freq_sm, self.vel_sm, self.kick_sm = Smoother(), Smoother(), Smoother()
        self.active = False
        self.sync = 0
        self.period = 1
        self.counter = 256
        # prepare: 1 ms spans for frequency and kick level
        c = 2 / (trunc(RATE * 0.001) + 1)
        self.freq_sm.coefficient = c
        self.kick_sm.coefficient = c

    def snapshot(self):
        """Smoothed amplitudes of partials 1, 15 and 16 and the smoothed increments of partials 1 and 2."""
        return (self.amp_sm[0].value, self.amp_sm[14].value, self.amp_sm[15].value, self.inc_sm[0].value,
                self.inc_sm[1].value)

    def freq(self, k, fv, fup, fdn):
        if k == 1:
            return k * fv
        return k * (fup if k % 2 == 1 else fdn)

    def sum_partials(self):
        s = 0.0
        for k in range(16):
            s += self.amp_sm[k].value * sine_approx(self.phase[k])
        for m in range(1, 9):
            s += self.amp_sm[14].value * math.pow(0.57, m) * sine_approx(self.phase[14 + 2 * m])
            s += self.amp_sm[15].value * math.pow(0.57, m) * sine_approx(self.phase[15 + 2 * m])
        return s

    def wrap(self):
        for k in range(32):
            self.phase[k] -= trunc(self.phase[k])

    def phase_increment(self, f, p, g, h, pull):
        inc = f / RATE
        if h < 0 or g == 0 or pull == 0:
            return inc
        t = h - trunc(h) + 0.75
        n = f * 0.75 / g + p
        if t > n:
            t -= 1
        if not (t > p and (t + 1 - n) > (n - t)):
            t += 1
        return ((t - p) / ((0.75 / g) * RATE) - inc) * pull + inc

    def render(self, frequency, velocity, envelope, level, g, h):
        """One sample; level and g are the kick player's level and cycle rate, h the reader's cyclePos."""
        p = self.p
        audible = any(s.value > 1e-5 for s in self.amp_sm)
        detune = p["detune"]
        if frequency <= 0:
            sample = 0.0
            if audible:
                for s in self.amp_sm:
                    s.step(0.0)
                sample = self.sum_partials()
                for k in range(32):
                    self.phase[k] += self.inc_sm[k].step(self.inc_target[k])
                self.wrap()
            elif self.active:
                for s in self.amp_sm + self.target_sm + self.inc_sm + self.bark_sm + [self.freq_sm, self.vel_sm,
                                                                                      self.kick_sm]:
                    s.primed = False
                self.lfo_phase = 0.0
                self.counter = 256
                self.phase = [0.0] * 32
                self.active = False
            return f32(sample), 0.0, self.snapshot()

        fs = self.freq_sm.step(frequency)
        o = min(1.0, self.kick_sm.step(level))
        b = max(1, trunc(RATE / (fs * 3)))
        self.sync, self.period = 0, 1
        if 0.01 < fs < 987.77:
            self.sync = min(15, trunc(987.77 / fs))
        elif fs >= 987.77:
            self.period = min(32, max(1, trunc(fs / 987.77)))
        self.vel_sm.coefficient = 2 / (b + 1)
        for k in range(1, 33):
            c = 2 / (max(1, b // k) + 1)
            self.inc_sm[k - 1].coefficient = c
            if k <= 16:
                self.amp_sm[k - 1].coefficient = c
                self.target_sm[k - 1].coefficient = c
                self.bark_sm[k - 1].coefficient = c

        lfo = math.sin(2 * self.lfo_phase * math.pi) * p["lfoAmp"]
        fv = fs * f32(math.pow(2.0, lfo / 12))
        fup = f32(math.pow(2.0, detune / 12)) * fv
        fdn = f32(math.pow(2.0, -detune / 12)) * fv
        v = self.vel_sm.step(velocity)
        gain = p["bassGain"] * min(1.0, envelope * v)
        freqs = [self.freq(k, fv, fup, fdn) for k in range(1, 33)]

        update = self.counter >= self.period
        if update:
            self.target = lookup_harmonics(p["brightness"], p["revealHipass"], fv, p["color"], p["revealRate"])
            for k in range(16):
                f = freqs[k]
                w = math.sqrt(1 + 0.07 * (f / 700 - 700 / f) ** 2) if f < 20000 else 0.0
                self.amp[k] = w * self.target[k]
            normalise_to_sum(self.amp, 0.3 * gain)
            y = min(1.0, gain) + 1e-5
            for k in range(16):
                a, f = self.amp[k], freqs[k]
                d = math.pow(1 - a, 15)
                kk = (f * f + 424.36000000000007) * (f * f + 148693636) / (148693636 * f * f)
                ll = 1 + 0.2 * math.log10(y) * (1 - math.sqrt(f * f + 25122.25) / f) if f != 0 else 1.0
                self.amp[k] = (1 / d - 1) * kk * ll if d > 0 else 0.0
            normalise_to_sum(self.amp, 1.0)

        for k in range(16):
            f = freqs[k]
            if f == 0 or g == 0:
                bw = 1.0
            else:
                bw = min(1.0, max(0.0, (abs(bark(f) - bark(g)) - 0.9) * 3.333333333333334))
            bw = self.bark_sm[k].step(bw)
            factor = max(0.0, (1 - bw) * (1 - o) + bw)
            self.amp_sm[k].step(factor * self.amp[k] * gain)
            self.target_sm[k].step(factor * self.target[k])

        sample = self.sum_partials()

        if update:
            cap = min(0.95, 2 * math.sqrt(o) * p["magnetics"])
            total = 0.0
            for s in self.target_sm:
                total += s.value
            big_t = cap * total
            big_h = 2 / (cap + 0.15)
            run = 0.0
            for k in range(1, 17):
                f = freqs[k - 1]
                dz = 1000.0 if g == 0 else abs(bark(f) - bark(g))
                w = min(1.0, dz * big_h)
                pull = 0.0
                tsm = self.target_sm[k - 1].value
                if cap != 0 and big_t > tsm * w + run:
                    asm = self.amp_sm[k - 1].value
                    pull = (min(1.0, o / asm) if asm > 0 else 0.0) * (1 - w)
                    if pull != 0:
                        run += tsm
                self.inc_target[k - 1] = self.phase_increment(f, self.phase[k - 1], g, h,
                                                              min(1.0, max(0.0, pull / k)))
            for k in range(17, 33):
                self.inc_target[k - 1] = self.phase_increment(freqs[k - 1], self.phase[k - 1], g, h, 0.0)

        for k in range(32):
            self.phase[k] += self.inc_sm[k].step(self.inc_target[k])
        self.lfo_phase += p["lfoFreq"] / RATE
        if update:
            self.counter = 0
        if self.phase[self.sync] >= 1:
            self.counter += trunc(self.phase[self.sync])
        self.wrap()
        self.active = True
        return f32(sample), f32(math.sqrt(abs(lfo) * 0.5)), self.snapshot()


# ----------------------------------------------------------------------------------------------------------
# Scenarios (the C++ tests set the same inputs)
# ----------------------------------------------------------------------------------------------------------
def params(**overrides):
    # Parameter slots as the smoothers hold them: floats in engine units.
    base = dict(magnetics=0.5, bassGain=0.75, brightness=0.2, color=0.5, revealHipass=61.74, revealRate=1.0,
                lfoFreq=5.0, lfoAmp=0.0, detune=0.0)
    base.update(overrides)
    return {name: f32(value) for name, value in base.items()}


def kick_scenario():
    """A 55 Hz note, then 61 Hz, against a kick cycling at 58 Hz, with vibrato and detune; then the note ends."""
    bass = Bass(params(lfoAmp=0.25, detune=0.12, revealRate=0.6, magnetics=0.8))
    level, g = 0.7, 58.0
    h = 2.4
    out = []
    for s in range(3300):
        h += g / RATE
        frequency = 0.0 if s >= 3000 else (55.0 if s < 1500 else 61.0)
        velocity = f32(0.6) if s < 700 else f32(0.9)
        envelope = f32(min(1.0, s / 400.0))
        out.append(bass.render(frequency, velocity, envelope, level, g, h))
    return out


def second_partial_scenario():
    """A 55 Hz note against a kick cycling at 112 Hz, next to partial 2: only partial 2 is pulled."""
    bass = Bass(params())
    level, g = 0.9, 112.0
    h = 0.6
    out = []
    for s in range(1200):
        h += g / RATE
        out.append(bass.render(55.0, f32(1.0), f32(1.0), level, g, h))
    return out


def high_note_scenario():
    """A 1240 Hz note without a kick: partial 16 lies just above 20 kHz, amplitudes update every cycle."""
    bass = Bass(params(detune=-0.3, brightness=0.9, color=1.0, revealRate=0.0))
    return [bass.render(1240.0, f32(1.0), f32(1.0), 0.0, 0.0, -1.0) for _ in range(400)]


def phase_increment_cases():
    """Hand-picked arguments: a tie between t and t + 1 (n = t + 0.5), a pulled partial, and the unpulled cases."""
    bass = Bass(params())
    cases = [(100.0, 0.5, 75.0, 0.25, 1.0), (60.0, 0.1, 58.0, 2.4, 0.5), (60.0, 0.9, 58.0, 7.3, 0.25),
             (60.0, 0.1, 58.0, -1.0, 0.5), (60.0, 0.1, 0.0, 2.4, 0.5), (60.0, 0.1, 58.0, 2.4, 0.0)]
    return [(c, bass.phase_increment(*c)) for c in cases]


def main():
    print("// Final cells {brightness index, hipass index, pitch index, variant, 16 partials}")
    cells = [(0, 0, 0), (3, 6, 6), (6, 10, 14), (15, 15, 30), (9, 3, 22)]
    for j, k, m in cells:
        for variant in range(4):
            values = ", ".join(repr(x) for x in final_cell(j, k, m, variant))
            print("{ %d, %d, %d, %d, { %s } }," % (j, k, m, variant, values))
    print("// Raw weighted cells {brightness, hipass, frequency, evenPartials, 16 partials}")
    for a, hp, f0, even in [(0.3, 40.0, 30.0, True), (0.7, 100.0, 45.0, False), (0.05, 123.47, 20.0, True)]:
        values = ", ".join(repr(x) for x in compute_cell(a, hp, f0, True, even))
        print("{ %r, %r, %r, %s, { %s } }," % (a, hp, f0, "true" if even else "false", values))

    # A bass note 60 two octaves down (65.41 Hz), looked up with one parameter changed at a time.
    f = 440 * math.pow(2.0, (60 - 24 - 69) / 12)
    print("// Table lookups at %r Hz {brightness, revealHipass, color, revealRate, partial, strength}" % f)
    for b, hp, color, rate, partial in [(1.0, 61.74, 0.0, 0.0, 3), (0.2, 61.74, 1.0, 0.0, 2), (0.2, 123.47, 0.0, 1.0, 1),
                                        (0.2, 61.74, 0.0, 0.0, 1)]:
        value = lookup_harmonics(f32(b), f32(hp), f, f32(color), f32(rate))[partial - 1]
        print("{ %r, %r, %r, %r, %d, %r }," % (b, hp, color, rate, partial, value))

    picks = [0, 1, 2, 3, 50, 399, 700, 701, 1000, 1499, 1500, 1501, 2200, 2999, 3000, 3001, 3150, 3299]
    out = kick_scenario()
    print("// Kick scenario {index, sample, lfoView, ampSm 1, 15, 16, incSm 1, 2}")
    for i in picks:
        print("{ %d, %r, %r, { %r, %r, %r, %r, %r } }," % ((i, out[i][0], out[i][1]) + out[i][2]))
    out = second_partial_scenario()
    print("// Second partial {index, sample, lfoView, ampSm 1, 15, 16, incSm 1, 2}")
    for i in [0, 1, 150, 400, 800, 1199]:
        print("{ %d, %r, %r, { %r, %r, %r, %r, %r } }," % ((i, out[i][0], out[i][1]) + out[i][2]))
    out = high_note_scenario()
    print("// High note {index, sample, lfoView, ampSm 1, 15, 16, incSm 1, 2}")
    for i in [0, 1, 2, 10, 77, 200, 399]:
        print("{ %d, %r, %r, { %r, %r, %r, %r, %r } }," % ((i, out[i][0], out[i][1]) + out[i][2]))
    print("// Phase increments {f, p, g, h, pull, increment}")
    for c, value in phase_increment_cases():
        print("{ %r, %r, %r, %r, %r, %r }," % (c + (value,)))


if __name__ == "__main__":
    main()
