#include "metafile_converter.h"

#include "metafile_children.h"
#include "picture_builders.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The id of a process that has ended and been reaped: no process has it now (until the
// system hands it out again, which it does only after going round all the others).
pid_t EndedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What a window killed by SIGKILL left is removed by the next one; nothing else is: not a
// folder of a running window, nor another user's, nor a link, nor a file the program does
// not write there.
TEST(RemoveStaleMetafileFolders, RemovesOnlyOurFilesInFoldersOfEndedProcesses)
{
    namespace fs = std::filesystem;
    const TempDir base;
    const std::string ended = std::to_string(EndedProcessId());
    const std::string running = std::to_string(::getpid());
    const auto makeFolder = [&](const std::string& name, std::initializer_list<const char*> files) {
        fs::create_directory(base.Path() / name);
        for (const char* file : files)
            testing::WriteFile((base.Path() / name / file).string(), {1, 2, 3});
    };
    const std::string endedFolder = "crossfade-metafile-" + ended + "-aB3dE6";
    makeFolder(endedFolder, {"in.emf", "in.wmf", "out.svg", "in.svg", "out.raster"});
    const std::string endedEmpty = "crossfade-metafile-" + ended + "-fG7hI8";
    makeFolder(endedEmpty, {});
    const std::string withOther = "crossfade-metafile-" + ended + "-jK9lM0";
    makeFolder(withOther, {"in.emf", "notes.txt"});
    const std::string runningFolder = "crossfade-metafile-" + running + "-nO1pQ2";
    makeFolder(runningFolder, {"in.emf"});
    const std::string withoutOwner = "crossfade-metafile-rS3tU4";  // named as before folders had owners
    makeFolder(withoutOwner, {"in.emf"});
    makeFolder("target", {"in.emf"});
    const std::string link = "crossfade-metafile-" + ended + "-vW5xY6";
    fs::create_directory_symlink(base.Path() / "target", base.Path() / link);
    const std::string othersFolder = "crossfade-metafile-" + ended + "-zA7bC8";
    makeFolder(othersFolder, {"in.emf"});
    const bool root = ::geteuid() == 0;
    if (root)
        ::chown((base.Path() / othersFolder).c_str(), 65534, 65534);

    RemoveStaleMetafileFolders(base.Path().string());

    std::set<std::string> expected{withOther, runningFolder, withoutOwner, "target", link};
    if (root)
        expected.insert(othersFolder);
    EXPECT_EQ(NamesIn(base.Path()), expected);
    EXPECT_EQ(NamesIn(base.Path() / withOther), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(NamesIn(base.Path() / runningFolder), std::set<std::string>{"in.emf"});
    EXPECT_EQ(NamesIn(base.Path() / withoutOwner), std::set<std::string>{"in.emf"});
    EXPECT_EQ(NamesIn(base.Path() / "target"), std::set<std::string>{"in.emf"}) << "the link was followed";
    if (root) {
        EXPECT_EQ(NamesIn(base.Path() / othersFolder), std::set<std::string>{"in.emf"});
    }
}

}  // namespace
}  // namespace crossfade
