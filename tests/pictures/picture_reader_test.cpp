// The entry point (picture_reader.cpp): what goes to which reader, files, memory.

#include "bmp_reader.h"
#include "picture_test_support.h"
#include "temp_dir.h"

#include <filesystem>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


namespace crossfade::test {
namespace {

using testing::TempDir;
using testing::WriteFile;

// What a read gives: its pixels or its error's message.
std::string Outcome(const std::function<TBitmap()>& read)
{
    // Handlers are tried in order, so a BitmapError is reported with its fault number before the
    // more general handler is reached. An exception of another type passes through and fails the
    // test.
    try {
        const TBitmap bitmap = read();
        // The raw pixel rows are part of the text, so two reads are equal only if size, format and
        // every stored byte agree, row padding included. The length is given because pixels may
        // hold zero bytes; an empty bitmap, with null Bits, adds nothing.
        return "loads " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) + " " +
               std::to_string(static_cast<int>(bitmap.PixelFormat())) + " " +
               std::string(bitmap.Bits() ? reinterpret_cast<const char*>(bitmap.Bits()) : "", bitmap.Bits() ? bitmap.RowStride() * static_cast<std::size_t>(bitmap.Height()) : 0);
    } catch (const BitmapError& error) {
        return "bmp fault " + std::to_string(static_cast<int>(error.Fault())) + ": " + error.Message();
    } catch (const PlatformError& error) {
        return "error: " + error.Message();
    }
}

TEST(PictureReader, HandsBmpFilesToTheBmpReaderAsTheyAre)
{
    const std::filesystem::path suite = CROSSFADE_BMPSUITE_DIR;
    if (!std::filesystem::exists(suite))
        GTEST_SKIP() << "no BMP corpus at " << suite;
    // Counted so that an empty or half-copied corpus fails at the end instead of passing with
    // nothing compared.
    int files = 0;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : std::filesystem::directory_iterator(suite / folder)) {
            if (entry.path().extension() != ".bmp")
                continue;
            SCOPED_TRACE(entry.path().string());
            const std::string path = entry.path().string();
            // A new bitmap for each file, so nothing of the previous picture can remain in it when
            // a load fails. Broken files are compared too: Outcome turns both errors to text, and
            // they must match in fault and message.
            TBitmap viaBitmap;
            EXPECT_EQ(Outcome([&] { return ReadPictureFile(path); }), Outcome([&] {
                          viaBitmap.LoadFromFile(path);
                          return viaBitmap;
                      }));
            ++files;
        }
    }
    EXPECT_GT(files, 50);
}

TEST(PictureReader, TakesAnEmptyFileAsAnEmptyPictureAsTheBmpReaderDoes)
{
    EXPECT_TRUE(ReadPicture({}).Empty());
    const TempDir dir;
    WriteFile(dir.File("empty.jpg"), {});
    EXPECT_TRUE(ReadPictureFile(dir.File("empty.jpg")).Empty());
}

TEST(PictureReader, GoesByTheContentNeverTheName)
{
    const TempDir dir;
    const Samples samples = Pattern(5, 3, 3, 8);
    // PNG content under a BMP name must load as PNG; below, text under a PNG name must be an
    // unknown kind, not a broken PNG.
    WriteFile(dir.File("IMG_0412.bmp"), EncodePng(samples));
    ExpectSame(PixelsOf(ReadPictureFile(dir.File("IMG_0412.bmp"))), ExpectedPixels(samples));
    WriteFile(dir.File("notes.png"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    ExpectFault<PictureError>([&] { ReadPictureFile(dir.File("notes.png")); }, PictureFault::UnknownKind);
}

TEST(PictureReader, SaysAFileCutInsideItsSignatureIsCut)
{
    // Each start is shorter than what identifies its format: 4 of PNG's 8 bytes, 2 of JPEG's 3, 4
    // of GIF's 6, and 9 of the 12 that reach the end of "WEBP".
    ExpectPictureFault({0x89, 'P', 'N', 'G'}, PictureFault::Truncated);
    ExpectPictureFault({0xFF, 0xD8}, PictureFault::Truncated);
    ExpectPictureFault({'G', 'I', 'F', '8'}, PictureFault::Truncated);
    ExpectPictureFault({'R', 'I', 'F', 'F', 0x20, 0, 0, 0, 'W'}, PictureFault::Truncated);
    // A BMP file so cut is the BMP reader's short read, as before.
    ExpectFault<BitmapError>([] { ReadPicture(Bytes{'B'}); }, BmpFault::Truncated);
}

TEST(PictureReader, ReadsRegularFilesOnly)
{
    const TempDir dir;
    const std::string pipe = dir.File("pipe.jpg");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading would wait for a writer; it is refused before that.
    ExpectFault<PictureError>([&] { ReadPictureFile(pipe); }, PictureFault::NotRegularFile);
    try {
        // The result is dropped, as only the exception matters; the failure on the next line is
        // reached only if nothing was thrown.
        ReadPictureFile(dir.File("missing.png"));
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file \"" + dir.File("missing.png") + "\". No such file or directory");
    }
}

TEST(PictureReader, ReportsOutOfMemoryForEveryFormat)
{
#if defined(CROSSFADE_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    // 4000 x 4000 at 24 bits is 48 MB; 30 MB of room holds the file and the library's rows, not
    // the picture. Each file is small: one flat colour.
    constexpr int kSide = 4000;
    // 30 << 20 is 31,457,280 bytes, while the picture takes 4000 * 3 = 12,000 bytes a row and
    // 48,000,000 in all. Changing kSide or the headroom must keep the picture above this limit and
    // within the 400 MiB of the second run.
    constexpr std::uint64_t kHeadroom = std::uint64_t{30} << 20;
    Samples flat{kSide, kSide, 3, 8, std::vector<std::uint16_t>(std::size_t{kSide} * kSide * 3, 200)};
    // Every index is 1, so the palette must have at least two entries; it is borrowed from a
    // one-pixel pattern, whose indices are not used.
    PalettePicture flatIndices{kSide, kSide, 8, std::vector<std::uint8_t>(std::size_t{kSide} * kSide, 1),
                               PalettePattern(1, 1, 8, false).rgb, {}};
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"Png", EncodePng(flat)},
        {"Jpeg", EncodeJpeg(flat, {.quality = 50})},
        {"ProgressiveJpeg", EncodeJpeg(flat, {.progressive = true, .quality = 50})},
        {"WebP", EncodeWebP(flat)},
        {"Tiff", EncodeTiff(flat, {.compression = TiffCompression::Deflate})},
        {"Gif", EncodeGif(flatIndices)},
    };
    // The samples take 2 bytes each, 96,000,000 in all, and the indices 16,000,000 more. Both are
    // let go once the files are encoded, before any child process is measured.
    flat = {};
    flatIndices = {};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Keeps the encoded file under 4 MiB, so that a refusal within 30 MiB comes from decoding
        // and not from the size of the input.
        ASSERT_LT(row.file.size(), std::size_t{4} << 20);
        // The exact text matters: a picture refused for its size would end in " (too large)", and
        // a raw std::bad_alloc would begin with "other: ".
        EXPECT_EQ(OutcomeUnderMemoryLimit(kHeadroom, [&] { ReadPicture(row.file); }), "Out of memory");
        // And with memory enough, it loads: the limit is what refused it.
        EXPECT_EQ(OutcomeUnderMemoryLimit(std::uint64_t{400} << 20, [&] { ReadPicture(row.file); }), "ok");
    }
#endif
}

TEST(PictureReader, RefusesALargeFileOfAnotherKindFromItsStart)
{
#if defined(CROSSFADE_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    // 1 GiB of nothing after a text's first bytes: read whole it would not fit the limit.
    const TempDir dir;
    const std::string path = dir.File("large.jpg");
    WriteFile(path, Bytes{'h', 'e', 'l', 'l', 'o'});
    // resize_file needs an existing file, hence the write first, and fills the added length with
    // zeros. The file is then 1,073,741,824 bytes against a limit of 104,857,600, so the
    // unknown-kind message can only come from a read that stopped early.
    std::filesystem::resize_file(path, std::uint64_t{1} << 30);
    EXPECT_EQ(OutcomeUnderMemoryLimit(std::uint64_t{100} << 20, [&] { ReadPictureFile(path); }),
              "Not a picture of a known kind (BMP, PNG, JPEG, WebP, TIFF, GIF, HEIF or AVIF)");
#endif
}

}  // namespace
}  // namespace crossfade::test
