#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The program itself, run as the shell runs it: what only main does (reading the command line
// before Qt starts, the exit status of help and version that cannot be written).

namespace crossfade {
namespace {

using testing::TempDir;

struct ProgramOutcome {
    bool exited = false;  // false: ended by a signal (an abort among them)
    int status = -1;
    std::string err;
};

enum class StandardOutput { Null, FullDevice };

// Runs crossfade without a display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), standard
// error going to a file, and waits for it.
ProgramOutcome RunProgram(const std::vector<std::string>& arguments, StandardOutput output, const TempDir& scratch)
{
    const std::string errPath = scratch.File("stderr.txt");
    std::vector<std::string> words{CROSSFADE_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The environment is copied before the fork: only async-signal-safe calls come after it.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("QT_QPA_PLATFORM="))
            environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = ::open(output == StandardOutput::Null ? "/dev/null" : "/dev/full", O_WRONLY);
        if (err < 0 || out < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ProgramOutcome outcome;
    int waitStatus = 0;
    if (child < 0 || ::waitpid(child, &waitStatus, 0) != child)
        return outcome;
    outcome.exited = WIFEXITED(waitStatus);
    outcome.status = outcome.exited ? WEXITSTATUS(waitStatus) : WTERMSIG(waitStatus);
    const std::vector<std::uint8_t> err = testing::ReadFile(errPath);
    outcome.err.assign(err.begin(), err.end());
    return outcome;
}

// Qt would abort without a display; a usage error is ours to answer before Qt starts.
TEST(CrossfadeProgram, UsageErrorNeedsNoDisplay)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case kCases[] = {
        {"UnknownOption", {"--bogus"}, "crossfade: unknown option \"--bogus\"\n"},
        {"QtOptionWithoutItsValue", {"a.bmp", "-platform"}, "crossfade: option \"-platform\" needs a value\n"},
    };
    const TempDir scratch;
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const ProgramOutcome outcome = RunProgram(row.arguments, StandardOutput::Null, scratch);
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.status;
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, std::string(row.message) + "Try 'crossfade --help' for more information.\n");
    }
}

TEST(CrossfadeProgram, HelpOrVersionThatCannotBeWrittenFails)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const TempDir scratch;
    for (const char* request : {"--help", "--version"}) {
        SCOPED_TRACE(request);
        const ProgramOutcome outcome = RunProgram({request}, StandardOutput::FullDevice, scratch);
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.status;
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "crossfade: standard output: Stream write error.\n");
    }
    const ProgramOutcome written = RunProgram({"--help"}, StandardOutput::Null, scratch);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "");
}

}  // namespace
}  // namespace crossfade
