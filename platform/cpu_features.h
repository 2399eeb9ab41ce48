#pragma once

namespace crossfade {

// The instruction sets that the program's fast paths use, as this CPU and the operating
// system offer them. Every fast path asks here, so that the kernels chosen for the blend and
// the screen conversion agree about the machine. On other architectures than x86-64 every
// field is false: no such path is built there.
struct CpuFeatures {
    bool sse2 = false;   // the blend's kernel for CPUs without AVX2
    bool ssse3 = false;  // the screen conversion's byte shuffle
    bool avx2 = false;   // the blend's fast kernels
};

// Read on the first call and kept: the CPU does not change under a running program.
const CpuFeatures& GetCpuFeatures() noexcept;

}  // namespace crossfade
