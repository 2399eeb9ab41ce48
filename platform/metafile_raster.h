#pragma once

// What the metafile readers and their renderer (crossfade-metafile-renderer, built from
// metafile_renderer.cpp) agree on: how large a picture may be, and the raster file the
// renderer hands back. Header only, and free of Qt and of the platform's libraries: the
// renderer is built from its own source alone (see CMakeLists.txt).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace crossfade {

// Largest side, in pixels, of the picture a metafile is drawn into. A larger frame is scaled
// down proportionally, so a hostile frame cannot make the program allocate gigabytes.
inline constexpr int kMaxMetafilePixels = 4096;

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size in whole pixels a frame of width x height pixels is drawn at: each side rounded
// to the nearest pixel, at least 1; a frame with a side over kMaxMetafilePixels is first
// scaled down proportionally until its longer side is that. Both sides must be positive.
inline PixelSize PictureSizeFor(double width, double height)
{
    const double scale = std::min({1.0, kMaxMetafilePixels / width, kMaxMetafilePixels / height});
    // After scaling both sides are at most kMaxMetafilePixels, so the rounded values fit.
    const auto side = [scale](double length) {
        return std::max(1, static_cast<int>(std::lround(length * scale)));
    };
    return {side(width), side(height)};
}

// The raster file, written by the renderer and read by the readers on the same machine:
// a header of 8 bytes (width, then height, each a 32-bit little-endian count of pixels),
// then the rows, top row first, without padding. Each pixel is one 32-bit premultiplied
// ARGB value (0xAARRGGBB) in the machine's byte order, as QImage's ARGB32_Premultiplied
// holds it, so the rows are QImage's own bytes.
inline constexpr std::size_t kRasterHeaderBytes = 8;
inline constexpr std::size_t kRasterPixelBytes = 4;
inline constexpr std::uint64_t kMaxRasterBytes =
    kRasterHeaderBytes + std::uint64_t{kRasterPixelBytes} * kMaxMetafilePixels * kMaxMetafilePixels;

// How the renderer ends besides success (0). Any other end (a signal, a limit, exit 1 for a
// file it could not write or memory it could not have) is a failure of the child.
inline constexpr int kRendererBadArguments = 2;
inline constexpr int kRendererBadDrawing = 3;  // Qt cannot read the drawing, or its view box is empty

}  // namespace crossfade
