/*
 * Checks that VectorFrameSource gives out its bitmaps in order without copying pixels and throws
 * once they are used up. It also checks that Frame24 returns a 24-bit frame sharing the same
 * pixels, and widens a 16-bit one into a new bitmap.
 */
#include "frame_source.h"

#include "vector_frame_source.h"

#include "pixel_convert.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace crossfade {
namespace {

TEST(VectorFrameSource, HandsOverItsFramesInOrderThenRefuses)
{
    std::vector<TBitmap> frames;
    for (int i = 0; i < 3; ++i)
        frames.emplace_back(4, 2, TPixelFormat::pf24bit, static_cast<std::uint8_t>(10 * i));
    VectorFrameSource source(frames);
    EXPECT_EQ(source.FrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const TBitmap frame = source.NextFrame();
        EXPECT_TRUE(frame.SharesPixelsWith(frames[static_cast<std::size_t>(i)])) << "handed over, not copied";
    }
    // Three calls have used up the three frames; a fourth must throw, not start again or return an
    // empty bitmap.
    EXPECT_THROW(source.NextFrame(), std::out_of_range);
}

TEST(Frame24, KeepsA24BitFrameAsItIs)
{
    const TBitmap frame(5, 3, TPixelFormat::pf24bit, 0x42);
    const TBitmap same = Frame24(frame);
    EXPECT_TRUE(same.SharesPixelsWith(frame));
}

TEST(Frame24, WidensA16BitFrameWithTheReadersRule)
{
    // Words chosen so a shift without rounding, or swapped channels, would show.
    const std::uint16_t kWords[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x1234};
    TBitmap frame(7, 1, TPixelFormat::pf16bit);
    for (int x = 0; x < 7; ++x) {
        // The low byte of each word is stored first, whatever the byte order of the machine.
        frame.ScanLine(0)[2 * x] = static_cast<std::uint8_t>(kWords[x] & 0xFF);
        frame.ScanLine(0)[2 * x + 1] = static_cast<std::uint8_t>(kWords[x] >> 8);
    }
    const TBitmap widened = Frame24(frame);
    ASSERT_EQ(widened.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(frame.PixelFormat(), TPixelFormat::pf16bit) << "the source frame stays as it was";
    for (int x = 0; x < 7; ++x) {
        SCOPED_TRACE(x);
        const std::uint8_t* pixel = widened.ScanLine(0) + 3 * x;
        const unsigned word = kWords[x];
        // The output order is blue, green, red, from the low 5, middle 6 and high 5 bits. The word
        // 0x1234 splits into blue 20, green 17 and red 2, three different values, so swapped
        // channels cannot pass.
        EXPECT_EQ(pixel[0], WidenChannel(word & 0x1F, 5));
        EXPECT_EQ(pixel[1], WidenChannel((word >> 5) & 0x3F, 6));
        EXPECT_EQ(pixel[2], WidenChannel(word >> 11, 5));
    }
}

}  // namespace
}  // namespace crossfade
