// Replaces the global operator new of the engine tests with one that counts, so a test can
// show that the frame loop allocates nothing. Kept in a file of its own: where a replacement
// is visible next to its callers, the compiler mistakes it for a mismatched pair.

#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

long crossfade::testing::AllocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}
