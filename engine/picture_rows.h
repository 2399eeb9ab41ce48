#pragma once

#include "bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace crossfade {

// The pixel rows of a picture where they lie: a bitmap's, or those of a file used in place
// (bmp_reader.h's Rgb24Rows). Row y (0 is the top) starts at top + y x stride and holds width
// pixels of the format.
struct PictureRows {
    int width = 0;
    int height = 0;
    TPixelFormat format = TPixelFormat::pf24bit;
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;

    const std::uint8_t* Row(int y) const noexcept { return top + static_cast<std::ptrdiff_t>(y) * stride; }
    std::size_t RowPixelBytes() const noexcept
    {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(BytesPerPixel(format));
    }
    // A bitmap's rows; they stay valid while the bitmap keeps its pixels.
    static PictureRows Of(const TBitmap& bitmap) noexcept
    {
        return PictureRows{bitmap.Width(), bitmap.Height(), bitmap.PixelFormat(), bitmap.Bits(),
                           static_cast<std::ptrdiff_t>(bitmap.RowStride())};
    }
    // The top-left width x height pixels (at most the picture's own sides).
    PictureRows TopLeft(int cutWidth, int cutHeight) const noexcept
    {
        PictureRows cut = *this;
        cut.width = std::min(width, cutWidth);
        cut.height = std::min(height, cutHeight);
        return cut;
    }
};

}  // namespace crossfade
