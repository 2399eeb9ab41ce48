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

// A QImage that owns the bitmap: the image holds the bitmap's pixels as they are, without a
// copy, and the bitmap lives as long as the image or a copy of it does. Read-only: a change to
// the image copies it first. An empty bitmap gives a null image; "Out of memory" when the
// image cannot be made.
QImage ImageOwningBitmap(TBitmap bitmap);

// Converts the bitmap's top-left `part` into the same part of `screen`, an image in
// QImage::Format_RGB32 (the format Qt paints to windows without a further conversion); the
// rest of `screen` is left as it is. The pixels are those Qt's own conversion of
// WrapBitmap(bitmap) gives, 16-bit channels widened by repeating their high bits. `part`
// must lie within both.
//
// Qt converts a frame through its general per-pixel path and, for frames of some size, on its
// worker threads, whose start and wait cost more than the conversion itself: this is one pass
// on the calling thread, a vector shuffle a few pixels at a time where the CPU has one.
void ConvertForScreen(const TBitmap& bitmap, QImage& screen, QSize part);
// The same for the whole of `screen`, which must not be larger than the bitmap.
inline void ConvertForScreen(const TBitmap& bitmap, QImage& screen)
{
    ConvertForScreen(bitmap, screen, screen.size());
}

// Benchmark switches: each turns off one piece of ConvertForScreen, so that the window
// benchmark can show what it buys (docs/speed.md). The program never sets them, and the
// pixels are the same either way. Set them from the thread that draws.
struct ScreenConversionSwitches {
    // False: Qt's convertToFormat converts the part, and its rows are copied into `screen`.
    bool ownConversion = true;
    // False: the rows shown are not asked for ahead of converting them.
    bool rowPrefetch = true;
};
void SetScreenConversionSwitches(ScreenConversionSwitches switches) noexcept;

}  // namespace crossfade
