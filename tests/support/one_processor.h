#pragma once

#include <cstddef>
#include <filesystem>

#include <sched.h>

namespace crossfade::testing {

// Narrows this process's affinity to the first processor it may use, as `taskset -c 0` does
// for a program it starts. Only for a child a death test forks: the test program itself keeps
// its processors. False when the system refuses.
inline bool NarrowToOneProcessor()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof processors, &processors) != 0)
        return false;
    std::size_t first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &processors))
        ++first;
    if (first == CPU_SETSIZE)
        return false;
    CPU_ZERO(&processors);
    CPU_SET(first, &processors);
    return ::sched_setaffinity(0, sizeof processors, &processors) == 0;
}

// Threads of this process, the calling one included.
inline int ProcessThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

}  // namespace crossfade::testing
