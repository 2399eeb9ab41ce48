#include "allocation_failure.h"

#include <cstdlib>
#include <new>

namespace crossfade::testing {

namespace {

// Thread-local, and trivially so: operator new must not allocate to find its counter.
thread_local bool t_armed = false;
thread_local std::size_t t_successesLeft = 0;
thread_local bool t_failed = false;

void* Allocate(std::size_t bytes)
{
    if (t_armed) {
        if (t_successesLeft == 0) {
            t_armed = false;
            t_failed = true;
            throw std::bad_alloc();
        }
        --t_successesLeft;
    }
    if (void* const block = std::malloc(bytes == 0 ? 1 : bytes))
        return block;
    throw std::bad_alloc();
}

}  // namespace

void FailAllocationAfter(std::size_t count)
{
    t_successesLeft = count;
    t_failed = false;
    t_armed = true;
}

bool StopFailingAllocations()
{
    t_armed = false;
    return t_failed;
}

}  // namespace crossfade::testing

// Every plain form is replaced, deletes included: all of them take memory from malloc and give
// it back to free, so that an address sanitizer sees no allocation freed by the wrong family.
// The aligned forms keep the library's own pair.
void* operator new(std::size_t bytes)
{
    return crossfade::testing::Allocate(bytes);
}

void* operator new[](std::size_t bytes)
{
    return crossfade::testing::Allocate(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return crossfade::testing::Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return crossfade::testing::Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
