#include "metafile_converter.h"

#include "metafile_children.h"
#include "picture_builders.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace crossfade {
namespace {

using testing::TempDir;
using test::EmfBytes;
using test::ReadLines;
using test::ScopedConverter;
using test::WriteScript;

TEST(MetafileConverter, RunsInAPrivateFolderWithinItsLimits)
{
    TempDir folder;
    const std::string record = folder.File("record");
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    const std::string script = WriteScript(folder, "converter",
                                           "{ pwd; ulimit -v; ulimit -c; readlink /proc/self/fd/0; echo \"$PATH\"; "
                                           "printf '%s\\n' \"$@\"; } > " + record + "\n"
                                           "printf '%s' '" + svg + "' > out.svg");
    const ScopedConverter converter(MetafileFormat::Emf, script);
    EXPECT_EQ(ConvertMetafileToSvg(MetafileFormat::Emf, EmfBytes().Build()), svg);

    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 9u);
    const std::filesystem::path workingFolder = lines[0];
    EXPECT_EQ(workingFolder.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(workingFolder.filename().string().rfind("crossfade-metafile-", 0), 0u) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(workingFolder)) << "the folder is removed afterwards";
    EXPECT_EQ(lines[1], "524288");  // KiB: 512 MiB of address space
    EXPECT_EQ(lines[2], "0");       // no core file from a crash
    EXPECT_EQ(lines[3], "/dev/null");
    EXPECT_EQ(lines[4], "/usr/bin:/bin");
    const std::vector<std::string> arguments(lines.begin() + 5, lines.end());
    EXPECT_EQ(arguments, (std::vector<std::string>{"-i", "in.emf", "-o", "out.svg"}));
}

// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------

struct RendererPlaceCase {
    const char* name;
    std::string executable;
    std::string expected;
};

TEST(MetafileRenderer, IsLookedForFirstBesideTheProgramThenWhereItIsInstalled)
{
    TempDir folder;
    for (const char* sub : {"beside/bin", "installed/bin", "installed/libexec/crossfade", "both/bin",
                            "both/libexec/crossfade", "plain/bin", "plain/libexec/crossfade", "none/bin"})
        std::filesystem::create_directories(folder.Path() / sub);
    for (const char* renderer : {"beside/bin", "installed/libexec/crossfade", "both/bin", "both/libexec/crossfade",
                                 "plain/libexec/crossfade"})
        WriteScript(folder, std::string(renderer) + "/crossfade-metafile-renderer", "exit 0");
    ::chmod(WriteScript(folder, "plain/bin/crossfade-metafile-renderer", "exit 0").c_str(), 0644);
    const std::string root = folder.Path().string();
    const std::string installed = "/../libexec/crossfade/crossfade-metafile-renderer";
    const RendererPlaceCase kCases[] = {
        {"BesideTheProgram",      root + "/beside/bin/crossfade",    root + "/beside/bin/crossfade-metafile-renderer"},
        {"InstalledCopy",         root + "/installed/bin/crossfade", root + "/installed/bin" + installed},
        {"BesideComesFirst",      root + "/both/bin/crossfade",      root + "/both/bin/crossfade-metafile-renderer"},
        {"SkipsAFileItCannotRun", root + "/plain/bin/crossfade",     root + "/plain/bin" + installed},
        {"Nowhere",               root + "/none/bin/crossfade",      ""},
        // The first program named from the working folder: it would be found if that counted.
        {"RelativeProgramPath",   std::filesystem::relative(root + "/beside/bin/crossfade").string(), ""},
    };
    for (const RendererPlaceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindRendererFor(c.executable), c.expected);
    }
}

}  // namespace
}  // namespace crossfade
