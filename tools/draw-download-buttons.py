#!/usr/bin/env python3
"""Draws the downloads list's two button images (36 x 36 points, RGBA) into resources/:
download_pause_button.png (two bars in a ring) and download_reload_button.png (a turning arrow
in a ring). Pure Python, so that nothing but the interpreter is needed; run it again after a
change and commit the PNG files it writes."""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngfile import rgba_png  # noqa: E402

SIZE = 36
SAMPLES = 4  # per axis, for smooth edges
BLUE = (0, 122, 255)


def ring(x, y):
    r = math.hypot(x - 18, y - 18)
    return 15 <= r <= 17


def pause_shape(x, y):
    if ring(x, y):
        return True
    return 10 <= y <= 26 and (12 <= x <= 16 or 20 <= x <= 24)


def reload_shape(x, y):
    if ring(x, y):
        return True
    dx, dy = x - 18, y - 18
    r = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(dy, dx)) % 360
    # an arc of 300 degrees, open at the top right
    if 8 <= r <= 11 and not (300 <= angle <= 360):
        return True
    # the arrow head at the arc's open end, pointing down the turn
    ax, ay = 18 + 9.5, 18 - 1.5
    px, py = x - ax, y - ay
    return -5 <= px <= 5 and -6 <= py <= 0 and abs(px) <= (py + 6) * 5 / 6


def draw(shape):
    rows = []
    for j in range(SIZE):
        row = bytearray([0])  # filter: none
        for i in range(SIZE):
            hits = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    if shape(i + (si + 0.5) / SAMPLES, j + (sj + 0.5) / SAMPLES):
                        hits += 1
            alpha = round(255 * hits / (SAMPLES * SAMPLES))
            row += bytes(BLUE) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    return rgba_png(SIZE, SIZE, pixels)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, shape in (("download_pause_button.png", pause_shape),
                        ("download_reload_button.png", reload_shape)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(draw(shape)))


if __name__ == "__main__":
    main()
