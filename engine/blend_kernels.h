#pragma once

// The row kernels behind BlendRow, each callable by name so that the tests and the benchmark
// can run every kernel this CPU supports, not only the one BlendRow picks. The program itself
// calls BlendFrame or BlendRow (blend.h).

#include "bitmap.h"
#include "blend.h"

#include <cstddef>
#include <cstdint>

namespace crossfade {

// Whether this build has the x86-64 kernel and the CPU, with the operating system's support
// for its registers, can run it. Always false on other architectures.
bool CpuHasSse2() noexcept;
bool CpuHasAvx2() noexcept;

// The SIMD kernels: the same bytes as BlendRowScalar for the frames of a run, kFirstFrame to
// kLastFrame; BlendRow sends any other frame number to the reference.
// Each steps through whole vectors and hands the last few bytes of the row to the reference.
// Call one only when the matching CpuHas...() is true; on other architectures both are the
// reference itself.
void BlendRowSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                  std::size_t count, int frameNumber);
void BlendRowAvx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                  std::size_t count, int frameNumber);
// BlendRowAvx2 with the output stored past the caches, for frames larger than they are.
void BlendRowAvx2Streaming(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                           std::size_t count, int frameNumber);

// BlendFrame's walk over the rows that all three bitmaps have (FramePieces over the whole
// area), with the given row kernel. The benchmark runs it with other kernels so that the
// figures differ only in the kernel.
void BlendFrameWith(BlendRowKernel kernel, const TBitmap& first, const TBitmap& second,
                    int frameNumber, TBitmap& blend);

}  // namespace crossfade
