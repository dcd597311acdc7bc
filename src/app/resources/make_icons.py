#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the program icon: a navy rounded tile with a white play triangle and a green
status light. Writes KivoAdmin.ico (one 32x32 image in the 16 standard colours, 4 bits per
pixel, as the Windows resource wants it), icons/kivoadmin.svg (the same shapes, for any size)
and icons/kivoadmin-N.png in the desktop's usual sizes.

Run once after changing the picture; the outputs are committed. Standard library only.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16-colour palette of the classic Windows icon, in index order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
NAVY, BLUE, LIME, WHITE = 4, 12, 10, 15

# True colours for the PNGs, keyed by the same roles.
TRUE = {NAVY: (0x1C, 0x2E, 0x7A), BLUE: (0x3B, 0x5B, 0xD9), LIME: (0x3C, 0xD0, 0x4A),
        WHITE: (0xFF, 0xFF, 0xFF)}


# The sizes of the hicolor theme's fixed-size folders that desktops look in.
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# The picture's shapes in the unit square; shape_at and the SVG both draw from them.
MARGIN, RADIUS, EDGE = 0.03, 0.2, 0.07
PLAY = ((0.34, 0.24), (0.76, 0.5), (0.34, 0.76))
LIGHT = (0.80, 0.80, 0.075)


def shape_at(x, y):
    """Colour role of the picture at (x, y) in the unit square, or None where transparent."""
    radius = RADIUS
    lo, hi = MARGIN, 1.0 - MARGIN
    if not (lo <= x <= hi and lo <= y <= hi):
        return None
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
        return None
    edge = EDGE
    inner = lo + edge <= x <= hi - edge and lo + edge <= y <= hi - edge
    # Play triangle pointing right.
    (ax, top), (tip, _), (_, bottom) = PLAY
    if ax <= x <= tip:
        half = (bottom - top) / 2 * (tip - x) / (tip - ax)
        if abs(y - 0.5) <= half:
            return WHITE
    lx, ly, lr = LIGHT
    if (x - lx) ** 2 + (y - ly) ** 2 <= lr ** 2:
        return LIME
    return NAVY if inner else BLUE


def render_png(size):
    """RGBA rows with 4x4 supersampling for smooth edges."""
    rows = []
    n = 4
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    role = shape_at((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if role is not None:
                        r, g, b = TRUE[role]
                        acc[0] += r
                        acc[1] += g
                        acc[2] += b
                        acc[3] += 1
            cover = acc[3]
            if cover:
                row += bytes((acc[0] // cover, acc[1] // cover, acc[2] // cover,
                              255 * cover // (n * n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def svg_text():
    """The same picture as vector shapes on a 256-unit canvas."""
    unit = 256

    def n(value):
        return "%g" % round(value * unit, 3)

    def colour(role):
        return "#%02x%02x%02x" % TRUE[role]

    lo, side = MARGIN, 1.0 - 2 * MARGIN
    inner_lo, inner_side = MARGIN + EDGE, 1.0 - 2 * (MARGIN + EDGE)
    play = " ".join("%s,%s" % (n(px), n(py)) for px, py in PLAY)
    lx, ly, lr = LIGHT
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" stroke="none">\n'
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>\n'
        '  <rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>\n'
        '  <polygon points="%s" fill="%s"/>\n'
        '  <circle cx="%s" cy="%s" r="%s" fill="%s"/>\n'
        '</svg>\n'
        % (unit, unit, unit, unit,
           n(lo), n(lo), n(side), n(side), n(RADIUS), colour(BLUE),
           n(inner_lo), n(inner_lo), n(inner_side), n(inner_side), colour(NAVY),
           play, colour(WHITE),
           n(lx), n(ly), n(lr), colour(LIME)))


def ico_bytes():
    size = 32
    roles = [[shape_at((x + 0.5) / size, (y + 0.5) / size) for x in range(size)]
             for y in range(size)]
    xor_rows, and_rows = [], []
    for y in reversed(range(size)):  # DIBs are stored bottom-up
        pixels = [r if r is not None else 0 for r in roles[y]]
        xor_rows.append(bytes((pixels[i] << 4) | pixels[i + 1] for i in range(0, size, 2)))
        mask = 0
        for x in range(size):
            mask = (mask << 1) | (1 if roles[y][x] is None else 0)
        and_rows.append(struct.pack(">I", mask))
    xor_data, and_data = b"".join(xor_rows), b"".join(and_rows)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(xor_data) + len(and_data), 0, 0, 0, 0)
    image = header + palette + xor_data + and_data
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    with open(os.path.join(HERE, "KivoAdmin.ico"), "wb") as f:
        f.write(ico_bytes())
    with open(os.path.join(HERE, "icons", "kivoadmin.svg"), "w") as f:
        f.write(svg_text())
    for size in PNG_SIZES:
        with open(os.path.join(HERE, "icons", "kivoadmin-%d.png" % size), "wb") as f:
            f.write(png_bytes(size, render_png(size)))


if __name__ == "__main__":
    main()
