#pragma once

#include "bitmap.h"

#include <QImage>

namespace crossfade {

// A QImage over the bitmap's own pixels, without a copy: both keep rows top first, padded
// to 4 bytes, in the same byte layout (24 bits: blue, green, red; 16 bits: 5-6-5 words).
// The image is valid while the bitmap lives and is not changed; an empty bitmap gives a
// null image.
inline QImage WrapBitmap(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    const QImage::Format format =
        bitmap.PixelFormat() == TPixelFormat::pf16bit ? QImage::Format_RGB16 : QImage::Format_BGR888;
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.RowStride()), format);
}

// Converts the bitmap's top-left part, as much as `screen` holds, into `screen`, an image in
// QImage::Format_RGB32 (the format Qt paints to windows without a further conversion). The
// pixels are those Qt's own conversion of WrapBitmap(bitmap) gives, 16-bit channels widened by
// repeating their high bits. `screen` must not be larger than the bitmap.
//
// Qt converts a frame through its general per-pixel path and, for frames of some size, on its
// worker threads, whose start and wait cost more than the conversion itself: this is one pass
// on the calling thread, a vector shuffle a few pixels at a time where the CPU has one.
void ConvertForScreen(const TBitmap& bitmap, QImage& screen);

}  // namespace crossfade
