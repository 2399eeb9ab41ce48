/*
 * Widens a frame to 24 bits on a copy, leaving the caller's bitmap format unchanged.
 */
#include "frame_source.h"

#include <stdexcept>

namespace crossfade {

TBitmap Frame24(const TBitmap& frame)
{
    if (frame.PixelFormat() == TPixelFormat::pf24bit)
        return frame;
    TBitmap widened = frame;
    widened.SetPixelFormat(TPixelFormat::pf24bit);
    return widened;
}

}  // namespace crossfade
