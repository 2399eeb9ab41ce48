/*
 * Turns the kernel's text files into a byte limit for one task. MemoryBudgetBytes takes the
 * smaller of the machine's and the control group's figures from AvailableMemoryBytes, and
 * MemoryBudgetFor then scales and caps it. A source that cannot be read or parsed yields an empty
 * optional, not an error, so it simply drops out of the minimum.
 */
#include "memory_budget.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace crossfade {

namespace {

std::optional<std::string> ReadSmallFile(const char* path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    // Copied until the stream ends, since files under /proc report a length of 0.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parsing stops at the first non-digit, so "  16384 kB" gives 16384; no leading digit, or a value
// too large for size_t, gives nothing.
std::optional<std::size_t> ParseCount(std::string_view text) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// What the control group may still take: memory.max ("max" when unlimited) less memory.current.
std::optional<std::size_t> ControlGroupRoom()
{
    const std::optional<std::string> limit = ReadSmallFile("/sys/fs/cgroup/memory.max");
    const std::optional<std::string> used = ReadSmallFile("/sys/fs/cgroup/memory.current");
    if (!limit || !used)
        return std::nullopt;
    const std::optional<std::size_t> limitBytes = ParseCount(*limit);
    const std::optional<std::size_t> usedBytes = ParseCount(*used);
    if (!limitBytes || !usedBytes)
        return std::nullopt;  // "max": no limit of its own
    // Usage can exceed a limit lowered later, and the unsigned subtraction would then wrap to a
    // huge room.
    return *limitBytes > *usedBytes ? *limitBytes - *usedBytes : 0;
}

}  // namespace

std::optional<std::size_t> ParseMemAvailable(std::string_view meminfo) noexcept
{
    constexpr std::string_view kKey = "MemAvailable:";
    for (std::size_t at = 0; at < meminfo.size();) {
        std::size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos)
            end = meminfo.size();
        const std::string_view line = meminfo.substr(at, end - at);
        if (line.substr(0, kKey.size()) == kKey) {
            const std::optional<std::size_t> kibibytes = ParseCount(line.substr(kKey.size()));
            if (!kibibytes || *kibibytes > SIZE_MAX / 1024)
                return std::nullopt;
            return *kibibytes * 1024;  // the kernel counts kB, which are KiB
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::size_t> AvailableMemoryBytes()
{
    std::optional<std::size_t> available;
    if (const std::optional<std::string> meminfo = ReadSmallFile("/proc/meminfo"))
        available = ParseMemAvailable(*meminfo);
    // A room of 0 is a known figure and wins the minimum, giving a budget of 0 rather than the
    // ceiling.
    if (const std::optional<std::size_t> room = ControlGroupRoom())
        available = available ? std::min(*available, *room) : *room;
    return available;
}

std::size_t MemoryBudgetFor(std::optional<std::size_t> availableBytes) noexcept
{
    if (!availableBytes)
        return kMemoryBudgetCeiling;
    // Dividing first keeps the product from overflowing: 2 GiB available gives 1.5 GiB, while 8
    // GiB gives 6 and is cut to 2.
    return std::min(kMemoryBudgetCeiling, *availableBytes / 4 * 3);
}

std::size_t MemoryBudgetBytes()
{
    return MemoryBudgetFor(AvailableMemoryBytes());
}

}  // namespace crossfade
