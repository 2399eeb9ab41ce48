#!/usr/bin/env python3
"""Writes the hand-made seeds of bmp_reader_fuzzer into fuzz/corpus/bmp_reader/.

The public corpus covers the ordinary files; these add what it has little of: every run-length
code in one small file, bit fields of every header size and of channels wider than 8 bits,
and the two pictures at the edge of the pixel limit (the
largest that loads, and one row more). Each file is a few dozen bytes. Run it again only to
change the seeds.
"""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "bmp_reader"


def info_header(size, width, height, bits, compression=0, colours_used=0, masks=()):
    """An information header of `size` bytes (40 or more), masks inside from 52 bytes."""
    header = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0, 2835, 2835,
                         colours_used, 0)
    header += b"".join(struct.pack("<I", m) for m in masks[: (size - 40) // 4])
    return header + bytes(size - len(header))


def core_header(width, height, bits):
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


def palette(count, entry_size=4):
    table = b""
    for i in range(count):
        entry = bytes(((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 151) & 0xFF))
        table += entry + bytes(entry_size - 3)
    return table


def rows(width, height, bits, seed=1):
    stride = (width * bits + 31) // 32 * 4
    data = bytearray()
    for y in range(height):
        for x in range(stride):
            data.append((x * 29 + y * 53 + seed) & 0xFF)
    return bytes(data)


def bmp(header_and_rest, pixels, offset=None):
    """A file: the 14-byte file header, then the information header, masks and table, then pixels."""
    if offset is None:
        offset = 14 + len(header_and_rest)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header_and_rest) + len(pixels), 0, 0, offset)
    return file_header + header_and_rest + pixels


def write(name, data):
    (OUT / name).write_bytes(data)


def main():
    OUT.mkdir(parents=True, exist_ok=True)

    # RLE8, 6 x 4: a run, an odd literal (padded), a delta, ends of line, an end of picture.
    rle8 = bytes((3, 1,          # bottom row: a run of 3
                  0, 3, 2, 3, 1, 0,  # a literal of 3, padded to a word
                  0, 0,          # end of line
                  0, 2, 2, 1,    # delta: 2 right, 1 up
                  2, 3,          # a run of 2
                  0, 0,          # end of line
                  255, 2,        # a run far past the row's end
                  0, 0,          # end of line
                  0, 4, 1, 2, 3, 0,  # a literal of 4
                  0, 1))         # end of picture
    write("rle8-every-code.bmp", bmp(info_header(40, 6, 4, 8, 1, 4) + palette(4), rle8))

    # RLE4, 7 x 3: runs of two nibbles, an odd literal (5 pixels in 3 bytes, padded to 4).
    rle4 = bytes((7, 0x12, 0, 0,
                  4, 0x33, 0, 5, 0x45, 0x67, 0x80, 0, 0, 0,
                  0, 2, 1, 0,
                  3, 0xAB, 0, 1))
    write("rle4-every-code.bmp", bmp(info_header(40, 7, 3, 4, 2, 16) + palette(16), rle4))

    # RLE8 whose data reaches the last row without an end of picture.
    write("rle8-no-end-of-picture.bmp",
          bmp(info_header(40, 2, 2, 8, 1, 2) + palette(2), bytes((2, 1, 0, 0, 2, 0, 0, 0))))

    # The largest picture the pixel limit holds: 16384 x 21845 at 24 bits is 49152 x 21845 =
    # 1,073,725,440 bytes, just under 1 GiB, from a file of a few dozen bytes. One row more is
    # too large.
    write("rle8-largest-picture.bmp", bmp(info_header(40, 16384, 21845, 8, 1, 2) + palette(2), bytes((0, 1))))
    write("rle8-one-row-too-many.bmp", bmp(info_header(40, 16384, 21846, 8, 1, 2) + palette(2), bytes((0, 1))))

    # 16 bits, 5-6-5 masks after a 40-byte header: the one layout held as it is.
    masks565 = (0xF800, 0x07E0, 0x001F)
    write("bitfields16-565.bmp",
          bmp(info_header(40, 3, 2, 16, 3) + struct.pack("<3I", *masks565), rows(3, 2, 16)))
    # 5-5-5 masks inside a 52-byte header.
    write("bitfields16-555-in-header.bmp",
          bmp(info_header(52, 3, 2, 16, 3, masks=(0x7C00, 0x03E0, 0x001F)), rows(3, 2, 16, 7)))
    # 4-4-4-4 with an alpha mask, compression 6, inside a 56-byte header.
    write("alphabitfields16-4444.bmp",
          bmp(info_header(56, 3, 2, 16, 6, masks=(0x0F00, 0x00F0, 0x000F, 0xF000)), rows(3, 2, 16, 9)))
    # 32 bits, 10-10-10 masks in a version 4 header.
    write("bitfields32-101010-v4.bmp",
          bmp(info_header(108, 2, 2, 32, 3, masks=(0x3FF00000, 0x000FFC00, 0x000003FF, 0)), rows(2, 2, 32)))
    # 32 bits, a 20-bit red channel (no table), a 12-bit green, no blue.
    write("bitfields32-wide-channel.bmp",
          bmp(info_header(40, 2, 2, 32, 3) + struct.pack("<3I", 0xFFFFF000, 0x00000FFF, 0), rows(2, 2, 32, 3)))
    # 16 and 32 bits without bit fields: the fixed layouts.
    write("rgb16-555.bmp", bmp(info_header(40, 3, 2, 16), rows(3, 2, 16, 5)))
    write("rgb32.bmp", bmp(info_header(40, 2, 3, 32), rows(2, 3, 32, 11)))

    # OS/2 core headers: 3-byte colour entries, 1, 4 and 8 bits (the last with a short table).
    write("core-pal1.bmp", bmp(core_header(9, 3, 1) + palette(2, 3), rows(9, 3, 1)))
    write("core-pal4.bmp", bmp(core_header(5, 2, 4) + palette(16, 3), rows(5, 2, 4)))
    write("core-pal8-short-table.bmp", bmp(core_header(3, 2, 8) + palette(5, 3), rows(3, 2, 8)))

    # Top-down rows, odd widths, a version 5 header, a zero side.
    write("rgb24-top-down.bmp", bmp(info_header(40, 3, -3, 24), rows(3, 3, 24)))
    write("pal1-odd-width.bmp", bmp(info_header(40, 9, 2, 1, 0, 2) + palette(2), rows(9, 2, 1)))
    write("pal4-odd-width.bmp", bmp(info_header(40, 5, 2, 4, 0, 16) + palette(16), rows(5, 2, 4)))
    write("pal8-v5.bmp", bmp(info_header(124, 3, 2, 8, 0, 7) + palette(7), rows(3, 2, 8)))
    write("rgb24-zero-width.bmp", bmp(info_header(40, 0, 5, 24), b""))



if __name__ == "__main__":
    main()
