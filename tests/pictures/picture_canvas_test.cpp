#include "picture_canvas.h"

#include "reader_faults.h"

#include <gtest/gtest.h>

namespace crossfade::test {
namespace {

void ExpectSizeFault(std::uint64_t width, std::uint64_t height, PictureFault fault)
{
    ExpectFault<PictureError>([&] { CheckPictureSize("PNG", width, height); }, fault);
}

TEST(PictureCanvas, AllowsThePicturesTheBmpReaderAllows)
{
    // The BMP reader's limit: 24-bit rows, padded to 4 bytes, within kMaxPixelBytes (1 GiB).
    const std::uint64_t side = 18918;  // 18918 x 18918: a row of 56,756 bytes, 1,073,710,008 in all
    static_assert(((side * 3 + 3) / 4 * 4) * side <= kMaxPixelBytes);
    EXPECT_NO_THROW(CheckPictureSize("PNG", side, side));
    EXPECT_NO_THROW(CheckPictureSize("PNG", kMaxPixelBytes / 4, 1));  // a row of exactly kMaxPixelBytes * 3 / 4
    ExpectSizeFault(side + 1, side, PictureFault::TooLarge);
}

TEST(PictureCanvas, RefusesAPictureTooLargeEitherWayRound)
{
    // 1 x N: one-pixel rows pad to 4 bytes, so a column takes more than it would turned.
    const std::uint64_t rows = kMaxPixelBytes / 3;  // 3 bytes a row turned: fits; 4 bytes a row: does not
    ExpectSizeFault(1, rows, PictureFault::TooLarge);
    ExpectSizeFault(rows, 1, PictureFault::TooLarge);
    ExpectSizeFault(std::uint64_t{1} << 40, std::uint64_t{1} << 40, PictureFault::TooLarge);  // no overflow
    ExpectSizeFault(UINT64_MAX, 1, PictureFault::TooLarge);
}

TEST(PictureCanvas, RefusesASideOfZeroAsCorrupt)
{
    ExpectSizeFault(0, 10, PictureFault::Corrupt);
    ExpectSizeFault(10, 0, PictureFault::Corrupt);
}

}  // namespace
}  // namespace crossfade::test
