#include "blend.h"
#include "one_processor.h"
#include "recording_host.h"
#include "split_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace crossfade {
namespace {

using testing::Pattern;
using testing::StoredBytes;

// What `blend` holds after BlendFrame, worked out on copies so that the bitmaps stay as they are.
std::vector<std::uint8_t> BlendFrameBytes(const TBitmap& first, const TBitmap& second, int frameNumber,
                                          const TBitmap& blend)
{
    TBitmap result = blend;
    BlendFrame(first, second, frameNumber, result);
    return StoredBytes(result);
}

// Whether the top-left part of `blend` (what a host that draws `width` x `height` pixels reads)
// matches `expected`, the stored bytes of the whole frame.
::testing::AssertionResult ShownPartMatches(const TBitmap& blend, const std::vector<std::uint8_t>& expected,
                                            int width, int height)
{
    const int rows = std::clamp(height, 0, blend.Height());
    const std::size_t bytes =
        std::min(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(blend.BytesPerPixel()),
                 blend.RowPixelBytes());
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = blend.ScanLine(y);
        const std::uint8_t* want = expected.data() + static_cast<std::size_t>(y) * blend.RowStride();
        for (std::size_t i = 0; i < bytes; ++i)
            if (row[i] != want[i])
                return ::testing::AssertionFailure() << "row " << y << ", byte " << i;
    }
    return ::testing::AssertionSuccess();
}

// Blends one frame through the blender and checks both promises: the shown part is ready
// when Start returns, and the whole frame is BlendFrame's once the frame ends.
void ExpectSplitFrame(SplitFrameBlender& blender, const TBitmap& first, const TBitmap& second,
                      int frameNumber, TBitmap& blend, int shownWidth, int shownHeight)
{
    const std::vector<std::uint8_t> expected = BlendFrameBytes(first, second, frameNumber, blend);
    {
        const auto frame = blender.Start(first, second, frameNumber, blend, shownWidth, shownHeight);
        // Only the shown part may be read now: the rest is being written.
        EXPECT_TRUE(ShownPartMatches(blend, expected, shownWidth, shownHeight)) << "frame " << frameNumber;
    }
    EXPECT_EQ(StoredBytes(blend), expected) << "frame " << frameNumber;
}

TEST(SplitFrameBlender, GivesBlendFramesBytesWhateverPartIsShown)
{
    struct Case {
        const char* name;
        int width;
        int height;
        TPixelFormat format;
        int shownWidth;
        int shownHeight;
    };
    constexpr TPixelFormat k16 = TPixelFormat::pf16bit;
    constexpr TPixelFormat k24 = TPixelFormat::pf24bit;
    // 211 pixels are 633 bytes in rows of 636: the rest of a shown row starts at every kind
    // of alignment, and is long enough for the kernels' whole cache lines.
    const Case cases[] = {
        {"NothingShown", 211, 70, k24, 0, 0},
        {"ACornerShown", 211, 70, k24, 50, 20},
        {"WholeRowsShown", 211, 70, k24, 211, 20},
        {"WholeColumnsShown", 211, 70, k24, 50, 70},
        {"EverythingShown", 211, 70, k24, 211, 70},
        {"ShownPartLargerThanTheFrame", 211, 70, k24, 999, 999},
        {"NegativeShownSize", 211, 70, k24, -3, -3},
        {"OnePixelShown", 211, 70, k24, 1, 1},
        {"SixteenBits", 211, 70, k16, 77, 33},
        {"OnePixelWideFrame", 1, 40, k24, 1, 7},
        {"WindowOverAFullHdFrame", 1920, 60, k24, 680, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBitmap first = Pattern(c.width, c.height, 1, c.format);
        const TBitmap second = Pattern(c.width, c.height, 2, c.format);
        TBitmap blend = Pattern(c.width, c.height, 3, c.format);
        SplitFrameBlender blender;
        for (const int n : {kFirstFrame, 50, kLastFrame})
            ExpectSplitFrame(blender, first, second, n, blend, c.shownWidth, c.shownHeight);
    }
}

TEST(SplitFrameBlender, OneHelperServesEveryFrameOfARunWhateverItsBitmaps)
{
    // As a nested run leaves them: other bitmaps, another size and format, mid-run.
    const TBitmap wideFirst = Pattern(300, 40, 1);
    const TBitmap wideSecond = Pattern(300, 40, 2);
    TBitmap wideBlend(300, 40, TPixelFormat::pf24bit);
    const TBitmap tallFirst = Pattern(90, 130, 4, TPixelFormat::pf16bit);
    const TBitmap tallSecond = Pattern(90, 130, 5, TPixelFormat::pf16bit);
    TBitmap tallBlend(90, 130, TPixelFormat::pf16bit);
    SplitFrameBlender blender;
    for (int n = kFirstFrame; n <= kLastFrame; ++n) {
        const bool wide = n < 40 || n > 70;
        const int shownWidth = 10 * (n % 7);  // 0 to 60: nothing, a part, in turn
        const int shownHeight = 5 * (n % 5);
        if (wide)
            ExpectSplitFrame(blender, wideFirst, wideSecond, n, wideBlend, shownWidth, shownHeight);
        else
            ExpectSplitFrame(blender, tallFirst, tallSecond, n, tallBlend, shownWidth, shownHeight);
    }
}

TEST(SplitFrameBlender, BlendsInPlaceAndLeavesASharedCopyAlone)
{
    enum class Blend { IsFirst, IsSecond, SharesFirstsPixels };
    for (const Blend into : {Blend::IsFirst, Blend::IsSecond, Blend::SharesFirstsPixels}) {
        SCOPED_TRACE(static_cast<int>(into));
        TBitmap first = Pattern(257, 50, 1);
        TBitmap second = Pattern(257, 50, 2);
        const std::vector<std::uint8_t> firstBefore = StoredBytes(first);
        TBitmap copy = first;  // the contrast panel's blend slot can hold picture 1 so
        TBitmap& blend = into == Blend::IsFirst ? first : into == Blend::IsSecond ? second : copy;
        SplitFrameBlender blender;
        ExpectSplitFrame(blender, first, second, 37, blend, 60, 30);
        if (into == Blend::SharesFirstsPixels) {
            EXPECT_EQ(StoredBytes(first), firstBefore) << "picture 1 keeps its pixels";
        }
    }
}

TEST(SplitFrameBlender, BlendsOnlyWhereAllThreeBitmapsOverlap)
{
    const TBitmap first = Pattern(120, 40, 1);
    const TBitmap second = Pattern(33, 90, 2, TPixelFormat::pf16bit);  // 66 bytes a row
    TBitmap blend = Pattern(200, 30, 3);
    SplitFrameBlender blender;
    for (const int shownWidth : {0, 10, 30, 500})
        ExpectSplitFrame(blender, first, second, 61, blend, shownWidth, 12);
}

TEST(SplitFrameBlender, FrameIsWholeWhenItsScopeIsLeftByAnError)
{
    const TBitmap first = Pattern(400, 200, 1);
    const TBitmap second = Pattern(400, 200, 2);
    TBitmap blend(400, 200, TPixelFormat::pf24bit);
    const std::vector<std::uint8_t> expected = BlendFrameBytes(first, second, 20, blend);
    SplitFrameBlender blender;
    try {
        const auto frame = blender.Start(first, second, 20, blend, 40, 40);
        throw std::runtime_error("the draw failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(StoredBytes(blend), expected);
}

// As under `taskset -c 0`: a helper there would only take turns with the calling thread, so
// the window starts none, and its frames stay whole. The child prints what it found.
TEST(SplitFrameBlender, StartsNoHelperWhenTheProcessMayUseOneProcessor)
{
    EXPECT_EXIT(
        {
            if (!testing::NarrowToOneProcessor())
                std::_Exit(2);
            const TBitmap first = Pattern(211, 70, 1);
            const TBitmap second = Pattern(211, 70, 2);
            TBitmap blend(211, 70, TPixelFormat::pf24bit);
            const std::vector<std::uint8_t> expected = BlendFrameBytes(first, second, 30, blend);
            const int threadsBefore = testing::ProcessThreadCount();
            SplitFrameBlender blender;
            int mostThreads = 0;
            {
                const auto frame = blender.Start(first, second, 30, blend, 50, 20);
                mostThreads = testing::ProcessThreadCount();
            }
            std::fprintf(stderr, "helpers %d, frame %s\n", mostThreads - threadsBefore,
                         StoredBytes(blend) == expected ? "whole" : "wrong");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "helpers 0, frame whole");
}

}  // namespace
}  // namespace crossfade
