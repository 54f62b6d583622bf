#!/usr/bin/env python3
"""Draws the app icon that the Linux packages install, packaging/zarn.png: a 256 x 256 8-bit RGBA PNG, a
rounded square in the editor's panel colour with a glowing "Z" running from the bass blue into the kick
yellow and a short wave under it, in the manner of the editor's logo (tools/make_background.py).

Vector geometry rendered with distance fields in numpy, written with zlib at a fixed level: every run
writes the same bytes.

    python3 tools/make_icon.py [output.png]
"""

import math
import sys
from pathlib import Path

import numpy as np

from png_writer import png_bytes

S = 256
PANEL = np.array([0x11, 0x3F, 0x57], dtype=np.float64)
DEEP = np.array([12, 43, 60], dtype=np.float64)
KICK = np.array([241, 241, 14], dtype=np.float64)
BASS = np.array([50, 186, 255], dtype=np.float64)
THEME = np.array([35, 129, 177], dtype=np.float64)

ys, xs = np.mgrid[0:S, 0:S].astype(np.float64) + 0.5
colour = np.zeros((S, S, 3))
colour[...] = PANEL


def rounded_box_distance(x0, y0, x1, y1, r):
    """Signed distance of each pixel centre to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    qx = np.abs(xs - cx) - ((x1 - x0) * 0.5 - r)
    qy = np.abs(ys - cy) - ((y1 - y0) * 0.5 - r)
    outside = np.sqrt(np.maximum(qx, 0.0) ** 2 + np.maximum(qy, 0.0) ** 2)
    return outside + np.minimum(np.maximum(qx, qy), 0.0) - r


def distance_to(polyline):
    d = np.full(xs.shape, 1e9)
    for (ax, ay), (bx, by) in zip(polyline[:-1], polyline[1:]):
        dx, dy = bx - ax, by - ay
        t = np.clip(((xs - ax) * dx + (ys - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0)
        d = np.minimum(d, np.hypot(xs - (ax + t * dx), ys - (ay + t * dy)))
    return d


def stroke(polyline, width, glow, sigma, core_white):
    """A glowing line whose colour runs from blue at the left to yellow at the right."""
    d = distance_to(polyline)
    t = np.clip((xs - 60.0) / 136.0, 0.0, 1.0)[..., None]
    col = BASS * (1.0 - t) + KICK * t
    halo = glow * np.exp(-(d / sigma) ** 2)[..., None]
    colour[...] += halo * (col - colour) * 0.7
    core = np.clip(width * 0.5 - d + 0.5, 0.0, 1.0)[..., None]
    colour[...] = colour * (1.0 - core) + (col + (255.0 - col) * core_white) * core


# The body: the panel with a darker well and a thin frame in the theme blue.
body = rounded_box_distance(8, 8, 248, 248, 44)
well = np.clip(0.5 - rounded_box_distance(26, 26, 230, 230, 30), 0.0, 1.0)[..., None]
colour[...] = colour * (1.0 - 0.8 * well) + DEEP * 0.8 * well
frame = np.clip(1.0 - np.abs(body + 5.0), 0.0, 1.0)[..., None]
colour[...] = colour * (1.0 - frame) + THEME * frame

stroke([(66.0, 58.0), (190.0, 58.0), (66.0, 176.0), (190.0, 176.0)], width=13.0, glow=0.9, sigma=12.0,
       core_white=0.3)
wave = [(54.0 + i * 148.0 / 120.0, 204.0 + 9.0 * math.sin(i * 2.0 * math.pi / 30.0)
         * math.exp(-((i - 60.0) / 45.0) ** 2)) for i in range(121)]
stroke(wave, width=4.0, glow=0.6, sigma=6.0, core_white=0.1)

alpha = np.clip(0.5 - body, 0.0, 1.0)
rgba = np.empty((S, S, 4), dtype=np.uint8)
rgba[..., :3] = np.clip(np.floor(colour + 0.5), 0, 255).astype(np.uint8)
rgba[..., 3] = np.floor(alpha * 255.0 + 0.5).astype(np.uint8)



out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / 'packaging/zarn.png'
out.parent.mkdir(parents=True, exist_ok=True)
out.write_bytes(png_bytes(rgba))
print(f'wrote {out} ({out.stat().st_size} bytes)')
