#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace crossfade {

// The memory one piece of work that may grow with the picture (an animation write: its
// pictures, frames in flight and the encoder's threads) may take in all: about 2 GiB, or three
// quarters of what the machine has available when that is less, so that a large picture never
// takes the desktop or another program down. Work that cannot be done within it is refused up
// front with "Out of memory"; work that can runs on as many threads as fit.
inline constexpr std::size_t kMemoryBudgetCeiling = std::size_t{2} << 30;

// Read afresh at each call: what is available changes while the program runs.
std::size_t MemoryBudgetBytes();

// The budget for a machine with `availableBytes` free (none known: the ceiling).
std::size_t MemoryBudgetFor(std::optional<std::size_t> availableBytes) noexcept;

// What the system says is available: MemAvailable of /proc/meminfo, less where the process's
// control group has a lower limit (cgroup v2 memory.max less memory.current). Nothing when
// neither can be read.
std::optional<std::size_t> AvailableMemoryBytes();

// The "MemAvailable:" line of a /proc/meminfo text, in bytes.
std::optional<std::size_t> ParseMemAvailable(std::string_view meminfo) noexcept;

}  // namespace crossfade
