/*
 * Pins down the bytes a bitmap is saved as, and what a save does to the path it is given. Numbered
 * builds a picture whose pixel bytes are predictable and whose padding is filled with junk; the
 * format tests encode it in memory with EncodeBmp and check the result by offset, by row, or by
 * reading it back with ReadBmp. The remaining tests go through SaveToFile and compare the file on
 * disk, or the PlatformError thrown. U16At and U32At read header numbers with the low byte first.
 */
#include "bitmap.h"
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "encode_bmp.h"
#include "full_disk.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace crossfade {
namespace {

using testing::ReadFile;
using testing::TempDir;

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // The top byte is cast before its shift: a byte promotes to int, and 0x80 or more shifted by
    // 24 would reach the sign bit. at() throws std::out_of_range if the file ends too early.
    return static_cast<std::uint32_t>(bytes.at(offset) | bytes.at(offset + 1) << 8 |
                                      bytes.at(offset + 2) << 16) |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

std::uint16_t U16At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// Pixel byte i of row y is 16 * y + i, cut to 8 bits. In a 3 x 2 24-bit picture, row 0 holds 0 to
// 8 and row 1 holds 16 to 24, so swapped rows cannot compare equal.
TBitmap Numbered(int width, int height, TPixelFormat format)
{
    TBitmap bitmap(width, height, format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            row[i] = static_cast<std::uint8_t>(16 * y + static_cast<int>(i));
        // Garbage in the padding must not reach the file.
        for (std::size_t i = bitmap.RowPixelBytes(); i < bitmap.RowStride(); ++i)
            row[i] = 0xEE;
    }
    return bitmap;
}

TEST(BmpWriter, WritesTheHeaderFieldsOfBothFormats)
{
    struct Field {
        std::size_t offset;
        // Width in bytes: 2 reads through U16At, and any other value is read as 4 bytes.
        int size;
        std::uint32_t value;
    };
    struct Case {
        const char* name;
        TPixelFormat format;
        // Offset of the first pixel byte: 14 + 40 = 54, plus three 4-byte masks for 16 bits, which
        // makes 66.
        std::uint32_t headerBytes;
        std::uint32_t stride;
        std::vector<Field> fields;
    };
    // A 3 x 2 picture: rows of 9 (24-bit) or 6 (16-bit) bytes, padded to 12 and 8.
    const Case cases[] = {
        {"24Bit", TPixelFormat::pf24bit, 54, 12,
         {{2, 4, 54 + 24}, {6, 2, 0}, {8, 2, 0}, {10, 4, 54}, {14, 4, 40}, {18, 4, 3}, {22, 4, 2},
          {26, 2, 1}, {28, 2, 24}, {30, 4, 0}, {34, 4, 24}, {38, 4, 0}, {42, 4, 0}, {46, 4, 0},
          {50, 4, 0}}},
        {"16BitWithMasks", TPixelFormat::pf16bit, 66, 8,
         {{2, 4, 66 + 16}, {10, 4, 66}, {14, 4, 40}, {18, 4, 3}, {22, 4, 2}, {26, 2, 1}, {28, 2, 16},
          {30, 4, 3}, {34, 4, 16}, {46, 4, 0}, {54, 4, 0xF800}, {58, 4, 0x07E0}, {62, 4, 0x001F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = EncodeBmp(Numbered(3, 2, c.format));
        // Gives 54 + 24 = 78 and 66 + 16 = 82 bytes. It must stop the test on failure, because the
        // signature checks below index without a bounds check.
        ASSERT_EQ(file.size(), c.headerBytes + 2 * c.stride);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        for (const Field& field : c.fields) {
            const std::uint32_t value = field.size == 2 ? U16At(file, field.offset) : U32At(file, field.offset);
            EXPECT_EQ(value, field.value) << "at offset " << field.offset;
        }
    }
}

TEST(BmpWriter, StoresTheBottomRowFirstWithZeroPadding)
{
    const TBitmap bitmap = Numbered(3, 2, TPixelFormat::pf24bit);
    const std::vector<std::uint8_t> file = EncodeBmp(bitmap);
    const std::uint8_t* firstStored = file.data() + 54;
    const std::uint8_t* secondStored = firstStored + 12;
    EXPECT_EQ(std::memcmp(firstStored, bitmap.ScanLine(1), 9), 0) << "bottom row first";
    EXPECT_EQ(std::memcmp(secondStored, bitmap.ScanLine(0), 9), 0);
    // Numbered left 0xEE in any padding of the source, so zeros here show that the padding was not
    // copied from the bitmap.
    for (int i = 9; i < 12; ++i) {
        EXPECT_EQ(firstStored[i], 0);
        EXPECT_EQ(secondStored[i], 0);
    }
}

TEST(BmpWriter, RoundTripsThroughTheReader)
{
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf16bit}) {
        SCOPED_TRACE(format == TPixelFormat::pf24bit ? "24 bits" : "16 bits");
        // Width 5 gives 15 or 10 pixel bytes a row, neither a multiple of 4, so both formats need
        // padding in the file.
        const TBitmap written = Numbered(5, 3, format);
        const TBitmap read = ReadBmp(EncodeBmp(written));
        ASSERT_EQ(read.Width(), 5);
        ASSERT_EQ(read.Height(), 3);
        // Size and format are asserted before the rows are compared, since memcmp takes its length
        // from the written bitmap and could run past a shorter row.
        ASSERT_EQ(read.PixelFormat(), format) << "5-6-5 bit fields read back as 16 bits";
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(read.ScanLine(y), written.ScanLine(y), written.RowPixelBytes()), 0);
    }
}

TEST(BmpWriter, EmptyBitmapWritesAnEmptyFile)
{
    const TempDir dir;
    const std::string path = dir.File("empty.gif");
    testing::WriteFile(path, {1, 2, 3});  // replaced, not appended to
    TBitmap bitmap;
    bitmap.SetWidth(7);  // still without pixels: the height is 0
    bitmap.SaveToFile(path);
    EXPECT_TRUE(ReadFile(path).empty());
}

TEST(BmpWriter, SavesToAFileAndReplacesAnOlderOne)
{
    const TempDir dir;
    const std::string path = dir.File("7.gif");
    // Longer than the 78 bytes that replace it, so a file that was overwritten but not truncated
    // would keep a tail and fail the comparison.
    testing::WriteFile(path, std::vector<std::uint8_t>(5000, 0x55));
    const TBitmap bitmap = Numbered(3, 2, TPixelFormat::pf24bit);
    bitmap.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), EncodeBmp(bitmap));
}

TEST(BmpWriter, ReportsFilesThatCannotBeCreatedOrWritten)
{
    const TempDir dir;
    // Takes 64 * 3 = 192 bytes a row, 12288 for all rows, far above the 100 passed to
    // FullDiskAfter.
    const TBitmap bitmap = Numbered(64, 64, TPixelFormat::pf24bit);
    struct Case {
        const char* name;
        std::string path;
        ErrorKind kind;
        std::string message;
        bool diskFull = false;
    };
    // The folder "source" is not created in this test, so the parent of the path does not exist.
    const std::string missing = dir.File("source") + "/1.gif";
    const std::string pipe = dir.File("10.gif");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Case cases[] = {
        {"FolderMissing", missing, ErrorKind::FileCreate,
         "Cannot create file \"" + missing + "\". No such file or directory"},
        {"FolderInTheWay", dir.Path().string(), ErrorKind::FileCreate,
         "Cannot create file \"" + dir.Path().string() + "\". Is a directory"},
        // A pipe would have the writer wait for a reader: only regular files are written.
        {"PipeInTheWay", pipe, ErrorKind::FileCreate, "Cannot create file \"" + pipe + "\". Not a regular file"},
        {"DeviceInTheWay", "/dev/full", ErrorKind::FileCreate, "Cannot create file \"/dev/full\". Not a regular file"},
        {"DiskFull", dir.File("2.gif"), ErrorKind::StreamWrite, "Stream write error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that it is destroyed before the next case; it stays empty
        // unless the case asks for a full disk.
        std::optional<testing::FullDiskAfter> fullDisk;
        if (c.diskFull)
            fullDisk.emplace(100);
        try {
            bitmap.SaveToFile(c.path);
            // Reached only if the save succeeds. FAIL returns from the test, so later cases are
            // then not run; an exception of another type is not caught here and fails the test
            // too.
            FAIL() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), c.kind);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

}  // namespace
}  // namespace crossfade
