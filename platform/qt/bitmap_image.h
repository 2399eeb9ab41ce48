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

}  // namespace crossfade
