#!/usr/bin/env python3
"""Expected band edges for tests/engine/ScopeColumnBuilderTest.cpp (BandsOfKnownColumns), worked out from the
column builder's rules alone: the level constants and their recurrence, the edge coefficient of the live and
of the still picture, the edge step with its snap and free fall, the no-crossing rule of a band, the forward
pass over a whole new screen and the backward pass from the newest column. Every step is rounded to float as
the rules say; powf and sqrtf are the C library's.

    python3 tests/derivations/scope_bands.py

The input is one screen of 512 columns of 4 entries each (so the coefficient base is powf(0.04, exponent)):
silence, a kick column holding 0.8 and -0.6 at 300, a quiet kick column (0.01) at 303, a steady -0.25 at 360,
a bass column holding 0.45 and -0.5 at 320, a quiet bass column (0.03) at 323 and a steady 0.2 at 380. The
still picture has the same kick and no bass.
"""

import ctypes
import ctypes.util
import struct

libm = ctypes.CDLL(ctypes.util.find_library("m"))
libm.powf.restype = ctypes.c_float
libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]
libm.sqrtf.restype = ctypes.c_float
libm.sqrtf.argtypes = [ctypes.c_float]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def div(a, b):
    """a / b as IEEE arithmetic has it, a zero divisor included (an edge whose speed is 0 has a limit of 0)."""
    if b != 0.0:
        return f32(a / b)
    if a == 0.0 or a != a:
        return float("nan")
    return float("inf") if (a > 0.0) == (struct.pack("d", b)[7] < 128) else float("-inf")


COLUMNS, PER_COLUMN = 512, 4


def kick_entry(col, e):
    if col == 300:
        return [0.8, -0.6, 0.0, 0.0][e]
    if col == 303:
        return 0.01 if e == 0 else 0.0
    if col == 360:
        return -0.25
    return 0.0


def bass_entry(col, e):
    if col == 320:
        return [0.45, -0.5, 0.0, 0.0][e]
    if col == 323:
        return 0.03 if e == 0 else 0.0
    if col == 380:
        return 0.2
    return 0.0


def columns(still):
    out = []
    for c in range(COLUMNS):
        k = [f32(f32(f32(kick_entry(c, e)) + f32(kick_entry(c, e))) * 0.5) for e in range(PER_COLUMN)]
        b = [0.0] * PER_COLUMN if still else [f32(bass_entry(c, e)) for e in range(PER_COLUMN)]
        out.append({"kick": (min(k), max(k)), "bass": (min(b), max(b))})
    return out


def level_constants():
    decay, tol, speed, spread = f32(0.74), f32(0.0036), f32(0.36), f32(2.9)
    levels = []
    for _ in range(5):
        levels.append((decay, tol, speed))
        decay = f32(decay * f32(0.53))
        tol = f32(tol * f32(spread + 1.0))
        speed = f32(speed * f32(spread + 1.0))
        spread = f32(spread * f32(0.6))
    return levels


LEVELS = level_constants()


def bases(samples_per_column):
    x = f32(float(samples_per_column) * f32(0.01))
    if x > 1.0:
        x = 1.0
    elif x < f32(0.01):
        x = f32(0.01)
    return [float(libm.powf(x, decay)) for decay, _, _ in LEVELS]


def coefficient(base, amplitude, still):
    if still:
        return 0.0 if amplitude == 0.0 else base
    return f32(base * min(1.0, f32(f32(amplitude * 4.0) + f32(0.8))))


class Edge:
    def __init__(self, position):
        self.x, self.v, self.sc = position, 0.0, 0.0

    def step(self, t, b, k, lower):
        dt = f32(1.0 / self.sc) if self.sc != 0.0 else f32(1e10)
        dv = f32(dt * f32(0.01))
        d = f32(f32(f32(dv * dt) * 0.5) + f32(dt * self.v))
        if lower:
            self.x = f32(d + self.x)
            gap = f32(t - self.x)
        else:
            self.x = f32(self.x - d)
            gap = f32(self.x - t)
        self.v = f32(dv + self.v)
        gap = f32(gap - b)
        if gap < 0.0:
            self.x = f32(t - b) if lower else f32(t + b)
            self.v = 0.0
            self.sc = f32(k / float(libm.sqrtf(f32(f32(b + b) / f32(0.01))))) if b != 0.0 else 0.0
            return False
        limit = div(k, self.sc) if self.sc != 0.0 else f32(1e10)
        w = f32(div(f32(gap + b), limit) - f32(f32(limit * f32(0.01)) * 0.5))
        self.v = max(0.0, min(self.v, w))
        return True


class Follower:
    """Reset: lower edges at 10, upper edges at -10, scales and speeds 0; per level and signal."""

    def __init__(self):
        self.edges = [{s: (Edge(10.0), Edge(-10.0)) for s in ("kick", "bass")} for _ in range(5)]

    def step(self, j, signal, lo, hi, b, k):
        lower, upper = self.edges[j][signal]
        old_lower, old_upper = lower.x, upper.x
        rl = lower.step(lo, b, k, True)
        ru = upper.step(hi, b, k, False)
        if old_upper >= old_lower:
            lower.x = min(lower.x, old_upper)
            upper.x = max(upper.x, old_lower)
        return rl, ru

    def position(self, j, signal):
        lower, upper = self.edges[j][signal]
        return [lower.x, upper.x]


def bands_of_a_full_screen(still):
    cols = columns(still)
    base = bases(PER_COLUMN)
    bands = [[None] * 5 for _ in range(COLUMNS)]

    def margin_and_speed(j, col, signal):
        lo, hi = cols[col][signal]
        c = coefficient(base[j], max(abs(lo), abs(hi)), still)
        return f32(c * LEVELS[j][1]), f32(c * LEVELS[j][2])

    forward = Follower()
    for col in range(COLUMNS):
        for j in range(5):
            for signal in ("kick", "bass"):
                b, k = margin_and_speed(j, col, signal)
                forward.step(j, signal, *cols[col][signal], b, k)
        for j in range(5):
            bands[col][j] = {s: forward.position(j, s) for s in ("kick", "bass")}

    # A whole new screen: no column is older than the new ones, so every edge stays active down to column 0.
    backward = Follower()
    for col in range(COLUMNS - 1, -1, -1):
        for j in range(5):
            for signal in ("kick", "bass"):
                b, k = margin_and_speed(j, col, signal)
                backward.step(j, signal, *cols[col][signal], b, k)
                lower, upper = backward.position(j, signal)
                band = bands[col][j][signal]
                band[0] = min(band[0], lower)
                band[1] = max(band[1], upper)
    return bands


def literal(v):
    text = "%.9g" % v
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


PINNED = [298, 300, 303, 310, 320, 323, 330, 360]
for name, still in (("live", False), ("still", True)):
    bands = bands_of_a_full_screen(still)
    print(f"// {name}")
    for col in PINNED:
        for j in range(5):
            k, b = bands[col][j]["kick"], bands[col][j]["bass"]
            print(f"{{ {col}, {j}, {literal(k[0])}, {literal(k[1])}, {literal(b[0])}, {literal(b[1])} }},")
