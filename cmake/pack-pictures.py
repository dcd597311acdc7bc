#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs the renderings of the program's pictures (PNGs that rsvg-convert made from
src/app/resources/pictures/*.svg, cmake/Pictures.cmake) into what the program holds:

- a C++ source with each picture's pixels, 0xAARRGGBB as the PNG has them (not premultiplied),
  top row first: the table behind window/Pictures.h that both faces show;
- the Windows icon: one 32 x 32 image in 16 colours, 4 bits per pixel, as the program's icon
  resource is made.

  pack-pictures.py OUT.cpp OUT.ico --icon ICON-32.png --side-bar 1X.png 2X.png
                   --toolbar PICTURE-SIZE.png... [--toolbar ...]

Each --toolbar names one toolbar picture's renderings, smallest first, in ImageListMain's order.
Standard library only.
"""

import argparse
import collections
import struct
import zlib


def read_png(path):
    """(width, height, straight RGBA bytes) of an 8-bit PNG as rsvg-convert writes it."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG" % path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    # An opaque picture may come as RGB.
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit("%s: not 8-bit RGB or RGBA without interlacing" % path)
    raw = zlib.decompress(idat)
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + predictor) & 0xFF
        out += row
        previous = row
    if bpp == 3:
        out = b"".join(out[i:i + 3] + b"\xff" for i in range(0, len(out), 3))
    return width, height, bytes(out)


def words(rgba):
    """0xAARRGGBB words of RGBA bytes."""
    return [a << 24 | r << 16 | g << 8 | b for r, g, b, a in
            (rgba[i:i + 4] for i in range(0, len(rgba), 4))]


def cpp_array(name, words, width):
    lines = []
    for y in range(0, len(words), width):
        lines.append("    " + ", ".join("0x%08X" % w for w in words[y:y + width]) + ",")
    return "const std::uint32_t %s[] = {\n%s\n};\n" % (name, "\n".join(lines))


def write_cpp(path, toolbar, side_bar):
    parts = [
        "// SPDX-License-Identifier: MIT\n"
        "// Made by cmake/pack-pictures.py from the renderings of src/app/resources/pictures/*.svg;\n"
        "// not to be edited.\n"
        '#include "window/Pictures.h"\n\n'
        "namespace Pictures {\nnamespace {\n\n"
    ]

    def images(name, pngs):
        entries = []
        for png in pngs:
            width, height, rgba = read_png(png)
            pixels = "%s_%dx%d" % (name, width, height)
            parts.append(cpp_array(pixels, words(rgba), width) + "\n")
            entries.append("{ %d, %d, %s }" % (width, height, pixels))
        parts.append("constexpr TImage %s[] = { %s };\n\n" % (name, ", ".join(entries)))

    for index, pngs in enumerate(toolbar):
        images("Toolbar%d" % index, pngs)
    images("SideBarScales", side_bar)
    parts.append("constexpr std::span<const TImage> ToolbarPictures[] = { %s };\n\n"
                 % ", ".join("Toolbar%d" % i for i in range(len(toolbar))))
    parts.append("} // namespace\n\n"
                 "const std::span<const std::span<const TImage>> Toolbar = ToolbarPictures;\n"
                 "const std::span<const TImage> SideBar = SideBarScales;\n\n"
                 "} // namespace Pictures\n")
    with open(path, "w") as f:
        f.write("".join(parts))


def palette_of(colours, size=16):
    """The size colours that stand best for the given ones: the most frequent to start with,
    then each moved to the mean of those nearest it (a few rounds of k-means)."""
    counts = collections.Counter(colours)
    ranked = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
    palette = [colour for colour, _ in ranked[:size]]
    palette += [(0, 0, 0)] * (size - len(palette))
    for _ in range(8):
        sums = [[0, 0, 0, 0] for _ in palette]
        for colour, count in counts.items():
            total = sums[nearest(palette, colour)]
            for i in range(3):
                total[i] += colour[i] * count
            total[3] += count
        palette = [tuple((t[i] + t[3] // 2) // t[3] for i in range(3)) if t[3] else old
                   for t, old in zip(sums, palette)]
    return palette


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: (sum((c - p) ** 2 for c, p in zip(colour, palette[i])), i))


def write_ico(path, png):
    """One image of 4 bits per pixel, its 16 colours those that stand best for the rendering's.
    A pixel more than half covered shows the nearest of them; the rest is transparent (the AND
    mask)."""
    size, height, rgba = read_png(png)
    if (size, height) != (32, 32):
        raise SystemExit("%s: the icon is rendered at 32 x 32" % png)
    pixels = [tuple(rgba[i:i + 4]) for i in range(0, len(rgba), 4)]
    palette = palette_of([p[:3] for p in pixels if p[3] >= 128])
    xor_rows, and_rows = [], []
    for y in reversed(range(size)):  # DIBs are stored bottom-up
        indexes, mask = [], 0
        for r, g, b, a in pixels[y * size:(y + 1) * size]:
            shown = a >= 128
            indexes.append(nearest(palette, (r, g, b)) if shown else 0)
            mask = mask << 1 | (0 if shown else 1)
        xor_rows.append(bytes(indexes[i] << 4 | indexes[i + 1] for i in range(0, size, 2)))
        and_rows.append(struct.pack(">I", mask))
    xor_data, and_data = b"".join(xor_rows), b"".join(and_rows)
    colour_table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(xor_data) + len(and_data), 0, 0, 0, 0)
    image = header + colour_table + xor_data + and_data
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cpp")
    parser.add_argument("ico")
    parser.add_argument("--icon", required=True)
    parser.add_argument("--side-bar", nargs=2, required=True)
    parser.add_argument("--toolbar", nargs="+", action="append", required=True)
    args = parser.parse_args()
    write_cpp(args.cpp, args.toolbar, args.side_bar)
    write_ico(args.ico, args.icon)


if __name__ == "__main__":
    main()
