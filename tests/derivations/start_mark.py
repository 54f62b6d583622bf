#!/usr/bin/env python3
"""Expected start marks for tests/engine/AnalysisConstantsTests.cpp
(StartMarkIsTheFirstLocalBestFromOneWindowInReachingHalfTheBestScore), worked out from the start-mark rules alone: template scores of 17 samples, the first local best from
start + w on (w = max(2, trunc(0.1 period))) that reaches half the best score, then the snap to the nearest
upward zero crossing.

    python3 tests/derivations/start_mark.py

The signal is a sine of period 100 samples whose rises lie half a sample after whole offsets; its phase is
chosen so that the best-scoring cycle starts w - 1 samples into the frame (the search must skip it and take
the next cycle) or exactly w samples into it (the search takes it).
"""

import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def template():
    step = f32(f32(6.2831855) / 16.0)
    p, out = 0.0, []
    for _ in range(17):
        out.append(f32(math.sin(p)))
        p = f32(p + step)
    return out


T = template()


def score(x, s, span):
    step = span / 16.0
    return sum(float(f32(x[s + int(j * step)] * T[j])) for j in range(17))


def find_start_mark(x, end, start, n, period):
    p = int(period)
    if p >= n:
        return None
    scores = {s: score(x, s, p) for s in range(start, start + n - p)}
    best = max(scores, key=lambda s: (scores[s], -s))
    w = max(2, int(0.1 * period))
    chosen = best
    for s in range(start + w, start + n - p - w):
        v = scores[s]
        if v >= scores[s - 1] and v >= scores[s + 1] and v >= scores[s - w] and v >= scores[s + w] \
                and v >= 0.5 * scores[best]:
            chosen = s
            break
    h = p // 2
    if h == 0:
        return None
    for d in range(1, h):
        if d <= chosen and x[chosen - d] <= 0 and x[chosen - d + 1] > 0:
            return chosen - d, chosen
        if chosen + d < end and x[chosen + d - 1] <= 0 and x[chosen + d] > 0:
            return chosen + d - 1, chosen
    return chosen, chosen


def sine(length, rise):
    """A sine of period 100 that rises through 0 between samples rise - 1 and rise (and every 100 after)."""
    return [f32(math.sin(2.0 * math.pi * (i - rise + 0.5) / 100.0)) for i in range(length)]


START, FRAME, PERIOD, LENGTH = 300, 1024, 100.0, 1700
for rise in range(300, 320):
    x = sine(LENGTH, rise)
    scores = [score(x, s, 100) for s in range(START, START + 200)]
    peak = START + max(range(200), key=lambda i: scores[i])
    mark, chosen = find_start_mark(x, LENGTH, START, FRAME, PERIOD)
    print(f"rise {rise}: first best-scoring cycle at {peak}, search takes {chosen}, start mark {mark}")
