#!/usr/bin/env python3
"""Peak memory of crossfade-frames --animation, each format at 3840 x 2160 and at its largest
size, against the memory budget the export keeps to (about 2 GiB, or three quarters of what is
available when that is less).

Each run is a whole process under /usr/bin/time (its "Maximum resident set size"); the pictures
are a pair of smooth gradients, written as BMP files into a temporary folder. A size past the
budget must be refused at once with "Out of memory", before a file is made; the table says so.

  bench/animation_memory.py --binary build/release/cli/crossfade-frames [--formats gif,webp,mp4]
                            [--sizes 3840x2160,6000x6000] [--threads-cpus 0-1]

Takes a few minutes: the largest GIF is the slowest. Needs /usr/bin/time (Debian: time).
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

# The largest pictures each format is expected to take within a 2 GiB budget on a machine with
# more free, and one size past it that must be refused.
DEFAULT_SIZES = {
    "gif": ["3840x2160", "6200x6200", "8192x8192"],
    "webp": ["3840x2160", "6100x6100", "8192x8192"],
    "mp4": ["3840x2160", "8190x8190"],
}


def write_gradient_bmp(path, width, height, flip):
    """A 24-bit BMP: blue across, green down, red constant (or the other way round)."""
    stride = (width * 3 + 3) // 4 * 4
    row = bytearray(stride)
    across = bytes(x * 255 // max(width - 1, 1) for x in range(width))
    row[0:width * 3:3] = across if not flip else across[::-1]
    row[2:width * 3:3] = bytes([200 if flip else 40]) * width
    header = b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header)
        for y in range(height):
            row[1:width * 3:3] = bytes([y * 255 // max(height - 1, 1)]) * width
            out.write(row)


def budget_bytes():
    available = None
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                available = int(line.split()[1]) * 1024
    ceiling = 2 << 30
    return ceiling if available is None else min(ceiling, available // 4 * 3)


def run(binary, first, second, target, cpus):
    command = ["/usr/bin/time", "-f", "peak %M", binary, first, second, "--animation", target]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    started = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True)
    seconds = time.monotonic() - started
    peak = re.search(r"peak (\d+)", done.stderr)
    message = [line for line in done.stderr.splitlines() if not line.startswith("peak")]
    return done.returncode, int(peak.group(1)) * 1024 if peak else 0, seconds, " ".join(message)[:60]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default="build/release/cli/crossfade-frames")
    parser.add_argument("--formats", default="gif,webp,mp4")
    parser.add_argument("--sizes", help="one list for every format, e.g. 3840x2160,6000x6000")
    parser.add_argument("--threads-cpus", help="taskset -c list for the runs, e.g. 0-1")
    args = parser.parse_args()
    budget = budget_bytes()
    print(f"memory budget: {budget / 2**20:.0f} MiB")
    print(f"{'format':6} {'size':>11} {'peak MiB':>9} {'of budget':>9} {'seconds':>8}  outcome")
    with tempfile.TemporaryDirectory(prefix="crossfade-memory-") as work:
        made = {}
        for name in args.formats.split(","):
            sizes = args.sizes.split(",") if args.sizes else DEFAULT_SIZES[name]
            for size in sizes:
                width, height = (int(side) for side in size.split("x"))
                if size not in made:
                    for old in made.values():
                        for path in old:
                            os.remove(path)
                    made.clear()
                    pair = (os.path.join(work, f"a{size}.bmp"), os.path.join(work, f"b{size}.bmp"))
                    write_gradient_bmp(pair[0], width, height, False)
                    write_gradient_bmp(pair[1], width, height, True)
                    made[size] = pair
                first, second = made[size]
                target = os.path.join(work, f"out.{name}")
                status, peak, seconds, message = run(args.binary, first, second, target, args.threads_cpus)
                outcome = "written" if status == 0 else f"exit {status}: {message}"
                print(f"{name:6} {size:>11} {peak / 2**20:9.0f} {peak / budget:9.2f} {seconds:8.1f}  {outcome}",
                      flush=True)
                if os.path.exists(target):
                    os.remove(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
