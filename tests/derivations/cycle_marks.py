#!/usr/bin/env python3
"""Expected result of cleaning the cycle marks in tests/engine/AnalysisConstantsTests.cpp, worked out from the
cleaning rules alone (local mean spacing over windows of 7 and 3 marks, deviation limit 0.5, gaps refilled with
old or synthetic marks), with every float step rounded as the rules say.

    python3 tests/derivations/cycle_marks.py

The marks are a slowly lengthening spacing with three marks removed or moved; the result differs when either
window or the deviation limit changes.
"""

import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def flog(x):
    return f32(math.log(x))


def fexp(x):
    return f32(math.exp(x))


def local_mean_period(m, i, w):
    lo = i - w if i > w else 0
    hi = min(len(m) - 1, i + w)

    def spacing(a, b):
        return f32(f32(m[b] - m[a]) / f32(b - a))

    if lo == i:
        return spacing(i, hi)
    before = spacing(lo, i)
    if hi == i:
        return before
    after = spacing(i, hi)
    return fexp(f32(f32(0.5 * flog(after)) + f32(0.5 * flog(before))))


def clean(m, wide=7, narrow=3, limit=0.5):
    k = len(m)
    if k < 4:
        return m[:]
    kept = []
    for i in range(k):
        before = m[1] - m[0] if i == 0 else m[i] - m[i - 1]
        after = m[i] - m[i - 1] if i == k - 1 else m[i + 1] - m[i]
        mean = f32(f32(local_mean_period(m, i, wide) + local_mean_period(m, i, narrow)) / 2)
        deviation = 0.0
        if 0 < i < k - 1:
            deviation = max(abs(flog(f32(f32(after) / mean))), abs(flog(f32(f32(before) / mean))))
        if deviation <= limit:
            kept.append((m[i], mean))
    old, out, cursor = m[:], [], 0
    for (a_mark, a_mean), (b_mark, b_mean) in zip(kept, kept[1:]):
        q, qb, g = int(f32(a_mean + 0.5)), int(f32(b_mean + 0.5)), a_mark
        while True:
            out.append(g)
            gm = fexp(f32(f32(0.5 * flog(q)) + f32(0.5 * flog(qb))))
            e = int(f32(f32(f32(b_mark - g) / gm) - 0.5))
            if e == 0:
                break
            step = max(1, int(f32(f32(f32(q) + f32(f32(f32(gm - q) * 2) / f32(e + 1))) + 0.5)))
            lo = max(g + 1, int(f32(f32(g) + f32(0.95 * step))))
            hi = max(g + 1, int(f32(f32(g) + f32(1.05 * step))))
            while cursor < len(old) and old[cursor] < lo:
                cursor += 1
            following = old[cursor] if cursor < len(old) and old[cursor] < hi else g + step
            q, g = following - g, following
    out.append(kept[-1][0])
    return out


MARKS = [0, 99, 198, 297, 396, 497, 595, 694, 791, 887, 988, 1090, 1197, 1301, 1407, 1517, 1631, 1745, 1858, 1972,
         2091, 2206, 2317, 2427, 2540, 2649, 2762, 2874, 3105, 3223, 3344, 3598, 3732, 4001, 4138, 4273, 4406, 4544]

if __name__ == "__main__":
    assert clean([0, 100, 200, 500]) == [0, 100, 249, 407, 500]
    result = clean(MARKS)
    for other in (clean(MARKS, 5, 3), clean(MARKS, 9, 3), clean(MARKS, 7, 2), clean(MARKS, 7, 4),
                  clean(MARKS, limit=0.45), clean(MARKS, limit=0.55)):
        assert other != result
    print(", ".join(str(x) for x in result))
