#!/usr/bin/env python3
"""Draws the editor's background picture, src/resources/background.png: an opaque 672 x 400 8-bit RGBA
PNG on the panel colour 0xff113f57, with glowing frames around the kick envelope knobs (yellow), the bass
envelope knobs (blue) and the two transposition boxes, the words "kick" and "bass" written down the right
edge, thin lines beside the left knob columns, wells under the knobs and boxes, and the logo at the top.

Everything is vector geometry rendered with distance fields in numpy (no font file, no image library), and
the PNG is written with zlib at a fixed level, so every run writes the same bytes.

    python3 tools/make_background.py [output.png]
"""

import math
import sys
from pathlib import Path

import numpy as np

from png_writer import png_bytes

W, H = 672, 400
PANEL = np.array([0x11, 0x3F, 0x57], dtype=np.float64)

KICK = np.array([241, 241, 14], dtype=np.float64)      # kickColour
BASS = np.array([50, 186, 255], dtype=np.float64)      # themeColour at full brightness
THEME = np.array([35, 129, 177], dtype=np.float64)     # themeColour
ACCENT = np.array([230, 94, 194], dtype=np.float64)    # accentColour
DEEP = np.array([12, 43, 60], dtype=np.float64)        # themeColour at brightness 0.2336 (the boxes' fill)

img = np.tile(PANEL, (H, W, 1))
ys, xs = np.mgrid[0:H, 0:W].astype(np.float64)
xs += 0.5
ys += 0.5


# ---------------------------------------------------------------------------------------------------------
# Geometry helpers

def arc(cx, cy, r, a0, a1, steps=12):
    """Points on a circle, angles in degrees, 0 = +x, 90 = +y (downwards on screen)."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def rounded_rect(x0, y0, x1, y1, r, gap=None):
    """A rounded rectangle as one polyline, clockwise from the top edge; with gap=(gx0, gx1) the top edge
    is open between gx0 and gx1 (for a title sitting on the frame)."""
    pts = []
    start = gap[1] if gap else x0 + r
    pts.append((start, y0))
    pts += arc(x1 - r, y0 + r, r, -90, 0)
    pts += arc(x1 - r, y1 - r, r, 0, 90)
    pts += arc(x0 + r, y1 - r, r, 90, 180)
    pts += arc(x0 + r, y0 + r, r, 180, 270)
    pts.append((gap[0] if gap else x0 + r, y0))
    return pts


def segments_of(polylines):
    segs = []
    for line in polylines:
        for a, b in zip(line[:-1], line[1:]):
            segs.append((a[0], a[1], b[0], b[1]))
    return segs


def distance_to(segs, x0, y0, x1, y1):
    """Distance of each pixel centre in the window [x0, x1) x [y0, y1) to the nearest segment."""
    px = xs[y0:y1, x0:x1]
    py = ys[y0:y1, x0:x1]
    d = np.full(px.shape, 1e9)
    for ax, ay, bx, by in segs:
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        if length2 == 0.0:
            t = np.zeros_like(px)
        else:
            t = np.clip(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0)
        qx = px - (ax + t * dx)
        qy = py - (ay + t * dy)
        d = np.minimum(d, np.sqrt(qx * qx + qy * qy))
    return d


def window_of(segs, margin):
    x0 = max(int(math.floor(min(min(s[0], s[2]) for s in segs) - margin)), 0)
    x1 = min(int(math.ceil(max(max(s[0], s[2]) for s in segs) + margin)) + 1, W)
    y0 = max(int(math.floor(min(min(s[1], s[3]) for s in segs) - margin)), 0)
    y1 = min(int(math.ceil(max(max(s[1], s[3]) for s in segs) + margin)) + 1, H)
    return x0, y0, x1, y1


def stroke(polylines, colour, width=1.5, glow=0.55, sigma=4.0, core_white=0.25, colour_at=None):
    """A glowing line: a gaussian halo added to the panel, then an anti-aliased core line on top."""
    segs = segments_of(polylines)
    x0, y0, x1, y1 = window_of(segs, 3.5 * sigma + width)
    d = distance_to(segs, x0, y0, x1, y1)
    col = colour if colour_at is None else colour_at(xs[y0:y1, x0:x1], ys[y0:y1, x0:x1])
    region = img[y0:y1, x0:x1]
    halo = glow * np.exp(-(d / sigma) ** 2)[..., None]
    region += halo * (col - region) * 0.6
    core = np.clip(width * 0.5 - d + 0.5, 0.0, 1.0)[..., None]
    core_colour = col + (255.0 - col) * core_white
    region[...] = region * (1.0 - core) + core_colour * core


def fill_rounded(x0, y0, x1, y1, r, colour, alpha=1.0, soft=0.8):
    """A filled rounded rectangle with an anti-aliased edge (signed distance of a rounded box)."""
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    bx, by = (x1 - x0) * 0.5 - r, (y1 - y0) * 0.5 - r
    qx = np.abs(xs - cx) - bx
    qy = np.abs(ys - cy) - by
    outside = np.sqrt(np.maximum(qx, 0.0) ** 2 + np.maximum(qy, 0.0) ** 2)
    sd = outside + np.minimum(np.maximum(qx, qy), 0.0) - r
    a = (np.clip(0.5 - sd / soft, 0.0, 1.0) * alpha)[..., None]
    img[...] = img * (1.0 - a) + colour * a


def well(cx, cy, radius, depth=0.38):
    """A soft dark disc under a knob: the knob seems set into the panel."""
    d = np.sqrt((xs - cx) ** 2 + (ys - cy) ** 2)
    shade = depth * np.clip((radius + 1.5 - d) / 3.0, 0.0, 1.0) * (0.75 + 0.25 * np.clip(1.0 - d / radius, 0.0, 1.0))
    rim = 0.10 * np.exp(-((d - radius - 1.0) / 1.2) ** 2)
    img[...] = img * (1.0 - shade[..., None]) + THEME * rim[..., None] * 0.9 + img * (-rim[..., None] * 0.9)


# ---------------------------------------------------------------------------------------------------------
# A small stroke alphabet: each letter is polylines in a box of height 1 (top 0, baseline 1) and its advance.

def smooth(points, steps=6):
    """Catmull-Rom through the points."""
    out = []
    p = [points[0]] + points + [points[-1]]
    for i in range(1, len(p) - 2):
        for s in range(steps):
            t = s / steps
            out.append(tuple(0.5 * ((2 * p[i][k]) + (-p[i - 1][k] + p[i + 1][k]) * t
                                    + (2 * p[i - 1][k] - 5 * p[i][k] + 4 * p[i + 1][k] - p[i + 2][k]) * t * t
                                    + (-p[i - 1][k] + 3 * p[i][k] - 3 * p[i + 1][k] + p[i + 2][k]) * t ** 3)
                             for k in range(2)))
    out.append(points[-1])
    return out


LETTERS = {
    'Z': ([[(0.0, 0.0), (0.72, 0.0), (0.0, 1.0), (0.72, 1.0)]], 0.95),
    'A': ([[(0.0, 1.0), (0.38, 0.0), (0.76, 1.0)], [(0.15, 0.64), (0.61, 0.64)]], 0.98),
    'R': ([[(0.0, 1.0), (0.0, 0.0), (0.42, 0.0)] + arc(0.42, 0.26, 0.26, -90, 90, 10) + [(0.0, 0.52)],
           [(0.3, 0.52), (0.72, 1.0)]], 0.95),
    'N': ([[(0.0, 1.0), (0.0, 0.0), (0.72, 1.0), (0.72, 0.0)]], 0.95),
    'k': ([[(0.0, 0.0), (0.0, 1.0)], [(0.52, 0.38), (0.0, 0.74)], [(0.17, 0.62), (0.56, 1.0)]], 0.72),
    'i': ([[(0.05, 0.4), (0.05, 1.0)], [(0.05, 0.16), (0.05, 0.18)]], 0.36),
    'c': ([arc(0.3, 0.7, 0.3, 35, 325, 16)], 0.7),
    'b': ([[(0.0, 0.0), (0.0, 1.0)], arc(0.3, 0.7, 0.3, 0, 360, 20)], 0.78),
    'a': ([arc(0.3, 0.7, 0.3, 0, 360, 20), [(0.6, 0.4), (0.6, 1.0)]], 0.8),
    's': ([smooth([(0.52, 0.46), (0.3, 0.4), (0.08, 0.47), (0.12, 0.64), (0.42, 0.74), (0.55, 0.88),
                   (0.4, 0.99), (0.15, 0.99), (0.0, 0.93)])], 0.7),
}


def text_polylines(text, x, y, size, rotate=False, tracking=0.12):
    """Polylines of a word: left to right from (x, y) = top left, or, rotated, top to bottom from (x, y) =
    top right (the letters turned a quarter clockwise)."""
    lines = []
    pen = 0.0
    for ch in text:
        shapes, advance = LETTERS[ch]
        for shape in shapes:
            pts = []
            for u, v in shape:
                lx, ly = (pen + u) * size, v * size
                pts.append((x - ly, y + lx) if rotate else (x + lx, y + ly))
            lines.append(pts)
        pen += advance + tracking
    return lines, (pen - tracking) * size


# ---------------------------------------------------------------------------------------------------------
# The picture. Positions are the editor's layout (knob cells, boxes, scope, labels).

KNOBS = [(38, 22, 30), (93, 22, 20), (370, 22, 30), (425, 22, 30), (480, 22, 30), (535, 22, 30), (590, 22, 30),
         (590, 79, 30), (590, 244, 30), (590, 329, 30), (38, 299, 30), (38, 344, 30), (113, 299, 30),
         (113, 344, 30), (188, 299, 30), (188, 344, 30), (250, 329, 30), (315, 329, 30), (370, 329, 30),
         (425, 329, 30), (480, 329, 30), (535, 329, 30)]

# A faint light from the top left and a darker floor, both very slight and only away from the flat panel
# fields that the editor's own fill shows through (the panel colour stays exact at the key spots).
for x, y, s in KNOBS:
    well(x + s * 0.5, y + s * 0.5, s * 0.5 + 2.5, depth=0.16)

# The scope's bezel and the zoom slider's groove.
fill_rounded(11, 69, 570, 279, 8, DEEP * 0.8, alpha=0.9)
stroke([rounded_rect(11.5, 69.5, 569.5, 278.5, 8)], THEME, width=1.0, glow=0.35, sigma=3.0, core_white=0.0)
fill_rounded(247, 283, 568, 300, 7, DEEP, alpha=0.85)

# Wells of the preset box, the border boxes and the split switch.
fill_rounded(10, 50, 136, 74, 5, DEEP, alpha=0.9)
stroke([rounded_rect(10.5, 50.5, 135.5, 73.5, 5)], THEME, width=1.0, glow=0.2, sigma=2.0, core_white=0.0)
for bx in (620, 644):
    fill_rounded(bx + 1, 163, bx + 23, 185, 4, DEEP, alpha=0.9)
    stroke([rounded_rect(bx + 1.5, 163.5, bx + 22.5, 184.5, 4)], ACCENT * 0.8, width=1.0, glow=0.25,
           sigma=2.0, core_white=0.0)
fill_rounded(631, 226, 669, 243, 5, DEEP, alpha=0.75)

# Kick side, yellow: the envelope frame (the "envelope" title sits in its top gap), the line that runs on
# from hold down the right column to the kick transposition box, and that box's frame.
stroke([rounded_rect(359.5, 10.5, 520.5, 64.5, 9, gap=(376, 448))], KICK, width=1.6)
fill_rounded(576, 126, 662, 154, 7, DEEP, alpha=0.95)
stroke([rounded_rect(575.5, 125.5, 662.5, 154.5, 7)], KICK, width=1.6)
stroke([[(625.0, 37.5), (631.0, 37.5)] + arc(631.0, 45.5, 8.0, -90, 0, 6)
        + [(639.0, 118.0)] + arc(631.0, 118.0, 8.0, 0, 90, 6)[:1] + [(639.0, 125.5)]],
       KICK, width=1.0, glow=0.4, sigma=3.0, core_white=0.1)

# Bass side, blue: the envelope frame, the line on to slide and gain, and the bass transposition box.
stroke([rounded_rect(304.5, 316.5, 520.5, 372.5, 9, gap=(376, 448))], BASS, width=1.6)
fill_rounded(576, 194, 662, 222, 7, DEEP, alpha=0.95)
stroke([rounded_rect(575.5, 193.5, 662.5, 222.5, 7)], BASS, width=1.6)
stroke([[(520.5, 344.5), (530.0, 344.5)], [(570.0, 344.5), (584.0, 344.5)]],
       BASS, width=1.0, glow=0.4, sigma=3.0, core_white=0.1)

# The words down the right edge.
kick_lines, kick_len = text_polylines('kick', 670.0, 20.0, 13.0, rotate=True)
stroke(kick_lines, KICK, width=1.7, glow=0.6, sigma=3.5)
bass_lines, bass_len = text_polylines('bass', 670.0, 392.0 - 48.0, 13.0, rotate=True)
stroke(bass_lines, BASS, width=1.7, glow=0.6, sigma=3.5)

# Thin lines beside the left knob columns, one per section (timbre, reveal, LFO), with end dots.
for lx in (17.5, 92.5, 167.5):
    stroke([[(lx, 284.0), (lx, 388.0)]], THEME, width=1.0, glow=0.3, sigma=2.5, core_white=0.0)
    for dy in (284.0, 388.0):
        stroke([arc(lx, dy, 1.2, 0, 360, 8)], BASS, width=1.2, glow=0.3, sigma=2.0, core_white=0.2)

# The logo: the name in glowing strokes, running from the bass blue into the kick yellow, with a wave under it.
logo_lines, logo_len = text_polylines('ZARN', 0.0, 0.0, 30.0, tracking=0.3)
logo_x = 240.0 - logo_len * 0.5
logo_y = 12.0
logo_lines = [[(px + logo_x, py + logo_y) for px, py in line] for line in logo_lines]


def logo_colour(px, py):
    t = np.clip((px - logo_x) / logo_len, 0.0, 1.0)[..., None]
    return BASS * (1.0 - t) + KICK * t


stroke(logo_lines, BASS, width=2.6, glow=0.8, sigma=5.0, core_white=0.3, colour_at=logo_colour)
wave = [(logo_x - 12.0 + i * (logo_len + 24.0) / 120.0,
         52.5 + 3.2 * math.sin(i * 2.0 * math.pi / 30.0) * math.exp(-((i - 60.0) / 45.0) ** 2))
        for i in range(121)]
stroke([wave], BASS, width=1.0, glow=0.45, sigma=3.0, core_white=0.1, colour_at=logo_colour)

# ---------------------------------------------------------------------------------------------------------
# Output

rgba = np.empty((H, W, 4), dtype=np.uint8)
rgba[..., :3] = np.clip(np.floor(img + 0.5), 0, 255).astype(np.uint8)
rgba[..., 3] = 255



out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / 'src/resources/background.png'
out.write_bytes(png_bytes(rgba))
print(f'wrote {out} ({out.stat().st_size} bytes)')
