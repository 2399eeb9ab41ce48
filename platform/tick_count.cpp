#include "tick_count.h"

#include <ctime>

namespace crossfade {

std::uint32_t GetTickCount()
{
    // CLOCK_MONOTONIC counts from boot and never jumps with the wall clock.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
    return static_cast<std::uint32_t>(milliseconds);  // keeps the low 32 bits: the wrap
}

}  // namespace crossfade
