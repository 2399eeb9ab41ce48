/*
 * Checks the way from a path to a picture or an error. The text after the file name's last dot
 * picks the reader in either case of letters, is judged before the file is opened, and the content
 * never overrules it. Most tests build file bytes in memory, write them to a temporary folder of
 * their own and load them back by path. A load ends either in an image with its kind or in a
 * PlatformError, whose message, and in places kind, is compared. Tests with a table name the
 * current row through SCOPED_TRACE, so a failure shows which input caused it.
 */
#include "picture_loader.h"

#include "bitmap.h"
#include "build_renderer.h"  // the metafiles it loads are drawn by the build's renderer
#include "encode_bmp.h"
#include "picture_builders.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <QImage>
#include <QSize>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace crossfade {
namespace {

using testing::TempDir;
using testing::WriteFile;
using test::Bytes;
using test::EmfBytes;
using test::FilledImage;
using test::IconFile;
using test::kInk;
using test::QtIconImage;
using test::WmfBytes;

// The expected extension has no dot and keeps the letters' case, so an empty string stands both
// for no dot and for a dot with nothing after it.
struct ExtensionCase {
    const char* path;
    const char* extension;
};

TEST(PictureExtension, IsWhatFollowsTheLastDotOfTheFileName)
{
    const ExtensionCase kCases[] = {
        {"photo.bmp",             "bmp"},
        {"PHOTO.Bmp",             "Bmp"},   // as written
        {"archive.tar.gz",        "gz"},
        {".hidden",               "hidden"},
        {"dir.d/file",            ""},      // the folder's dot does not count
        {"/home/me/dir.d/a.wmf",  "wmf"},
        {"name.",                 ""},
        {"name",                  ""},
        {"",                      ""},
    };
    for (const ExtensionCase& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PictureExtension(c.path), c.extension);
    }
}

struct UnknownExtensionCase {
    const char* path;
    const char* message;
};

TEST(LoadPicture, RefusesFromItsFirstBytesALargeFileOfAnotherFormatAndWhatIsNoFile)
{
    // A gibibyte (sparse: no disk taken) of a file whose start is wrong for its reader, and a
    // pipe, which opening would wait on: each is refused at once with the reader's message,
    // and the large file is never read whole.
    struct Case {
        const char* name;
        // Without the dot, since the test appends it to "large." and "pipe." to name the two
        // files.
        const char* extension;
        std::string message;
    };
    const Case cases[] = {
        {"Bitmap", "bmp", "Bitmap image is not valid"},
        {"Icon", "ico", "Icon image is not valid"},
        {"EnhancedMetafile", "emf", "Metafile is not valid"},
        {"Metafile", "wmf", "Metafile is not valid"},
    };
    const TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string large = folder.File(std::string("large.") + c.extension);
        testing::WriteFile(large, {'X', 'Y', 'Z', 1, 2, 3, 4, 5, 6, 7});
        // Growing the file fills the rest with zeros, so only the ten bytes just written differ
        // from zero. The size is 1073741824 bytes.
        std::filesystem::resize_file(large, std::uint64_t{1} << 30);
        const std::string pipe = folder.File(std::string("pipe.") + c.extension);
        // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang
        // the test here. Mode 0600 lets the owner read it, so a refusal does not come from the
        // permissions.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // The peak is a high-water mark that never falls, so it is taken anew for each case and
        // only the growth since then is judged.
        const long peakBefore = usage.ru_maxrss;
        for (const std::string& path : {large, pipe}) {
            try {
                LoadPicture(path);
                // Records the failure without leaving the loop, so the pipe is still tried after
                // the large file.
                ADD_FAILURE() << path << ": no error";
            } catch (const PlatformError& error) {
                EXPECT_EQ(error.Message(), c.message) << path;
            }
        }
        ::getrusage(RUSAGE_SELF, &usage);
        // Linux counts ru_maxrss in kilobytes: the limit of 65536 is 64 MiB, while holding the
        // whole file would take 1048576.
        EXPECT_LT(usage.ru_maxrss - peakBefore, 64 * 1024) << "kilobytes taken";
    }
}

TEST(LoadPicture, RefusesAnUnknownExtensionBeforeOpeningTheFile)
{
    // The message always carries a dot, followed by the extension as written; with no extension,
    // as for "dir.d/file" and "name.", it ends in "(.)".
    const UnknownExtensionCase kCases[] = {
        {"photo.jpg",          "Unknown picture file extension (.jpg)"},
        {"PHOTO.PNG",          "Unknown picture file extension (.PNG)"},
        {"archive.tar.gz",     "Unknown picture file extension (.gz)"},
        {"picture.bmp.txt",    "Unknown picture file extension (.txt)"},
        {".hidden",            "Unknown picture file extension (.hidden)"},
        {"dir.d/file",         "Unknown picture file extension (.)"},
        {"name.",              "Unknown picture file extension (.)"},
        {"photo.bmpx",         "Unknown picture file extension (.bmpx)"},
    };
    // None of these files exists: the extension is judged first.
    for (const UnknownExtensionCase& c : kCases) {
        SCOPED_TRACE(c.path);
        try {
            LoadPicture(std::string("/nonexistent-folder/") + c.path);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& error) {
            // The folder does not exist either, so an attempt to open the file first would show
            // here as another kind, FileOpen.
            EXPECT_EQ(error.Kind(), ErrorKind::UnknownExtension);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST(LoadPicture, ReportsAMissingFileWithTheSystemsText)
{
    TempDir folder;
    const std::string path = folder.File("missing.bmp");
    try {
        LoadPicture(path);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::FileOpen);
        // The reason is asked of SystemErrorText rather than spelled out, so the test does not
        // depend on the system's wording.
        EXPECT_EQ(error.Message(), "Cannot open file \"" + path + "\". " + SystemErrorText(ENOENT));
    }
}

// Gives a valid file that other tests load as it is, damage, or store under a wrong extension. The
// colour formula is repeated in KeepsTheBitmapsPixelsAfterItIsGone, so the two must change
// together.
Bytes BmpFile()
{
    // 3 x 2 pixels, each a different colour, so a mirrored or shifted copy shows.
    TBitmap bitmap(3, 2, TPixelFormat::pf24bit);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < 3; ++x) {
            // Three bytes a pixel, blue first: the pixel at x = 2, y = 1 takes bytes 6 to 8 of its
            // row and holds 12, 21, 200.
            row[3 * x] = static_cast<std::uint8_t>(10 + x);       // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(20 + y);   // green
            row[3 * x + 2] = static_cast<std::uint8_t>(200);      // red
        }
    }
    return EncodeBmp(bitmap);
}

struct LoadCase {
    const char* fileName;
    Bytes file;
    QSize size;
    TImage::PictureKind kind;
};

TEST(LoadPicture, PicksTheReaderByTheExtensionInAnyCase)
{
    const Bytes icon = IconFile({QtIconImage(FilledImage(16, kInk))});
    // The four formats have four different sizes, so a size also tells which format was read. Only
    // the icons report the kind Icon; metafiles come out as Raster, like bitmaps.
    const LoadCase kCases[] = {
        {"a.bmp", BmpFile(),              {3, 2},     TImage::PictureKind::Raster},
        {"b.BMP", BmpFile(),              {3, 2},     TImage::PictureKind::Raster},
        {"c.ico", icon,                   {16, 16},   TImage::PictureKind::Icon},
        {"d.Ico", icon,                   {16, 16},   TImage::PictureKind::Icon},
        {"e.emf", EmfBytes().Build(),     {40, 20},   TImage::PictureKind::Raster},
        {"f.EMF", EmfBytes().Build(),     {40, 20},   TImage::PictureKind::Raster},
        {"g.wmf", WmfBytes().Build(),     {200, 100}, TImage::PictureKind::Raster},
        {"h.WMF", WmfBytes().Build(),     {200, 100}, TImage::PictureKind::Raster},
    };
    TempDir folder;
    for (const LoadCase& c : kCases) {
        SCOPED_TRACE(c.fileName);
        WriteFile(folder.File(c.fileName), c.file);
        const LoadedPicture picture = LoadPicture(folder.File(c.fileName));
        EXPECT_EQ(picture.image.size(), c.size);
        EXPECT_EQ(picture.kind, c.kind);
    }
}

TEST(LoadPicture, KeepsTheBitmapsPixelsAfterItIsGone)
{
    TempDir folder;
    WriteFile(folder.File("a.bmp"), BmpFile());
    // The file holds blue first but qRgb takes red first, so the pixel at 2, 1 is expected as
    // qRgb(200, 21, 12).
    const LoadedPicture picture = LoadPicture(folder.File("a.bmp"));
    // The bitmap the reader made is gone by now; the picture holds a copy of its pixels.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(picture.image.pixel(x, y), qRgb(200, 20 + y, 10 + x)) << x << ", " << y;
}

struct LoadFaultCase {
    const char* fileName;
    Bytes file;
    const char* message;
};

TEST(LoadPicture, ReportsABadFileWithItsReadersMessage)
{
    Bytes badBmp = BmpFile();
    // Only the first byte of the "BM" signature changes; the rest stays a well-formed bitmap, so
    // the refusal can come from nothing else.
    badBmp[0] = 'X';
    const LoadFaultCase kCases[] = {
        {"bad.bmp",      badBmp,                         "Bitmap image is not valid"},
        {"empty.ico",    {},                             "Icon image is not valid"},
        // The extension decides the reader, never the content.
        {"bitmap.ico",   BmpFile(),                      "Icon image is not valid"},
        {"bitmap.emf",   BmpFile(),                      "Metafile is not valid"},
        {"bitmap.wmf",   BmpFile(),                      "Metafile is not valid"},
        {"cut.emf",      EmfBytes().CutAfter(100).Build(), "Metafile is not valid"},
        {"cut.WMF",      WmfBytes().CutAfter(40).Build(),  "Metafile is not valid"},
    };
    TempDir folder;
    for (const LoadFaultCase& c : kCases) {
        SCOPED_TRACE(c.fileName);
        WriteFile(folder.File(c.fileName), c.file);
        try {
            LoadPicture(folder.File(c.fileName));
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& error) {
            // Both metafile extensions share one text, so the message tells bitmap, icon and
            // metafile apart, but not .emf from .wmf.
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

// An empty .bmp loads without an error, unlike the empty .ico above, so a caller must be ready for
// a null image even when nothing is thrown.
TEST(LoadPicture, GivesAnEmptyPictureForAnEmptyBitmapFile)
{
    // The BMP reader takes zero bytes for an empty bitmap; the thumbnail then shows nothing.
    TempDir folder;
    WriteFile(folder.File("empty.bmp"), {});
    const LoadedPicture picture = LoadPicture(folder.File("empty.bmp"));
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_EQ(picture.kind, TImage::PictureKind::Raster);
}

}  // namespace
}  // namespace crossfade
