#!/usr/bin/env python3
"""Draws the module's side picture (bitmap 101) and icon (group 100) without any library.

Writes shell/res/side.bmp (92 x 302 pixels, 16 colours, run-length encoded: the size of the
61 x 186 dialog-unit picture control with the dialog font at 96 DPI) and shell/res/zopsfx.ico
(32 x 32 and 16 x 16, 16 colours with a transparency mask). Both are small on purpose: the
module's size matters. Usage: tools/make_art.py [output folder]
"""
import os
import struct
import sys

# Palette: a blue ramp for the background, then the drawing colours.
RAMP = [(0x0b, 0x24, 0x47), (0x0d, 0x2b, 0x53), (0x10, 0x32, 0x60), (0x12, 0x39, 0x6c),
        (0x15, 0x40, 0x78), (0x18, 0x47, 0x84), (0x1b, 0x4f, 0x91), (0x1f, 0x58, 0x9e),
        (0x24, 0x62, 0xab), (0x2a, 0x6c, 0xb8)]
WHITE, LIGHT, SHADE, ORANGE, DARKORANGE, EDGE = range(10, 16)
PALETTE = RAMP + [(0xff, 0xff, 0xff), (0xdd, 0xe6, 0xf2), (0xa9, 0xbc, 0xd6),
                  (0xf3, 0x9c, 0x12), (0xc8, 0x76, 0x0a), (0x06, 0x16, 0x2e)]


def inside_box(x, y, cx, top, w, h, d):
    """A package seen from the front-left: returns a colour index or None."""
    # front face
    if cx - w // 2 <= x < cx + w // 2 and top + d <= y < top + d + h:
        if abs(x - cx) <= 2 and y < top + d + h // 3:
            return ORANGE  # tape
        return LIGHT if x < cx else SHADE
    # lid (a parallelogram above the front face)
    dy = y - top
    if 0 <= dy < d:
        left = cx - w // 2 + (d - dy)
        if left <= x < left + w:
            return ORANGE if abs(x - (left + w // 2)) <= 2 else WHITE
    return None


def arrow(x, y, cx, top):
    """A downward arrow into the box."""
    if abs(x - cx) <= 4 and top <= y < top + 26:
        return ORANGE
    dy = y - (top + 26)
    if 0 <= dy < 14 and abs(x - cx) <= 13 - dy:
        return ORANGE
    return None


def side_picture(width, height):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            idx = min(len(RAMP) - 1, y * len(RAMP) // height)  # bands compress well
            c = None
            if 40 <= y < 130:
                c = arrow(x, y, width // 2, 40)
            if c is None:
                c = inside_box(x, y, width // 2, 90, 54, 44, 12)
            if c is None and height - 30 <= y < height - 28 and 12 <= x < width - 12:
                c = LIGHT
            if x == width - 1:
                c = EDGE
            row.append(idx if c is None else c)
        rows.append(row)
    return rows


def rle4(rows):
    """Bottom-up BI_RLE4 data: every row as runs of one colour, then end of line."""
    data = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            data += bytes((run, row[x] << 4 | row[x]))
            x += run
        data += b"\0\0"
    data += b"\0\1"
    return bytes(data)


def bmp4(rows):
    height, width = len(rows), len(rows[0])
    data = rle4(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 2, len(data), 3780, 3780, 16, 16)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return header + info + palette + bytes(data)


def icon_image(size):
    """16-colour icon image (bottom-up) with its AND mask, as an icon directory entry's data."""
    s = size / 32.0
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            fx, fy = x / s, y / s
            c = inside_box(int(fx), int(fy), 16, 6, 22, 16, 6)
            if c is None and 2 <= fx < 30 and 2 <= fy < 30:
                c = 6
            row.append(c)  # None: transparent
        pixels.append(row)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    stride = ((size + 1) // 2 + 3) & ~3
    xor = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for i in range(0, size, 2):
            hi = row[i] or 0
            lo = row[i + 1] or 0
            line.append(hi << 4 | lo)
        xor += line + b"\0" * (stride - len(line))
    mask_stride = ((size + 31) // 32) * 4
    and_mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, c in enumerate(row):
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    return info + palette + bytes(xor) + bytes(and_mask)


def ico(sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "shell", "res")
    with open(os.path.join(folder, "side.bmp"), "wb") as f:
        f.write(bmp4(side_picture(92, 302)))
    with open(os.path.join(folder, "zopsfx.ico"), "wb") as f:
        f.write(ico([32, 16]))


if __name__ == "__main__":
    main()
