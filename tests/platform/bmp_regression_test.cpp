// Files the fuzz target (fuzz/bmp_reader_fuzzer.cpp) found, each taken through the step of a run
// that it once broke. The files are in data/, named for what they break.

#include "bitmap.h"
#include "bmp_builder.h"
#include "bmp_reader.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crossfade {
namespace {

std::vector<std::uint8_t> DataFile(const std::string& name)
{
    const std::vector<std::uint8_t> bytes = testing::ReadFile(std::string(CROSSFADE_TEST_DATA_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "missing data file " << name;
    return bytes;
}

struct ConversionCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    TPixelFormat loadedFormat;
    TPixelFormat otherFormat;
};

// A picture of width 0 loads as an empty bitmap that still has rows; converting it, which a run
// does to every picture, used to read those rows and throw std::out_of_range out of the run.
TEST(BmpRegression, ZeroWidthPictureConvertsToTheOtherFormat)
{
    const ConversionCase kCases[] = {
        {"TwentyFourBitsFoundByTheFuzzer", DataFile("zero-width-picture-conversion.bmp"), TPixelFormat::pf24bit,
         TPixelFormat::pf16bit},
        {"SixteenBitsFiveSixFive",
         test::BmpBytes().Width(0).Height(3).BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).Bytes(),
         TPixelFormat::pf16bit, TPixelFormat::pf24bit},
    };
    for (const ConversionCase& row : kCases) {
        SCOPED_TRACE(row.name);
        TBitmap picture = ReadBmp(row.bytes);
        ASSERT_EQ(picture.PixelFormat(), row.loadedFormat);
        ASSERT_EQ(picture.Width(), 0);
        ASSERT_GT(picture.Height(), 0);

        ASSERT_NO_THROW(picture.SetPixelFormat(row.otherFormat));
        EXPECT_EQ(picture.PixelFormat(), row.otherFormat);
        EXPECT_EQ(picture.Width(), 0);
        EXPECT_GT(picture.Height(), 0);
        EXPECT_EQ(picture.Bits(), nullptr);

        ASSERT_NO_THROW(picture.SetPixelFormat(row.loadedFormat));
        EXPECT_EQ(picture.PixelFormat(), row.loadedFormat);
    }
}

}  // namespace
}  // namespace crossfade
