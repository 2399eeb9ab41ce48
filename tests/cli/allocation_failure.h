#pragma once

#include <cstddef>

namespace crossfade::testing {

// Allocation failure on demand, for the test program: it replaces the global operator new,
// so that one chosen allocation throws std::bad_alloc as it would when memory runs out.

// Lets `count` more allocations of the calling thread succeed and fails the one after them;
// every later one succeeds again. Other threads' allocations are neither counted nor failed,
// so a helper thread never meets the failure a test meant for the code it calls.
void FailAllocationAfter(std::size_t count);

// Stops counting; returns whether the chosen allocation was reached (and failed).
bool StopFailingAllocations();

}  // namespace crossfade::testing
