#!/usr/bin/env python3
"""Draws the movie player's images (RGBA PNGs) into resources/: the play and pause buttons, the
position slider's handle, the slider parts and knobs, the controls' background, the menu button
and the themed bar-button backgrounds (normal and highlighted), the reveal-menu cone and its
December variant, the speed button's four rates (play arrows: one, one and a half, two, a half)
the aspect-ratio button (its backgrounds and a framed-picture icon), and the jump
(a round arrow about "30"), previous and next (|< and >|), audio-track (a note), subtitle ("CC")
and picture-filter (a sun) buttons. Pure Python, so that nothing but the interpreter is needed; run it again after
a change and commit the PNG files it writes."""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngfile import rgba_png  # noqa: E402

SAMPLES = 4  # per axis, for smooth edges

WHITE = (255, 255, 255)
ORANGE = (202, 104, 0)
DARK = (40, 40, 40)
GREY = (120, 120, 120)
BLUE = (0, 122, 255)
RED = (200, 30, 30)
GREEN = (20, 140, 60)


def rounded_rect(w, h, r):
    def inside(x, y):
        cx = min(max(x, r), w - r)
        cy = min(max(y, r), h - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 0 <= x <= w and 0 <= y <= h
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def draw(w, h, layers):
    """layers: (shape, (r, g, b), alpha 0-1), painted in order."""
    rows = []
    for j in range(h):
        row = bytearray([0])
        for i in range(w):
            r = g = b = a = 0.0
            for shape, colour, alpha in layers:
                hits = 0
                for sj in range(SAMPLES):
                    for si in range(SAMPLES):
                        if shape(i + (si + 0.5) / SAMPLES, j + (sj + 0.5) / SAMPLES):
                            hits += 1
                cover = alpha * hits / (SAMPLES * SAMPLES)
                if cover == 0:
                    continue
                out = cover + a * (1 - cover)
                r = (colour[0] * cover + r * a * (1 - cover)) / out
                g = (colour[1] * cover + g * a * (1 - cover)) / out
                b = (colour[2] * cover + b * a * (1 - cover)) / out
                a = out
            row += bytes([round(r), round(g), round(b), round(255 * a)])
        rows.append(bytes(row))
    return w, h, b"".join(rows)


def png(image):
    w, h, pixels = image
    return rgba_png(w, h, pixels)


def bar_button(w, h, colour, alpha):
    return draw(w, h, [(rounded_rect(w, h, 5), colour, alpha),
                       (box(1, 1, w - 1, h / 2), WHITE, 0.12)])


def back_button(colour, alpha):
    w, h = 30, 30
    arrow = union(triangle((0, h / 2), (12, 1), (12, h - 1)), rounded_rect(w, h, 5))
    shape = lambda x, y: arrow(x, y) and (x >= 12 or triangle((0, h / 2), (12, 1), (12, h - 1))(x, y))
    return draw(w, h, [(shape, colour, alpha)])


def cone(colour, hat):
    w, h = 24, 24
    layers = [(triangle((12, 2), (4, 21), (20, 21)), colour, 1.0),
              (box(6, 12, 18, 14), WHITE, 1.0),
              (box(3, 20, 21, 23), colour, 1.0)]
    if hat:
        layers += [(triangle((12, 0), (7, 8), (17, 8)), RED, 1.0), (disc(12, 1.5, 2), WHITE, 1.0),
                   (box(6, 7, 18, 9), WHITE, 1.0)]
    return draw(w, h, layers)


def speed(arrows):
    """Play arrows side by side; a fraction draws the left part of the last one."""
    w, h = 40, 40
    width = 12
    left = (w - width * math.ceil(arrows)) / 2
    shapes = []
    whole = math.floor(arrows)
    for k in range(math.ceil(arrows)):
        x0 = left + k * width
        arrow = triangle((x0, 10), (x0, 30), (x0 + width, 20))
        if k < whole:
            shapes.append(arrow)
        else:
            cut = x0 + width * (arrows - whole)
            shapes.append(lambda x, y, arrow=arrow, cut=cut: x <= cut and arrow(x, y))
    return draw(w, h, [(union(*shapes), WHITE, 1.0)])


def frame(x0, y0, x1, y1, t):
    return lambda x, y: box(x0, y0, x1, y1)(x, y) and not box(x0 + t, y0 + t, x1 - t, y1 - t)(x, y)


def ratio_icon():
    w, h = 40, 40
    return draw(w, h, [(frame(6, 11, 34, 29, 2), WHITE, 1.0),
                       (triangle((10, 15), (17, 15), (10, 21)), WHITE, 1.0),
                       (triangle((30, 25), (23, 25), (30, 19)), WHITE, 1.0)])


def segment(x0, y0, x1, y1, t):
    """A stroke `t` wide from (x0, y0) to (x1, y1), round at its ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        k = 0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + k * dx - x, y0 + k * dy - y
        return px * px + py * py <= t * t / 4
    return inside


def digit(value, x0, y0, w, h, t):
    """A digit of straight strokes in the box from (x0, y0), `w` by `h`."""
    x1, y1, ym = x0 + w, y0 + h, y0 + h / 2
    strokes = {
        "3": [(x0, y0, x1, y0), (x1, y0, x1, y1), (x0, ym, x1, ym), (x0, y1, x1, y1)],
        "0": [(x0, y0, x1, y0), (x1, y0, x1, y1), (x0, y1, x1, y1), (x0, y0, x0, y1)],
    }[value]
    return union(*(segment(*s, t) for s in strokes))


def mirrored(shape, w):
    return lambda x, y: shape(w - x, y)


def jump(forward):
    """A round arrow, open at the top, about the "30" seconds it jumps."""
    w, h = 40, 40
    cx, cy = 20, 21

    def ring(x, y):
        r2 = (x - cx) ** 2 + (y - cy) ** 2
        return 12 ** 2 <= r2 <= 15 ** 2 and not (y < cy and cx - 1 <= x <= cx + 7)
    arrow = union(ring, triangle((cx - 2, cy - 18.5), (cx - 2, cy - 8.5), (cx + 5, cy - 13.5)))
    if not forward:
        arrow = mirrored(arrow, w)
    return draw(w, h, [(arrow, WHITE, 1.0), (digit("3", 13.5, 16.5, 5, 9, 1.8), WHITE, 1.0),
                       (digit("0", 21.5, 16.5, 5, 9, 1.8), WHITE, 1.0)])


def skip(forward):
    """|< for the previous item, >| for the next."""
    w, h = 40, 40
    shape = union(box(10, 11, 13, 29), triangle((29, 11), (29, 29), (14, 20)))
    return draw(w, h, [(mirrored(shape, w) if forward else shape, WHITE, 1.0)])


def note():
    w, h = 40, 40
    return draw(w, h, [(union(disc(16, 27, 5), box(19, 9, 21.5, 27),
                              triangle((21.5, 9), (21.5, 18), (29, 16))), WHITE, 1.0)])


def subtitles():
    w, h = 40, 40

    def letter_c(cx, cy):
        return lambda x, y: (3.5 ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= 5.5 ** 2
                             and not (x > cx + 1 and abs(y - cy) < 2.5))
    return draw(w, h, [(frame(5, 10, 35, 30, 2), WHITE, 1.0), (letter_c(15, 20), WHITE, 1.0),
                       (letter_c(26, 20), WHITE, 1.0)])


def sun():
    w, h = 40, 40
    rays = [segment(20 + 10 * math.cos(a), 20 + 10 * math.sin(a),
                    20 + 15 * math.cos(a), 20 + 15 * math.sin(a), 2.5)
            for a in (k * math.pi / 4 for k in range(8))]
    return draw(w, h, [(union(disc(20, 20, 6.5), *rays), WHITE, 1.0)])


IMAGES = {
    "immpc-button-play.png": lambda: draw(40, 40, [(triangle((12, 8), (12, 32), (32, 20)), WHITE, 1.0)]),
    "immpc-button-pause.png": lambda: draw(40, 40, [(union(box(11, 8, 17, 32), box(23, 8, 29, 32)),
                                                     WHITE, 1.0)]),
    "media_progress_slider_handle.png": lambda: draw(20, 20, [(disc(10, 10, 9), WHITE, 1.0),
                                                              (disc(10, 10, 4), ORANGE, 1.0)]),
    "playbackControllerBg.png": lambda: draw(16, 16, [(box(0, 0, 16, 16), DARK, 0.85)]),
    "menuButton.png": lambda: draw(16, 16, [(rounded_rect(16, 16, 4), GREY, 0.9)]),
    "sliderminiValue.png": lambda: draw(16, 16, [(triangle((2, 14), (14, 14), (14, 10)), WHITE, 0.8)]),
    "slidermaxValue.png": lambda: draw(16, 16, [(triangle((2, 14), (14, 14), (14, 2)), WHITE, 0.8)]),
    "sliderminimumTrack.png": lambda: draw(12, 6, [(rounded_rect(12, 6, 3), ORANGE, 1.0)]),
    "slidermaximumTrack.png": lambda: draw(12, 6, [(rounded_rect(12, 6, 3), GREY, 1.0)]),
    "ballSlider.png": lambda: draw(22, 22, [(disc(11, 11, 10), WHITE, 1.0), (disc(11, 11, 9), GREY, 0.3)]),
    "knobSlider.png": lambda: draw(22, 22, [(disc(11, 11, 10), ORANGE, 1.0), (disc(11, 11, 4), WHITE, 1.0)]),
    "modernSliderKnob.png": lambda: draw(18, 18, [(disc(9, 9, 8), WHITE, 1.0)]),
    "doneButton.png": lambda: bar_button(30, 30, BLUE, 1.0),
    "doneButtonHighlight.png": lambda: bar_button(30, 30, BLUE, 0.6),
    "backButton.png": lambda: back_button(GREY, 1.0),
    "backButtonHighlight.png": lambda: back_button(GREY, 0.6),
    "button.png": lambda: bar_button(30, 30, GREY, 1.0),
    "buttonHighlight.png": lambda: bar_button(30, 30, GREY, 0.6),
    "darkButton.png": lambda: bar_button(30, 30, DARK, 1.0),
    "darkButtonHighlight.png": lambda: bar_button(30, 30, DARK, 0.6),
    "menuCone.png": lambda: cone(ORANGE, False),
    "vlc-xmas.png": lambda: cone(ORANGE, True),
    "normal.png": lambda: speed(1),
    "oneandhalf.png": lambda: speed(1.5),
    "double.png": lambda: speed(2),
    "half.png": lambda: speed(0.5),
    "ratioButton.png": lambda: bar_button(40, 40, DARK, 0.85),
    "ratioButtonHighlight.png": lambda: bar_button(40, 40, GREY, 0.9),
    "ratioIcon.png": ratio_icon,
    "jumpBackward.png": lambda: jump(False),
    "jumpForward.png": lambda: jump(True),
    "previousItem.png": lambda: skip(False),
    "nextItem.png": lambda: skip(True),
    "audioTrack.png": note,
    "subtitles.png": subtitles,
    "pictureFilter.png": sun,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, make in IMAGES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(make()))


if __name__ == "__main__":
    main()
