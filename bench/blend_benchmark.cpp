// The cost of a run's 99 frames, against two yardsticks measured in the same process: the
// scalar reference, and a streaming kernel that reads the same two rows and writes one with
// next to no arithmetic, once with ordinary stores and once storing around the caches; the
// faster of the two is as fast as memory lets any frame be. Every figure counts the pixel
// bytes written by the 99 frames; the summary at the end gives the program's blend as a share
// of that streaming kernel and as a speed-up over the reference.
//
// Beside it, each piece of the blend's speed machinery switched off in turn, so that the
// summary can say what each one buys, as a ratio of figures taken side by side in one run:
// the kernel choice (the SSE2 kernel and the reference), the stores past the caches (the cache
// use that the frame's size does not call for) and the input prefetch (BlendSwitches).

#include "blend.h"
#include "bitmap_fill.h"
#include "blend_kernels.h"
#include "cpu_features.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace crossfade {
namespace {

// out = a ^ b: one load of each input and one store a byte, as the blend, so it differs from
// the blend only in the arithmetic between them.
void StreamRowPortable(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                       std::size_t count, int)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

#if defined(__x86_64__)
enum class Stores { Ordinary, PastCaches };

// One cache line's worth of output, stored as the kernel below asks.
__attribute__((target("avx2"))) void StoreLine(std::uint8_t* p, __m256i low, __m256i high, bool pastCaches)
{
    if (pastCaches) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), low);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p + 32), high);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), high);
    }
}

// The same steps as the AVX2 blend: 64 bytes a turn with unaligned loads. It does not prefetch
// as the blend does: with nothing to compute, the hardware keeps up on its own, and the
// software prefetch measured a few per cent slower here, a lower ceiling. Stores::PastCaches
// stores around the caches, as BlendFrame does for frames larger than they are; a row that does
// not start on a cache line takes the ordinary stores (the shapes here all do start on one).
template <Stores kStores>
__attribute__((target("avx2"))) void StreamRowAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::uint8_t* out, std::size_t count, int)
{
    const bool pastCaches =
        kStores == Stores::PastCaches && reinterpret_cast<std::uintptr_t>(out) % 64 == 0;
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
        StoreLine(out + i, _mm256_xor_si256(a0, b0), _mm256_xor_si256(a1, b1), pastCaches);
    }
    if (pastCaches)
        _mm_sfence();
    StreamRowPortable(a + i, b + i, out + i, count - i, 0);
}

void StreamRowSse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                   std::size_t count, int)
{
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(va, vb));
    }
    StreamRowPortable(a + i, b + i, out + i, count - i, 0);
}
#endif

BlendRowKernel ChooseStreamRow()
{
#if defined(__x86_64__)
    if (GetCpuFeatures().avx2)
        return StreamRowAvx2<Stores::Ordinary>;
    return StreamRowSse2;
#else
    return StreamRowPortable;
#endif
}

BlendRowKernel ChooseStreamRowPastCaches()
{
#if defined(__x86_64__)
    if (GetCpuFeatures().avx2)
        return StreamRowAvx2<Stores::PastCaches>;
#endif
    return ChooseStreamRow();
}

const char* ProgramKernelName()
{
    if (GetCpuFeatures().avx2)
        return "AVX2";
    if (GetCpuFeatures().sse2)
        return "SSE2";
    return "scalar";
}

struct PictureShape {
    const char* name;
    int width;
    int height;
    TPixelFormat format;
};

const PictureShape kShapes[] = {
    {"1920x1080/24bit", 1920, 1080, TPixelFormat::pf24bit},
    {"1920x1080/16bit", 1920, 1080, TPixelFormat::pf16bit},
    {"3840x2160/24bit", 3840, 2160, TPixelFormat::pf24bit},
    {"3840x2160/16bit", 3840, 2160, TPixelFormat::pf16bit},
};

// The pixel bytes of one bitmap of the shape, as FramePieces counts them: padding left out.
std::size_t FrameBytes(const PictureShape& shape)
{
    const std::size_t bytesPerPixel = shape.format == TPixelFormat::pf16bit ? 2 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * bytesPerPixel;
    return rowBytes * static_cast<std::size_t>(shape.height);
}

enum class Kernel { Program, NoPrefetch, OtherCacheUse, Sse2, Scalar, Stream, StreamPastCaches };

struct KernelEntry {
    Kernel kernel;
    const char* name;
};

const KernelEntry kKernelEntries[] = {
    {Kernel::Program, "BlendFrame"},  // what the program runs
    {Kernel::NoPrefetch, "NoPrefetch"},  // BlendFrame with the prefetch switched off
    // BlendFrame's walk storing as the frame's size does not call for: around the caches for a
    // frame that fits them, through them for one that does not.
    {Kernel::OtherCacheUse, "OtherCacheUse"},
    {Kernel::Sse2, "Sse2"},  // what it runs on x86-64 without AVX2
    {Kernel::Scalar, "Scalar"},
    {Kernel::Stream, "Stream"},
    {Kernel::StreamPastCaches, "StreamPastCaches"},
};

using testing::FillRandom;

CacheUse OtherCacheUse(CacheUse cacheUse)
{
    return cacheUse == CacheUse::KeepInCache ? CacheUse::BypassCache : CacheUse::KeepInCache;
}

void RunFrames(benchmark::State& state, const PictureShape& shape, Kernel kernel)
{
    if (kernel == Kernel::Sse2 && !GetCpuFeatures().sse2) {
        state.SkipWithError("no SSE2 kernel on this CPU");
        return;
    }
    if ((kernel == Kernel::NoPrefetch || kernel == Kernel::OtherCacheUse) && !GetCpuFeatures().avx2) {
        state.SkipWithError("only the AVX2 kernels prefetch and store past the caches");
        return;
    }
    BlendSwitches switches;
    switches.prefetch = kernel != Kernel::NoPrefetch;
    const ScopedBlendSwitches scoped(switches);
    TBitmap first(shape.width, shape.height, shape.format);
    TBitmap second(shape.width, shape.height, shape.format);
    TBitmap blend(shape.width, shape.height, shape.format);
    FillRandom(first, 1);
    FillRandom(second, 2);
    const BlendRowKernel rowKernel = kernel == Kernel::Sse2     ? BlendRowSse2
                                     : kernel == Kernel::Scalar ? BlendRowScalar
                                     : kernel == Kernel::Stream ? ChooseStreamRow()
                                     : kernel == Kernel::StreamPastCaches ? ChooseStreamRowPastCaches()
                                                                : nullptr;
    for (auto _ : state) {
        for (int n = kFirstFrame; n <= kLastFrame; ++n) {
            if (rowKernel) {
                BlendFrameWith(rowKernel, first, second, n, blend);
            } else if (kernel == Kernel::OtherCacheUse) {
                const FramePieces pieces(first, second, blend);
                pieces.Blend(n, 0, pieces.Rows(), 0, pieces.RowBytes(), OtherCacheUse(pieces.FrameCacheUse()));
            } else {
                BlendFrame(first, second, n, blend);
            }
            benchmark::ClobberMemory();
        }
    }
    const std::int64_t frameBytes =
        static_cast<std::int64_t>(blend.RowPixelBytes()) * blend.Height();
    state.SetBytesProcessed(state.iterations() * (kLastFrame - kFirstFrame + 1) * frameBytes);
    if (kernel == Kernel::Program) {
        const FramePieces pieces(first, second, blend);
        state.SetLabel(std::string(ProgramKernelName()) +
                       (pieces.FrameCacheUse() == CacheUse::BypassCache ? ", past the caches" : ", cached"));
    }
}

// The console report, with the figures kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            if (run.error_occurred)
                continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end())
                continue;
            Figure& figure = m_figures[run.run_name.function_name];
            // With repetitions the median stands for them; without, the mean of the runs.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    figure.median = rate->second.value;
            } else {
                figure.sum += rate->second.value;
                ++figure.runs;
            }
        }
        ConsoleReporter::ReportRuns(reports);
    }

    // Bytes a second, or 0 when the benchmark did not run.
    double BytesPerSecond(const std::string& name) const
    {
        const auto figure = m_figures.find(name);
        if (figure == m_figures.end())
            return 0;
        if (figure->second.median > 0)
            return figure->second.median;
        return figure->second.runs > 0 ? figure->second.sum / figure->second.runs : 0;
    }

private:
    struct Figure {
        double sum = 0;
        int runs = 0;
        double median = 0;
    };
    std::map<std::string, Figure> m_figures;
};

std::string BenchmarkName(const PictureShape& shape, const KernelEntry& entry)
{
    return std::string("Frames99/") + shape.name + "/" + entry.name;
}

void PrintSummary(const SummaryReporter& reporter)
{
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    std::printf("\nSummary, one thread, BlendRow running its %s kernel; GiB/s = 2^30 bytes a second "
                "written (the G/s above):\n",
                ProgramKernelName());
    std::string pieces;
    for (const PictureShape& shape : kShapes) {
        const auto rate = [&](Kernel kernel) {
            for (const KernelEntry& entry : kKernelEntries)
                if (entry.kernel == kernel)
                    return reporter.BytesPerSecond(BenchmarkName(shape, entry));
            return 0.0;
        };
        const double program = rate(Kernel::Program);
        const double sse2 = rate(Kernel::Sse2);
        const double scalar = rate(Kernel::Scalar);
        // The yardstick is the faster way of storing for this size, as BlendFrame picks one.
        const double stream = std::max(rate(Kernel::Stream), rate(Kernel::StreamPastCaches));
        // A filtered run may leave some of the four out; say what was measured.
        std::string line = std::string("  ") + shape.name + ":";
        char part[160];
        if (program > 0) {
            std::snprintf(part, sizeof part, " BlendFrame %.2f GiB/s", program / kGiB);
            line += part;
        }
        if (program > 0 && stream > 0) {
            std::snprintf(part, sizeof part, ", %.1f%% of streaming (%.2f GiB/s)",
                          100 * program / stream, stream / kGiB);
            line += part;
        }
        if (program > 0 && scalar > 0) {
            std::snprintf(part, sizeof part, ", %.1fx scalar (%.3f GiB/s)", program / scalar,
                          scalar / kGiB);
            line += part;
        }
        if (sse2 > 0 && stream > 0) {
            std::snprintf(part, sizeof part, "; SSE2 %.2f GiB/s, %.1f%% of streaming",
                          sse2 / kGiB, 100 * sse2 / stream);
            line += part;
        }
        if (program <= 0 && sse2 <= 0)
            line += " not measured";
        std::printf("%s\n", line.c_str());

        // What each piece buys: BlendFrame's rate over the rate with the piece off, so above 1
        // means it pays.
        const double noPrefetch = rate(Kernel::NoPrefetch);
        const double otherCacheUse = rate(Kernel::OtherCacheUse);
        std::string buys;
        if (program > 0 && sse2 > 0) {
            std::snprintf(part, sizeof part, " AVX2 over SSE2 %.2fx;", program / sse2);
            buys += part;
        }
        if (program > 0 && otherCacheUse > 0) {
            std::snprintf(part, sizeof part, " %s over %s %.2fx;",
                          CacheUseForFrame(3 * FrameBytes(shape)) == CacheUse::BypassCache ? "past the caches"
                                                                                           : "cached",
                          CacheUseForFrame(3 * FrameBytes(shape)) == CacheUse::BypassCache ? "cached"
                                                                                           : "past the caches",
                          program / otherCacheUse);
            buys += part;
        }
        if (program > 0 && noPrefetch > 0) {
            std::snprintf(part, sizeof part, " prefetch %.2fx;", program / noPrefetch);
            buys += part;
        }
        if (!buys.empty()) {
            buys.pop_back();
            pieces += std::string("  ") + shape.name + ":" + buys + "\n";
        }
    }
    if (!pieces.empty())
        std::printf("\nWhat each piece buys, BlendFrame's rate over the rate without it (above 1: it pays):\n%s",
                    pieces.c_str());
}

}  // namespace
}  // namespace crossfade

int main(int argc, char** argv)
{
    using namespace crossfade;
    for (const PictureShape& shape : kShapes) {
        for (const KernelEntry& entry : kKernelEntries) {
            benchmark::internal::Benchmark* benchmark =
                benchmark::RegisterBenchmark(BenchmarkName(shape, entry).c_str(), RunFrames, shape,
                                             entry.kernel)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            // The reference takes seconds a run and only sets the scale: one run is enough.
            // The others are compared with each other, on a machine whose memory bandwidth
            // drifts while it runs: several short repetitions, interleaved, and their median.
            if (entry.kernel == Kernel::Scalar)
                benchmark->Iterations(1);
            else
                benchmark->MinTime(0.2)->Repetitions(15)->DisplayAggregatesOnly(true);
        }
    }
    // Interleaving is the default here; a later --benchmark_enable_random_interleaving=false
    // on the command line still turns it off.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), interleave);
    int argumentCount = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);  // argv[argc] is null, as for main's own
    benchmark::Initialize(&argumentCount, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(argumentCount, arguments.data()))
        return 1;
    // Colour only on a terminal, as the library's own console report does by default.
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
