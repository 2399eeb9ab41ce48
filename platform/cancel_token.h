#pragma once

#include <atomic>
#include <exception>

namespace crossfade {

// What stops a long piece of work (loading a large picture) from another thread: the work
// looks at the token between blocks or rows, and ends by throwing WorkCancelled once it is
// set. Work given no token (a null pointer) is never cancelled.
class CancelToken {
public:
    virtual ~CancelToken() = default;

    void Cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }
    // Virtual, so that a test can cancel at a point of its choosing.
    virtual bool Cancelled() const noexcept { return m_cancelled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_cancelled{false};
};

// Work that its token stopped. Not a PlatformError: it is no error to show, and the one who
// cancelled expects it.
struct WorkCancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

inline void ThrowIfCancelled(const CancelToken* cancel)
{
    if (cancel != nullptr && cancel->Cancelled())
        throw WorkCancelled();
}

}  // namespace crossfade
