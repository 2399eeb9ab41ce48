/*
 * Checks how a tool is looked up on a path string, and how a process's private folder is named and
 * removed when a signal ends the process. The lookup test lays out real folders and runs a table
 * of path strings against them. The cleanup test forks: the child makes and fills its folder and
 * reports the path through a pipe. The parent sends the signal only after that report, then judges
 * by the wait status and the disk.
 */
#include "contained_child.h"

#include "metafile_children.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // `empty` gets no tool at all, and `plain` gets one with mode 0644, so a search that only
    // asked whether the file exists would stop there wrongly.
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

// The folder carries its process's id, so a later start can tell whether its owner is gone;
// a process ended by a signal it can catch removes it with whatever the children left.
TEST(PrivateFolder, IsNamedForItsProcessAndRemovedWhenTheProcessIsKilled)
{
    namespace fs = std::filesystem;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signalNumber);
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // SIGQUIT's default action dumps core; a limit of 0 keeps the child from leaving a
            // core file behind.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            InstallSignalCleanup();
            std::optional<PrivateFolder> folder = PrivateFolder::Create("crossfade-test-private");
            if (!folder)
                ::_exit(2);
            // A file and a filled subfolder, so the removal has to go down the tree: removing just
            // an empty folder would fail here.
            testing::WriteFile(folder->File("in.emf"), {1, 2, 3});
            fs::create_directory(folder->File("sub"));
            testing::WriteFile(folder->File("sub/left.svg"), {4});
            const std::string line = folder->Path() + "\n";
            ::write(report[1], line.data(), line.size());
            for (;;)
                ::pause();
        }
        ::close(report[1]);
        char buffer[4096] = {};
        pollfd event{report[0], POLLIN, 0};
        // Waits at most 10 seconds for the child's line. Reading one byte less than the buffer
        // holds leaves a terminating zero for the string made from it below. A child that reported
        // nothing gets SIGKILL, which it cannot catch, so the wait below ends.
        const bool ready = ::poll(&event, 1, 10000) == 1 && ::read(report[0], buffer, sizeof buffer - 1) > 0;
        ::close(report[0]);
        ::kill(child, ready ? signalNumber : SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Asserted only after waitpid, so a failure here leaves no child running or unreaped.
        ASSERT_TRUE(ready);
        const fs::path path = std::string(buffer, std::string(buffer).find('\n'));
        EXPECT_EQ(path.filename().string().rfind("crossfade-test-private-" + std::to_string(child) + "-", 0), 0u) << path;
        // The cleanup must still let the signal end the process: a plain exit after removing the
        // folder would not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_FALSE(fs::exists(path)) << path;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

}  // namespace
}  // namespace crossfade
