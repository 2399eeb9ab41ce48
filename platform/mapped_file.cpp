#include "mapped_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossfade {

namespace {

// The guard's table of mappings. A fixed array of atomics, since the handler may run on any
// thread at any moment and can take no lock; a run maps two pictures, so a few places do.
constexpr int kGuardedMappings = 8;

struct GuardedMapping {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0};  // set last, once the rest is: 0 while the place is free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> pageLost{false};
};

GuardedMapping g_mappings[kGuardedMappings];
struct sigaction g_earlierAction {};
std::once_flag g_guardInstalled;
bool g_guardWorks = false;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardedMapping& mapping : g_mappings) {
        const std::uintptr_t begin = mapping.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= mapping.end.load(std::memory_order_acquire))
            continue;
        // A private page of zeros in place of the one the file lost; the read then goes on.
        const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            mapping.pageLost.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not ours: whatever the signal did before the guard.
    if (g_earlierAction.sa_flags & SA_SIGINFO) {
        g_earlierAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_earlierAction.sa_handler != SIG_DFL && g_earlierAction.sa_handler != SIG_IGN) {
        g_earlierAction.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);  // the fault repeats on return, now with the default action
}

void InstallGuard()
{
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    g_guardWorks = ::sigaction(SIGBUS, &action, &g_earlierAction) == 0;
}

int TakeGuardSlot(const std::uint8_t* bytes, std::size_t size)
{
    std::call_once(g_guardInstalled, InstallGuard);
    if (!g_guardWorks)
        return -1;
    for (int slot = 0; slot < kGuardedMappings; ++slot) {
        GuardedMapping& mapping = g_mappings[slot];
        bool free = false;
        if (!mapping.taken.compare_exchange_strong(free, true, std::memory_order_acq_rel))
            continue;
        mapping.end.store(reinterpret_cast<std::uintptr_t>(bytes) + size, std::memory_order_release);
        mapping.pageLost.store(false, std::memory_order_release);
        mapping.begin.store(reinterpret_cast<std::uintptr_t>(bytes), std::memory_order_release);
        return slot;
    }
    return -1;
}

}  // namespace

std::optional<MappedFile> MappedFile::Open(const std::string& path, std::uint64_t maxBytes)
{
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    const bool mappable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
                          static_cast<std::uint64_t>(status.st_size) <= maxBytes;
    void* bytes = MAP_FAILED;
    if (mappable)
        // Populated at once: one call maps the cached pages that a fault each would cost.
        bytes = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                       descriptor, 0);
    ::close(descriptor);  // the mapping keeps the file
    if (bytes == MAP_FAILED)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(status.st_size);
    const int slot = TakeGuardSlot(static_cast<const std::uint8_t*>(bytes), size);
    if (slot < 0) {
        // Without the guard a shrinking file could end the process: not mapped, then.
        ::munmap(bytes, size);
        return std::nullopt;
    }
    return MappedFile(static_cast<const std::uint8_t*>(bytes), size, slot);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_bytes(other.m_bytes), m_size(other.m_size), m_slot(other.m_slot)
{
    other.m_bytes = nullptr;
    other.m_size = 0;
    other.m_slot = -1;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Release();
        m_bytes = other.m_bytes;
        m_size = other.m_size;
        m_slot = other.m_slot;
        other.m_bytes = nullptr;
        other.m_size = 0;
        other.m_slot = -1;
    }
    return *this;
}

MappedFile::~MappedFile()
{
    Release();
}

bool MappedFile::Intact() const noexcept
{
    return m_slot < 0 || !g_mappings[m_slot].pageLost.load(std::memory_order_acquire);
}

void MappedFile::Release() noexcept
{
    if (!m_bytes)
        return;
    // Unmapped before the place is given up, so no fault can land in an unguarded mapping.
    ::munmap(const_cast<std::uint8_t*>(m_bytes), m_size);
    if (m_slot >= 0) {
        g_mappings[m_slot].begin.store(0, std::memory_order_release);
        g_mappings[m_slot].taken.store(false, std::memory_order_release);
    }
    m_bytes = nullptr;
    m_size = 0;
    m_slot = -1;
}

}  // namespace crossfade
