/*
 * Builds PictureError objects from a fault, a format name and a library's own text, and checks
 * what they report. The first test goes through a table of faults and expects an exact message and
 * ErrorKind for each row; the second feeds in untidy or very long library text and expects a short
 * message.
 */
#include "picture_error.h"

#include <gtest/gtest.h>

namespace crossfade {
namespace {

TEST(PictureError, WordsEachFaultOnceNamingTheFormat)
{
    struct Case {
        PictureFault fault;
        const char* format;
        const char* detail;
        const char* message;
        ErrorKind kind;
    };
    // Corrupt stands here with and without a detail, since the colon may appear only when text
    // follows it. The two memory rows pass a format name that must not reach the message, and
    // theirs is the only kind other than InvalidPicture.
    const Case cases[] = {
        {PictureFault::UnknownKind, "", "", "Not a picture of a known kind (BMP, PNG, JPEG, WebP, TIFF, GIF, HEIF or AVIF)",
         ErrorKind::InvalidPicture},
        {PictureFault::NotRegularFile, "", "", "Not a regular file", ErrorKind::InvalidPicture},
        {PictureFault::Truncated, "PNG", "", "PNG image is cut short", ErrorKind::InvalidPicture},
        {PictureFault::Corrupt, "JPEG", "Bogus marker length", "JPEG image is not valid: Bogus marker length",
         ErrorKind::InvalidPicture},
        {PictureFault::Corrupt, "GIF", "", "GIF image is not valid", ErrorKind::InvalidPicture},
        {PictureFault::Unsupported, "TIFF", "Sorry, can not handle images with 5-bit samples",
         "TIFF image of a kind that cannot be read: Sorry, can not handle images with 5-bit samples",
         ErrorKind::InvalidPicture},
        {PictureFault::NoDecoder, "HEIC", "", "No decoder for HEIC is installed", ErrorKind::InvalidPicture},
        {PictureFault::TooLarge, "PNG", "", "Out of memory", ErrorKind::OutOfMemory},
        {PictureFault::OutOfMemory, "WebP", "", "Out of memory", ErrorKind::OutOfMemory},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.message);
        const PictureError error(row.fault, row.format, row.detail);
        EXPECT_EQ(error.Message(), row.message);
        EXPECT_EQ(error.Kind(), row.kind);
        EXPECT_EQ(error.Fault(), row.fault);
    }
}

TEST(PictureError, KeepsTheLibrarysWordsToOneShortLine)
{
    // Libraries end their texts with newlines or periods, and may quote a hostile file's bytes.
    EXPECT_EQ(PictureError(PictureFault::Corrupt, "TIFF", "Bad value.\n").Message(), "TIFF image is not valid: Bad value");
    // The limit of 250 holds for the whole message, the format's prefix included, not for the
    // detail alone.
    const std::string longDetail(1000, 'x');
    EXPECT_LE(PictureError(PictureFault::Corrupt, "PNG", longDetail).Message().size(), 250u);
}

}  // namespace
}  // namespace crossfade
