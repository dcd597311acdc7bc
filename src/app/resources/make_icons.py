#!/usr/bin/env python3
"""Draws the program icon: a navy rounded tile with a white play triangle and a green
status light. Writes KivoAdmin.ico (one 32x32 image in the 16 standard colours, 4 bits per
pixel, as the Windows resource wants it) and icons/kivoadmin-{16,32,48}.png for the desktop.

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


def shape_at(x, y):
    """Colour role of the picture at (x, y) in the unit square, or None where transparent."""
    margin, radius = 0.03, 0.2
    lo, hi = margin, 1.0 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return None
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
        return None
    edge = 0.07
    inner = lo + edge <= x <= hi - edge and lo + edge <= y <= hi - edge
    # Play triangle pointing right.
    ax, top, bottom, tip = 0.34, 0.24, 0.76, 0.76
    if ax <= x <= tip:
        half = (bottom - top) / 2 * (tip - x) / (tip - ax)
        if abs(y - 0.5) <= half:
            return WHITE
    if (x - 0.80) ** 2 + (y - 0.80) ** 2 <= 0.075 ** 2:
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
    for size in (16, 32, 48):
        with open(os.path.join(HERE, "icons", "kivoadmin-%d.png" % size), "wb") as f:
            f.write(png_bytes(size, render_png(size)))


if __name__ == "__main__":
    main()
