#!/usr/bin/env python3
"""The peak memory of crossfade-frames writing an MP4, one whole process per size.

For each size (default 1920x1080, 3840x2160 and 4095x4095) makes two gradient pictures as BMP
files, runs `crossfade-frames P1 P2 --animation out.mp4` and prints its peak resident memory
(the kernel's count for that process alone), its time and, from ffprobe when it is there, the
H.264 level and each frame's shown duration (each sample's decoding time to the next one's, as
players take it): the blends must be 40 ms and both pictures 1000 ms. The encoder caps libx264's
frame threads and look-ahead so that the process stays within about 2 GB, or refuses the size
with "Out of memory" before it encodes; the figures are what the model in
animation/mp4_encoder.cpp is fitted to.

A size of 8191x8191 is refused (its frames alone would pass the budget). Run a size at a time
on a shared machine: 4095x4095 takes about 2 GB.

  bench/mp4_memory.py --binary build/release/cli/crossfade-frames [--size 1920x1080 ...]
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def write_gradient_bmp(path, width, height, phase):
    """A 24-bit BMP whose rows are one gradient shifted by a byte table per row: quick to make."""
    stride = (width * 3 + 3) & ~3
    row = bytearray()
    for x in range(width):
        row += bytes(((x * 255 // max(width - 1, 1) + phase) % 256, (x * 97 // max(width - 1, 1)) % 256, 128))
    row = bytes(row) + b"\0" * (stride - width * 3)
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0))
        for y in range(height):
            shift = (y * 200 // max(height - 1, 1) + phase) % 256
            table = bytes((value + shift) % 256 for value in range(256))
            out.write(row.translate(table))


def shown_durations(path):
    """Each frame's shown duration in ms, in showing order, and the level; None without ffprobe."""
    if not shutil.which("ffprobe"):
        return None, None
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                            "packet=pts,dts,duration:stream=time_base,level", "-of", "csv=p=0", path],
                           capture_output=True, text=True, check=True).stdout.split()
    packets = [line.split(",") for line in probe if line.count(",") == 2]
    stream = [line for line in probe if line.count(",") == 1][0].split(",")
    num, den = (int(part) for part in stream[1].split("/"))
    samples = []
    for i, (pts, dts, duration) in enumerate(packets):
        # The last sample's duration: none given reads as 0, as a player with no next sample has it.
        last = int(duration) if duration.isdigit() else 0
        following = int(packets[i + 1][1]) - int(dts) if i + 1 < len(packets) else last
        samples.append((int(pts), following * 1000 * num // den))
    return [duration for _, duration in sorted(samples)], int(stream[0])


def measure(binary, folder, width, height):
    first = os.path.join(folder, "p1.bmp")
    second = os.path.join(folder, "p2.bmp")
    write_gradient_bmp(first, width, height, 0)
    write_gradient_bmp(second, width, height, 120)
    out = os.path.join(folder, "out.mp4")
    start = time.monotonic()
    child = subprocess.Popen([binary, first, second, "--animation", out], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    errors = child.stderr.read().decode().strip()
    child.stderr.close()
    peak_mb = usage.ru_maxrss / 1024  # kilobytes on Linux
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        outcome = f"killed by signal {-code}" if code < 0 else f"refused ({errors})"
        print(f"{width}x{height}: {outcome}, peak {peak_mb:.0f} MB, {seconds:.1f} s")
        return
    durations, level = shown_durations(out)
    timing = ""
    if durations is not None:
        right = durations[0] == 1000 and durations[-1] == 1000 and all(d == 40 for d in durations[1:-1])
        timing = f", level {level / 10:.1f}, frames shown {'right' if right else 'WRONG'}" + \
                 ("" if right else f" (first {durations[0]}, last {durations[-1]} ms)")
    print(f"{width}x{height}: peak {peak_mb:.0f} MB, {seconds:.1f} s, {os.path.getsize(out)} bytes{timing}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default="build/release/cli/crossfade-frames")
    parser.add_argument("--size", action="append", help="WIDTHxHEIGHT, repeatable")
    args = parser.parse_args()
    sizes = args.size or ["1920x1080", "3840x2160", "4095x4095"]
    with tempfile.TemporaryDirectory(prefix="mp4-memory-") as folder:
        for size in sizes:
            width, height = (int(side) for side in size.lower().split("x"))
            measure(os.path.abspath(args.binary), folder, width, height)
    return 0


if __name__ == "__main__":
    sys.exit(main())
