#!/usr/bin/env python3
"""crossfade-frames --animation against other encoders, each as a whole process, side by side.

Makes two 1280 x 720 pictures (a smooth colour gradient and a photo-like fractal texture with
fine detail), writes the 101 exact frames of their cross-fade with our own renderer (picture 1,
frames 1..99, picture 2), stores them as PNG for the other encoders (not timed), then times
every encoder on them in interleaved repetitions and prints, per format, the medians, the
ratios to the peer named in the targets, quality, size and whether each target is met:

  GIF   ours, gifski (default quality), ffmpeg palettegen/paletteuse, ImageMagick convert:
        PSNR against the exact frames (mean over frames, worst frame, and both again on
        4 x 4 pixel averages), size, time; targets against gifski.
  WebP  ours, img2webp -lossless: every frame exact, size, time.
  MP4   ours, ffmpeg libx264 -crf 18 -pix_fmt yuv420p: mean PSNR, size, time.

Every frame is shown 40 ms (--delay 40 --hold 40 for ours, 25 fps or 4/100 s for the others),
so all of them write the same 101 frames with the same timing. An encoder that merges alike
frames into one shown longer is measured on what is shown, frame by frame. ffmpeg's and
ImageMagick's GIF, against which no target is set, run in the first repetition only: together
they take about three minutes, the whole run about eight. The other encoders are only measured
here; nothing of crossfade calls them.

Needs numpy (Debian: python3-numpy), ffmpeg, ImageMagick's convert, img2webp (Debian: webp),
libwebpdemux (decodes the animated WebP files) and gifski: --gifski PATH, else `gifski` on the
PATH, else the Linux binary bundled in its npm package, fetched with `npm pack gifski@1.7.1`
into the work folder.

  bench/animation_peers.py --binary build/release/cli/crossfade-frames [--reps 3]
"""

import argparse
import ctypes
import ctypes.util
import json
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zlib

try:
    import numpy as np
except ImportError:  # a Python of its own on the PATH without numpy: try the system's
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath(
            "/usr/bin/python3") and not os.environ.get("ANIMATION_PEERS_REEXEC"):
        os.environ["ANIMATION_PEERS_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("animation_peers.py needs numpy (Debian: apt-get install python3-numpy)")

WIDTH, HEIGHT = 1280, 720
FRAME_COUNT = 101
DELAY_MS = 40
FPS = 1000 // DELAY_MS
PSNR_CAP = 100.0  # an exact frame counts as 100 dB in the means
GIFSKI_VERSION = "1.7.1"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---------------------------------------------------------------- pictures

def gradient_picture():
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    u, v = x / (WIDTH - 1), y / (HEIGHT - 1)
    r = 20 + 215 * u
    g = 30 + 190 * v
    b = 235 - 200 * (0.5 * u + 0.5 * v)
    return np.clip(np.rint(np.stack([r, g, b], axis=-1)), 0, 255).astype(np.uint8)


def _value_noise(rng, cell, channels):
    """Smoothly interpolated random values on a grid of `cell` pixels."""
    gh, gw = HEIGHT // cell + 2, WIDTH // cell + 2
    grid = rng.random((gh, gw, channels))
    ys = np.arange(HEIGHT) / cell
    xs = np.arange(WIDTH) / cell
    y0, x0 = ys.astype(int), xs.astype(int)
    fy, fx = ys - y0, xs - x0
    fy = (fy * fy * (3 - 2 * fy))[:, None, None]
    fx = (fx * fx * (3 - 2 * fx))[None, :, None]
    a = grid[y0][:, x0]
    b = grid[y0][:, x0 + 1]
    c = grid[y0 + 1][:, x0]
    d = grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def photo_like_picture(seed=7):
    """Fractal value noise: large soft shapes in varied colours down to single-pixel grain."""
    rng = np.random.default_rng(seed)
    shade = np.zeros((HEIGHT, WIDTH, 1))
    tint = np.zeros((HEIGHT, WIDTH, 3))
    total = 0.0
    amplitude = 1.0
    for cell in (256, 128, 64, 32, 16, 8, 4, 2):
        shade += amplitude * _value_noise(rng, cell, 1)
        total += amplitude
        amplitude *= 0.62
    shade /= total
    for cell, weight in ((192, 0.6), (48, 0.3), (6, 0.1)):
        tint += weight * _value_noise(rng, cell, 3)
    grain = rng.normal(0.0, 6.0, (HEIGHT, WIDTH, 3))  # sensor-like noise, per pixel
    # Contrast stretch of the shade, coloured by the tint: sky, foliage, rock-like areas.
    shade = np.clip((shade - 0.5) * 2.4 + 0.5, 0, 1)
    colour = 255 * shade * (0.35 + 0.9 * tint) + grain
    return np.clip(np.rint(colour), 0, 255).astype(np.uint8)


def write_bmp(path, rgb):
    h, w, _ = rgb.shape
    row = (w * 3 + 3) & ~3
    pixels = np.zeros((h, row), np.uint8)
    pixels[:, :w * 3] = rgb[::-1, :, ::-1].reshape(h, w * 3)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + pixels.size, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, pixels.size, 2835, 2835, 0, 0))
        f.write(pixels.tobytes())


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    w, h = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        raise ValueError(f"{path}: {bits}-bit BMP")
    bpp = bits // 8
    row = (w * bpp + 3) & ~3
    rows = np.frombuffer(data, np.uint8, row * abs(h), offset).reshape(abs(h), row)
    pixels = rows[:, :w * bpp].reshape(abs(h), w, bpp)[:, :, 2::-1]
    return np.ascontiguousarray(pixels[::-1] if h > 0 else pixels)


def write_png(path, rgb):
    h, w, _ = rgb.shape
    raw = np.zeros((h, 1 + w * 3), np.uint8)  # filter byte 0 on every row
    raw[:, 1:] = rgb.reshape(h, w * 3)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw.tobytes(), 1)))
        f.write(chunk(b"IEND", b""))


# ---------------------------------------------------------------- decoding

def decode_with_ffmpeg(path):
    """Every frame as stored, each repeated for as many 40 ms as it is shown: an encoder that
    merges frames it finds alike into one shown longer is measured by what is seen."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vsync", "0", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], check=True, stdout=subprocess.PIPE).stdout
    frame = WIDTH * HEIGHT * 3
    if len(out) % frame:
        raise RuntimeError(f"{path}: decoded {len(out)} bytes, not whole {WIDTH}x{HEIGHT} frames")
    frames = np.frombuffer(out, np.uint8).reshape(-1, HEIGHT, WIDTH, 3)
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=pkt_duration_time", "-of", "json", path],
        check=True, stdout=subprocess.PIPE).stdout)["frames"]
    shown = [max(1, round(float(f.get("pkt_duration_time", DELAY_MS / 1000)) * 1000 / DELAY_MS))
             for f in probe]
    if len(shown) != len(frames) or all(n == 1 for n in shown):
        return frames
    return np.repeat(frames, shown, axis=0)


class _WebPData(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class _WebPAnimDecoderOptions(ctypes.Structure):
    _fields_ = [("color_mode", ctypes.c_int), ("use_threads", ctypes.c_int),
                ("padding", ctypes.c_uint32 * 7)]


class _WebPAnimInfo(ctypes.Structure):
    _fields_ = [("canvas_width", ctypes.c_uint32), ("canvas_height", ctypes.c_uint32),
                ("loop_count", ctypes.c_uint32), ("bgcolor", ctypes.c_uint32),
                ("frame_count", ctypes.c_uint32), ("pad", ctypes.c_uint32 * 4)]


def decode_webp(path):
    """Every frame of an animated WebP file as whole RGB canvases (libwebpdemux's decoder)."""
    name = ctypes.util.find_library("webpdemux") or "libwebpdemux.so.2"
    lib = ctypes.CDLL(name)
    abi = 0x0107  # WEBP_DEMUX_ABI_VERSION of libwebp 1.x
    lib.WebPAnimDecoderOptionsInitInternal.argtypes = [ctypes.POINTER(_WebPAnimDecoderOptions),
                                                       ctypes.c_int]
    lib.WebPAnimDecoderNewInternal.restype = ctypes.c_void_p
    lib.WebPAnimDecoderNewInternal.argtypes = [ctypes.POINTER(_WebPData),
                                               ctypes.POINTER(_WebPAnimDecoderOptions), ctypes.c_int]
    lib.WebPAnimDecoderGetInfo.argtypes = [ctypes.c_void_p, ctypes.POINTER(_WebPAnimInfo)]
    lib.WebPAnimDecoderHasMoreFrames.argtypes = [ctypes.c_void_p]
    lib.WebPAnimDecoderGetNext.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                           ctypes.POINTER(ctypes.c_int)]
    lib.WebPAnimDecoderDelete.argtypes = [ctypes.c_void_p]
    with open(path, "rb") as f:
        blob = f.read()
    buffer = ctypes.create_string_buffer(blob, len(blob))
    data = _WebPData(ctypes.cast(buffer, ctypes.c_void_p), len(blob))
    options = _WebPAnimDecoderOptions()
    if not lib.WebPAnimDecoderOptionsInitInternal(ctypes.byref(options), abi):
        raise RuntimeError("libwebpdemux: version mismatch")
    options.color_mode = 1  # MODE_RGBA
    options.use_threads = 0
    decoder = lib.WebPAnimDecoderNewInternal(ctypes.byref(data), ctypes.byref(options), abi)
    if not decoder:
        raise RuntimeError(f"{path}: not an animated WebP file libwebpdemux can read")
    try:
        info = _WebPAnimInfo()
        lib.WebPAnimDecoderGetInfo(decoder, ctypes.byref(info))
        w, h = info.canvas_width, info.canvas_height
        frames = []
        pixels = ctypes.c_void_p()
        stamp = ctypes.c_int()
        while lib.WebPAnimDecoderHasMoreFrames(decoder):
            if not lib.WebPAnimDecoderGetNext(decoder, ctypes.byref(pixels), ctypes.byref(stamp)):
                raise RuntimeError(f"{path}: frame {len(frames)} does not decode")
            rgba = np.ctypeslib.as_array(ctypes.cast(pixels, ctypes.POINTER(ctypes.c_uint8)),
                                         shape=(h, w, 4))
            frames.append(rgba[:, :, :3].copy())
        return np.stack(frames) if frames else np.zeros((0, h, w, 3), np.uint8)
    finally:
        lib.WebPAnimDecoderDelete(decoder)


# ---------------------------------------------------------------- measuring

def _psnr(a, b):
    mse = float(np.mean((a.astype(np.float32) - b.astype(np.float32)) ** 2))
    return PSNR_CAP if mse == 0 else min(PSNR_CAP, 10 * math.log10(255.0 ** 2 / mse))


def _average_4x4(frame):
    return frame.reshape(HEIGHT // 4, 4, WIDTH // 4, 4, 3).astype(np.float32).mean(axis=(1, 3))


def psnr_figures(decoded, exact):
    """Mean and worst PSNR over the frames, and both again on 4 x 4 pixel averages."""
    if decoded.shape != exact.shape:
        return None
    full = [_psnr(d, e) for d, e in zip(decoded, exact)]
    coarse = [_psnr(_average_4x4(d), _average_4x4(e)) for d, e in zip(decoded, exact)]
    return statistics.fmean(full), min(full), statistics.fmean(coarse), min(coarse)


def time_interleaved(commands, reps, once=()):
    """Runs each command once per repetition, in an order that turns round each time; those in
    `once` (peers no target is set against, and slow) only in the first."""
    times = {name: [] for name in commands}
    names = list(commands)
    for rep in range(reps):
        order = names[rep % len(names):] + names[:rep % len(names)]
        for name in order:
            if rep > 0 and name in once:
                continue
            start = time.perf_counter()
            subprocess.run(commands[name], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
    return times


# ---------------------------------------------------------------- the run

def find_gifski(arg, work):
    if arg:
        return arg
    on_path = shutil.which("gifski")
    if on_path:
        return on_path
    folder = os.path.join(work, "gifski")
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["npm", "pack", f"gifski@{GIFSKI_VERSION}"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    with tarfile.open(os.path.join(folder, f"gifski-{GIFSKI_VERSION}.tgz")) as archive:
        archive.extractall(folder)
    binary = os.path.join(folder, "package", "bin", "debian", "gifski")
    os.chmod(binary, 0o755)
    return binary


def mark(ok):
    return "pass" if ok else "FAIL"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=os.path.join(REPO, "build/release/cli/crossfade-frames"),
                        help="crossfade-frames to measure (default: the release preset's)")
    parser.add_argument("--reps", type=int, default=3, help="repetitions of each encoder (default 3)")
    parser.add_argument("--gifski", help="gifski binary (default: on the PATH, else npm pack)")
    parser.add_argument("--convert", default="/usr/bin/convert", help="ImageMagick's convert")
    parser.add_argument("--work", help="work folder, kept (default: a temporary one, removed)")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary}: not found; build crossfade-frames or pass --binary")
    for tool in ("ffmpeg", "img2webp", args.convert):
        if not shutil.which(tool):
            sys.exit(f"{tool}: not found (Debian: apt-get install ffmpeg webp imagemagick)")

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="animation-peers-")
    os.makedirs(work, exist_ok=True)
    try:
        run(args, binary, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


def run(args, binary, work):
    gifski = find_gifski(args.gifski, work)
    a_bmp, b_bmp = os.path.join(work, "a.bmp"), os.path.join(work, "b.bmp")
    write_bmp(a_bmp, gradient_picture())
    write_bmp(b_bmp, photo_like_picture())

    # The exact frames: pictures 1 and 2 around our renderer's frames 1..99.
    exact_dir = os.path.join(work, "exact")
    png_dir = os.path.join(work, "png")
    os.makedirs(exact_dir, exist_ok=True)
    os.makedirs(png_dir, exist_ok=True)
    subprocess.run([binary, a_bmp, b_bmp, exact_dir, "--every", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    sources = [a_bmp] + [os.path.join(exact_dir, f"{n}.gif") for n in range(1, 100)] + [b_bmp]
    exact = np.stack([read_bmp(p) for p in sources])
    pngs = [os.path.join(png_dir, f"{i:03d}.png") for i in range(FRAME_COUNT)]
    for frame, path in zip(exact, pngs):
        write_png(path, frame)
    png_pattern = os.path.join(png_dir, "%03d.png")
    out = lambda name: os.path.join(work, name)  # noqa: E731
    ours = lambda path: [binary, a_bmp, b_bmp, "--animation", path,  # noqa: E731
                         "--delay", str(DELAY_MS), "--hold", str(DELAY_MS)]

    print(f"crossfade-frames --animation against other encoders: {WIDTH}x{HEIGHT}, "
          f"{FRAME_COUNT} frames of {DELAY_MS} ms (a gradient into a photo-like texture), "
          f"{args.reps} interleaved repetitions, median times")
    print(f"ours: {binary}")
    results = []

    # GIF
    gif = {
        "ours": ours(out("ours.gif")),
        "gifski": [gifski, "--quiet", "--fps", str(FPS), "--width", str(WIDTH), "--height",
                   str(HEIGHT), "--output", out("gifski.gif")] + pngs,
        "ffmpeg": ["ffmpeg", "-y", "-v", "error", "-framerate", str(FPS), "-i", png_pattern,
                   "-filter_complex", "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse",
                   out("ffmpeg.gif")],
        "convert": [args.convert, "-delay", str(DELAY_MS // 10)] + pngs + [out("convert.gif")],
    }
    gif_times = time_interleaved(gif, args.reps, once=("ffmpeg", "convert"))
    gif_rows = {}
    for name in gif:
        decoded = decode_with_ffmpeg(out(f"{name}.gif"))
        gif_rows[name] = (psnr_figures(decoded, exact), len(decoded),
                          os.path.getsize(out(f"{name}.gif")), statistics.median(gif_times[name]))
        del decoded

    print()
    print("GIF             PSNR dB: mean  worst | 4x4 mean  worst |     size B | time s (median, range)"
          "   time/gifski")
    for name, (psnr, frames, size, t) in gif_rows.items():
        lo, hi = min(gif_times[name]), max(gif_times[name])
        ratio = t / gif_rows["gifski"][3]
        if psnr is None:
            quality = f"{frames} frames, not {FRAME_COUNT}".ljust(40)
        else:
            quality = f"{psnr[0]:6.2f} {psnr[1]:6.2f} |   {psnr[2]:6.2f} {psnr[3]:6.2f} |"
        print(f"  {name:<13} {quality} {size:10d} | {t:7.3f} ({lo:.3f}-{hi:.3f}) {ratio:10.3f}")
    o, g = gif_rows["ours"], gif_rows["gifski"]
    labels = ("mean", "worst", "4x4 mean", "4x4 worst")
    for i, label in enumerate(labels):
        ok = o[0] is not None and g[0] is not None and o[0][i] >= g[0][i]
        results.append((f"GIF PSNR {label} >= gifski's", ok))
    results.append(("GIF size <= gifski's", o[2] <= g[2]))
    results.append(("GIF time <= 1/4 gifski's", o[3] <= g[3] / 4))

    # WebP
    webp = {
        "ours": ours(out("ours.webp")),
        "img2webp": ["img2webp", "-loop", "0", "-lossless", "-d", str(DELAY_MS)] + pngs
                    + ["-o", out("img2webp.webp")],
    }
    webp_times = time_interleaved(webp, args.reps)
    webp_rows = {}
    for name in webp:
        decoded = decode_webp(out(f"{name}.webp"))
        exact_frames = (sum(1 for d, e in zip(decoded, exact) if np.array_equal(d, e))
                        if decoded.shape == exact.shape else 0)
        webp_rows[name] = (exact_frames, len(decoded), os.path.getsize(out(f"{name}.webp")),
                           statistics.median(webp_times[name]))
        del decoded
    print()
    print("WebP (lossless)  exact frames |     size B | time s (median, range)   time/img2webp")
    for name, (exact_frames, frames, size, t) in webp_rows.items():
        lo, hi = min(webp_times[name]), max(webp_times[name])
        ratio = t / webp_rows["img2webp"][3]
        print(f"  {name:<13} {exact_frames:6d} of {frames:3d} | {size:10d} | "
              f"{t:7.3f} ({lo:.3f}-{hi:.3f}) {ratio:10.3f}")
    o, p = webp_rows["ours"], webp_rows["img2webp"]
    results.append(("WebP every frame exact", o[0] == FRAME_COUNT and o[1] == FRAME_COUNT))
    results.append(("WebP size <= img2webp's", o[2] <= p[2]))
    results.append(("WebP time <= 1/5 img2webp's", o[3] <= p[3] / 5))

    # MP4
    mp4 = {
        "ours": ours(out("ours.mp4")),
        "ffmpeg": ["ffmpeg", "-y", "-v", "error", "-framerate", str(FPS), "-i", png_pattern,
                   "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", out("ffmpeg.mp4")],
    }
    mp4_times = time_interleaved(mp4, args.reps)
    mp4_rows = {}
    for name in mp4:
        decoded = decode_with_ffmpeg(out(f"{name}.mp4"))
        psnr = psnr_figures(decoded, exact)
        mp4_rows[name] = (psnr, len(decoded), os.path.getsize(out(f"{name}.mp4")),
                          statistics.median(mp4_times[name]))
        del decoded
    print()
    print("MP4 (H.264)   PSNR dB: mean  worst |     size B | time s (median, range)   time/ffmpeg")
    for name, (psnr, frames, size, t) in mp4_rows.items():
        lo, hi = min(mp4_times[name]), max(mp4_times[name])
        ratio = t / mp4_rows["ffmpeg"][3]
        quality = (f"{frames} frames, not {FRAME_COUNT}".ljust(21) if psnr is None
                   else f"{psnr[0]:6.2f} {psnr[1]:6.2f} |")
        print(f"  {name:<18} {quality} {size:10d} | {t:7.3f} ({lo:.3f}-{hi:.3f}) {ratio:10.3f}")
    o, p = mp4_rows["ours"], mp4_rows["ffmpeg"]
    results.append(("MP4 mean PSNR within 0.5 dB of ffmpeg's",
                    o[0] is not None and p[0] is not None and o[0][0] >= p[0][0] - 0.5))
    results.append(("MP4 size <= 1.2x ffmpeg's", o[2] <= 1.2 * p[2]))
    results.append(("MP4 time <= ffmpeg's", o[3] <= p[3]))

    print()
    print("Targets")
    for label, ok in results:
        print(f"  {mark(ok)}  {label}")
    print(f"{sum(ok for _, ok in results)} of {len(results)} met")


if __name__ == "__main__":
    main()
