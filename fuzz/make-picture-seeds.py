#!/usr/bin/env python3
"""Writes the hand-made seeds of the thumbnail readers' fuzz targets into fuzz/corpus/.

icon_reader: one-image icons of 1, 4, 8 and 32 bits, a compressed (PNG) image, a directory of
two entries, and the largest image an icon may hold. emf_reader and wmf_reader: small
pictures that draw a rectangle, with and without a usable frame, a placeable header or a
window. Each file is a few hundred bytes at most. Run it again only to change the seeds.
"""
import pathlib
import struct
import zlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# Icons: a directory (reserved 0, type 1, count), 16-byte entries, then the images. A bitmap
# image is an information header whose height counts the colour rows and the mask rows.

def bitmap_image(side, bits):
    colours = 1 << bits if bits <= 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0, 0, 0, 0, colours, 0)
    table = b"".join(bytes(((i * 53) & 0xFF, (i * 101) & 0xFF, (i * 151) & 0xFF, 0)) for i in range(colours))
    stride = (side * bits + 31) // 32 * 4
    rows = bytes((x * 7 + y * 13) & 0xFF for y in range(side) for x in range(stride))
    mask_stride = (side + 31) // 32 * 4
    mask = bytes((0x0F if y % 2 else 0xF0) for y in range(side) for _ in range(mask_stride))
    return header + table + rows + mask


def png_image(side):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes((x * 9 + y * 5) & 0xFF for x in range(side * 4)) for y in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def icon(images):
    """images: (side, bits, image bytes) each."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for side, bits, image in images:
        entries += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, bits, len(image), offset + len(data))
        data += image
    return out + entries + data


# Enhanced metafiles: the header record (type 1, 88 bytes), a rectangle, the end of file.

def emf(frame=(0, 0, 2000, 1000), bounds=(0, 0, 79, 39), device=(1024, 768), millimetres=(320, 240)):
    rectangle = struct.pack("<II4i", 43, 24, 5, 5, 60, 30)
    end = struct.pack("<IIIII", 14, 20, 0, 16, 20)
    size = 88 + len(rectangle) + len(end)
    header = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 88, *bounds, *frame, 0x464D4520, 0x10000, size, 3, 1, 0,
                         0, 0, 0, *device, *millimetres)
    return header + rectangle + end


# Metafiles: an optional placeable header (22 bytes), the 9-word header, records of a size in
# words (prefix included) and a function, the end-of-file record.

def wmf_record(function, *words):
    return struct.pack("<IH", 3 + len(words), function) + struct.pack("<%dh" % len(words), *words)


def wmf(placeable=None, window=(0, 0, 100, 50)):
    records = b""
    if window is not None:
        left, top, width, height = window
        records += wmf_record(0x020B, top, left) + wmf_record(0x020C, height, width)
    records += wmf_record(0x02FC, 0, 0x00FF, 0x0000, 0)  # a solid brush
    records += wmf_record(0x012D, 0)
    records += wmf_record(0x041B, 40, 80, 10, 10)  # bottom, right, top, left
    records += wmf_record(0x0000)
    words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 1, 7, 0)
    out = header + records
    if placeable is not None:
        (left, top, right, bottom), units_per_inch = placeable
        out = struct.pack("<IH4hHIH", 0x9AC6CDD7, 0, left, top, right, bottom, units_per_inch, 0, 0) + out
    return out


def main():
    write("icon_reader", "pal1-16.ico", icon([(16, 1, bitmap_image(16, 1))]))
    write("icon_reader", "pal4-16.ico", icon([(16, 4, bitmap_image(16, 4))]))
    write("icon_reader", "pal8-8.ico", icon([(8, 8, bitmap_image(8, 8))]))
    write("icon_reader", "rgba32-8.ico", icon([(8, 32, bitmap_image(8, 32))]))
    write("icon_reader", "png-8.ico", icon([(8, 32, png_image(8))]))
    write("icon_reader", "two-images.ico", icon([(8, 4, bitmap_image(8, 4)), (16, 32, bitmap_image(16, 32))]))
    write("icon_reader", "rgba32-256-png.ico", icon([(256, 32, png_image(256))]))

    write("emf_reader", "frame.emf", emf())
    write("emf_reader", "bounds-only.emf", emf(frame=(0, 0, 0, 0)))
    write("emf_reader", "offset-bounds.emf", emf(bounds=(-20, 10, 59, 49)))

    write("wmf_reader", "window.wmf", wmf())
    write("wmf_reader", "placeable.wmf", wmf(placeable=((0, 0, 1440, 720), 1440)))
    write("wmf_reader", "placeable-flipped.wmf", wmf(placeable=((1440, 720, 0, 0), 1440)))
    write("wmf_reader", "no-frame.wmf", wmf(window=None))


if __name__ == "__main__":
    main()
