#!/usr/bin/env python3
"""crossfade-frames --animation against other encoders, each as a whole process, side by side.

Pairs of pictures of four kinds at 1280 x 720 (smooth gradients, photo-like fractal textures
with sensor grain, flat-colour artwork of a few hard-edged shapes, a screenshot with text drawn
by ImageMagick in DejaVu Sans), a 1920 x 1080 pair (a gradient into a photo-like texture)
scaled to 640 wide, and a 3840 x 2160 pair of the same kind. For each, the 101 exact frames of
the cross-fade (picture 1, our renderer's frames 1..99, picture 2) are written as PNG for the
other encoders (not timed); then every encoder runs on them as a whole process, in interleaved
repetitions, on all cores and on two (`taskset -c 0,1` for both sides), and the medians are
compared:

  GIF   gifski at --quality 50, 70, 90 and 100. For each, our --quality is searched for the
        highest that gives at most gifski's size; targets: that size or less, PSNR against the
        exact frames at least gifski's (mean over frames, worst frame, and both again on 4 x 4
        pixel averages), at most a quarter of gifski's time. Ours without --quality is shown too.
  WebP  lossy: img2webp -lossy -q 75; our --quality searched as for GIF; targets: its size or
        less, mean PSNR at least its own, a fifth of its time. Lossless: img2webp -lossless;
        ours (no --quality) exact on every frame, at most its size, a fifth of its time.
  MP4   ffmpeg -c:v libx264 -crf 18 -preset faster -pix_fmt yuv420p at 25 fps against ours
        (no --quality: crf 18, preset faster with weightp=2 and me=dia, no B-frames): mean PSNR
        within 0.5 dB, at most 1.2 times its size, at most its time; the peak resident memory
        (/usr/bin/time %M) is printed.

The scaled pair: ours and gifski get --width 640, ffmpeg -vf scale=640:-2 on the 1920 x 1080
frames, img2webp our own scaled frames (those of our lossless WebP, which is exact); PSNR is
measured against our scaled frames, so a peer's own scaler costs it a little. Every frame is
shown 40 ms (--delay 40 --hold 40 for ours, 25 fps or 4/100 s for the others). An encoder that
merges alike frames into one shown longer is measured on what is shown, frame by frame. Decoded
frames are compared one at a time, so the 3840 x 2160 pair needs about 1 GB of memory; its
encoders run --big-reps times (default 1) and GIF only against gifski --quality 90.

Needs numpy (Debian: python3-numpy), ffmpeg, ImageMagick's convert, img2webp (Debian: webp),
libwebpdemux and gifski: --gifski PATH, else `gifski` on the PATH, else the Linux binary in its
npm package, fetched with `npm pack gifski@1.7.1` into the work folder.

  bench/animation_peers.py --binary build/release/cli/crossfade-frames [--reps 3]
      [--cases gradient,photo,flat,screen,scaled,big] [--cores all,2] [--formats gif,webp,mp4]
      [--json results.json]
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

FRAME_COUNT = 101
DELAY_MS = 40
FPS = 1000 // DELAY_MS
PSNR_CAP = 100.0  # an exact frame counts as 100 dB in the means
GIFSKI_VERSION = "1.7.1"
GIFSKI_QUALITIES = (50, 70, 90, 100)
BIG_GIFSKI_QUALITIES = (90,)
SCALED_WIDTH = 640
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---------------------------------------------------------------- pictures

def gradient_picture(w, h, turn=0):
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    u, v = x / (w - 1), y / (h - 1)
    if turn == 0:
        r = 20 + 215 * u
        g = 30 + 190 * v
        b = 235 - 200 * (0.5 * u + 0.5 * v)
    else:  # a radial sunset: warm in the middle, cool at the corners
        d = np.sqrt((u - 0.45) ** 2 + (v - 0.6) ** 2) / 0.85
        r = 250 - 170 * d
        g = 160 - 110 * d + 40 * v
        b = 60 + 150 * d
    return np.clip(np.rint(np.stack([r, g, b], axis=-1)), 0, 255).astype(np.uint8)


def _value_noise(rng, w, h, cell, channels):
    """Smoothly interpolated random values on a grid of `cell` pixels."""
    gh, gw = h // cell + 2, w // cell + 2
    grid = rng.random((gh, gw, channels))
    ys = np.arange(h) / cell
    xs = np.arange(w) / cell
    y0, x0 = ys.astype(int), xs.astype(int)
    fy, fx = ys - y0, xs - x0
    fy = (fy * fy * (3 - 2 * fy))[:, None, None]
    fx = (fx * fx * (3 - 2 * fx))[None, :, None]
    a = grid[y0][:, x0]
    b = grid[y0][:, x0 + 1]
    c = grid[y0 + 1][:, x0]
    d = grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def photo_like_picture(w, h, seed=7):
    """Fractal value noise: large soft shapes in varied colours down to single-pixel grain."""
    rng = np.random.default_rng(seed)
    shade = np.zeros((h, w, 1))
    tint = np.zeros((h, w, 3))
    total = 0.0
    amplitude = 1.0
    for cell in (256, 128, 64, 32, 16, 8, 4, 2):
        shade += amplitude * _value_noise(rng, w, h, cell, 1)
        total += amplitude
        amplitude *= 0.62
    shade /= total
    for cell, weight in ((192, 0.6), (48, 0.3), (6, 0.1)):
        tint += weight * _value_noise(rng, w, h, cell, 3)
    grain = rng.normal(0.0, 6.0, (h, w, 3))  # sensor-like noise, per pixel
    # Contrast stretch of the shade, coloured by the tint: sky, foliage, rock-like areas.
    shade = np.clip((shade - 0.5) * 2.4 + 0.5, 0, 1)
    colour = 255 * shade * (0.35 + 0.9 * tint) + grain
    return np.clip(np.rint(colour), 0, 255).astype(np.uint8)


def flat_art_picture(w, h, seed=3):
    """A flat background with a dozen flat shapes (rectangles, discs, triangles), hard edges."""
    rng = np.random.default_rng(seed)
    palette = rng.integers(0, 256, (8, 3))
    picture = np.empty((h, w, 3), np.uint8)
    picture[:] = palette[0]
    y, x = np.mgrid[0:h, 0:w]
    for i in range(12):
        colour = palette[1 + i % 7]
        cx, cy = rng.integers(0, w), rng.integers(0, h)
        size = rng.integers(h // 10, h // 3)
        kind = i % 3
        if kind == 0:
            mask = (abs(x - cx) < size) & (abs(y - cy) < size // 2)
        elif kind == 1:
            mask = (x - cx) ** 2 + (y - cy) ** 2 < size * size
        else:
            mask = (y > cy - size) & (y < cy + size) & (abs(x - cx) < (y - cy + size) // 2)
        picture[mask] = colour
    return picture


def screenshot_picture(w, h, work, variant=0):
    """A window of text: a title bar, a side bar and lines of DejaVu Sans, drawn by ImageMagick."""
    words = ("the quick brown fox jumps over the lazy dog while crossfade blends frames of two "
             "pictures into one animation file GIF WebP MP4 palette dither quality size time "
             "1234567890 encoder").split()
    lines = []
    scale = h / 720
    point = max(8, round(15 * scale))
    step = round(point * 1.5)
    for row in range(int((h - 60 * scale) // step)):
        n = 6 + (row * 7 + variant * 3) % 9
        text = " ".join(words[(row * 5 + variant * 11 + k) % len(words)] for k in range(n))
        lines.append(f"text {round(260 * scale)},{round(60 * scale) + row * step} '{text}'")
    path = os.path.join(work, f"screen{variant}.bmp")
    side = "#2b3a55" if variant == 0 else "#553a2b"
    subprocess.run(["convert", "-size", f"{w}x{h}", "xc:#f6f6f4",
                    "-fill", "#d0d4da", "-draw", f"rectangle 0,0 {w},{round(36 * scale)}",
                    "-fill", side, "-draw", f"rectangle 0,{round(36 * scale)} {round(230 * scale)},{h}",
                    "-fill", "#e8eef8", "-font", "DejaVu-Sans", "-pointsize", str(point),
                    "-draw", " ".join(f"text {round(20 * scale)},{round(70 * scale) + k * step} 'Folder {k + 1}'"
                                      for k in range(12)),
                    "-fill", "#1a1a1a", "-draw", " ".join(lines),
                    "-type", "TrueColor", f"BMP3:{path}"], check=True)
    return read_bmp(path)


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

def decode_with_ffmpeg(path, w, h):
    """Every frame as stored, one at a time, each repeated for as many 40 ms as it is shown: an
    encoder that merges frames it finds alike into one shown longer is measured by what is seen."""
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=pkt_duration_time", "-of", "json", path],
        check=True, stdout=subprocess.PIPE).stdout)["frames"]
    shown = [max(1, round(float(f.get("pkt_duration_time", DELAY_MS / 1000)) * 1000 / DELAY_MS))
             for f in probe]
    if len(shown) == FRAME_COUNT:  # a constant-rate video: every frame once
        shown = [1] * FRAME_COUNT
    size = w * h * 3
    process = subprocess.Popen(["ffmpeg", "-v", "error", "-i", path, "-vsync", "0", "-f", "rawvideo",
                                "-pix_fmt", "rgb24", "-"], stdout=subprocess.PIPE)
    try:
        index = 0
        while True:
            data = process.stdout.read(size)
            if not data:
                break
            if len(data) != size:
                raise RuntimeError(f"{path}: a frame of {len(data)} bytes, not {w}x{h}")
            frame = np.frombuffer(data, np.uint8).reshape(h, w, 3)
            for _ in range(shown[index] if index < len(shown) else 1):
                yield frame
            index += 1
    finally:
        process.stdout.close()
        process.wait()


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
    """Every frame of an animated WebP file as whole RGB canvases, one at a time, each repeated
    for as many 40 ms as it is shown (libwebpdemux's decoder)."""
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
        pixels = ctypes.c_void_p()
        stamp = ctypes.c_int()
        last = 0
        while lib.WebPAnimDecoderHasMoreFrames(decoder):
            if not lib.WebPAnimDecoderGetNext(decoder, ctypes.byref(pixels), ctypes.byref(stamp)):
                raise RuntimeError(f"{path}: a frame does not decode")
            rgba = np.ctypeslib.as_array(ctypes.cast(pixels, ctypes.POINTER(ctypes.c_uint8)),
                                         shape=(h, w, 4))
            frame = rgba[:, :, :3].copy()
            for _ in range(max(1, round((stamp.value - last) / DELAY_MS))):
                yield frame
            last = stamp.value
    finally:
        lib.WebPAnimDecoderDelete(decoder)


def decode(path, w, h):
    return decode_webp(path) if path.endswith(".webp") else decode_with_ffmpeg(path, w, h)


# ---------------------------------------------------------------- measuring

def _psnr(a, b):
    mse = float(np.mean((a.astype(np.float32) - b.astype(np.float32)) ** 2))
    return PSNR_CAP if mse == 0 else min(PSNR_CAP, 10 * math.log10(255.0 ** 2 / mse))


def _average_4x4(frame):
    h, w, _ = frame.shape
    return frame.reshape(h // 4, 4, w // 4, 4, 3).astype(np.float32).mean(axis=(1, 3))


def quality_figures(path, case):
    """Mean and worst PSNR over the frames, both again on 4 x 4 pixel averages, and how many
    frames are exact; None when the file does not hold the 101 frames."""
    full, coarse, exact = [], [], 0
    for index, frame in enumerate(decode(path, case.w, case.h)):
        if index >= FRAME_COUNT or frame.shape != (case.h, case.w, 3):
            return None
        wanted = case.exact(index)
        full.append(_psnr(frame, wanted))
        coarse.append(_psnr(_average_4x4(frame), _average_4x4(wanted)))
        exact += bool(np.array_equal(frame, wanted))
    if len(full) != FRAME_COUNT:
        return None
    return {"mean": statistics.fmean(full), "worst": min(full),
            "mean4": statistics.fmean(coarse), "worst4": min(coarse), "exact": exact}


def timed(command, cores):
    """Wall time and peak resident memory (KiB) of one whole process."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as memory:
        prefix = ["/usr/bin/time", "-f", "%M", "-o", memory.name]
        if cores != "all":
            prefix += ["taskset", "-c", ",".join(str(c) for c in range(int(cores)))]
        start = time.perf_counter()
        subprocess.run(prefix + command, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        text = memory.read().split()
    return seconds, int(text[-1]) if text else 0


def time_interleaved(commands, reps, cores):
    """Runs each command once per repetition, in an order that turns round each time; returns
    the median time and the largest peak memory of each."""
    times = {name: [] for name in commands}
    peaks = {name: 0 for name in commands}
    names = list(commands)
    for rep in range(reps):
        order = names[rep % len(names):] + names[:rep % len(names)]
        for name in order:
            seconds, peak = timed(commands[name], cores)
            times[name].append(seconds)
            peaks[name] = max(peaks[name], peak)
    return {name: (statistics.median(times[name]), peaks[name]) for name in names}


# ---------------------------------------------------------------- the cases

class Case:
    """A pair of pictures, their exact frames, and how each encoder is asked for them."""

    def __init__(self, name, work, binary, a, b, scaled_width=None):
        self.name, self.work, self.binary = name, work, binary
        os.makedirs(work, exist_ok=True)
        self.a_bmp, self.b_bmp = os.path.join(work, "a.bmp"), os.path.join(work, "b.bmp")
        write_bmp(self.a_bmp, a)
        write_bmp(self.b_bmp, b)
        self.source_h, self.source_w = a.shape[:2]
        self.scale = ["--width", str(scaled_width)] if scaled_width else []
        # The exact frames at the source size: pictures 1 and 2 around our frames 1..99.
        frames_dir = os.path.join(work, "frames")
        os.makedirs(frames_dir, exist_ok=True)
        subprocess.run([binary, self.a_bmp, self.b_bmp, frames_dir, "--every", "1"], check=True,
                       stdout=subprocess.DEVNULL)
        self.source_frames = ([self.a_bmp] + [os.path.join(frames_dir, f"{n}.gif") for n in range(1, 100)]
                              + [self.b_bmp])
        self.source_pngs = self._pngs("png", (read_bmp(p) for p in self.source_frames))
        if scaled_width:
            # Our scaled frames, from our lossless WebP (checked exact on the unscaled pairs).
            reference = os.path.join(work, "scaled-reference.webp")
            subprocess.run(self.ours(reference), check=True, stdout=subprocess.DEVNULL)
            scaled_dir = os.path.join(work, "scaled")
            os.makedirs(scaled_dir, exist_ok=True)
            self.frames = []
            for index, frame in enumerate(decode_webp(reference)):
                path = os.path.join(scaled_dir, f"{index:03d}.bmp")
                write_bmp(path, frame)
                self.frames.append(path)
            self.h, self.w = read_bmp(self.frames[0]).shape[:2]
            self.pngs = self._pngs("scaled-png", (read_bmp(p) for p in self.frames))
        else:
            self.frames, self.pngs = self.source_frames, self.source_pngs
            self.w, self.h = self.source_w, self.source_h
        self._cache = {}

    def _pngs(self, folder, frames):
        folder = os.path.join(self.work, folder)
        os.makedirs(folder, exist_ok=True)
        paths = []
        for index, frame in enumerate(frames):
            paths.append(os.path.join(folder, f"{index:03d}.png"))
            write_png(paths[-1], frame)
        return paths

    def exact(self, index):
        if index not in self._cache:
            if len(self._cache) > 4:
                self._cache.clear()
            self._cache[index] = read_bmp(self.frames[index])
        return self._cache[index]

    def out(self, name):
        return os.path.join(self.work, name)

    def ours(self, path, quality=None):
        command = [self.binary, self.a_bmp, self.b_bmp, "--animation", path,
                   "--delay", str(DELAY_MS), "--hold", str(DELAY_MS)] + self.scale
        return command + (["--quality", str(quality)] if quality is not None else [])

    def png_pattern(self, scaled):
        return os.path.join(os.path.dirname((self.pngs if scaled else self.source_pngs)[0]), "%03d.png")


def make_cases(names, work, binary):
    w, h = 1280, 720
    makers = {
        "gradient": lambda: (gradient_picture(w, h), gradient_picture(w, h, 1), None),
        "photo": lambda: (photo_like_picture(w, h, 7), photo_like_picture(w, h, 11), None),
        "flat": lambda: (flat_art_picture(w, h, 3), flat_art_picture(w, h, 5), None),
        "screen": lambda: (screenshot_picture(w, h, work, 0), screenshot_picture(w, h, work, 1), None),
        "scaled": lambda: (gradient_picture(1920, 1080), photo_like_picture(1920, 1080), SCALED_WIDTH),
        "big": lambda: (gradient_picture(3840, 2160), photo_like_picture(3840, 2160), None),
    }
    for name in names:
        a, b, scaled = makers[name]()
        yield Case(name, os.path.join(work, name), binary, a, b, scaled)
        del a, b


# ---------------------------------------------------------------- searching our quality

def search_quality(case, extension, limit):
    """The highest --quality whose file is at most `limit` bytes (sizes fall with the quality),
    found by bisection on 1..100; None when even quality 1 is larger."""
    sizes = {}

    def size(q):
        if q not in sizes:
            path = case.out(f"search-{q}.{extension}")
            subprocess.run(case.ours(path, q), check=True, stdout=subprocess.DEVNULL)
            sizes[q] = os.path.getsize(path)
            os.remove(path)
        return sizes[q]

    if size(100) <= limit:
        return 100
    lo, hi = 1, 100  # size(lo) <= limit < size(hi) once lo is checked
    if size(lo) > limit:
        return None
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if size(mid) <= limit:
            lo = mid
        else:
            hi = mid
    return lo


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


def gifski_command(gifski, case, quality, path):
    size = (["--width", str(SCALED_WIDTH)] if case.scale else
            ["--width", str(case.w), "--height", str(case.h)])
    return [gifski, "--quiet", "--fps", str(FPS), "--quality", str(quality)] + size + [
        "--output", path] + case.source_pngs


def measure_gif(case, gifski, cores_list, reps, rows):
    for gq in (BIG_GIFSKI_QUALITIES if case.name == "big" else GIFSKI_QUALITIES):
        peer_path = case.out(f"gifski-{gq}.gif")
        subprocess.run(gifski_command(gifski, case, gq, peer_path), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        peer_size = os.path.getsize(peer_path)
        q = search_quality(case, "gif", peer_size)
        ours_path = case.out(f"ours-{gq}.gif")
        commands = {"peer": gifski_command(gifski, case, gq, peer_path),
                    "ours": case.ours(ours_path, q if q is not None else 1)}
        peer_quality = quality_figures(peer_path, case)
        for cores in cores_list:
            t = time_interleaved(commands, reps, cores)
            ours_quality = quality_figures(ours_path, case)
            rows.append({"format": "gif", "case": case.name, "cores": cores, "point": f"gifski -Q {gq}",
                         "q": q, "peer": {"size": peer_size, "time": t["peer"][0], "kib": t["peer"][1],
                                          **(peer_quality or {})},
                         "ours": {"size": os.path.getsize(ours_path), "time": t["ours"][0],
                                  "kib": t["ours"][1], **(ours_quality or {})}})
            print_row(rows[-1])


def measure_webp(case, cores_list, reps, rows):
    lossy_path = case.out("img2webp-lossy.webp")
    lossless_path = case.out("img2webp-lossless.webp")
    lossy = ["img2webp", "-loop", "0", "-lossy", "-q", "75", "-d", str(DELAY_MS)] + case.pngs + ["-o", lossy_path]
    lossless = ["img2webp", "-loop", "0", "-lossless", "-d", str(DELAY_MS)] + case.pngs + ["-o", lossless_path]
    subprocess.run(lossy, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    q = search_quality(case, "webp", os.path.getsize(lossy_path))
    ours_lossy = case.out("ours-lossy.webp")
    ours_lossless = case.out("ours-lossless.webp")
    commands = {"peer-lossy": lossy, "ours-lossy": case.ours(ours_lossy, q if q is not None else 1),
                "peer-lossless": lossless, "ours-lossless": case.ours(ours_lossless)}
    for cores in cores_list:
        t = time_interleaved(commands, reps, cores)
        for kind, peer_path, ours_path, point in (("lossy", lossy_path, ours_lossy, "img2webp -lossy -q 75"),
                                                  ("lossless", lossless_path, ours_lossless,
                                                   "img2webp -lossless")):
            rows.append({"format": f"webp-{kind}", "case": case.name, "cores": cores, "point": point,
                         "q": q if kind == "lossy" else None,
                         "peer": {"size": os.path.getsize(peer_path), "time": t[f"peer-{kind}"][0],
                                  "kib": t[f"peer-{kind}"][1], **(quality_figures(peer_path, case) or {})},
                         "ours": {"size": os.path.getsize(ours_path), "time": t[f"ours-{kind}"][0],
                                  "kib": t[f"ours-{kind}"][1], **(quality_figures(ours_path, case) or {})}})
            print_row(rows[-1])


def measure_mp4(case, cores_list, reps, rows):
    peer_path, ours_path = case.out("ffmpeg.mp4"), case.out("ours.mp4")
    scale = ["-vf", f"scale={SCALED_WIDTH}:-2"] if case.scale else []
    peer = (["ffmpeg", "-y", "-v", "error", "-framerate", str(FPS), "-i", case.png_pattern(False)] + scale +
            ["-c:v", "libx264", "-crf", "18", "-preset", "faster", "-pix_fmt", "yuv420p", peer_path])
    commands = {"peer": peer, "ours": case.ours(ours_path)}
    for cores in cores_list:
        t = time_interleaved(commands, reps, cores)
        rows.append({"format": "mp4", "case": case.name, "cores": cores, "point": "libx264 -crf 18 faster",
                     "q": None,
                     "peer": {"size": os.path.getsize(peer_path), "time": t["peer"][0], "kib": t["peer"][1],
                              **(quality_figures(peer_path, case) or {})},
                     "ours": {"size": os.path.getsize(ours_path), "time": t["ours"][0], "kib": t["ours"][1],
                              **(quality_figures(ours_path, case) or {})}})
        print_row(rows[-1])


# ---------------------------------------------------------------- the targets and tables

def targets(row):
    """Each target of the row's format: (label, met)."""
    o, p = row["ours"], row["peer"]
    have = "mean" in o and "mean" in p
    if row["format"] == "gif":
        return [("size", o["size"] <= p["size"])] + [
            (label, have and o[key] >= p[key]) for key, label in
            (("mean", "psnr"), ("worst", "worst"), ("mean4", "4x4"), ("worst4", "4x4 worst"))] + [
            ("time/4", o["time"] <= p["time"] / 4)]
    if row["format"] == "webp-lossy":
        return [("size", o["size"] <= p["size"]), ("psnr", have and o["mean"] >= p["mean"]),
                ("time/5", o["time"] <= p["time"] / 5)]
    if row["format"] == "webp-lossless":
        return [("exact", o.get("exact") == FRAME_COUNT), ("size", o["size"] <= p["size"]),
                ("time/5", o["time"] <= p["time"] / 5)]
    return [("psnr-0.5", have and o["mean"] >= p["mean"] - 0.5), ("size*1.2", o["size"] <= 1.2 * p["size"]),
            ("time", o["time"] <= p["time"])]


def _figures(side):
    if "mean" not in side:
        return "not 101 frames".ljust(27)
    return f"{side['mean']:6.2f} {side['worst']:6.2f} {side['mean4']:6.2f} {side['worst4']:6.2f}"


def print_row(row, file=sys.stdout):
    o, p = row["ours"], row["peer"]
    missed = [label for label, ok in targets(row) if not ok]
    q = "-" if row["q"] is None else str(row["q"])
    print(f"  {row['case']:<8} {row['cores']:>3} {row['point']:<22} | {p['size']:9d} {_figures(p)} "
          f"{p['time']:7.2f} | {q:>3} {o['size']:9d} {_figures(o)} {o['time']:7.2f} {o['time'] / p['time']:5.2f} | "
          f"{'met' if not missed else 'missed: ' + ', '.join(missed)}", file=file, flush=True)


HEADER = ("  case     cores point                  | peer: size B   PSNR mean worst  4x4 mean worst  time s | "
          "our Q  size B   PSNR mean worst 4x4 mean worst time s ratio | targets")


def print_tables(rows):
    for fmt, title in (("gif", "GIF against gifski: our highest --quality within its size"),
                       ("webp-lossy", "WebP lossy against img2webp -lossy -q 75: our --quality within its size"),
                       ("webp-lossless", "WebP lossless against img2webp -lossless (ours without --quality)"),
                       ("mp4", "MP4 against ffmpeg libx264 -crf 18 -preset faster (ours without --quality)")):
        selected = [r for r in rows if r["format"] == fmt]
        if not selected:
            continue
        print()
        print(title)
        print(HEADER)
        for row in selected:
            print_row(row)
        met = sum(all(ok for _, ok in targets(r)) for r in selected)
        print(f"  {met} of {len(selected)} rows meet every target")
    peaks = [r for r in rows if r["format"] == "mp4" and r["case"] == "big"]
    for row in peaks:
        print(f"MP4 3840 x 2160 peak memory ({row['cores']} cores): ours {row['ours']['kib'] / 1024:.0f} MiB, "
              f"ffmpeg {row['peer']['kib'] / 1024:.0f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=os.path.join(REPO, "build/release/cli/crossfade-frames"),
                        help="crossfade-frames to measure (default: the release preset's)")
    parser.add_argument("--reps", type=int, default=3, help="repetitions of each encoder (default 3)")
    parser.add_argument("--big-reps", type=int, default=1, help="repetitions at 3840 x 2160 (default 1)")
    parser.add_argument("--cases", default="gradient,photo,flat,screen,scaled,big",
                        help="which pairs, comma-separated (default all)")
    parser.add_argument("--cores", default="all,2", help="all and/or a core count, comma-separated")
    parser.add_argument("--formats", default="gif,webp,mp4", help="which formats (default all)")
    parser.add_argument("--gifski", help="gifski binary (default: on the PATH, else npm pack)")
    parser.add_argument("--json", help="also write the rows to this file")
    parser.add_argument("--work", help="work folder, kept (default: a temporary one, removed)")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary}: not found; build crossfade-frames or pass --binary")
    for tool in ("ffmpeg", "ffprobe", "img2webp", "convert", "taskset", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(f"{tool}: not found (Debian: apt-get install ffmpeg webp imagemagick util-linux time)")

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="animation-peers-")
    os.makedirs(work, exist_ok=True)
    try:
        formats = args.formats.split(",")
        cores_list = args.cores.split(",")
        gifski = find_gifski(args.gifski, work) if "gif" in formats else None
        print(f"crossfade-frames --animation against other encoders: {FRAME_COUNT} frames of {DELAY_MS} ms, "
              f"medians of {args.reps} interleaved runs ({args.big_reps} at 3840 x 2160); ours: {binary}")
        print(f"load before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
        print(HEADER)
        rows = []
        for case in make_cases(args.cases.split(","), work, binary):
            reps = args.big_reps if case.name == "big" else args.reps
            if "gif" in formats:
                measure_gif(case, gifski, cores_list, reps, rows)
            if "webp" in formats:
                measure_webp(case, cores_list, reps, rows)
            if "mp4" in formats:
                measure_mp4(case, cores_list, reps, rows)
            if not args.work:
                shutil.rmtree(case.work, ignore_errors=True)
        print(f"load after: {os.getloadavg()[0]:.1f}")
        print_tables(rows)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(rows, f, indent=1)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
