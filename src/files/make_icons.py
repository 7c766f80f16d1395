#!/usr/bin/env python3
"""Draws the file manager's row images into the directory given as the first argument.

Every icon is 32 x 32 RGBA: a white page with a folded corner and a coloured band whose colour
tells the kind (audio blue, video red, documents by their application's usual colour), a
folder, a green check ("request_approve.png") and an empty circle ("NotSelected.png").
Everything is computed here; nothing is taken from elsewhere.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from pngfile import rgba_png  # noqa: E402

SIZE = 32


def png(pixels):
    return rgba_png(SIZE, SIZE, b"".join(b"\x00" + bytes(row) for row in pixels))


def canvas():
    return [[0, 0, 0, 0] * SIZE for _ in range(SIZE)]


def put(pixels, x, y, colour):
    pixels[y][4 * x:4 * x + 4] = list(colour) + [255] if len(colour) == 3 else list(colour)


def page(band, stripes=0):
    pixels = canvas()
    for y in range(2, 30):
        for x in range(6, 26):
            fold = x - 18 > y - 2  # the folded top-right corner
            if fold:
                continue
            edge = x in (6, 25) or y in (2, 29) or x - 18 == y - 2
            put(pixels, x, y, (120, 120, 120) if edge else (255, 255, 255))
    if band:
        for y in range(17, 25):
            for x in range(7, 25):
                put(pixels, x, y, band)
    for i in range(stripes):
        for x in range(9, 22):
            put(pixels, x, 7 + 3 * i, (170, 170, 170))
    return pixels


def folder():
    pixels = canvas()
    for y in range(6, 27):
        for x in range(3, 29):
            if y < 10 and x > 14:
                continue
            edge = x in (3, 28) or y in (6, 26) or (y == 10 and x >= 14)
            put(pixels, x, y, (150, 110, 30) if edge else (240, 195, 80))
    return pixels


def circle(fill, mark):
    pixels = canvas()
    for y in range(SIZE):
        for x in range(SIZE):
            d = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
            if d <= 12:
                put(pixels, x, y, fill if fill else (255, 255, 255, 0))
            if 11 <= d <= 12.5:
                put(pixels, x, y, (140, 140, 140))
    if mark:
        for i in range(6):
            put(pixels, 10 + i, 16 + i, (255, 255, 255))
            put(pixels, 10 + i, 15 + i, (255, 255, 255))
        for i in range(9):
            put(pixels, 15 + i, 21 - i, (255, 255, 255))
            put(pixels, 15 + i, 20 - i, (255, 255, 255))
    return pixels


AUDIO = (40, 90, 200)
VIDEO = (200, 50, 40)
ICONS = {
    "audio-mp3.png": page(AUDIO, 1), "audio-wav.png": page(AUDIO, 2),
    "audio-wma.png": page(AUDIO, 3),
    "video-m4v.png": page(VIDEO, 1), "video-flv.png": page(VIDEO, 2),
    "video-3gp.png": page(VIDEO, 3), "video-mov.png": page(VIDEO, 4),
    "video-mp4.png": page((230, 90, 30), 1), "video-mkv.png": page((230, 90, 30), 2),
    "video-wmv.png": page((230, 90, 30), 3), "video-avi.png": page((230, 90, 30), 4),
    "keynote.png": page((30, 120, 230), 0), "numbers.png": page((40, 170, 60), 0),
    "page_white_acrobat.png": page((190, 20, 20), 3), "page_white_c.png": page((90, 90, 160), 2),
    "page_white_code.png": page((60, 60, 60), 3), "page_white_compressed.png": page((140, 100, 60), 2),
    "page_white_cplusplus.png": page((70, 70, 180), 3),
    "page_white_csharp.png": page((120, 60, 160), 3), "page_white_cup.png": page((170, 90, 40), 3),
    "page_white_excel.png": page((30, 130, 60), 3), "page_white_flash.png": page((200, 30, 60), 2),
    "page_white_h.png": page((90, 130, 160), 2), "page_white_js.png": page((220, 190, 40), 3),
    "page_white_picture.png": page((60, 160, 200), 0), "page_white_php.png": page((110, 110, 170), 3),
    "page_white_paint.png": page((60, 120, 200), 1),
    "page_white_powerpoint.png": page((210, 90, 40), 3),
    "page_white_word.png": page((40, 80, 170), 4), "page_white.png": page(None, 4),
    "folder.png": folder(),
    "request_approve.png": circle((40, 170, 60), True),
    "NotSelected.png": circle(None, False),
}


def main():
    out = sys.argv[1]
    for name, pixels in ICONS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(pixels))


if __name__ == "__main__":
    main()
