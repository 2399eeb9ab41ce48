#include "allocation_counter.h"
#include "blend.h"
#include "platform_error.h"
#include "recording_host.h"
#include "run_loop.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace crossfade {
namespace {

using testing::Pattern;
using testing::RecordingHost;
using testing::SamePixels;
using testing::TempDir;
using testing::Uniform;

WorkingBitmaps SlotsOf(const TBitmap& first, const TBitmap& second)
{
    return {std::make_shared<TBitmap>(first.Width(), first.Height(), first.PixelFormat()),
            std::make_shared<TBitmap>(first), std::make_shared<TBitmap>(second)};
}

std::vector<std::string> ExpectedTitles(int from, int to)
{
    std::vector<std::string> titles;
    for (int n = from; n <= to; ++n)
        titles.push_back(std::to_string(n) + "%");
    return titles;
}

std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(RunFrames, CountsThroughNinetyNineFramesAndEndsOnPictureTwo)
{
    const TBitmap black = Uniform(5, 3, 0);
    const TBitmap white = Uniform(5, 3, 255);
    WorkingBitmaps slots = SlotsOf(black, white);
    RecordingHost host;
    RunFrames(slots, host);

    std::vector<std::string> titles = ExpectedTitles(1, 99);
    titles.push_back("done");
    EXPECT_EQ(host.Titles(), titles);
    std::vector<int> progress;
    for (int n = 1; n <= 99; ++n)
        progress.push_back(n);
    progress.push_back(100);
    EXPECT_EQ(host.ProgressValues(), progress);

    const std::vector<TBitmap> drawn = host.Drawn();
    ASSERT_EQ(drawn.size(), 100u);
    for (int n = 1; n <= 99; ++n) {
        // Black to white: every byte is (255 n + 1) / 100 rounded, ties to even.
        const auto expected = static_cast<std::uint8_t>(std::nearbyint((255.0 * n + 1) / 100.0));
        ASSERT_TRUE(SamePixels(drawn[static_cast<std::size_t>(n - 1)], Uniform(5, 3, expected))) << "frame " << n;
    }
    EXPECT_TRUE(SamePixels(drawn.back(), white));
    EXPECT_TRUE(SamePixels(*slots.BlendBitmap, drawn[98])) << "the blend bitmap keeps frame 99";
}

TEST(RunFrames, ShowsEachFrameBeforeItsTitleAndGaugeThenProcessesMessages)
{
    WorkingBitmaps slots = SlotsOf(Uniform(2, 2, 0), Uniform(2, 2, 9));
    RecordingHost host;
    host.recordMessages = true;
    host.pace = 3;  // one message round per millisecond: 1 round + 3 in the pause
    RunFrames(slots, host);
    using Event = RecordingHost::Event;
    const std::vector<Event::Kind> frame = {Event::Draw,     Event::Title,    Event::Progress, Event::Messages,
                                            Event::Messages, Event::Messages, Event::Messages};
    ASSERT_GE(host.events.size(), frame.size() * 99);
    for (std::size_t i = 0; i < frame.size() * 99; ++i)
        ASSERT_EQ(host.events[i].kind, frame[i % frame.size()]) << "event " << i;
}

TEST(RunFrames, ReadsThePaceAtEveryFrame)
{
    WorkingBitmaps slots = SlotsOf(Uniform(1, 1, 0), Uniform(1, 1, 1));
    RecordingHost host;
    host.pace = 200;
    int rounds = 0;
    host.onMessages = [&] {
        if (++rounds == 1)
            host.pace = 0;  // the slider moved during frame 1's first message round
    };
    RunFrames(slots, host);
    // The pause reads the slider after the messages that moved it, so not even frame 1
    // waits 200 ms: every frame takes two rounds, its own and one in a pause of 0.
    EXPECT_EQ(rounds, 99 * 2);
}

TEST(RunFrames, EndsAfterThePauseOnceTheHostIsTerminating)
{
    WorkingBitmaps slots = SlotsOf(Uniform(2, 2, 10), Uniform(2, 2, 20));
    RecordingHost host;
    host.pace = 50;
    std::uint32_t terminatedAt = 0;
    host.onMessages = [&] {
        if (!host.terminated && host.ProgressValues().size() == 30) {
            host.terminated = true;  // the window was closed during frame 30
            terminatedAt = host.clock;
        }
    };
    RunFrames(slots, host);
    std::vector<std::string> titles = ExpectedTitles(1, 30);
    titles.push_back("done");
    EXPECT_EQ(host.Titles(), titles);
    EXPECT_EQ(host.ProgressValues().back(), 100);
    EXPECT_TRUE(SamePixels(host.Drawn().back(), *slots.Picture2Bitmap));
    EXPECT_GE(host.clock - terminatedAt, 49u) << "the pause runs its course";
}

TEST(RunFrames, NestedRunReplacesTheSlotsAndTheOuterRunGoesOnWithThem)
{
    WorkingBitmaps slots = SlotsOf(Uniform(4, 4, 0), Uniform(4, 4, 200));
    const TBitmap innerFirst = Pattern(4, 4, 1);
    const TBitmap innerSecond = Pattern(4, 4, 2);
    RecordingHost host;
    bool pressed = false;
    host.onMessages = [&] {
        if (!pressed && host.Titles().size() == 40) {
            pressed = true;  // the run button, pressed again during frame 40
            slots = SlotsOf(innerFirst, innerSecond);
            RunFrames(slots, host);
        }
    };
    RunFrames(slots, host);

    std::vector<std::string> titles = ExpectedTitles(1, 40);
    for (const std::string& title : ExpectedTitles(1, 99))
        titles.push_back(title);
    titles.push_back("done");
    for (const std::string& title : ExpectedTitles(41, 99))
        titles.push_back(title);
    titles.push_back("done");
    EXPECT_EQ(host.Titles(), titles);

    // Frame 41 of the outer run blends the pictures the inner run left.
    TBitmap expected(4, 4, TPixelFormat::pf24bit);
    BlendFrame(innerFirst, innerSecond, 41, expected);
    const std::vector<TBitmap> drawn = host.Drawn();
    ASSERT_EQ(drawn.size(), 40u + 100u + 60u);
    EXPECT_TRUE(SamePixels(drawn[140], expected));
    EXPECT_TRUE(SamePixels(drawn.back(), innerSecond));
}

TEST(RunFrames, SurvivesSlotsThatNoLongerMatch)
{
    // A nested run that failed in its preparation can leave bitmaps of different sizes and
    // formats; the outer run blends what they have in common and reaches its end.
    WorkingBitmaps slots = SlotsOf(Uniform(8, 8, 0), Uniform(8, 8, 100));
    RecordingHost host;
    host.onMessages = [&] {
        if (host.Titles().size() == 10 && slots.BlendBitmap->Width() == 8) {
            slots.BlendBitmap = std::make_shared<TBitmap>();
            slots.Picture1Bitmap = std::make_shared<TBitmap>(Uniform(13, 2, 50, TPixelFormat::pf16bit));
            slots.Picture2Bitmap = std::make_shared<TBitmap>(Uniform(3, 20, 60));
        }
        if (host.Titles().size() == 20) {
            slots.BlendBitmap = std::make_shared<TBitmap>(Uniform(30, 1, 7, TPixelFormat::pf16bit));
        }
    };
    RunFrames(slots, host);
    EXPECT_EQ(host.Titles().back(), "done");
    // 30 x 2 bytes of blend, 13 x 2 of picture 1, 3 x 3 of picture 2: 9 bytes of the one
    // row they all have are blended (50 and 60 at frame 99 give 60), the rest is untouched.
    const std::uint8_t* row = slots.BlendBitmap->ScanLine(0);
    for (std::size_t i = 0; i < 60; ++i)
        ASSERT_EQ(row[i], i < 9 ? 60 : 7) << i;
}

// A host that reads only the top-left part of each frame, as the window does, and checks
// that this part is the frame's when it is drawn and that the whole frame is once the run
// goes on (at the title). Frames are told by their run's count, one count for each run
// begun, nested ones included.
class PartDrawingHost final : public RecordingHost {
public:
    PartDrawingHost(const WorkingBitmaps& slots, int drawnWidth, int drawnHeight)
        : m_slots(slots), m_drawnWidth(drawnWidth), m_drawnHeight(drawnHeight)
    {
    }

    void BeginRun() { m_frameOfRun.push_back(0); }
    void EndRun() { m_frameOfRun.pop_back(); }
    int FrameOfRun() const { return m_frameOfRun.back(); }
    int framesChecked = 0;

    Size DrawnSize(const TBitmap&) override { return {m_drawnWidth, m_drawnHeight}; }

    void DrawBitmap(const TBitmap& bitmap) override
    {
        if (&bitmap != m_slots.BlendBitmap.get())
            return;  // picture 2 at the end
        const int frameNumber = ++m_frameOfRun.back();
        // Worked out apart: the blend bitmap's rows outside the shown part are being written.
        m_expected = TBitmap(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat());
        BlendFrame(*m_slots.Picture1Bitmap, *m_slots.Picture2Bitmap, frameNumber, m_expected);
        const int rows = std::min(m_drawnHeight, bitmap.Height());
        const std::size_t bytes = std::min(static_cast<std::size_t>(m_drawnWidth) * static_cast<std::size_t>(bitmap.BytesPerPixel()),
                                           bitmap.RowPixelBytes());
        for (int y = 0; y < rows; ++y)
            ASSERT_TRUE(std::equal(bitmap.ScanLine(y), bitmap.ScanLine(y) + bytes, m_expected.ScanLine(y)))
                << "frame " << frameNumber << ", shown row " << y;
        m_checkWhole = true;
    }

    void SetTitle(const std::string& title) override
    {
        RecordingHost::SetTitle(title);
        if (!m_checkWhole)
            return;
        m_checkWhole = false;
        EXPECT_TRUE(SamePixels(*m_slots.BlendBitmap, m_expected)) << "frame " << FrameOfRun();
        ++framesChecked;
    }

private:
    const WorkingBitmaps& m_slots;
    int m_drawnWidth;
    int m_drawnHeight;
    std::vector<int> m_frameOfRun;
    TBitmap m_expected;
    bool m_checkWhole = false;
};

TEST(RunFrames, BlendsTheRestOfEachFrameWhileItsShownPartIsDrawn)
{
    WorkingBitmaps slots = SlotsOf(Pattern(300, 80, 1), Pattern(300, 80, 2));
    PartDrawingHost host(slots, 70, 30);
    bool pressed = false;
    host.onMessages = [&] {
        if (!pressed && host.FrameOfRun() == 40) {
            pressed = true;  // a nested run, on pictures of another size and format
            slots = SlotsOf(Pattern(50, 120, 3, TPixelFormat::pf16bit), Pattern(50, 120, 4, TPixelFormat::pf16bit));
            host.BeginRun();
            RunFrames(slots, host);
            host.EndRun();
        }
    };
    host.BeginRun();
    RunFrames(slots, host);
    EXPECT_EQ(host.framesChecked, 99 + 99);
    EXPECT_EQ(host.Titles().back(), "done");
}

TEST(RunFrames, ExportsFirstLastAndEveryKthFrameReadingTheIntervalEachFrame)
{
    const TempDir dir;
    WorkingBitmaps slots = SlotsOf(Uniform(3, 3, 0), Uniform(3, 3, 90));
    RecordingHost host;
    host.exportEnabled = true;
    host.exportFolder = dir.Path().string();
    host.exportInterval = 30;
    host.onMessages = [&] {
        if (host.Titles().size() == 45)
            host.exportInterval = 25;  // typed during the run: takes effect at frame 46
        if (host.Titles().size() == 80)
            host.exportEnabled = false;
    };
    RunFrames(slots, host);
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"1.gif", "30.gif", "50.gif", "75.gif"}));
}

TEST(RunFrames, StopsAtAFrameThatCannotBeSavedKeepingEarlierFiles)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.Path() / "20.gif");  // a folder where frame 20 should go
    WorkingBitmaps slots = SlotsOf(Uniform(3, 3, 0), Uniform(3, 3, 90));
    RecordingHost host;
    host.exportEnabled = true;
    host.exportFolder = dir.Path().string();
    host.exportInterval = 10;
    const std::string path = dir.File("20.gif");
    try {
        RunFrames(slots, host);
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Message(), "Cannot create file \"" + path + "\". Is a directory");
    }
    EXPECT_EQ(host.Titles(), ExpectedTitles(1, 19)) << "the title stays at the previous frame";
    EXPECT_EQ(host.ProgressValues().back(), 19);
    EXPECT_EQ(host.Drawn().size(), 20u) << "frame 20 is drawn, picture 2 is not";
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"1.gif", "10.gif", "20.gif"}));
    EXPECT_EQ(testing::ReadFile(dir.File("10.gif")).size(), 54u + 3 * 12);
}

TEST(RunFrames, EmptyPicturesStillCountToDoneAndExportEmptyFiles)
{
    const TempDir dir;
    WorkingBitmaps slots = SlotsOf(TBitmap(), TBitmap());
    RecordingHost host;
    host.exportEnabled = true;
    host.exportFolder = dir.Path().string();
    host.exportInterval = 50;
    RunFrames(slots, host);
    EXPECT_EQ(host.Titles().size(), 100u);
    EXPECT_EQ(host.Titles().back(), "done");
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"1.gif", "50.gif", "99.gif"}));
    EXPECT_TRUE(testing::ReadFile(dir.File("50.gif")).empty());
}

// A host that only answers, as the window's does between frames.
class QuietHost : public RunHost {
public:
    std::optional<Size> drawnSize;  // unset: the whole frame is drawn

    void DrawBitmap(const TBitmap&) override {}
    Size DrawnSize(const TBitmap& bitmap) override { return drawnSize.value_or(RunHost::DrawnSize(bitmap)); }
    void SetTitle(const std::string&) override {}
    void SetProgress(int) override {}
    void ProcessMessages() override {}
    bool Terminated() override { return false; }
    std::uint32_t TickCount() override { return 0; }
    int Pace() override { return 0; }
    bool ExportEnabled() override { return false; }
    int ExportInterval() override { return 10; }
    std::string ExportFolder() override { return {}; }
};

TEST(RunFrames, AllocatesNothingPerFrame)
{
    WorkingBitmaps slots = SlotsOf(Pattern(64, 32, 1), Pattern(64, 32, 2));
    QuietHost host;
    const long before = testing::AllocationCount();
    RunFrames(slots, host);
    EXPECT_EQ(testing::AllocationCount() - before, 0);

    // Drawing a part starts the helper thread that blends the rest: once a run.
    host.drawnSize = RunHost::Size{20, 10};
    const long beforeSplitRun = testing::AllocationCount();
    RunFrames(slots, host);
    EXPECT_LE(testing::AllocationCount() - beforeSplitRun, 1);
}

// Threads of this process, the calling one included.
int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A host that presses the run button again during frame 5 of every run, `depth` runs deep,
// each press with new pictures, as a user pressing it over and over at a slow pace does.
// Inside each nested run it records whether the bitmaps of the run it interrupted are gone,
// and how many threads the process has.
class RepressingHost final : public QuietHost {
public:
    RepressingHost(WorkingBitmaps& slots, int depth, std::optional<Size> drawnSize)
        : m_slots(slots), m_depth(depth)
    {
        this->drawnSize = drawnSize;
    }

    std::vector<bool> replacedFreed;  // one a nested run: were the bitmaps it replaced freed?
    int mostThreads = 0;

    void ProcessMessages() override
    {
        mostThreads = std::max(mostThreads, ThreadCount());
        // Messages are processed twice a frame (after it and in the pause): one press a run.
        if (m_frame.back() != 5 || m_pressed.back() || static_cast<int>(m_frame.size()) >= m_depth)
            return;
        m_pressed.back() = true;
        const std::weak_ptr<TBitmap> replaced[] = {m_slots.BlendBitmap, m_slots.Picture1Bitmap, m_slots.Picture2Bitmap};
        const unsigned seed = static_cast<unsigned>(m_frame.size());
        m_slots = SlotsOf(Pattern(64, 48, seed), Pattern(64, 48, seed + 100));
        replacedFreed.push_back(std::all_of(std::begin(replaced), std::end(replaced),
                                            [](const std::weak_ptr<TBitmap>& bitmap) { return bitmap.expired(); }));
        m_frame.push_back(0);
        m_pressed.push_back(false);
        RunFrames(m_slots, *this);
        m_frame.pop_back();
        m_pressed.pop_back();
    }
    void SetTitle(const std::string& title) override
    {
        if (title != "done")
            ++m_frame.back();
    }
private:
    WorkingBitmaps& m_slots;
    int m_depth;
    std::vector<int> m_frame{0};  // the frame each run is at, the outermost first
    std::vector<bool> m_pressed{false};
};

TEST(RunFrames, NestedRunsFreeTheBitmapsTheyReplaceAndShareOneHelperThread)
{
    struct Case {
        const char* name;
        std::optional<RunHost::Size> drawnSize;
        int helperThreads;
    };
    const Case cases[] = {
        {"WholeFramesBlendedOnTheCallingThread", std::nullopt, 0},
        {"PartDrawnRestOnTheHelper", RunHost::Size{20, 10}, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WorkingBitmaps slots = SlotsOf(Pattern(64, 48, 1000), Pattern(64, 48, 1001));
        RepressingHost host(slots, 20, row.drawnSize);
        const int threadsBefore = ThreadCount();
        RunFrames(slots, host);
        EXPECT_EQ(host.replacedFreed, std::vector<bool>(19, true))
            << "a suspended run holds no bitmap while messages are processed";
        EXPECT_LE(host.mostThreads, threadsBefore + row.helperThreads) << "twenty runs deep";
        EXPECT_EQ(ThreadCount(), threadsBefore) << "the helper ends with the outermost run";
    }
}

TEST(MyDelay, WaitsByTheTickCounterAcrossItsWrap)
{
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t step;
        int milliseconds;
        int rounds;
    };
    const Case cases[] = {
        {"ZeroStillProcessesMessagesOnce", 1000, 1, 0, 1},
        {"OneMillisecondARound", 1000, 1, 5, 5},
        {"CoarseTicksOvershoot", 1000, 16, 20, 2},
        {"CounterWrapsDuringThePause", 0xFFFFFFFE, 1, 5, 5},
        {"LongestPace", 0xFFFFFF00, 1, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        host.clock = c.start;
        host.msPerMessageRound = c.step;
        int rounds = 0;
        host.onMessages = [&] { ++rounds; };
        MyDelay(host, c.milliseconds);
        EXPECT_EQ(rounds, c.rounds);
    }
}

TEST(MyDelay, IdlesBetweenMessageRoundsForTheTimeLeft)
{
    RecordingHost host;
    host.clock = 0xFFFFFFF0;  // the wrap falls inside the pause
    host.msPerMessageRound = 2;
    host.idleAdvance = 30;  // a message woke the host up after 30 ms
    int rounds = 0;
    host.onMessages = [&] { ++rounds; };
    MyDelay(host, 100);
    // Round at 2 ms, idle for 98; round at 34, idle for 66; round at 66, idle for 34;
    // round at 98, idle for 2; round at 130: done.
    EXPECT_EQ(host.idleRequests, (std::vector<std::uint32_t>{98, 66, 34, 2}));
    EXPECT_EQ(rounds, 5);
}

}  // namespace
}  // namespace crossfade
