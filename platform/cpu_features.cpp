#include "cpu_features.h"

namespace crossfade {

namespace {

CpuFeatures ReadCpuFeatures() noexcept
{
    CpuFeatures features;
#if defined(__x86_64__)
    // The detection must have run before the first question; a call from a static
    // initialiser could otherwise come before the compiler's runtime has done it.
    __builtin_cpu_init();
    features.sse2 = true;  // part of every x86-64 CPU
    features.ssse3 = __builtin_cpu_supports("ssse3");
    // The compiler's check also asks the operating system whether it saves the 256-bit
    // registers, so a CPU with AVX2 under a system without that support answers false.
    features.avx2 = __builtin_cpu_supports("avx2");
#endif
    return features;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() noexcept
{
    static const CpuFeatures features = ReadCpuFeatures();
    return features;
}

}  // namespace crossfade
