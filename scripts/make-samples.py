#!/usr/bin/env python3
"""Draws the two sample pictures in samples/ (24-bit BMP files, 320 x 240).

picture1.bmp is a day scene, picture2.bmp the same hills at night, so a cross-fade between
them reads as dusk falling. Run it again only to change the pictures.
"""
import math
import pathlib
import struct

WIDTH, HEIGHT = 320, 240


def write_bmp(path, pixel):
    stride = (WIDTH * 3 + 3) // 4 * 4
    rows = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom row first
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    path.write_bytes(header + info + rows)


def hill(x):
    return 170 + 25 * math.sin(x / 37.0) + 12 * math.sin(x / 13.0 + 1.0)


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(int(round(p + (q - p) * t)) for p, q in zip(a, b))


def day(x, y):
    if y > hill(x):
        return mix((96, 170, 60), (40, 110, 30), (y - hill(x)) / 70.0)
    if math.hypot(x - 240, y - 60) < 26:
        return (255, 226, 90)
    return mix((70, 140, 230), (190, 225, 250), y / 200.0)


def night(x, y):
    if y > hill(x):
        return mix((20, 40, 35), (5, 15, 12), (y - hill(x)) / 70.0)
    if math.hypot(x - 80, y - 50) < 20 and math.hypot(x - 90, y - 45) >= 18:
        return (240, 240, 215)
    if (x * 7919 + y * 104729) % 397 == 0:
        return (255, 255, 255)
    return mix((8, 10, 40), (40, 30, 90), y / 200.0)


if __name__ == "__main__":
    samples = pathlib.Path(__file__).resolve().parent.parent / "samples"
    samples.mkdir(exist_ok=True)
    write_bmp(samples / "picture1.bmp", day)
    write_bmp(samples / "picture2.bmp", night)
