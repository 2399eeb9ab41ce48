/*
 * Checks the splitting of a path string into folder, file name and extension, and the ASCII-only
 * case folding that lets names such as MP4 and mp4 compare equal.
 */
#include "path_parts.h"

#include <gtest/gtest.h>

namespace crossfade {
namespace {

struct PathCase {
    const char* name;
    const char* path;
    const char* folder;
    const char* fileName;
    const char* extension;
};

TEST(PathParts, SplitAtTheLastSlashAndTheLastDotOfTheLastName)
{
    // A path without a slash gives the folder ".", and the root keeps its slash. The extension
    // comes without its dot and in its own case. A name that starts with its only dot still has an
    // extension, unlike in std::filesystem.
    const PathCase kCases[] = {
        {"BareName", "fade.gif", ".", "fade.gif", "gif"},
        {"InAFolder", "out/fade.WebP", "out", "fade.WebP", "WebP"},
        {"InTheRoot", "/fade.mp4", "/", "fade.mp4", "mp4"},
        {"FolderWithADot", "my.pictures/fade", "my.pictures", "fade", ""},  // the folder lends nothing
        {"TwoDots", "trip.2024.gif", ".", "trip.2024.gif", "gif"},
        {"EndsInADot", "fade.", ".", "fade.", ""},
        {"FinalSlash", "out/", "out", "", ""},
        {"HiddenFile", "out/.gif", "out", ".gif", "gif"},
        {"Empty", "", ".", "", ""},
    };
    for (const PathCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PathFolder(row.path), row.folder);
        EXPECT_EQ(PathFileName(row.path), row.fileName);
        EXPECT_EQ(PathExtension(row.path), row.extension);
    }
}

// One folding for every locale: a Turkish locale's dotless i, or any other, never reaches it.
TEST(PathParts, FoldsOnlyAsciiLetters)
{
    EXPECT_EQ(AsciiLowered("FADE.GIF"), "fade.gif");
    EXPECT_EQ(AsciiLowered("\xc3\x89T\xc3\x89.WEBP"), "\xc3\x89t\xc3\x89.webp") << "UTF-8 bytes stay";
    EXPECT_TRUE(EqualsIgnoringAsciiCase("MP4", "mp4"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Gif", "gif"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("gifs", "gif"));
    // The literal is split because a hex escape takes every hex digit after it, and f is one.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("g\xc4\xb1" "f", "gif"));
}

}  // namespace
}  // namespace crossfade
