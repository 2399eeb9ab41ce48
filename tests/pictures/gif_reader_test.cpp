// The GIF reader (gif_reader.cpp), through ReadPicture, against files giflib writes.

#include "picture_test_support.h"

namespace crossfade::test {
namespace {

TEST(GifReader, DecodesTheFirstFrameExactly)
{
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const PalettePicture picture = PalettePattern(23, 19, 8, false);
        ExpectSame(PixelsOf(Read(EncodeGif(picture, -1, 0, 0, 0, 0, interlaced))), ExpectedPalettePixels(picture));
    }
}

TEST(GifReader, ShowsTheTransparentColourAndTheUncoveredScreenAsTheBackground)
{
    const PalettePicture picture = PalettePattern(6, 4, 8, false);
    const RgbColour background{1, 2, 3};
    // Index 5 is transparent, and the 6 x 4 frame sits at column 3, row 2 of a 10 x 8 screen: it
    // covers columns 3 to 8 and rows 2 to 5, which leaves bare screen on all four sides.
    const Shown shown = PixelsOf(Read(EncodeGif(picture, 5, 10, 8, 3, 2), {background}));
    ASSERT_EQ(shown.width, 10);
    ASSERT_EQ(shown.height, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            const bool covered = x >= 3 && x < 9 && y >= 2 && y < 6;
            // At (4, 3) this is (3 - 2) * 6 + 4 - 3 = 7. Outside the frame the 0 goes unused, as
            // !covered is tested first.
            const std::uint8_t index = covered ? picture.indices[static_cast<std::size_t>((y - 2) * 6 + x - 3)] : 0;
            // Pixels are stored blue first but the palette red first, so byte 0 is compared with
            // palette byte 2.
            const std::uint8_t* pixel = &shown.bgr[static_cast<std::size_t>(y * 10 + x) * 3];
            if (!covered || index == 5) {
                EXPECT_EQ(pixel[0], 3);
                EXPECT_EQ(pixel[2], 1);
            } else {
                EXPECT_EQ(pixel[2], picture.rgb[index * 3u]);
                EXPECT_EQ(pixel[0], picture.rgb[index * 3u + 2]);
            }
        }
    }
}

TEST(GifReader, RefusesCutAndBrokenFiles)
{
    const Bytes good = EncodeGif(PalettePattern(40, 30, 8, false));
    // The signature takes 6 bytes and the screen descriptor 7: 4 ends in the first, 8 in the
    // second, 13 right after both, and 400 inside the 768-byte colour table.
    for (const std::size_t length : {std::size_t{4}, std::size_t{8}, std::size_t{13}, std::size_t{400}, good.size() / 2,
                                     good.size() - 3}) {
        SCOPED_TRACE(length);
        ExpectPictureFault(Cut(good, length), PictureFault::Truncated);
    }
    // Nothing is cut off here, the file just holds no picture, so the fault is Corrupt and not
    // Truncated.
    Bytes noFrame(good.begin(), good.begin() + 13 + 3 * 256);  // header, screen, table
    noFrame.push_back(0x3B);  // the trailer at once
    ExpectPictureFault(noFrame, PictureFault::Corrupt);
}

}  // namespace
}  // namespace crossfade::test
