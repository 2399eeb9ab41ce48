#pragma once

#include <csignal>
#include <cstdint>
#include <stdexcept>

#include <sys/resource.h>

namespace crossfade::testing {

// A full disk for the files this process writes while the object lives: a write that would
// take a file past `bytes` fails with EFBIG, as one on a full disk fails with ENOSPC. SIGXFSZ
// is ignored meanwhile, so the write fails instead of the process ending. Pipes and
// terminals (the test's own output) are not limited.
class FullDiskAfter {
public:
    explicit FullDiskAfter(std::uint64_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
            throw std::runtime_error("getrlimit failed");
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), m_previous.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~FullDiskAfter()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FullDiskAfter(const FullDiskAfter&) = delete;
    FullDiskAfter& operator=(const FullDiskAfter&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
};

}  // namespace crossfade::testing
