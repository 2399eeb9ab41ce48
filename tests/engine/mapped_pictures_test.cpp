/*
 * Checks that MappedPictures gives the same rows from two mapped BMP files as PreparePictures
 * gives by loading them. Map returns an empty optional for a pair it does not take, and does not
 * throw. The rows are read from the files while they are in use, so CheckStillWhole is called
 * after the reading to learn whether a file shrank meanwhile.
 */
#include "mapped_pictures.h"

#include "bitmap_fill.h"
#include "encode_bmp.h"
#include "prepare.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace crossfade {
namespace {

using testing::Pattern;
using testing::TempDir;

// The BMP file of a picture with its rows stored top row first (a negative height).
std::vector<std::uint8_t> TopDownBmp(const TBitmap& picture)
{
    std::vector<std::uint8_t> bytes = EncodeBmp(picture);
    std::int32_t height = 0;
    // In a BMP header the height is a signed 32-bit value at byte 22, and the offset of the pixel
    // rows is at byte 10. Copying with memcpy avoids reading through a misaligned pointer.
    std::memcpy(&height, bytes.data() + 22, 4);
    height = -height;
    std::memcpy(bytes.data() + 22, &height, 4);
    std::uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + 10, 4);
    const std::size_t stride = picture.RowStride();
    // EncodeBmp stores the bottom row first, so changing the sign alone would turn the picture
    // upside down. The rows are written again in top-down order to match the new header.
    for (int y = 0; y < picture.Height(); ++y)
        std::memcpy(bytes.data() + offset + static_cast<std::size_t>(y) * stride, picture.ScanLine(y), stride);
    return bytes;
}

void ExpectRows(const PictureRows& rows, const TBitmap& picture)
{
    // The sizes are checked first so that the row loop stays inside both pictures. A failed ASSERT
    // returns from this helper only, and the calling test carries on.
    ASSERT_EQ(rows.width, picture.Width());
    ASSERT_EQ(rows.height, picture.Height());
    ASSERT_EQ(rows.format, TPixelFormat::pf24bit);
    // RowPixelBytes leaves out the padding at the end of a row, which is not part of the picture.
    for (int y = 0; y < rows.height; ++y)
        ASSERT_EQ(std::memcmp(rows.Row(y), picture.ScanLine(y), picture.RowPixelBytes()), 0) << "row " << y;
}

TEST(MappedPictures, GivesTheRowsLoadPicturesGives)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file1;
        std::vector<std::uint8_t> file2;
    };
    // Each side is cut to the smaller of the two: 7 by 3 with 5 by 6 gives 5 by 3. In the last
    // pair the top-down file loses its fifth row, so the rows kept must be counted from the top of
    // the picture, not from the end of the file.
    const Case cases[] = {
        {"one size", EncodeBmp(Pattern(6, 4, 1)), EncodeBmp(Pattern(6, 4, 2))},
        {"cut to the smaller sides", EncodeBmp(Pattern(7, 3, 1)), EncodeBmp(Pattern(5, 6, 2))},
        {"a file stored top row first", TopDownBmp(Pattern(5, 5, 1)), EncodeBmp(Pattern(5, 4, 2))},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        testing::WriteFile(dir.File("1.bmp"), row.file1);
        testing::WriteFile(dir.File("2.bmp"), row.file2);
        const PreparedPictures loaded = PreparePictures(dir.File("1.bmp"), dir.File("2.bmp"), false);
        const std::optional<MappedPictures> mapped = MappedPictures::Map(dir.File("1.bmp"), dir.File("2.bmp"));
        // The optional must hold a value before it is used below, so a refusal ends the test here.
        ASSERT_TRUE(mapped);
        ExpectRows(mapped->Picture1(), loaded.picture1);
        ExpectRows(mapped->Picture2(), loaded.picture2);
        EXPECT_NO_THROW(mapped->CheckStillWhole());
    }
}

TEST(MappedPictures, LeavesEveryOtherPairToLoadPictures)
{
    const std::vector<std::uint8_t> good = EncodeBmp(Pattern(4, 4, 1));
    std::vector<std::uint8_t> cut = good;
    // A row of 4 pixels takes 12 bytes, so the last row in the file is left with 2 of them while
    // the header still promises all four rows.
    cut.resize(cut.size() - 10);
    const struct {
        const char* name;
        std::vector<std::uint8_t> other;
    } cases[] = {
        {"16 bits a pixel", EncodeBmp(Pattern(4, 4, 2, TPixelFormat::pf16bit))},
        {"no picture", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"empty file", {}},
        {"a file cut short", cut},
    };
    for (const auto& row : cases) {
        // The good file takes each place in turn, so a check made on one picture alone would be
        // noticed.
        for (const bool otherFirst : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (otherFirst ? " as picture 1" : " as picture 2"));
            const TempDir dir;
            testing::WriteFile(dir.File("good.bmp"), good);
            testing::WriteFile(dir.File("other.bmp"), row.other);
            const std::string first = dir.File(otherFirst ? "other.bmp" : "good.bmp");
            const std::string second = dir.File(otherFirst ? "good.bmp" : "other.bmp");
            EXPECT_FALSE(MappedPictures::Map(first, second));
        }
    }
    const TempDir dir;
    testing::WriteFile(dir.File("good.bmp"), good);
    EXPECT_FALSE(MappedPictures::Map(dir.File("good.bmp"), dir.File("missing.bmp")));
}

TEST(MappedPictures, SaysWhichPictureShrankWhileItWasUsed)
{
    for (const int shrunk : {1, 2}) {
        SCOPED_TRACE(shrunk);
        const TempDir dir;
        // Large enough that the cut takes whole pages of rows.
        testing::WriteFile(dir.File("1.bmp"), EncodeBmp(Pattern(300, 100, 1)));
        testing::WriteFile(dir.File("2.bmp"), EncodeBmp(Pattern(300, 100, 2)));
        const std::optional<MappedPictures> mapped = MappedPictures::Map(dir.File("1.bmp"), dir.File("2.bmp"));
        ASSERT_TRUE(mapped);
        // The file is cut after mapping, from over 90,000 bytes to 100, so the mapping now reaches
        // far past its end.
        ASSERT_EQ(::truncate(dir.File(std::to_string(shrunk) + ".bmp").c_str(), 100), 0);
        // Reading a page that lies wholly past the end of a mapped file normally raises SIGBUS, so
        // getting beyond the loop already shows that the reads are survived. The volatile access
        // keeps the compiler from dropping reads whose result is unused.
        const PictureRows& rows = shrunk == 1 ? mapped->Picture1() : mapped->Picture2();
        // Every row read, as a frame reads them.
        for (int y = 0; y < rows.height; ++y)
            (void)*static_cast<const volatile std::uint8_t*>(rows.Row(y));
        try {
            // The loss is reported here and not by the reads, so rows must not be relied on until
            // this call has returned. Only one file was cut, which makes the picture number in the
            // error meaningful.
            mapped->CheckStillWhole();
            ADD_FAILURE() << "no error";
        } catch (const PictureLoadError& error) {
            EXPECT_EQ(error.PictureNumber(), shrunk);
            EXPECT_EQ(error.Message(), MessageText(ErrorKind::StreamRead));
        }
    }
}

}  // namespace
}  // namespace crossfade
