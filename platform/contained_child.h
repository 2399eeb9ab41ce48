#pragma once

#include "signal_cleanup.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crossfade {

// A program run as a contained child: outside code that reads outside bytes (a converter of
// pictures, the program's own renderer) runs in a process of its own, held to limits of time,
// memory and output, so that what it meets can take down, or hold up, only the child.
//
// The child runs without a shell, from an argument vector, in a folder of the caller's, with
// standard input from `input` (or /dev/null), its other output thrown away, a small fixed
// environment (PATH=/usr/bin:/bin, LC_ALL=C, HOME and TMPDIR the folder) and no descriptor of
// the caller's. It leads a process group of its own, killed whole at the end.

// What one run may use. Past the time limit the child (and anything it started) is killed;
// the memory limit is its address space; the output limit bounds each file it writes (one
// byte past it is allowed, so that a caller can tell a file of exactly the limit from one
// over it). The processor time is limited to the time limit too, in whole seconds.
struct ChildLimits {
    // A second is enough for a program to start and do a small job; the program's own runs
    // state theirs (MetafileTimeLimit).
    std::chrono::milliseconds timeLimit{1000};
    std::uint64_t memoryBytes = std::uint64_t{512} << 20;
    std::uint64_t outputBytes = std::uint64_t{64} << 20;
};

enum class ChildEnd {
    Exited,      // with exitCode
    Signalled,   // a crash, a limit the system enforces, or reaped by someone else
    TimedOut,    // killed at the time limit
    NotStarted,  // the system refused a process or the descriptors it needs
};

struct ChildResult {
    ChildEnd end = ChildEnd::Exited;
    int exitCode = 0;
};

// Runs `arguments[0]` (an absolute path) in `folder` and waits for it within `limits`.
ChildResult RunChild(const std::vector<std::string>& arguments, const std::string& folder,
                     const ChildLimits& limits, int input = -1);

// A fresh folder under the system's temporary folder (PrivateFolderBase), mode 0700 as
// mkdtemp makes it, named "PREFIX-PID-XXXXXX" for the process that made it, removed with
// everything in it (whatever the child left there) when the object ends, and on the signals
// that end the program (RemovedOnSignal). What a process killed by SIGKILL left, a later one
// removes (RemoveStalePrivateFolders): the process id in the name says whose it was. mkdtemp,
// not QTemporaryDir: this layer is free of Qt.
class PrivateFolder {
public:
    // Empty when the folder cannot be made.
    static std::optional<PrivateFolder> Create(std::string_view prefix);
    ~PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    PrivateFolder& operator=(PrivateFolder&&) = delete;

    const std::string& Path() const noexcept { return m_path; }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    explicit PrivateFolder(std::string path);

    std::string m_path;
    RemovedOnSignal m_removedOnSignal;
};

// The folder private folders are made in: $TMPDIR, else /tmp.
std::string PrivateFolderBase();

// Removes, in `base`, the folders PrivateFolder::Create(prefix) made for processes that have
// ended: only folders (never a link to one) owned by this user whose process id names no
// running process, and in them only the files named in `fileNames` (what the program's own
// children write there). A folder that holds anything else is left with it. A folder of a
// running process, of another user, or named as no process of ours names it is not looked
// into.
void RemoveStalePrivateFolders(const std::string& base, std::string_view prefix,
                               std::span<const std::string_view> fileNames);

// Whether `path` names a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

// The executable file `name` in the first folder of `pathVariable` (folders separated by
// ":") that has one, else in /usr/bin, else empty. Only absolute folders are searched: an
// empty or relative entry would make the working folder decide which program runs.
std::string FindExecutable(std::string_view name, std::string_view pathVariable);

}  // namespace crossfade
