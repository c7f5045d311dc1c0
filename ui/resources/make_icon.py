#!/usr/bin/env python3
"""Draws the program's icon (a speaker dot sending two waves on a blue tile) as
nubrix-32.png and nubrix-16.png. Standard library only; run it from this folder."""
import math
import struct
import zlib

SUPERSAMPLE = 8


def coverage(x, y):
    """Colour at a point of the unit square, as (r, g, b, a) in 0..1."""
    # The tile: a rounded square with a margin of 1/32.
    margin, radius = 1 / 32, 6 / 32
    dx = max(margin + radius - x, 0, x - (1 - margin - radius))
    dy = max(margin + radius - y, 0, y - (1 - margin - radius))
    if dx * dx + dy * dy > radius * radius:
        return (0, 0, 0, 0)
    # Darker towards the bottom.
    shade = 1 - 0.35 * y
    tile = (0.12 * shade, 0.42 * shade, 0.72 * shade, 1)
    cx, cy = 0.34, 0.5
    distance = math.hypot(x - cx, y - cy)
    angle = math.atan2(y - cy, x - cx)
    if distance < 0.11:
        return (1, 1, 1, 1)
    for wave in (0.25, 0.39):
        if abs(distance - wave) < 0.045 and abs(angle) < math.radians(50):
            return (1, 1, 1, 1)
    return tile


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter type: none
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    r, g, b, a = coverage((px + (sx + 0.5) / SUPERSAMPLE) / size,
                                          (py + (sy + 0.5) / SUPERSAMPLE) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            samples = SUPERSAMPLE * SUPERSAMPLE
            alpha = total[3] / samples
            if alpha > 0:
                colour = [total[i] / total[3] for i in range(3)]
            else:
                colour = [0, 0, 0]
            row += bytes(round(255 * c) for c in colour) + bytes([round(255 * alpha)])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, size):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(render(size), 9)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    for size in (32, 16):
        write_png(f"nubrix-{size}.png", size)
