#pragma once

// The row kernels behind BlendRow, each callable by name so that the tests and the benchmark
// can run every kernel this CPU supports, not only the one BlendRow picks; the one place that
// picks; and the benchmark switches of the blend. The program itself calls BlendFrame,
// FramePieces or BlendRow (blend.h).

#include "bitmap.h"
#include "blend.h"

#include <cstddef>
#include <cstdint>

namespace crossfade {

// The SIMD kernels: the same bytes as BlendRowScalar for the frames of a run, kFirstFrame to
// kLastFrame; the kernels that ChooseRowKernel returns send any other frame number to the
// reference. Each steps through whole vectors and hands the last few bytes of the row to the
// reference. Call one only when the CPU has its instruction set (GetCpuFeatures); on other
// architectures each is the reference itself.
void BlendRowSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                  std::size_t count, int frameNumber);
void BlendRowAvx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                  std::size_t count, int frameNumber);
// BlendRowAvx2 with the output stored past the caches (CacheUse::BypassCache).
void BlendRowAvx2Streaming(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                           std::size_t count, int frameNumber);
// The two AVX2 kernels without asking for their inputs ahead: the other side of the
// benchmark switch BlendSwitches::prefetch.
void BlendRowAvx2WithoutPrefetch(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                 std::size_t count, int frameNumber);
void BlendRowAvx2StreamingWithoutPrefetch(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                          std::size_t count, int frameNumber);

// The row kernel the program blends with for `cacheUse`: the fastest this CPU has (CPU
// features read once), as the benchmark switches stand. It gives BlendRowScalar's bytes for
// every frame number; BlendRow is the one for CacheUse::KeepInCache.
BlendRowKernel ChooseRowKernel(CacheUse cacheUse) noexcept;

// Benchmark switches: each turns one piece of the blend's speed machinery off, so that the
// benchmarks can show what it buys (docs/speed.md). The program never sets them; the bytes are
// the same either way. They may be set while no frame is being blended.
struct BlendSwitches {
    // False: every piece is stored as CacheUse::KeepInCache asks, whatever it was asked for.
    bool bypassCache = true;
    // False: the AVX2 kernels do not ask for their inputs ahead of reading them.
    bool prefetch = true;
};
void SetBlendSwitches(BlendSwitches switches) noexcept;
BlendSwitches GetBlendSwitches() noexcept;

// Sets the switches for a scope and puts the program's settings back after it.
class ScopedBlendSwitches {
public:
    explicit ScopedBlendSwitches(BlendSwitches switches) noexcept { SetBlendSwitches(switches); }
    ~ScopedBlendSwitches() { SetBlendSwitches(BlendSwitches{}); }
    ScopedBlendSwitches(const ScopedBlendSwitches&) = delete;
    ScopedBlendSwitches& operator=(const ScopedBlendSwitches&) = delete;
};

// BlendFrame's walk over the rows that all three bitmaps have (FramePieces over the whole
// area), with the given row kernel. The benchmark runs it with other kernels so that the
// figures differ only in the kernel.
void BlendFrameWith(BlendRowKernel kernel, const TBitmap& first, const TBitmap& second,
                    int frameNumber, TBitmap& blend);

}  // namespace crossfade
