#include "contained_child.h"

#include "metafile_children.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace crossfade {
namespace {

using testing::TempDir;
using test::WriteScript;

struct FindCase {
    const char* name;
    std::string tool;
    std::string pathVariable;
    std::string expected;
};

TEST(FindExecutable, SearchesAbsoluteFoldersOnThePathThenUsrBin)
{
    TempDir folder;
    for (const char* sub : {"first", "second", "empty", "plain"})
        std::filesystem::create_directory(folder.Path() / sub);
    for (const char* sub : {"first", "second"})
        WriteScript(folder, std::string(sub) + "/tool", "exit 0");
    ::chmod(WriteScript(folder, "plain/tool", "exit 0").c_str(), 0644);
    const std::string first = folder.File("first");
    const std::string second = folder.File("second");
    const std::string empty = folder.File("empty");
    const std::string plain = folder.File("plain");
    // The same folder as the first, named from the working folder: it would be found if
    // relative folders counted.
    const std::string relativeFirst = std::filesystem::relative(first).string();

    const FindCase kCases[] = {
        {"FirstFolderThatHasIt",     "tool", empty + ":" + second + ":" + first, second + "/tool"},
        {"SkipsAFileItCannotRun",    "tool", plain + ":" + second,               second + "/tool"},
        {"SkipsRelativeFolders",     "tool", relativeFirst + "::" + second,      second + "/tool"},
        {"FallsBackOnUsrBin",        "env",  empty,                              "/usr/bin/env"},
        {"EmptyPathFallsBackToo",    "env",  "",                                 "/usr/bin/env"},
        {"NowhereToBeFound",         "crossfade-no-such-tool", first + ":" + second, ""},
    };
    for (const FindCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindExecutable(c.tool, c.pathVariable), c.expected);
    }
}

}  // namespace
}  // namespace crossfade
