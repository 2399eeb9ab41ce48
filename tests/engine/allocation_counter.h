#pragma once

namespace crossfade::testing {

// Allocations made through operator new so far in this test program; the counting
// operator new lives in allocation_counter.cpp.
long AllocationCount();

}  // namespace crossfade::testing
