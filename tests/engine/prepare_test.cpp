/*
 * Tests how two picture files become the three equal-sized bitmaps a run works on, and what
 * remains when that fails or is cancelled. Each test writes its own BMP files into a temporary
 * folder, then either calls PrepareRun, which fills the fixture's slots, or PreparePictures, which
 * returns the two pictures by value. Expected pixels are taken from the source patterns in memory,
 * so a comparison covers reading, cropping and conversion together. Failures are told apart by
 * exception type: a picture that cannot be loaded, or work that was cancelled.
 */
#include "bitmap_fill.h"
#include "bmp_writer.h"
#include "cancel_after.h"
#include "platform_error.h"
#include "prepare.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace crossfade {
namespace {

using testing::Pattern;
using testing::SamePixels;
using testing::TempDir;

// An 8-bit BMP with a grey palette (entry i = grey i), pixel = (x + y) % 256, bottom-up.
std::vector<std::uint8_t> GreyPaletteBmp(int width, int height)
{
    // BMP rows are padded to a multiple of four bytes. At one byte a pixel, width 9 gives (9 + 3)
    // / 4 * 4 = 12, and width 8 stays 8.
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) + 3) / 4 * 4;
    // The pixels follow the 14-byte file header, the 40-byte info header and 256 palette entries
    // of 4 bytes each, so they start at byte 1078.
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<std::uint8_t> bytes;
    // Pushes the low byte first, since BMP fields are little-endian whatever the machine running
    // the test.
    auto u16 = [&](std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    bytes.push_back('B');
    bytes.push_back('M');
    // Size of the whole file: for 9 x 4 pixels, 1078 + 12 * 4 = 1126 bytes.
    u32(offset + stride * static_cast<std::uint32_t>(height));
    u32(0);
    u32(offset);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which the pixel loop below has to
    // match.
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(8);
    // The rest of the info header: compression, image size, two resolutions and two colour counts.
    // Zero is valid for each here; no compression means plain rows, and zero colours used means
    // the full 256 entries.
    for (int i = 0; i < 6; ++i)
        u32(0);
    // Each entry lands in the file as blue, green, red and a zero byte; entry 5 becomes 5, 5, 5,
    // 0.
    for (std::uint32_t i = 0; i < 256; ++i)
        u32(i | i << 8 | i << 16);
    // Runs over the stride and not the width, so the padding bytes are written too, as zeros;
    // without them each following row would be read shifted.
    for (int y = height - 1; y >= 0; --y)
        for (std::uint32_t x = 0; x < stride; ++x)
            bytes.push_back(static_cast<std::uint8_t>(x < static_cast<std::uint32_t>(width) ? (x + static_cast<std::uint32_t>(y)) % 256 : 0));
    return bytes;
}

// Googletest builds a new fixture for each test, so files and slots never carry over from one test
// to the next.
class PrepareRunTest : public ::testing::Test {
protected:
    // Returns the full path so that a call can stand directly as an argument of PrepareRun.
    std::string Save(const std::string& name, const TBitmap& bitmap)
    {
        const std::string path = m_dir.File(name);
        bitmap.SaveToFile(path);
        return path;
    }
    // For content that is given byte by byte: a palette file, an empty one, or one that is no
    // bitmap at all.
    std::string SaveBytes(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = m_dir.File(name);
        testing::WriteFile(path, bytes);
        return path;
    }

    TempDir m_dir;
    WorkingBitmaps m_slots;
};

TEST_F(PrepareRunTest, CropsAllThreeToTheSmallerHeightAndWidth)
{
    const TBitmap wide = Pattern(300, 200, 1);
    const TBitmap tall = Pattern(200, 300, 2);
    // The common size is the minimum taken separately for each dimension: 300 x 200 and 200 x 300
    // give 200 x 200, which neither picture has by itself.
    ASSERT_TRUE(PrepareRun(m_slots, Save("wide.bmp", wide), Save("tall.bmp", tall), false));

    // Size checks are ASSERTs because the row comparisons below would read past a smaller bitmap.
    for (const BitmapHandle& slot : {m_slots.BlendBitmap, m_slots.Picture1Bitmap, m_slots.Picture2Bitmap}) {
        ASSERT_EQ(slot->Width(), 200);
        ASSERT_EQ(slot->Height(), 200);
        EXPECT_EQ(slot->PixelFormat(), TPixelFormat::pf24bit);
    }
    // Picture 1 keeps its left 200 columns, picture 2 its top 200 rows.
    for (int y = 0; y < 200; ++y) {
        // 600 bytes are 200 pixels of 3 bytes. Only pixel bytes are compared, as the source row is
        // longer.
        ASSERT_EQ(std::memcmp(m_slots.Picture1Bitmap->ScanLine(y), wide.ScanLine(y), 600), 0) << y;
        ASSERT_EQ(std::memcmp(m_slots.Picture2Bitmap->ScanLine(y), tall.ScanLine(y), 600), 0) << y;
    }
    // The blend bitmap got its size while empty, so it starts all white.
    EXPECT_TRUE(SamePixels(*m_slots.BlendBitmap, TBitmap(200, 200, TPixelFormat::pf24bit, 0xFF)));
}

TEST_F(PrepareRunTest, UsesPicturesOfEqualSizeAsLoaded)
{
    const TBitmap first = Pattern(31, 17, 3);
    const TBitmap second = Pattern(31, 17, 4);
    ASSERT_TRUE(PrepareRun(m_slots, Save("a.bmp", first), Save("b.gif", second), false));
    EXPECT_TRUE(SamePixels(*m_slots.Picture1Bitmap, first));
    EXPECT_TRUE(SamePixels(*m_slots.Picture2Bitmap, second)) << "the name does not decide the content";
}

TEST_F(PrepareRunTest, EffectConvertsEverySlotToSixteenBits)
{
    const TBitmap first = Pattern(10, 6, 5);
    // 10 x 6 and 12 x 5 have 10 x 5 in common, so each picture loses something: the first a row,
    // the second two columns.
    ASSERT_TRUE(PrepareRun(m_slots, Save("a.bmp", first), Save("b.bmp", Pattern(12, 5, 6)), true));
    for (const BitmapHandle& slot : {m_slots.BlendBitmap, m_slots.Picture1Bitmap, m_slots.Picture2Bitmap}) {
        EXPECT_EQ(slot->PixelFormat(), TPixelFormat::pf16bit);
        EXPECT_EQ(slot->Width(), 10);
        EXPECT_EQ(slot->Height(), 5);
    }
    // Works on a copy, cropped and then converted by the bitmap's own methods, to give the result
    // that picture 1's slot must equal.
    TBitmap expected = first;
    expected.SetHeight(5);
    expected.SetPixelFormat(TPixelFormat::pf16bit);
    EXPECT_TRUE(SamePixels(*m_slots.Picture1Bitmap, expected)) << "picture 1 is already reduced";
}

TEST_F(PrepareRunTest, PreparedPicturesAreTheOnesARunWouldHave)
{
    const std::string first = Save("a.bmp", Pattern(10, 6, 5));
    const std::string second = Save("b.bmp", Pattern(12, 5, 6));
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "24 bits");
        ASSERT_TRUE(PrepareRun(m_slots, first, second, effect));
        const PreparedPictures prepared = PreparePictures(first, second, effect);
        EXPECT_TRUE(SamePixels(prepared.picture1, *m_slots.Picture1Bitmap));
        EXPECT_TRUE(SamePixels(prepared.picture2, *m_slots.Picture2Bitmap));
    }
    // The same kind of failure is caught as PictureLoadError further down, so that type must stay
    // catchable as PlatformError.
    EXPECT_THROW(PreparePictures(first, m_dir.File("missing.bmp"), false), PlatformError);
}

// A cancel is seen at every stage: before the first file is opened, between the blocks and
// rows of each picture, and between the steps after; a token never set changes nothing.
TEST_F(PrepareRunTest, PreparationStopsWhereTheCancelIsSeen)
{
    const std::string first = Save("a.bmp", Pattern(10, 6, 5));
    const std::string second = Save("b.bmp", Pattern(12, 5, 6));
    // Built without a limit, this token never cancels but still counts how often it is asked.
    testing::CancelAfterLooks never;
    const PreparedPictures prepared = PreparePictures(first, second, true, &never);
    const PreparedPictures plain = PreparePictures(first, second, true);
    EXPECT_TRUE(SamePixels(prepared.picture1, plain.picture1));
    EXPECT_TRUE(SamePixels(prepared.picture2, plain.picture2));
    const int looks = never.Looks();
    EXPECT_GE(looks, 6 + 5) << "each row of each picture is a point to stop at";

    // Cancels at each look in turn, using the count from the full run as the upper bound. This
    // needs the number of looks to be the same for the same input.
    for (int cancelAt = 1; cancelAt <= looks; ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        testing::CancelAfterLooks token(cancelAt);
        EXPECT_THROW(PreparePictures(first, second, true, &token), WorkCancelled);
        // Equality shows that the work ended at the look that reported the cancel, with no further
        // one after it.
        EXPECT_EQ(token.Looks(), cancelAt);
    }
    // Before anything is opened: a missing file is not even reported.
    testing::CancelAfterLooks atOnce(1);
    EXPECT_THROW(PreparePictures(m_dir.File("missing.bmp"), second, false, &atOnce), WorkCancelled);
}

TEST_F(PrepareRunTest, KeepsSixteenBitPicturesAsLoaded)
{
    TBitmap sixteen = Pattern(8, 8, 7, TPixelFormat::pf16bit);
    ASSERT_TRUE(PrepareRun(m_slots, Save("a.bmp", sixteen), Save("b.bmp", sixteen), true));
    EXPECT_TRUE(SamePixels(*m_slots.Picture1Bitmap, sixteen)) << "no round trip through 24 bits";
}

TEST_F(PrepareRunTest, MixesAPalettePictureWithATrueColourOne)
{
    // Width 9 leaves 3 padding bytes in each row, so a reader that ignored the padding would go
    // wrong from the second stored row on.
    const std::string palette = SaveBytes("grey.bmp", GreyPaletteBmp(9, 4));
    ASSERT_TRUE(PrepareRun(m_slots, palette, Save("b.bmp", Pattern(9, 4, 8)), false));
    const TBitmap& picture1 = *m_slots.Picture1Bitmap;
    ASSERT_EQ(picture1.PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            for (int channel = 0; channel < 3; ++channel)
                ASSERT_EQ(picture1.ScanLine(y)[3 * x + channel], (x + y) % 256) << "palette to 24 bits is exact";
}

TEST_F(PrepareRunTest, DoesNothingWhenEitherPathIsEmpty)
{
    const std::string path = Save("a.bmp", Pattern(4, 4, 1));
    // Tries the empty path in second and then in first place, with a valid file in the other.
    for (const auto& [first, second] : {std::pair{path, std::string()}, std::pair{std::string(), path}}) {
        EXPECT_FALSE(PrepareRun(m_slots, first, second, false));
        EXPECT_EQ(m_slots.BlendBitmap, nullptr) << "the slots are not touched";
    }
}

TEST_F(PrepareRunTest, ZeroLengthFileGivesAnEmptyRun)
{
    const std::string empty = SaveBytes("empty.bmp", {});
    // The smaller of 0 and 5 is 0 in both dimensions, so the good picture is cropped away to
    // nothing as well.
    ASSERT_TRUE(PrepareRun(m_slots, empty, Save("b.bmp", Pattern(5, 5, 1)), false));
    for (const BitmapHandle& slot : {m_slots.BlendBitmap, m_slots.Picture1Bitmap, m_slots.Picture2Bitmap}) {
        EXPECT_EQ(slot->Width(), 0);
        EXPECT_EQ(slot->Height(), 0);
        EXPECT_TRUE(slot->Empty());
    }
}

TEST_F(PrepareRunTest, FailureLeavesTheNewSlotsAsFarAsTheyGot)
{
    // Holding this pointer keeps the old bitmap alive, so a new one cannot get the same address
    // and the inequality below is conclusive.
    const BitmapHandle oldBlend = std::make_shared<TBitmap>(Pattern(3, 3, 1));
    m_slots = {oldBlend, oldBlend, oldBlend};
    const TBitmap first = Pattern(6, 4, 2);
    const std::string missing = m_dir.File("missing.bmp");
    try {
        PrepareRun(m_slots, Save("a.bmp", first), missing, false);
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    EXPECT_NE(m_slots.BlendBitmap, oldBlend) << "replaced before anything could fail";
    EXPECT_TRUE(m_slots.BlendBitmap->Empty());
    // Still the full 6 x 4: cropping needs the sizes of both pictures, and the second never
    // loaded.
    EXPECT_TRUE(SamePixels(*m_slots.Picture1Bitmap, first)) << "picture 1 was already loaded";
    EXPECT_TRUE(m_slots.Picture2Bitmap->Empty());
}

// A failure to load says which picture it is about, so no caller has to read a picture again
// to find out; an empty picture file is no failure.
TEST_F(PrepareRunTest, ALoadErrorSaysWhichPictureFailed)
{
    const std::string good = Save("good.bmp", Pattern(6, 4, 1));
    const std::string missing = m_dir.File("missing.bmp");
    const std::string empty = SaveBytes("empty.bmp", {});
    const std::string notBmp = SaveBytes("text.bmp", {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        const char* name;
        std::string picture1;
        std::string picture2;
        int failed;
    };
    // The third row has two bad files and fixes the order of loading; the fourth shows that an
    // empty first picture lets the work go on to the second.
    const Case kCases[] = {
        {"FirstMissing", missing, good, 1},
        {"SecondMissing", good, missing, 2},
        {"BothBadFirstIsSaid", notBmp, missing, 1},
        {"EmptyFirstThenBadSecond", empty, notBmp, 2},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        try {
            PreparePictures(row.picture1, row.picture2, false);
            ADD_FAILURE() << "no error";
        } catch (const PictureLoadError& error) {
            EXPECT_EQ(error.PictureNumber(), row.failed);
        }
    }
    // An exception from the reader that is not a load error itself must come out as one.
    EXPECT_THROW(PreparePictures(good, good, false, nullptr,
                                 [](const std::string&, TBitmap&, const CancelToken*) { throw std::bad_alloc(); }),
                 PictureLoadError)
        << "memory that runs out while reading is the picture's failure too";
}

TEST_F(PrepareRunTest, ReadsEachPictureThroughTheReaderItIsGiven)
{
    // The headless renderer's way: its own reader of photos, in place of the BMP reader.
    const TBitmap first = Pattern(6, 4, 2);
    const TBitmap second = Pattern(5, 7, 3);
    std::vector<std::string> asked;
    // Records the paths in the order asked for and hands back a picture without touching the disk;
    // neither name exists as a file.
    const PictureReader read = [&](const std::string& path, TBitmap& picture, const CancelToken*) {
        asked.push_back(path);
        picture = path == "first.photo" ? first : second;
    };
    const PreparedPictures prepared = PreparePictures("first.photo", "second.photo", false, nullptr, read);
    EXPECT_EQ(asked, (std::vector<std::string>{"first.photo", "second.photo"}));
    // 6 x 4 and 5 x 7 have 5 x 4 in common. Row 3 is the last one kept, and 15 bytes are its 5
    // pixels.
    EXPECT_EQ(prepared.picture1.Width(), 5);
    EXPECT_EQ(prepared.picture1.Height(), 4);
    EXPECT_EQ(std::memcmp(prepared.picture1.ScanLine(3), first.ScanLine(3), 15), 0) << "the top-left part";
    EXPECT_EQ(std::memcmp(prepared.picture2.ScanLine(3), second.ScanLine(3), 15), 0);
}

TEST_F(PrepareRunTest, IconNamedBmpIsNotABitmap)
{
    // An icon file starts with 0, 0, 1, 0: not "BM".
    const std::string icon = SaveBytes("icon.bmp", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0});
    try {
        PrepareRun(m_slots, icon, icon, false);
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Message(), "Bitmap image is not valid");
    }
}

}  // namespace
}  // namespace crossfade
