/*
 * Pins how an output path is turned into an animation format and which picture sizes each format
 * accepts. Most tests walk a table of cases in which a row's name serves only as the trace of a
 * failure. Refusals are expected as a thrown AnimationError, whose fault, kind or message is then
 * checked. The last test ties those results to the shared format table, from which the extension
 * list and dialog filters are checked too.
 */
#include "animation_error.h"
#include "animation_format.h"

#include <gtest/gtest.h>

#include <string>

namespace crossfade {
namespace {

struct ExtensionCase {
    const char* name;
    const char* path;
    AnimationFormat format;
};

TEST(AnimationFormatForPath, NamesTheFormatByExtensionInAnyCase)
{
    // The last dot of the last path component decides: "fade.webp.gif" is a GIF, and the dot in
    // "clips.mp4/fade.gif" is not looked at.
    const ExtensionCase kCases[] = {
        {"Gif", "fade.gif", AnimationFormat::Gif},
        {"GifUpperCase", "FADE.GIF", AnimationFormat::Gif},
        {"WebPMixedCase", "out/fade.WebP", AnimationFormat::WebP},
        {"Mp4", "/tmp/fade.mp4", AnimationFormat::Mp4},
        {"Mp4MixedCase", "fade.Mp4", AnimationFormat::Mp4},
        {"LastDotCounts", "fade.webp.gif", AnimationFormat::Gif},
        {"FolderWithDotIgnored", "clips.mp4/fade.gif", AnimationFormat::Gif},
    };
    for (const ExtensionCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnimationFormatForPath(row.path), row.format);
    }
}

struct UnknownCase {
    const char* name;
    const char* path;
    // The whole text, compared exactly, so rewording a message means changing these rows too.
    const char* message;
};

TEST(AnimationFormatForPath, RefusesAnyOtherExtensionNamingTheThree)
{
    // Two messages are told apart: an unknown extension is quoted with its dot and in the case
    // given, while a name without one, or ending in a bare dot, is said to have none.
    const UnknownCase kCases[] = {
        {"OtherExtension", "fade.xyz", "Unknown animation file extension (.xyz): use .gif, .webp or .mp4"},
        {"CaseKeptInMessage", "fade.AVI", "Unknown animation file extension (.AVI): use .gif, .webp or .mp4"},
        {"PictureExtension", "fade.gif.bmp", "Unknown animation file extension (.bmp): use .gif, .webp or .mp4"},
        {"NoExtension", "fade", "The animation file name has no extension: use .gif, .webp or .mp4"},
        {"OnlyTheFolderHasOne", "clip.gif/fade", "The animation file name has no extension: use .gif, .webp or .mp4"},
        {"TrailingDot", "fade.", "The animation file name has no extension: use .gif, .webp or .mp4"},
    };
    for (const UnknownCase& row : kCases) {
        SCOPED_TRACE(row.name);
        try {
            AnimationFormatForPath(row.path);
            // Reached only if nothing was thrown. ADD_FAILURE does not return, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted " << row.path;
        } catch (const AnimationError& error) {
            EXPECT_EQ(error.Fault(), AnimationFault::UnknownExtension);
            EXPECT_EQ(error.Kind(), ErrorKind::UnknownExtension);
            EXPECT_EQ(error.Message(), row.message);
        }
    }
}

struct SizeCase {
    const char* name;
    AnimationFormat format;
    int width;
    int height;
    bool fits;
};

TEST(CheckPictureSize, HoldsEachFormatToTheSidesItCanStore)
{
    // Limits are tried on both sides, one side at a time: 65535 (16 bits) passes for a GIF and
    // 65536 does not. Zero is refused in either direction.
    const SizeCase kCases[] = {
        {"GifSmallest", AnimationFormat::Gif, 1, 1, true},
        {"GifWidest", AnimationFormat::Gif, 65535, 1, true},
        {"GifTooWide", AnimationFormat::Gif, 65536, 1, false},
        {"WebPTallest", AnimationFormat::WebP, 1, 16383, true},
        {"WebPTooTall", AnimationFormat::WebP, 1, 16384, false},  // 14 bits a side
        {"Mp4Largest", AnimationFormat::Mp4, 8192, 8192, true},
        {"Mp4TooWide", AnimationFormat::Mp4, 8193, 2, false},
        {"NoWidth", AnimationFormat::Gif, 0, 5, false},
        {"NoHeight", AnimationFormat::Mp4, 5, 0, false},
    };
    for (const SizeCase& row : kCases) {
        SCOPED_TRACE(row.name);
        if (row.fits) {
            EXPECT_NO_THROW(CheckPictureSize(row.format, row.width, row.height));
            // Skips the part below, which counts a call that does not throw as a failure.
            continue;
        }
        try {
            CheckPictureSize(row.format, row.width, row.height);
            ADD_FAILURE() << "accepted";
        } catch (const AnimationError& error) {
            EXPECT_EQ(error.Fault(), AnimationFault::UnsupportedSize);
            EXPECT_EQ(error.Kind(), ErrorKind::StreamWrite);
        }
    }
}

TEST(CheckPictureSize, SaysWhatFitsTheFormat)
{
    try {
        // One side too long is enough: 300 fits, 20000 exceeds 16383, and the message still gives
        // both.
        CheckPictureSize(AnimationFormat::WebP, 20000, 300);
        FAIL() << "accepted";
    } catch (const AnimationError& error) {
        EXPECT_EQ(error.Message(), "Pictures of 20000 x 300 pixels do not fit a WebP animation (1 x 1 to 16383 x 16383)");
    }
}

}  // namespace
}  // namespace crossfade

namespace crossfade {
namespace {

std::string AsciiUppered(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

// The one table is what the messages, the renderer and the save dialog read: every format is
// found again by its extension in any case, and the texts made from it are the ones shown.
TEST(AnimationFormats, OneTableNamesEveryFormatForMessagesAndTheDialog)
{
    // Without this an empty table would pass the loop below unchecked.
    ASSERT_EQ(AnimationFormats().size(), 3u);
    for (const AnimationFormatInfo& info : AnimationFormats()) {
        SCOPED_TRACE(std::string(info.name));
        EXPECT_EQ(FormatForExtension(info.extension), info.format);
        EXPECT_EQ(FormatForExtension(AsciiUppered(info.extension)), info.format);
        // Compares addresses, so FormatInfo has to return the table's own entry and the loop
        // variable has to stay a reference.
        EXPECT_EQ(&FormatInfo(info.format), &info);
    }
    EXPECT_EQ(DialogFilter(AnimationFormat::Gif), "GIF (*.gif)");
    EXPECT_EQ(DialogFilter(AnimationFormat::WebP), "WebP (*.webp)");
    EXPECT_EQ(DialogFilter(AnimationFormat::Mp4), "MP4 (*.mp4)");
    EXPECT_EQ(ExtensionList(), ".gif, .webp or .mp4");
    // An unknown extension gives an empty optional here, where AnimationFormatForPath throws.
    EXPECT_EQ(FormatForExtension("avi"), std::nullopt);
    EXPECT_EQ(FormatForExtension(""), std::nullopt);
}

}  // namespace
}  // namespace crossfade
