#pragma once

#include <cstdint>

namespace crossfade {

// Milliseconds since the system started, as an unsigned 32-bit count that wraps to 0 after
// 2^32 ms (about 49.7 days). Differences taken modulo 2^32 stay correct across the wrap.
std::uint32_t GetTickCount();

}  // namespace crossfade
