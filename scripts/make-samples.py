#!/usr/bin/env python3
"""Draws the sample pictures in samples/.

picture1.bmp is a day scene, picture2.bmp the same hills at night (24-bit BMP files,
320 x 240), so a cross-fade between them reads as dusk falling. sun.ico, shapes.emf and
shapes.wmf show that thumbnails also take icons and both kinds of metafile (a run reads BMP
files only). Run it again only to change the pictures.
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


def write_icon(path, size=32):
    """A 32-bit icon: a sun on a transparent background."""
    pixels = bytearray()
    for y in range(size - 1, -1, -1):  # bottom row first
        for x in range(size):
            inside = math.hypot(x - size / 2 + 0.5, y - size / 2 + 0.5) < size * 0.4
            pixels += bytes((40, 200, 255, 255)) if inside else bytes(4)
    mask = bytes(((size + 31) // 32 * 4) * size)  # all drawn through the alpha channel
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    path.write_bytes(directory + entry + image)


def emf_record(kind, payload):
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def write_emf(path, width=64, height=48):
    """An enhanced metafile: a blue rectangle and a yellow ellipse in a 64 x 48 frame."""
    device, millimetres = (1024, 768), (320, 240)  # 3.2 pixels a millimetre
    frame = (0, 0, round(width * 100 / 3.2), round(height * 100 / 3.2))  # in 0.01 mm
    body = b"".join([
        emf_record(39, struct.pack("<IIII", 1, 0, 0x00FF901E, 0)),  # brush 1: solid, RGB(30, 144, 255)
        emf_record(37, struct.pack("<I", 1)),
        emf_record(43, struct.pack("<iiii", 4, 4, 40, 44)),  # rectangle
        emf_record(39, struct.pack("<IIII", 2, 0, 0x0000D7FF, 0)),  # brush 2: RGB(255, 215, 0)
        emf_record(37, struct.pack("<I", 2)),
        emf_record(42, struct.pack("<iiii", 28, 8, 60, 40)),  # ellipse
        emf_record(14, struct.pack("<III", 0, 16, 20)),  # end of file
    ])
    header_size = 88
    total = header_size + len(body)
    header = struct.pack("<II4i4iIIIIHHIIIiiii", 1, header_size, 0, 0, width - 1, height - 1, *frame,
                         0x464D4520, 0x10000, total, 8, 3, 0, 0, 0, 0, *device, *millimetres)
    path.write_bytes(header + body)


def wmf_record(function, *words):
    return struct.pack("<IH", 3 + len(words), function) + struct.pack(f"<{len(words)}H", *(w & 0xFFFF for w in words))


def write_wmf(path, width=64, height=48):
    """A placeable metafile: the same shapes, a 64 x 48 box at 96 units an inch."""
    def colour(red, green, blue):  # a colour reference as two words
        return (green << 8 | red, blue)

    records = b"".join([
        wmf_record(0x020B, 0, 0),  # window origin
        wmf_record(0x020C, height, width),  # window extent
        wmf_record(0x02FC, 0, *colour(30, 144, 255), 0),  # solid brush, object 0
        wmf_record(0x012D, 0),
        wmf_record(0x041B, 44, 40, 4, 4),  # rectangle: bottom, right, top, left
        wmf_record(0x02FC, 0, *colour(255, 215, 0), 0),  # object 1
        wmf_record(0x012D, 1),
        wmf_record(0x0418, 40, 60, 8, 28),  # ellipse
        wmf_record(0x0000),  # end of file
    ])
    words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 2, 7, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    path.write_bytes(placeable + struct.pack("<H", checksum) + header + records)


if __name__ == "__main__":
    samples = pathlib.Path(__file__).resolve().parent.parent / "samples"
    samples.mkdir(exist_ok=True)
    write_bmp(samples / "picture1.bmp", day)
    write_bmp(samples / "picture2.bmp", night)
    write_icon(samples / "sun.ico")
    write_emf(samples / "shapes.emf")
    write_wmf(samples / "shapes.wmf")
