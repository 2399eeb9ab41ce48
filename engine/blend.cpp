#include "blend.h"
#include "blend_kernels.h"

#include "cpu_features.h"

#include <algorithm>
#include <atomic>

namespace crossfade {

void BlendRowScalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::size_t count, int frameNumber)
{
    // In unsigned 32 bits: s = (100 - n) * a + n * b + 1, out = s / 100 rounded to nearest,
    // ties to even, from the quotient q and the remainder r.
    const unsigned weightB = static_cast<unsigned>(frameNumber);
    const unsigned weightA = 100u - weightB;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned s = weightA * a[i] + weightB * b[i] + 1u;
        const unsigned q = s / 100u;
        const unsigned r = s % 100u;
        out[i] = static_cast<std::uint8_t>(q + (r > 50u || (r == 50u && (q & 1u))));
    }
}

namespace {

// Bytes a frame may touch (both inputs and the output) and still be blended with ordinary
// stores, which leave the inputs in the cache for the next frame and the frame for what reads
// it next (the window's drawing, the export). Past it, storing around the caches wins (the
// figures are in docs/speed.md; this machine has a 32 MB last-level cache): 3840 x 2160
// frames (75 MB) blend faster that way, while 1920 x 1080 frames (19 MB) do not. A fixed
// figure: what the system reports as its cache size is unreliable under a hypervisor (256 MB
// here).
constexpr std::size_t kCachedFrameBytes = std::size_t{24} << 20;

// The SIMD kernels are exact for the frames of a run, and tested for every one of them. Any
// other frame number, which no run produces, takes the reference, so the bytes stay the
// reference's for every input. Every kernel ChooseRowKernel returns passes through here.
template <BlendRowKernel kKernel>
void ForEveryFrameNumber(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                         std::size_t count, int frameNumber)
{
    if (frameNumber < kFirstFrame || frameNumber > kLastFrame)
        BlendRowScalar(a, b, out, count, frameNumber);
    else
        kKernel(a, b, out, count, frameNumber);
}

// The kernel for each cache use, with the prefetch and without it.
struct KernelsByCacheUse {
    BlendRowKernel keepInCache;
    BlendRowKernel bypassCache;
};
struct ChosenKernels {
    KernelsByCacheUse prefetching;
    KernelsByCacheUse notPrefetching;
};

// Only the AVX2 kernels store past the caches and prefetch: with SSE2 alone, or none, every
// choice is the same kernel.
ChosenKernels ChooseKernels(const CpuFeatures& cpu) noexcept
{
    if (cpu.avx2) {
        return {{ForEveryFrameNumber<BlendRowAvx2>, ForEveryFrameNumber<BlendRowAvx2Streaming>},
                {ForEveryFrameNumber<BlendRowAvx2WithoutPrefetch>,
                 ForEveryFrameNumber<BlendRowAvx2StreamingWithoutPrefetch>}};
    }
    const BlendRowKernel kernel = cpu.sse2 ? ForEveryFrameNumber<BlendRowSse2> : BlendRowScalar;
    return {{kernel, kernel}, {kernel, kernel}};
}

// Read by whichever thread blends; relaxed, since they are set while nothing blends.
std::atomic<bool> g_bypassCache{true};
std::atomic<bool> g_prefetch{true};

}  // namespace

CacheUse CacheUseForFrame(std::size_t frameBytes) noexcept
{
    return frameBytes > kCachedFrameBytes ? CacheUse::BypassCache : CacheUse::KeepInCache;
}

BlendRowKernel ChooseRowKernel(CacheUse cacheUse) noexcept
{
    // Chosen once: the CPU does not change under a running program.
    static const ChosenKernels chosen = ChooseKernels(GetCpuFeatures());
    const KernelsByCacheUse& kernels =
        g_prefetch.load(std::memory_order_relaxed) ? chosen.prefetching : chosen.notPrefetching;
    const bool bypass = cacheUse == CacheUse::BypassCache && g_bypassCache.load(std::memory_order_relaxed);
    return bypass ? kernels.bypassCache : kernels.keepInCache;
}

void SetBlendSwitches(BlendSwitches switches) noexcept
{
    g_bypassCache.store(switches.bypassCache, std::memory_order_relaxed);
    g_prefetch.store(switches.prefetch, std::memory_order_relaxed);
}

BlendSwitches GetBlendSwitches() noexcept
{
    return {g_bypassCache.load(std::memory_order_relaxed), g_prefetch.load(std::memory_order_relaxed)};
}

void BlendRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
              std::size_t count, int frameNumber)
{
    ChooseRowKernel(CacheUse::KeepInCache)(a, b, out, count, frameNumber);
}

FramePieces::FramePieces(const TBitmap& first, const TBitmap& second, TBitmap& blend)
{
    const int rows = std::min({first.Height(), second.Height(), blend.Height()});
    const std::size_t bytes =
        std::min({first.RowPixelBytes(), second.RowPixelBytes(), blend.RowPixelBytes()});
    if (rows <= 0 || bytes == 0)
        return;
    // The output first: if `blend` shares its pixels, it takes its own copy now, and the
    // inputs are then read from wherever they live.
    m_blend = blend.MutableBits();
    m_first = first.Bits();
    m_second = second.Bits();
    m_firstStride = first.RowStride();
    m_secondStride = second.RowStride();
    m_blendStride = blend.RowStride();
    m_rows = rows;
    m_rowBytes = bytes;
    const std::size_t frameBytes = first.RowPixelBytes() * static_cast<std::size_t>(first.Height()) +
                                   second.RowPixelBytes() * static_cast<std::size_t>(second.Height()) +
                                   blend.RowPixelBytes() * static_cast<std::size_t>(blend.Height());
    m_cacheUse = CacheUseForFrame(frameBytes);
}

void FramePieces::Blend(int frameNumber, int rowBegin, int rowEnd, std::size_t byteBegin,
                        std::size_t byteEnd, CacheUse cacheUse) const
{
    BlendWith(ChooseRowKernel(cacheUse), frameNumber, rowBegin, rowEnd, byteBegin, byteEnd);
}

void FramePieces::BlendWith(BlendRowKernel kernel, int frameNumber, int rowBegin, int rowEnd,
                            std::size_t byteBegin, std::size_t byteEnd) const
{
    if (rowBegin >= rowEnd || byteBegin >= byteEnd)
        return;
    const std::size_t count = byteEnd - byteBegin;
    for (int y = rowBegin; y < rowEnd; ++y) {
        const auto row = static_cast<std::size_t>(y);
        kernel(m_first + row * m_firstStride + byteBegin, m_second + row * m_secondStride + byteBegin,
               m_blend + row * m_blendStride + byteBegin, count, frameNumber);
    }
}

void BlendFrame(const TBitmap& first, const TBitmap& second, int frameNumber, TBitmap& blend)
{
    const FramePieces pieces(first, second, blend);
    pieces.Blend(frameNumber, 0, pieces.Rows(), 0, pieces.RowBytes());
}

void BlendFrameWith(BlendRowKernel kernel, const TBitmap& first, const TBitmap& second,
                    int frameNumber, TBitmap& blend)
{
    const FramePieces pieces(first, second, blend);
    pieces.BlendWith(kernel, frameNumber, 0, pieces.Rows(), 0, pieces.RowBytes());
}

}  // namespace crossfade
