"""The one PNG writer of the drawing scripts: 8-bit RGBA, the rows already given their filter
byte, compressed at level 9. Pure Python, so the bundle's pictures need nothing installed."""

import struct
import zlib


def rgba_png(width, height, rows):
    """The PNG file of `rows`: `height` rows of a filter byte and `width` RGBA pixels each."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
