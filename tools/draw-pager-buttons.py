#!/usr/bin/env python3
"""Draws the phone pager's button images into resources/ (RGBA, white on clear, so that they
read on the overview's dark background): close_x (35 x 35, a cross in a dark disc), plus-white
(20 x 20, beside the "New Tab" title), grip-white and grip-white-pressed (36 x 36), and the tabs button's backgrounds expose-white and
expose-white-pressed (36 x 36, a rounded frame with a clear centre for the count), and the
toolbar's tab-count background Photos (the same frame in dark grey). Pure Python;
run it again after a change and commit the PNG files it writes."""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngfile import rgba_png  # noqa: E402

SAMPLES = 4  # per axis, for smooth edges
WHITE = (255, 255, 255)


def close_x(x, y):
    r = math.hypot(x - 17.5, y - 17.5)
    if r > 14:
        return None
    on_cross = abs(abs(x - 17.5) - abs(y - 17.5)) < 1.6 and r < 8
    return (255, 255, 255, 255) if on_cross else (40, 40, 40, 230)


def plus(x, y):
    return 8.5 <= x <= 11.5 and 2 <= y <= 18 or 8.5 <= y <= 11.5 and 2 <= x <= 18


def grip(x, y):
    return 8 <= x <= 28 and any(c - 1.5 <= y <= c + 1.5 for c in (11, 18, 25))


def rounded_frame(x, y):
    # a ring around a rounded square, the centre left clear for the count
    def inside(px, py, lo, hi, radius):
        cx = min(max(px, lo + radius), hi - radius)
        cy = min(max(py, lo + radius), hi - radius)
        return math.hypot(px - cx, py - cy) <= radius
    return inside(x, y, 6, 30, 4) and not inside(x, y, 8, 28, 2.5)


def dark_frame(x, y):
    return (46, 46, 46, 255) if rounded_frame(x, y) else None


def draw(size, shape, alpha_scale=1.0):
    rows = []
    for j in range(size):
        row = bytearray([0])  # filter: none
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    hit = shape(i + (si + 0.5) / SAMPLES, j + (sj + 0.5) / SAMPLES)
                    if hit is True:
                        hit = WHITE + (255,)
                    if hit:
                        for k in range(3):
                            acc[k] += hit[k] * hit[3]
                        acc[3] += hit[3]
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            rgb = [round(acc[k] / acc[3]) if acc[3] else 0 for k in range(3)]
            row += bytes(rgb) + bytes([round(alpha * alpha_scale)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    return rgba_png(size, size, pixels)


IMAGES = (
    ("close_x.png", 35, close_x, 1.0),
    ("plus-white.png", 20, plus, 1.0),
    ("grip-white.png", 36, grip, 1.0),
    ("grip-white-pressed.png", 36, grip, 0.5),
    ("expose-white.png", 36, rounded_frame, 1.0),
    ("expose-white-pressed.png", 36, rounded_frame, 0.5),
    ("Photos.png", 36, dark_frame, 1.0),
)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, size, shape, alpha_scale in IMAGES:
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(size, draw(size, shape, alpha_scale)))


if __name__ == "__main__":
    main()
