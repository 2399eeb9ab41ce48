#include "program_run.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The program itself, run as the shell runs it: what only main does (reading the command line
// before Qt starts, the exit status of help and version that cannot be written).

namespace crossfade {
namespace {

using testing::ProgramOutcome;
using testing::StandardOutput;
using testing::TempDir;

// Runs crossfade without a display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
ProgramOutcome RunProgram(const std::vector<std::string>& arguments, StandardOutput output, const TempDir& scratch)
{
    testing::ProgramRun run;
    run.program = CROSSFADE_PROGRAM;
    run.arguments = arguments;
    run.output = output;
    run.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    return testing::RunProgram(run, scratch);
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
