#!/usr/bin/env python3
"""The photo readers against the libraries' own tools, each decoding the same file as a whole
process: ours (bench/picture_decode, ReadPictureFile as crossfade-frames calls it) against
djpeg (libjpeg-turbo), dwebp (libwebp) and pngtopnm (netpbm over libpng).

Makes one photo-like picture (ppmforge's fractal clouds, 4000 x 3000 by default, fixed seed),
encodes it with cjpeg (quality 90, baseline and progressive), cwebp (quality 90) and pnmtopng
(not timed), then times each decoder in interleaved repetitions and prints the medians, the
ratio of ours to the peer, and whether it stays within the target (1.2). The peers write their
output to /dev/null; ours keeps the picture in memory, as the renderer does. Both the wall time
and the CPU time (user and system) of the whole process are given; the target is held against
the CPU time, which other work on a shared machine disturbs far less.

Needs netpbm, libjpeg-turbo-progs and webp (Debian packages of those names).

  bench/picture_peers.py --binary build/release/bench/picture_decode [--reps 7] [--size 4000x3000]
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 1.2


def run(command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def make_files(work, width, height):
    ppm = os.path.join(work, "photo.ppm")
    with open(ppm, "wb") as out:
        run(["ppmforge", "-clouds", "-power", "0.9", "-seed", "7", "-width", str(width), "-height", str(height)], stdout=out,
            stderr=subprocess.DEVNULL)
    files = {}
    files["jpeg"] = os.path.join(work, "photo.jpg")
    run(["cjpeg", "-quality", "90", "-outfile", files["jpeg"], ppm])
    files["jpeg-progressive"] = os.path.join(work, "photo-progressive.jpg")
    run(["cjpeg", "-quality", "90", "-progressive", "-outfile", files["jpeg-progressive"], ppm])
    files["webp"] = os.path.join(work, "photo.webp")
    run(["cwebp", "-quiet", "-q", "90", ppm, "-o", files["webp"]])
    files["png"] = os.path.join(work, "photo.png")
    with open(files["png"], "wb") as out:
        run(["pnmtopng", ppm], stdout=out, stderr=subprocess.DEVNULL)
    return files


def time_once(command):
    """Wall time and CPU time (user and system) of one whole process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default="build/release/bench/picture_decode")
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("--size", default="4000x3000")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    with tempfile.TemporaryDirectory(prefix="crossfade-picture-peers-") as work:
        files = make_files(work, width, height)
        cases = [
            ("JPEG", files["jpeg"], "djpeg", ["djpeg", "-outfile", "/dev/null", files["jpeg"]]),
            ("JPEG progressive", files["jpeg-progressive"], "djpeg",
             ["djpeg", "-outfile", "/dev/null", files["jpeg-progressive"]]),
            ("WebP", files["webp"], "dwebp", ["dwebp", "-quiet", files["webp"], "-ppm", "-o", "/dev/null"]),
            ("PNG", files["png"], "pngtopnm", ["pngtopnm", files["png"]]),
        ]
        print(f"{width} x {height} pixels, {args.reps} repetitions, medians of whole processes (seconds)")
        print(f"{'format':18} {'bytes':>9} {'peer':>9} {'ours wall':>10} {'peer wall':>10} {'ours cpu':>9} "
              f"{'peer cpu':>9} {'cpu ratio':>9}  target {TARGET}")
        failed = False
        for name, path, peer, peer_command in cases:
            ours_command = [args.binary, path]
            run(ours_command, stdout=subprocess.DEVNULL)  # warm the caches once, untimed
            run(peer_command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ours, theirs = [], []
            for _ in range(args.reps):
                ours.append(time_once(ours_command))
                theirs.append(time_once(peer_command))
            ours_wall = statistics.median(t[0] for t in ours)
            theirs_wall = statistics.median(t[0] for t in theirs)
            ours_cpu = statistics.median(t[1] for t in ours)
            theirs_cpu = statistics.median(t[1] for t in theirs)
            ratio = ours_cpu / theirs_cpu
            met = ratio <= TARGET
            failed |= not met
            print(f"{name:18} {os.path.getsize(path):>9} {peer:>9} {ours_wall:>10.3f} {theirs_wall:>10.3f} "
                  f"{ours_cpu:>9.3f} {theirs_cpu:>9.3f} {ratio:>9.2f}  {'met' if met else 'NOT met'}")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
