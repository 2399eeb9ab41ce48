#include "contained_child.h"

#include "file_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace crossfade {

namespace {

constexpr const char* kFallbackFolder = "/usr/bin";

void SleepBriefly(std::chrono::milliseconds left)
{
    const auto step = std::min(left, std::chrono::milliseconds(5));
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(step).count())};
    ::nanosleep(&pause, nullptr);
}

// Waits for the child until the time limit, then kills it. The child leads a process group
// of its own, so whatever it started (a shell's commands) is killed with it. The group is
// killed while the ended child is still unreaped: its id cannot be reused until then.
ChildResult WaitForChild(pid_t child, std::chrono::milliseconds timeLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    // A descriptor that becomes readable when the child ends; where the system refuses one,
    // the wait falls back on looking every few milliseconds.
    // (Called through syscall: the C library's header for it lacks C linkage in C++.)
    const Descriptor childHandle(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    bool timedOut = false;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            // Reaped elsewhere (a handler that waits for any child): its id may already be
            // another process's, so nothing is killed.
            return {ChildEnd::Signalled, 0};
        }
        if (info.si_pid == child)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (childHandle.Get() >= 0) {
            pollfd event{childHandle.Get(), POLLIN, 0};
            ::poll(&event, 1, static_cast<int>(std::max<std::int64_t>(1, left.count())));
        } else {
            SleepBriefly(left);
        }
    }
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (timedOut)
        return {ChildEnd::TimedOut, 0};
    if (reaped != child || !WIFEXITED(status))
        return {ChildEnd::Signalled, 0};
    return {ChildEnd::Exited, WEXITSTATUS(status)};
}

rlimit Limit(std::uint64_t value)
{
    return {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& arguments, const std::string& folder,
                     const ChildLimits& limits, int input)
{
    // Everything the child uses is made before the fork: between fork and exec the child may
    // only make system calls, since another thread may have held a lock when it was copied.
    std::vector<char*> argumentPointers;
    for (const std::string& argument : arguments)
        argumentPointers.push_back(const_cast<char*>(argument.c_str()));
    argumentPointers.push_back(nullptr);
    const std::string home = "HOME=" + folder;
    const std::string temporary = "TMPDIR=" + folder;
    static char searchPath[] = "PATH=/usr/bin:/bin";
    static char locale[] = "LC_ALL=C";
    std::array<char*, 5> environment{searchPath, locale, const_cast<char*>(home.c_str()),
                                     const_cast<char*>(temporary.c_str()), nullptr};
    const rlimit memory = Limit(limits.memoryBytes);
    // The output may reach one byte past its limit, so a drawing just too large is written
    // whole and refused by its size; a converter writing on is stopped by the system.
    const rlimit fileSize = Limit(limits.outputBytes + 1);
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.timeLimit).count();
    const rlimit processorTime = Limit(static_cast<std::uint64_t>(seconds) + 1);
    const rlimit noCoreFile = Limit(0);

    const Descriptor nullInput(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const Descriptor nullOutput(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (nullInput.Get() < 0 || nullOutput.Get() < 0)
        return {ChildEnd::NotStarted, 0};

    const pid_t child = ::fork();
    if (child < 0)
        return {ChildEnd::NotStarted, 0};
    if (child == 0) {
        ::setpgid(0, 0);
        if (::setrlimit(RLIMIT_AS, &memory) != 0 || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0 ||
            ::setrlimit(RLIMIT_CPU, &processorTime) != 0 || ::setrlimit(RLIMIT_CORE, &noCoreFile) != 0)
            ::_exit(126);
        if (::dup2(input >= 0 ? input : nullInput.Get(), STDIN_FILENO) < 0 ||
            ::dup2(nullOutput.Get(), STDOUT_FILENO) < 0 ||
            ::dup2(nullOutput.Get(), STDERR_FILENO) < 0)
            ::_exit(126);
        // Descriptors the program holds without close-on-exec stay out of the child.
        ::close_range(3, ~0U, 0);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execve(argumentPointers[0], argumentPointers.data(), environment.data());
        ::_exit(127);
    }
    // Set from both sides, so the group exists before the parent may need to kill it.
    ::setpgid(child, child);
    return WaitForChild(child, limits.timeLimit);
}

std::string PrivateFolderBase()
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : base.string();
}

std::optional<PrivateFolder> PrivateFolder::Create(std::string_view prefix)
{
    std::string pattern = PrivateFolderBase() + "/" + std::string(prefix) + "-" + std::to_string(::getpid()) + "-XXXXXX";
    // A signal between making the folder and registering it leaves it empty, with the
    // process id that lets a later start remove it.
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    return PrivateFolder(std::move(pattern));
}

PrivateFolder::PrivateFolder(std::string path)
    : m_path(std::move(path)), m_removedOnSignal(m_path, LeftoverKind::Folder)
{
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, std::string())), m_removedOnSignal(std::move(other.m_removedOnSignal))
{
}

PrivateFolder::~PrivateFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
    // Released only now: a signal during the removal has the handler finish it.
    m_removedOnSignal.Release();
}

namespace {

// The process id in "PREFIX-PID-XXXXXX", or 0 when the name is not one of ours.
pid_t OwnerOf(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '-')
        return 0;
    name.remove_prefix(prefix.size() + 1);
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || name.size() - dash - 1 != 6)
        return 0;
    pid_t owner = 0;
    for (const char digit : name.substr(0, dash)) {
        if (digit < '0' || digit > '9')
            return 0;
        owner = owner * 10 + (digit - '0');
    }
    return owner;
}

}  // namespace

void RemoveStalePrivateFolders(const std::string& base, std::string_view prefix,
                               std::span<const std::string_view> fileNames)
{
    const Descriptor baseFolder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (baseFolder.Get() < 0)
        return;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const pid_t owner = OwnerOf(name, prefix);
        // kill(pid, 0) fails with ESRCH only when no process has the id: one that is alive
        // (ours, or another's that took the id since) keeps its folder.
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        // Opened without following a link, and looked at through the descriptor, so that
        // what is looked at is what is emptied.
        const Descriptor folder(::openat(baseFolder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (folder.Get() < 0 || ::fstat(folder.Get(), &status) != 0 || status.st_uid != ::geteuid())
            continue;
        for (const std::string_view file : fileNames)
            ::unlinkat(folder.Get(), std::string(file).c_str(), 0);
        ::unlinkat(baseFolder.Get(), name.c_str(), AT_REMOVEDIR);
    }
}

bool IsExecutableFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string FindExecutable(std::string_view name, std::string_view pathVariable)
{
    std::size_t start = 0;
    while (start <= pathVariable.size()) {
        const std::size_t end = std::min(pathVariable.find(':', start), pathVariable.size());
        const std::string_view folder = pathVariable.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = std::string(folder) + "/" + std::string(name);
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    std::string fallback = std::string(kFallbackFolder) + "/" + std::string(name);
    return IsExecutableFile(fallback) ? fallback : std::string();
}

}  // namespace crossfade
