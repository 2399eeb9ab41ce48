#include "signal_cleanup.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace crossfade {

namespace {

constexpr std::array kCleanedSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Subfolders deeper than this in a registered folder are left (with the folder): a child's
// leftovers are flat, and the handler's stack holds a buffer for each level.
constexpr int kFolderDepth = 4;

struct Entry {
    pid_t owner;
    LeftoverKind kind;
    std::string path;
};

// The registry a signal handler reads: a fixed array of pointers, each swapped atomically, so
// the handler takes an entry for itself without a lock and never meets one half written. An
// entry is freed only by the one who swapped it out; the handler never frees (the process
// ends), so an entry it took is never freed under it.
constexpr std::size_t kSlots = 64;
std::array<std::atomic<Entry*>, kSlots> slots{};
static_assert(std::atomic<Entry*>::is_always_lock_free, "the signal handler needs lock-free slots");

// Empties the open folder `folder` with calls a signal handler may make (getdents64,
// unlinkat, openat, close): no allocation, no directory streams. Names are removed, never
// followed: unlinkat removes a link itself, and subfolders are opened with O_NOFOLLOW. A
// pass that removes something is followed by another, since removing while reading may
// skip entries.
void EmptyFolder(int folder, int depth)
{
    alignas(dirent64) char buffer[2048];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(folder, 0, SEEK_SET) < 0)
            return;
        for (;;) {
            const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (::unlinkat(folder, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR || depth == 0)
                    continue;
                const int subfolder = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (subfolder >= 0) {
                    EmptyFolder(subfolder, depth - 1);
                    ::close(subfolder);
                }
                if (::unlinkat(folder, name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
    }
}

void RemoveEntry(const Entry& entry)
{
    const char* path = entry.path.c_str();
    if (entry.kind == LeftoverKind::File) {
        ::unlink(path);
        return;
    }
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        EmptyFolder(folder, kFolderDepth);
        ::close(folder);
    }
    ::rmdir(path);
}

extern "C" void RemoveLeftoversAndEnd(int signalNumber)
{
    const int savedErrno = errno;
    const pid_t self = ::getpid();
    for (std::atomic<Entry*>& slot : slots) {
        const Entry* entry = slot.exchange(nullptr);
        if (entry && entry->owner == self)
            RemoveEntry(*entry);
    }
    // SA_RESETHAND has put the default action back. Raised again, the signal waits while it
    // is blocked in its own handler and ends the process as soon as the handler returns.
    ::raise(signalNumber);
    errno = savedErrno;
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path, LeftoverKind kind)
{
    // Plain new, not the nothrow form: a program that replaces operator new (the tests that
    // count allocations) replaces that one.
    Entry* entry = nullptr;
    try {
        entry = new Entry{::getpid(), kind, path};
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Entry* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, entry)) {
            m_slot = static_cast<int>(i);
            return;
        }
    }
    delete entry;
}

RemovedOnSignal::~RemovedOnSignal()
{
    Release();
}

RemovedOnSignal::RemovedOnSignal(RemovedOnSignal&& other) noexcept : m_slot(std::exchange(other.m_slot, -1))
{
}

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept
{
    if (this != &other) {
        Release();
        m_slot = std::exchange(other.m_slot, -1);
    }
    return *this;
}

void RemovedOnSignal::Release() noexcept
{
    if (m_slot < 0)
        return;
    // Null when the handler took the entry meanwhile: the process is ending, and the entry
    // is the handler's now.
    delete slots[static_cast<std::size_t>(std::exchange(m_slot, -1))].exchange(nullptr);
}

void InstallSignalCleanup()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = RemoveLeftoversAndEnd;
        // The other signals wait while one handler removes the paths, so no second handler
        // ends the process halfway.
        sigemptyset(&action.sa_mask);
        for (const int signalNumber : kCleanedSignals)
            sigaddset(&action.sa_mask, signalNumber);
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        for (const int signalNumber : kCleanedSignals) {
            struct sigaction previous {};
            if (::sigaction(signalNumber, nullptr, &previous) != 0)
                continue;
            if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
                continue;
            ::sigaction(signalNumber, &action, nullptr);
        }
    });
}

}  // namespace crossfade
