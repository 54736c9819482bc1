#!/usr/bin/env python3
"""Draws the program's icon (the brand mark's rounded blue square with a light page)
into a Windows .ico at 16, 32 and 48 pixels, so no binary image lives in the tree."""
import struct
import sys

BLUE = (0x32, 0x6B, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)
GREEN = (0x57, 0xE3, 0xB6)


def pixel(x, y, size):
    # Coordinates on the mark's 64-unit grid.
    u, v = (x + 0.5) * 64 / size, (y + 0.5) * 64 / size
    radius = 16
    cx = min(max(u, 2 + radius), 62 - radius)
    cy = min(max(v, 2 + radius), 62 - radius)
    if not (2 <= u <= 62 and 2 <= v <= 62) or (u - cx) ** 2 + (v - cy) ** 2 > radius ** 2:
        return None
    if 30 <= u <= 34 and 32 <= v <= 44:
        return GREEN
    if 20 <= u <= 44 and 16 <= v <= 48 and not (24 <= u <= 40 and 20 <= v <= 44):
        return WHITE
    return BLUE


def image(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up, as bitmaps are stored
        row = b""
        for x in range(size):
            colour = pixel(x, y, size)
            row += bytes((0, 0, 0, 0)) if colour is None else bytes((colour[2], colour[1], colour[0], 255))
        rows.append(row)
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask_row * size


def main(path):
    sizes = (16, 32, 48)
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as handle:
        handle.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
