#!/usr/bin/env python3
"""Draws the sync settings' button backgrounds (120 x 37 points, RGBA) into resources/: a red
rounded button for "Stop" (button-stop.png, darker when pressed: button-stop-pressed.png) and a
grey one for "Refresh" (button-medium-default.png, button-medium-pressed.png). A vertical shade
from light to dark with a one-point darker rim. Pure Python; run it again after a change and
commit the PNG files it writes."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngfile import rgba_png  # noqa: E402

W, H, RADIUS = 120, 37, 8
SAMPLES = 4


def inside(x, y, inset=0.0):
    r = RADIUS - inset
    cx = min(max(x, inset + r), W - inset - r)
    cy = min(max(y, inset + r), H - inset - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and inset <= x <= W - inset and inset <= y <= H - inset


def draw(top, bottom, rim):
    rows = []
    for j in range(H):
        t = j / (H - 1)
        fill = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        row = bytearray([0])
        for i in range(W):
            outer = inner = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x, y = i + (si + 0.5) / SAMPLES, j + (sj + 0.5) / SAMPLES
                    outer += inside(x, y)
                    inner += inside(x, y, 1.0)
            n = SAMPLES * SAMPLES
            color = fill if inner * 2 >= n else rim
            row += bytes(color) + bytes([round(255 * outer / n)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    return rgba_png(W, H, pixels)


BUTTONS = (
    ("button-stop.png", (236, 92, 84), (190, 30, 24), (140, 20, 16)),
    ("button-stop-pressed.png", (190, 52, 46), (140, 16, 12), (100, 10, 8)),
    ("button-medium-default.png", (250, 250, 250), (208, 208, 212), (150, 150, 156)),
    ("button-medium-pressed.png", (200, 200, 204), (160, 160, 166), (120, 120, 126)),
)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, top, bottom, rim in BUTTONS:
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(draw(top, bottom, rim)))


if __name__ == "__main__":
    main()
