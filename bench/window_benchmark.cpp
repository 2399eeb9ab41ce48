// How much the window adds to a run at pace 0: (a) the 99 blends alone, (b) drawing the 99
// frames on the window alone, (c) the whole run through Button1Click, which also loads and
// prepares the pictures and processes messages twice a frame. The summary prints c / (a + b).
// In (c) the part of each frame outside the window is blended on a helper thread while the
// window draws the part inside it, so c can come in below a + b.
//
// Beside them, the same benchmarks with one piece of the speed machinery switched off each
// (docs/speed.md): the draws with Qt's conversion for the screen, without the row prefetch,
// and painted with one drawImage; the whole run blending whole frames first (no helper
// thread), keeping the frame's rest in the cache, without the row prefetch, and on the
// ordinary heap; the preparation on the ordinary heap. The summary prints each one's time
// over the program's.
//
// A shared machine's speed drifts over seconds, so unless told otherwise every benchmark runs
// several times, the repetitions of all of them shuffled together, and the summary takes each
// one's median: a quiet or a busy stretch then falls on every figure alike.

#include "Unit1.h"
#include "bitmap_fill.h"
#include "application.h"
#include "bitmap_image.h"
#include "blend.h"
#include "blend_kernels.h"
#include "bmp_writer.h"
#include "house_style.h"
#include "picture_memory.h"
#include "prepare.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using crossfade::TBitmap;
using crossfade::TPixelFormat;

struct PictureSize {
    int width;
    int height;
};
constexpr PictureSize kSizes[] = {{1920, 1080}, {3840, 2160}};

using crossfade::testing::RandomPicture;

// The two pictures of each size, as files (the run loads them) and loaded (for a and b).
struct Pictures {
    std::string firstPath;
    std::string secondPath;
    TBitmap first;
    TBitmap second;
};

std::filesystem::path PictureFolder()
{
    return std::filesystem::temp_directory_path() / "crossfade-window-benchmark";
}

std::map<int, Pictures>& PictureSet()
{
    static std::map<int, Pictures> pictures;
    return pictures;
}

// Made before any benchmark runs, so that every one reads the same pictures in the same
// memory whatever it switches.
void MakePictures()
{
    std::filesystem::create_directories(PictureFolder());
    for (const PictureSize& size : kSizes) {
        Pictures& pictures = PictureSet()[size.width];
        pictures.first = RandomPicture(size.width, size.height, 1);
        pictures.second = RandomPicture(size.width, size.height, 2);
        pictures.firstPath = (PictureFolder() / (std::to_string(size.width) + "-1.bmp")).string();
        pictures.secondPath = (PictureFolder() / (std::to_string(size.width) + "-2.bmp")).string();
        pictures.first.SaveToFile(pictures.firstPath);
        pictures.second.SaveToFile(pictures.secondPath);
    }
}

// The window, with one more switch that needs no code in the window itself: told to, it
// answers the run that it draws the whole frame, so the run blends every frame whole before
// the draw, on the calling thread alone. Its own draw still reads only what it shows.
class BenchmarkForm : public crossfade::TForm1 {
public:
    bool wholeFramesFirst = false;

    void DrawBitmap(const TBitmap& bitmap) override
    {
        m_drawing = true;
        TForm1::DrawBitmap(bitmap);
        m_drawing = false;
    }
    Size DrawnSize(const TBitmap& bitmap) override
    {
        if (wholeFramesFirst && !m_drawing)
            return RunHost::DrawnSize(bitmap);
        return TForm1::DrawnSize(bitmap);
    }

private:
    bool m_drawing = false;
};

BenchmarkForm& Form()
{
    return static_cast<BenchmarkForm&>(*crossfade::Form1);
}

// The piece of the speed machinery a benchmark runs without.
enum class Off {
    Nothing,
    OwnConversion,     // Qt's convertToFormat converts for the screen
    RowPrefetch,       // the screen conversion does not ask for its rows ahead
    BandedPainting,    // the stage is painted with one drawImage
    HelperThread,      // the run blends whole frames first
    CacheBypass,       // the rest of each frame is stored in the cache
    PictureMemory,     // pictures on the ordinary heap
};

// Switches the piece off for one benchmark and everything back on after it.
class SwitchedOff {
public:
    explicit SwitchedOff(Off piece)
    {
        crossfade::ScreenConversionSwitches conversion;
        conversion.ownConversion = piece != Off::OwnConversion;
        conversion.rowPrefetch = piece != Off::RowPrefetch;
        crossfade::SetScreenConversionSwitches(conversion);
        Form().SetStagePainting(piece == Off::BandedPainting ? crossfade::TForm1::StagePainting::Whole
                                                             : crossfade::TForm1::StagePainting::InBands);
        Form().wholeFramesFirst = piece == Off::HelperThread;
        crossfade::BlendSwitches blend;
        blend.bypassCache = piece != Off::CacheBypass;
        crossfade::SetBlendSwitches(blend);
        crossfade::SetPictureBlocks(piece == Off::PictureMemory ? crossfade::PictureBlocks::OrdinaryHeap
                                                                : crossfade::PictureBlocks::MappedAndKept);
    }
    ~SwitchedOff()
    {
        crossfade::SetScreenConversionSwitches({});
        Form().SetStagePainting(crossfade::TForm1::StagePainting::InBands);
        Form().wholeFramesFirst = false;
        crossfade::SetBlendSwitches({});
        crossfade::SetPictureBlocks(crossfade::PictureBlocks::MappedAndKept);
    }
    SwitchedOff(const SwitchedOff&) = delete;
    SwitchedOff& operator=(const SwitchedOff&) = delete;
};

void Blends(benchmark::State& state, const Pictures* pictures, Off piece)
{
    const SwitchedOff off(piece);
    TBitmap blend(pictures->first.Width(), pictures->first.Height(), TPixelFormat::pf24bit);
    for (auto _ : state) {
        for (int n = crossfade::kFirstFrame; n <= crossfade::kLastFrame; ++n)
            crossfade::BlendFrame(pictures->first, pictures->second, n, blend);
        benchmark::DoNotOptimize(blend.Bits());
    }
}

void Draws(benchmark::State& state, const Pictures* pictures, Off piece)
{
    const SwitchedOff off(piece);
    for (auto _ : state) {
        for (int n = crossfade::kFirstFrame; n <= crossfade::kLastFrame; ++n)
            Form().DrawBitmap(n % 2 ? pictures->first : pictures->second);
    }
}

void WholeRun(benchmark::State& state, const Pictures* pictures, Off piece)
{
    const SwitchedOff off(piece);
    Form().Label1->setText(QString::fromStdString(pictures->firstPath));
    Form().Label2->setText(QString::fromStdString(pictures->secondPath));
    for (auto _ : state)
        Form().Button1Click();
}

// Not one of the three figures: the part of (c) that is neither blending nor drawing frames.
void Prepare(benchmark::State& state, const Pictures* pictures, Off piece)
{
    const SwitchedOff off(piece);
    for (auto _ : state) {
        // The preparation as a run makes it: the pictures loaded, then picture 1 drawn.
        if (crossfade::PrepareRun(crossfade::WorkingSlots, pictures->firstPath, pictures->secondPath, false))
            Form().DrawBitmap(*crossfade::WorkingSlots.Picture1Bitmap);
    }
}

using BenchmarkFunction = void (*)(benchmark::State&, const Pictures*, Off);

struct Entry {
    const char* name;
    BenchmarkFunction function;
    Off off;
    const char* piece;  // what the summary calls the piece switched off, or null
};

const Entry kEntries[] = {
    {"Blends", Blends, Off::Nothing, nullptr},
    {"Draws", Draws, Off::Nothing, nullptr},
    {"WholeRun", WholeRun, Off::Nothing, nullptr},
    {"Prepare", Prepare, Off::Nothing, nullptr},
    {"Draws/QtConversion", Draws, Off::OwnConversion, "own screen conversion (draws, against Qt's convertToFormat)"},
    {"Draws/NoRowPrefetch", Draws, Off::RowPrefetch, "screen conversion's row prefetch (draws)"},
    // The draws alone read rows that stayed cached; in a run they were just blended.
    {"WholeRun/NoRowPrefetch", WholeRun, Off::RowPrefetch, "screen conversion's row prefetch (whole run)"},
    {"Draws/OneDrawImage", Draws, Off::BandedPainting, "banded painting (draws, against one drawImage)"},
    {"WholeRun/WholeFramesFirst", WholeRun, Off::HelperThread, "split blender's helper thread (whole run)"},
    {"WholeRun/RestInCache", WholeRun, Off::CacheBypass, "rest of each frame past the caches (whole run)"},
    {"WholeRun/OrdinaryHeap", WholeRun, Off::PictureMemory, "picture memory (whole run, against the heap)"},
    {"Prepare/OrdinaryHeap", Prepare, Off::PictureMemory, "picture memory (preparation, against the heap)"},
};

std::string BenchmarkName(const Entry& entry, const PictureSize& size)
{
    return std::string(entry.name) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The program's own benchmark that an entry with a piece switched off is held against.
const Entry& ProgramEntry(const Entry& entry)
{
    for (const Entry& program : kEntries)
        if (program.off == Off::Nothing && program.function == entry.function)
            return program;
    return entry;
}

// Keeps each benchmark's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The median when there are repetitions, else the single run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                m_milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void PrintSummary() const
    {
        std::printf("\nWhole run at pace 0 against its parts (target: at most 1.20):\n");
        for (const PictureSize& size : kSizes) {
            const double a = Find(BenchmarkName(kEntries[0], size));
            const double b = Find(BenchmarkName(kEntries[1], size));
            const double c = Find(BenchmarkName(kEntries[2], size));
            if (a <= 0 || b <= 0 || c <= 0)
                continue;
            std::printf("  %4d x %4d: blends %.1f ms, draws %.1f ms, whole run %.1f ms: %.2f x (blends + draws)\n",
                        size.width, size.height, a, b, c, c / (a + b));
        }
        std::printf("\nWhat each piece buys, the time without it over the time with it (above 1: it pays):\n");
        for (const Entry& entry : kEntries) {
            if (entry.piece == nullptr)
                continue;
            std::string line = std::string("  ") + entry.piece + ":";
            bool measured = false;
            for (const PictureSize& size : kSizes) {
                const double without = Find(BenchmarkName(entry, size));
                const double with = Find(BenchmarkName(ProgramEntry(entry), size));
                if (without <= 0 || with <= 0)
                    continue;
                char part[96];
                std::snprintf(part, sizeof part, " %dx%d %.2fx (%.1f / %.1f ms)", size.width, size.height,
                              without / with, without, with);
                line += part;
                measured = true;
            }
            if (measured)
                std::printf("%s\n", line.c_str());
        }
    }

private:
    double Find(const std::string& name) const
    {
        const auto found = m_milliseconds.find(name);
        return found == m_milliseconds.end() ? 0 : found->second;
    }
    std::map<std::string, double> m_milliseconds;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication qtApplication(argc, argv);
    crossfade::ApplyHouseStyle(qtApplication);
    crossfade::TApplication application(qtApplication);
    BenchmarkForm form;
    crossfade::Form1 = &form;
    form.show();
    QApplication::processEvents();

    MakePictures();
    for (const Entry& entry : kEntries) {
        for (const PictureSize& size : kSizes) {
            benchmark::RegisterBenchmark(BenchmarkName(entry, size).c_str(), entry.function,
                                         &PictureSet()[size.width], entry.off)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3)
                ->UseRealTime();
        }
    }

    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    const auto given = [&](const char* flag) {
        return std::any_of(argv + 1, argv + argc,
                           [&](const char* argument) { return std::strstr(argument, flag) != nullptr; });
    };
    if (!given("--benchmark_repetitions")) {
        arguments.insert(arguments.begin() + 1, repetitions.data());
        if (!given("--benchmark_enable_random_interleaving"))
            arguments.insert(arguments.begin() + 1, interleaving.data());
        if (!given("--benchmark_display_aggregates_only"))
            arguments.insert(arguments.begin() + 1, aggregates.data());
    }
    int argumentCount = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&argumentCount, arguments.data());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    std::filesystem::remove_all(PictureFolder());
    return 0;
}
