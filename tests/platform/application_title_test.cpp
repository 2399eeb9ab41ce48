/*
 * Checks that a title is the executable's name without its folder, cut at the first dot, with
 * everything after the first character in lower case for ASCII letters only.
 */
#include "application_title.h"

#include <gtest/gtest.h>

namespace crossfade {
namespace {

struct TitleCase {
    const char* name;
    const char* executablePath;
    const char* title;
};

// "ABC.X.EXE" is cut to "ABC" and becomes "Abc". The literal "\xc3\x84" "BC" is split because B
// and C are hex digits and would otherwise be read as part of the escape.
const TitleCase kTitles[] = {
    {"CutAtFirstDotAndLowered",  "/opt/tools/ABC.X.EXE",  "Abc"},
    {"FirstLetterStaysLower",    "/usr/bin/crossfade",    "crossfade"},
    {"FirstLetterStaysUpper",    "/usr/bin/Crossfade",    "Crossfade"},
    {"RestIsLowered",            "/usr/bin/CROSSFADE",    "Crossfade"},
    {"DigitsAndMarksKept",       "/usr/bin/aBC1_X-Y",     "abc1_x-y"},
    {"NoFolder",                 "Tool.bin",              "Tool"},
    {"DotInFolderIgnored",       "/home/a.b/Tool",        "Tool"},
    {"NameStartsWithDot",        "/usr/bin/.Hidden",      ""},
    {"FolderOnly",               "/usr/bin/",             ""},
    {"EmptyPath",                "",                      ""},
    {"MultiByteFirstLetter",     "/usr/bin/\xc3\x84" "BC", "\xc3\x84" "bc"},  // "ÄBC" gives "Äbc"
    {"MultiByteLaterLetter",     "/usr/bin/A\xc3\x84Z",   "A\xc3\x84z"},       // not lowered
};

TEST(ApplicationTitleFor, NamesTheExecutable)
{
    for (const TitleCase& row : kTitles) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApplicationTitleFor(row.executablePath), row.title);
    }
}

}  // namespace
}  // namespace crossfade
