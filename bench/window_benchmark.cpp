// How much the window adds to a run at pace 0: (a) the 99 blends alone, (b) drawing the 99
// frames on the window alone, (c) the whole run through Button1Click, which also loads and
// prepares the pictures and processes messages twice a frame. The summary prints c / (a + b).
// In (c) the part of each frame outside the window is blended on a helper thread while the
// window draws the part inside it, so c can come in below a + b.
//
// A shared machine's speed drifts over seconds, so unless told otherwise every benchmark runs
// several times, the repetitions of all of them shuffled together, and the summary takes each
// one's median: a quiet or a busy stretch then falls on all three figures alike.

#include "Unit1.h"
#include "application.h"
#include "blend.h"
#include "bmp_writer.h"
#include "house_style.h"
#include "prepare.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

TBitmap RandomPicture(int width, int height, unsigned seed)
{
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            row[i] = static_cast<std::uint8_t>(random());
    }
    return bitmap;
}

// The two pictures of each size, as files (the run loads them) and loaded (for a and b).
struct Pictures {
    std::string firstPath;
    std::string secondPath;
    TBitmap first;
    TBitmap second;
};

std::map<int, Pictures>& PictureSet()
{
    static std::map<int, Pictures> pictures;
    return pictures;
}

const Pictures& PicturesOf(int width, int height)
{
    Pictures& pictures = PictureSet()[width];
    if (pictures.firstPath.empty()) {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "crossfade-window-benchmark";
        std::filesystem::create_directories(folder);
        pictures.first = RandomPicture(width, height, 1);
        pictures.second = RandomPicture(width, height, 2);
        pictures.firstPath = (folder / (std::to_string(width) + "-1.bmp")).string();
        pictures.secondPath = (folder / (std::to_string(width) + "-2.bmp")).string();
        pictures.first.SaveToFile(pictures.firstPath);
        pictures.second.SaveToFile(pictures.secondPath);
    }
    return pictures;
}

void Blends(benchmark::State& state)
{
    const Pictures& pictures = PicturesOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TBitmap blend(pictures.first.Width(), pictures.first.Height(), TPixelFormat::pf24bit);
    for (auto _ : state) {
        for (int n = crossfade::kFirstFrame; n <= crossfade::kLastFrame; ++n)
            crossfade::BlendFrame(pictures.first, pictures.second, n, blend);
        benchmark::DoNotOptimize(blend.Bits());
    }
}

void Draws(benchmark::State& state)
{
    const Pictures& pictures = PicturesOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    crossfade::TForm1& form = *crossfade::Form1;
    for (auto _ : state) {
        for (int n = crossfade::kFirstFrame; n <= crossfade::kLastFrame; ++n)
            form.DrawBitmap(n % 2 ? pictures.first : pictures.second);
    }
}

void WholeRun(benchmark::State& state)
{
    const Pictures& pictures = PicturesOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    crossfade::TForm1& form = *crossfade::Form1;
    form.Label1->setText(QString::fromStdString(pictures.firstPath));
    form.Label2->setText(QString::fromStdString(pictures.secondPath));
    for (auto _ : state)
        form.Button1Click();
}

// Not one of the three figures: the part of (c) that is neither blending nor drawing frames.
void Prepare(benchmark::State& state)
{
    const Pictures& pictures = PicturesOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    crossfade::TForm1& form = *crossfade::Form1;
    for (auto _ : state)
        crossfade::PrepareRun(crossfade::WorkingSlots, pictures.firstPath, pictures.secondPath, false, form);
}

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    for (const PictureSize& size : kSizes)
        benchmark->Args({size.width, size.height});
    benchmark->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
}

BENCHMARK(Blends)->Apply(Sizes);
BENCHMARK(Draws)->Apply(Sizes);
BENCHMARK(WholeRun)->Apply(Sizes);
BENCHMARK(Prepare)->Apply(Sizes);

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
                m_milliseconds[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    void PrintSummary() const
    {
        std::printf("\nWhole run at pace 0 against its parts (target: at most 1.20):\n");
        for (const PictureSize& size : kSizes) {
            std::string args = "/";
            args += std::to_string(size.width);
            args += '/';
            args += std::to_string(size.height);
            args += "/min_time:0.500/real_time";
            const double a = Find("Blends" + args);
            const double b = Find("Draws" + args);
            const double c = Find("WholeRun" + args);
            if (a <= 0 || b <= 0 || c <= 0)
                continue;
            std::printf("  %4d x %4d: blends %.1f ms, draws %.1f ms, whole run %.1f ms: %.2f x (blends + draws)\n",
                        size.width, size.height, a, b, c, c / (a + b));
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
    crossfade::TForm1 form;
    crossfade::Form1 = &form;
    form.show();
    QApplication::processEvents();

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
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "crossfade-window-benchmark");
    return 0;
}
