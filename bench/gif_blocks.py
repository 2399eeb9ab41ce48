#!/usr/bin/env python3
"""Where the bytes of a GIF animation go: one line a frame.

For each image: its rectangle, the local colour table's size and how many of its entries the
pixels use, the transparent index and how many pixels are transparent, the LZW minimum code
size, the LZW bytes and codes, the disposal and the delay; then the totals. The LZW data is
decoded here (pure Python), so a 1280 x 720 animation of 100 frames takes a few seconds.

  bench/gif_blocks.py FILE.gif
"""

import struct
import sys


def lzw_decode(data, min_code_size, pixel_count):
    """The indexes an image's LZW data holds (at most pixel_count), and how many codes it has."""
    clear = 1 << min_code_size
    end = clear + 1
    size = min_code_size + 1
    table = [bytes([i]) for i in range(clear)] + [b"", b""]
    out = bytearray()
    previous = None
    codes = 0
    bits = int.from_bytes(data, "little")
    position, total = 0, len(data) * 8
    while position + size <= total:
        code = (bits >> position) & ((1 << size) - 1)
        position += size
        codes += 1
        if code == clear:
            table = table[:clear + 2]
            size = min_code_size + 1
            previous = None
            continue
        if code == end:
            break
        if code < len(table):
            entry = table[code]
            if previous is not None:
                table.append(previous + entry[:1])
        elif previous is not None:
            entry = previous + previous[:1]
            table.append(entry)
        else:
            raise ValueError("an LZW code before any entry")
        out += entry
        previous = entry
        if len(table) == (1 << size) and size < 12:
            size += 1
    return bytes(out[:pixel_count]), codes


def frames(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:3] != b"GIF":
        raise ValueError(f"{path}: not a GIF file")
    flags = data[10]
    at = 13 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0)
    control = {}
    while at < len(data):
        kind = data[at]
        if kind == 0x21:  # an extension: its label, then sub-blocks
            label = data[at + 1]
            at += 2
            blocks = []
            while data[at]:
                blocks.append(data[at + 1:at + 1 + data[at]])
                at += 1 + data[at]
            at += 1
            if label == 0xF9 and blocks:
                packed, delay, transparent = struct.unpack_from("<BHB", blocks[0])
                control = {"disposal": (packed >> 2) & 7, "delay": delay,
                           "transparent": transparent if packed & 1 else None}
        elif kind == 0x2C:  # an image
            left, top, width, height, packed = struct.unpack_from("<HHHHB", data, at + 1)
            at += 10
            colours = 2 << (packed & 7) if packed & 0x80 else 0
            at += 3 * colours
            min_code_size = data[at]
            at += 1
            start = at
            lzw = bytearray()
            while data[at]:
                lzw += data[at + 1:at + 1 + data[at]]
                at += 1 + data[at]
            at += 1
            indexes, codes = lzw_decode(bytes(lzw), min_code_size, width * height)
            yield {"rect": (left, top, width, height), "colours": colours, "min_code_size": min_code_size,
                   "lzw_bytes": len(lzw), "image_bytes": at - start, "codes": codes, "indexes": indexes,
                   "disposal": control.get("disposal"), "delay": control.get("delay"),
                   "transparent": control.get("transparent")}
            control = {}
        elif kind == 0x3B:
            return
        else:
            raise ValueError(f"{path}: byte {kind:#x} at {at}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    count = image_bytes = 0
    for number, frame in enumerate(frames(sys.argv[1])):
        indexes, transparent = frame["indexes"], frame["transparent"]
        left, top, width, height = frame["rect"]
        clear = indexes.count(transparent) if transparent is not None else 0
        print(f"{number:4d} {width:5d} x {height:<5d} at {left:5d},{top:<5d} table {frame['colours']:3d} "
              f"used {len(set(indexes)):3d} transparent {str(transparent):>4} {clear:8d} of {width * height:8d} "
              f"code size {frame['min_code_size']} LZW {frame['lzw_bytes']:7d} B {frame['codes']:7d} codes "
              f"disposal {frame['disposal']} delay {frame['delay']}")
        count += 1
        image_bytes += frame["image_bytes"]
    print(f"{count} images, {image_bytes} bytes of image data")


if __name__ == "__main__":
    main()
