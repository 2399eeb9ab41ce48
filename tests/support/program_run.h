#pragma once

#include "temp_dir.h"

#include <cstdint>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// One of our programs run as the shell runs it, for the tests of what only a whole process
// shows: its exit status, what it writes to standard output and error, how it meets limits and
// signals.

namespace crossfade::testing {

enum class StandardOutput {
    File,        // a file RunProgram reads afterwards
    Null,        // /dev/null
    FullDevice,  // /dev/full: every write fails with "no space"
    Closed,      // no descriptor 1 at all
};

struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
    StandardOutput output = StandardOutput::File;
    // Names of variables taken out of the child's environment (a display, say), and
    // variables ("NAME=value") put in, in place of any of the same name.
    std::vector<std::string> unset;
    std::vector<std::string> set;
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t fileSize = RLIM_INFINITY;
    bool coreDumps = true;  // false: a child killed on purpose leaves no core file
};

struct ProgramOutcome {
    bool exited = false;  // false: ended by a signal (an abort among them)
    int status = -1;      // the exit status, or the signal's number
    std::string out;      // standard output, for StandardOutput::File
    std::string err;
};

namespace program_run_detail {

inline std::string ReadText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

inline std::string OutPath(const TempDir& scratch) { return scratch.File("stdout.txt"); }
inline std::string ErrPath(const TempDir& scratch) { return scratch.File("stderr.txt"); }

}  // namespace program_run_detail

// Starts `run` with standard error (and standard output, for File) going to files in
// `scratch`; returns the child's process id, or -1.
inline pid_t StartProgram(const ProgramRun& run, const TempDir& scratch)
{
    const std::string outPath = program_run_detail::OutPath(scratch);
    const std::string errPath = program_run_detail::ErrPath(scratch);
    std::vector<std::string> words{run.program};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Everything is made before the fork: only async-signal-safe calls come after it.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        bool keep = true;
        for (const std::string& unset : run.unset)
            keep = keep && name != unset;
        for (const std::string& setting : run.set)
            keep = keep && name != setting.substr(0, setting.find('='));
        if (keep)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), run.set.begin(), run.set.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* outTarget = run.output == StandardOutput::File         ? outPath.c_str()
                            : run.output == StandardOutput::FullDevice ? "/dev/full"
                                                                       : "/dev/null";

    const pid_t child = ::fork();
    if (child != 0)
        return child;
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0)
        ::_exit(126);
    if (run.output == StandardOutput::Closed) {
        ::close(STDOUT_FILENO);
    } else {
        const int out = ::open(outTarget, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0)
            ::_exit(126);
    }
    const rlimit addressSpace{run.addressSpace, run.addressSpace};
    const rlimit fileSize{run.fileSize, run.fileSize};
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_AS, &addressSpace) != 0 || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0 ||
        (!run.coreDumps && ::setrlimit(RLIMIT_CORE, &noCore) != 0))
        ::_exit(126);
    // A write past the size limit then fails with EFBIG instead of killing the program.
    if (run.fileSize != RLIM_INFINITY)
        ::signal(SIGXFSZ, SIG_IGN);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Waits for a child StartProgram started, and reads what it wrote.
inline ProgramOutcome WaitForProgram(pid_t child, const ProgramRun& run, const TempDir& scratch)
{
    ProgramOutcome outcome;
    int waitStatus = 0;
    if (child < 0 || ::waitpid(child, &waitStatus, 0) != child)
        return outcome;
    outcome.exited = WIFEXITED(waitStatus);
    outcome.status = outcome.exited ? WEXITSTATUS(waitStatus) : WTERMSIG(waitStatus);
    if (run.output == StandardOutput::File)
        outcome.out = program_run_detail::ReadText(program_run_detail::OutPath(scratch));
    outcome.err = program_run_detail::ReadText(program_run_detail::ErrPath(scratch));
    return outcome;
}

inline ProgramOutcome RunProgram(const ProgramRun& run, const TempDir& scratch)
{
    return WaitForProgram(StartProgram(run, scratch), run, scratch);
}

}  // namespace crossfade::testing
