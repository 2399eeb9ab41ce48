/*
 * Compares the frames CrossfadeFrames hands out, pixel for pixel, with frames worked out
 * separately through BlendFrame, for source pictures at 24 and at 16 bits. One bitmap is reused
 * for index 0 up to kCount - 1, and the index just past each end must then throw.
 */
#include "crossfade_frames.h"

#include "bitmap_fill.h"
#include "blend.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace crossfade {
namespace {

using testing::Pattern;
using testing::SamePixels;

// Frame `index` of the animation as the run makes it and the window shows it, worked out
// with the run's own steps.
TBitmap ExpectedFrame(const TBitmap& first, const TBitmap& second, int index)
{
    // The two end indexes are the pictures themselves and never reach BlendFrame. The empty bitmap
    // marks an index in between, which still has to be blended.
    TBitmap frame = index == 0 ? first : index == CrossfadeFrames::kCount - 1 ? second : TBitmap();
    if (frame.Empty()) {
        frame = TBitmap(first.Width(), first.Height(), first.PixelFormat());
        BlendFrame(first, second, index, frame);
    }
    // Widening comes last, so a 16-bit pair is blended at 16 bits and only the result is widened.
    // Widening the pictures first could round differently.
    frame.SetPixelFormat(TPixelFormat::pf24bit);
    return frame;
}

TEST(CrossfadeFrames, ArePictureOneTheRunsFramesAndPictureTwoAtTwentyFourBits)
{
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf16bit}) {
        SCOPED_TRACE(format == TPixelFormat::pf24bit ? "24 bits" : "effect: 16 bits widened");
        const TBitmap first = Pattern(37, 90, 1, format);
        const TBitmap second = Pattern(37, 90, 2, format);
        CrossfadeFrames frames(first, second, 3);
        EXPECT_EQ(frames.Width(), 37);
        EXPECT_EQ(frames.Height(), 90);
        TBitmap frame;
        for (int index = 0; index < CrossfadeFrames::kCount; ++index) {
            frames.FrameInto(index, frame);
            ASSERT_EQ(frame.PixelFormat(), TPixelFormat::pf24bit) << "frame " << index;
            ASSERT_TRUE(SamePixels(frame, ExpectedFrame(first, second, index))) << "frame " << index;
        }
        EXPECT_THROW(frames.FrameInto(CrossfadeFrames::kCount, frame), std::out_of_range);
        EXPECT_THROW(frames.FrameInto(-1, frame), std::out_of_range);
    }
}

}  // namespace
}  // namespace crossfade
