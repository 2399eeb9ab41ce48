/*
 * Drives the form's fade from a button press to the title "done" and checks what it leaves on the
 * stage, in the title and gauge, in the message list and on disk. A handler on the title change
 * records a step, and a test that must act in the middle of a run sets onTick before pressing,
 * because the press returns only once the run is over. Expected pictures are blended again here
 * with BlendFrame() and compared with the recorded stage in RGB32. The paths, and the export
 * folder where one is used, have to be set before the run.
 */
#include "bitmap_fill.h"
#include "bitmap_image.h"
#include "blend.h"
#include "form_fixture.h"
#include "full_disk.h"
#include "gauge.h"
#include "platform_error.h"
#include "spin_edit.h"
#include "temp_dir.h"
#include "track_bar.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <set>

namespace crossfade {
namespace {

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";

// Brings a bitmap of either depth to the format the stage is compared in, so a 16-bit picture
// keeps its reduced colours and still compares equal pixel by pixel.
QImage OnScreen(const TBitmap& bitmap)
{
    return WrapBitmap(bitmap).convertToFormat(QImage::Format_RGB32);
}

// Descriptors this process holds open on files (not pipes, sockets or event counters, which
// Qt's worker threads open as they start).
int OpenFiles()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code a link that cannot be read is skipped; the overload without one would
        // throw and end the test.
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        // Pipes and sockets read as names such as "pipe:[123]", which are not absolute paths. The
        // descriptor the iterator itself holds on the fd folder points into /proc, so the last
        // condition keeps it out of the count.
        if (!error && target.is_absolute() && !target.string().starts_with("/proc/"))
            ++count;
    }
    return count;
}

// Returns a sorted set, so a comparison does not depend on the order in which the folder lists its
// entries, and a surplus file fails it just as a missing one does.
std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Records, at every change of the title, the title, the gauge and what the stage shows.
class RunTest : public testing::FormTest {
protected:
    struct Step {
        std::string title;
        int gauge;
        QImage stage;
    };

    // The signal comes only when the title really changes, and the handler runs inside that
    // change. A step therefore holds the gauge and stage as they were at that moment, before the
    // run goes on to its next statement.
    RunTest()
    {
        QObject::connect(form.get(), &QWidget::windowTitleChanged, [this](const QString& title) {
            steps.push_back({title.toStdString(), form->Gauge1->Progress(), form->Stage()});
        });
    }

    // Returns when the run has ended, nested runs included, so the checks can follow directly.
    // Anything meant to happen during the run has to come from onTick.
    void Run() { QTest::mouseClick(form->Button1, Qt::LeftButton); }

    // Counts the titles that end in '%', leaving out "done". The count covers the steps of nested
    // runs too and starts again only when a test clears steps.
    int FrameTitlesShown() const
    {
        return static_cast<int>(std::count_if(steps.begin(), steps.end(),
                                              [](const Step& step) { return step.title.back() == '%'; }));
    }

    // The click toggles the box, so this must be called once per test: a second call would switch
    // the export off again.
    void EnableExport(const std::filesystem::path& executableFolder)
    {
        form->SetExecutableFolder(executableFolder.string());
        QTest::mouseClick(form->CheckBox2, Qt::LeftButton);
    }

    std::vector<Step> steps;
};

TEST_F(RunTest, CountsTheFramesInTitleAndGaugeAndEndsOnPictureTwo)
{
    SetPaths(kPicture1, kPicture2);
    Run();

    TBitmap first;
    first.LoadFromFile(kPicture1);
    TBitmap second;
    second.LoadFromFile(kPicture2);
    TBitmap frame(first.Width(), first.Height(), TPixelFormat::pf24bit);

    // 99 frame titles and one "done".
    ASSERT_EQ(steps.size(), 100u);
    for (int n = 1; n <= 99; ++n) {
        const Step& step = steps[static_cast<std::size_t>(n - 1)];
        ASSERT_EQ(step.title, std::to_string(n) + "%");
        // The title is set after the frame is drawn and before the gauge moves: at "1%" the gauge
        // still reads 0 while the stage already shows frame 1.
        ASSERT_EQ(step.gauge, n - 1) << "the gauge follows the title";
        BlendFrame(first, second, n, frame);
        ASSERT_EQ(step.stage, OnScreen(frame)) << "frame " << n << " is on the stage";
    }
    EXPECT_EQ(steps.back().title, "done");
    EXPECT_EQ(form->Gauge1->Progress(), 100);
    EXPECT_EQ(form->Stage(), OnScreen(second));

    // What the window shows: the stage under the controls, kept across repaints.
    form->repaint();
    const QImage screen = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen.pixel(10, 10), form->Stage().pixel(10, 10));
    EXPECT_EQ(screen.pixel(200, 150), form->Stage().pixel(200, 150));
}

// What the stage showed at the paints that showed something new, from the one after it was
// made on: for a run, what the run drew, in order.
class StagePaints : public QObject {
public:
    // Takes the present stage as the starting point, so a repaint of what was already there is not
    // recorded. The form is held by reference and must outlive this object.
    explicit StagePaints(TForm1& form) : m_form(form), m_last(form.Stage()) { form.installEventFilter(this); }
    ~StagePaints() override { m_form.removeEventFilter(this); }
    const std::vector<QImage>& Stages() const { return m_stages; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Compares the image contents, so several paints of the same stage add one entry.
        if (event->type() == QEvent::Paint && m_form.Stage() != m_last) {
            m_last = m_form.Stage();
            m_stages.push_back(m_last);
        }
        // Returning false passes the event on, and the form still paints itself.
        return false;
    }

private:
    TForm1& m_form;
    QImage m_last;
    std::vector<QImage> m_stages;
};

// Before frame 1 the run shows picture 1 as the run prepared it: cut to the common size and,
// with the effect, reduced to 16 bits.
TEST_F(RunTest, ShowsPictureOneAsPreparedBeforeTheFirstFrame)
{
    const testing::TempDir dir;
    const TBitmap wide = testing::RandomPicture(300, 200, 1);
    // 300x200 and 200x300 have 200x200 in common, so picture 1 loses width and picture 2 loses
    // height.
    const TBitmap tall = testing::RandomPicture(200, 300, 2);
    wide.SaveToFile(dir.File("wide.bmp"));
    tall.SaveToFile(dir.File("tall.bmp"));
    struct Case {
        const char* name;
        bool effect;
    };
    for (const Case row : {Case{"Cropped", false}, Case{"ReducedToSixteenBits", true}}) {
        SCOPED_TRACE(row.name);
        form->CheckBox1->setChecked(row.effect);
        SetPaths(dir.File("wide.bmp"), dir.File("tall.bmp"));
        // The second row must not see the first row's steps: the checks below expect exactly 100
        // and take the front one as frame 1.
        steps.clear();
        const StagePaints paints(*form);
        Run();
        ASSERT_EQ(steps.size(), 100u);
        ASSERT_GE(paints.Stages().size(), 1u);

        TBitmap expected = wide;
        expected.SetWidth(200);
        if (row.effect)
            expected.SetPixelFormat(TPixelFormat::pf16bit);
        EXPECT_EQ(paints.Stages().front().copy(0, 0, 200, 200), OnScreen(expected));
        // The blend target gets the size and depth of the prepared pictures, so the effect row
        // blends in 16 bits as the run does. Blending in 24 bits and reducing afterwards could
        // round differently.
        TBitmap frame1(200, 200, expected.PixelFormat());
        TBitmap picture2 = tall;
        picture2.SetHeight(200);
        picture2.SetPixelFormat(expected.PixelFormat());
        BlendFrame(expected, picture2, 1, frame1);
        EXPECT_EQ(steps.front().stage.copy(0, 0, 200, 200), OnScreen(frame1)) << "then frame 1 over it";
    }
}

TEST_F(RunTest, APictureThatFailsToLoadDrawsNothing)
{
    const testing::TempDir dir;
    SetPaths(kPicture1, dir.File("missing.bmp"));
    const StagePaints paints(*form);
    Run();
    ASSERT_EQ(shown.size(), 1u);
    // A null stage shows that both pictures are loaded before anything is drawn, since the first
    // path is a good one.
    EXPECT_TRUE(form->Stage().isNull()) << "picture 1 loaded, but the run never started";
    EXPECT_TRUE(steps.empty());
}

TEST_F(RunTest, EffectDrawsSixteenBitFrames)
{
    SetPaths(kPicture1, kPicture2);
    form->CheckBox1->setChecked(true);
    Run();
    ASSERT_TRUE(BlendBitmap);
    EXPECT_EQ(BlendBitmap->PixelFormat(), TPixelFormat::pf16bit);
    TBitmap second;
    second.LoadFromFile(kPicture2);
    // The file is reduced in the same way before the comparison, because the 16-bit format drops
    // low colour bits that the 24-bit original still has.
    second.SetPixelFormat(TPixelFormat::pf16bit);
    EXPECT_EQ(form->Stage(), OnScreen(second));
}

TEST_F(RunTest, PausesAsLongAsTheSliderSaysFromTheNextFrame)
{
    SetPaths(kPicture1, kPicture2);
    form->TrackBar1->SetPosition(200);
    std::vector<std::uint32_t> frameStarts;
    onTick = [&] {
        // Fires in the pause of frame 50. The second condition makes the move happen once, as
        // onTick can be called several times while the same title stands.
        if (steps.size() == 50 && form->TrackBar1->Position() == 200)
            form->TrackBar1->SetPosition(0);
    };
    // Entry k is the clock at the title of frame k + 1, so the difference between entries 48 and
    // 49 is the time spent on frame 49.
    QObject::connect(form.get(), &QWidget::windowTitleChanged, [&] { frameStarts.push_back(clock); });
    Run();
    ASSERT_EQ(frameStarts.size(), 100u);
    EXPECT_GE(frameStarts[49] - frameStarts[48], 200u) << "frame 49 waited the full pace";
    // Entries 59 and 60 enclose frame 60, well after the slider went to 0 during frame 50.
    EXPECT_LT(frameStarts[60] - frameStarts[59], 10u) << "the move took effect";
}

TEST_F(RunTest, ExportsTheFramesTheIntervalSaysReadingItAtEveryFrame)
{
    const testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "source");
    EnableExport(dir.Path());
    form->SpinEdit1->SetValue(30);
    SetPaths(kPicture1, kPicture2);
    onTick = [&] {
        // Frames 1 and 30 are saved under the interval 30. From frame 46 on the interval is 25,
        // which gives 50 and 75 but neither 60 nor 90; frame 99 is saved as the last one.
        if (FrameTitlesShown() == 45 && form->SpinEdit1->Value() == 30)
            form->SpinEdit1->SetValue(25);
    };
    Run();
    EXPECT_EQ(FilesIn(dir.Path() / "source"), (std::set<std::string>{"1.gif", "30.gif", "50.gif", "75.gif", "99.gif"}));
    EXPECT_TRUE(shown.empty());
}

TEST_F(RunTest, IntervalTypedPastItsRangeDuringARunSavesOnlyTheEnds)
{
    const testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "source");
    EnableExport(dir.Path());
    SetPaths(kPicture1, kPicture2);
    onTick = [&] {
        // Frame 5 comes before frame 10, the first multiple the interval in the box would have
        // saved. All the keys are sent within one tick, so no frame is drawn with "2" or "25" in
        // the box.
        if (FrameTitlesShown() == 5 && form->SpinEdit1->Text() != "250") {
            form->SpinEdit1->setFocus();
            // Selecting everything first makes the typed digits replace the old number. The keys
            // go to whichever widget took the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), "250");
        }
    };
    Run();
    EXPECT_EQ(form->SpinEdit1->Text(), "250") << "the range is corrected only when the focus leaves";
    // No frame from 2 to 98 is a multiple of 250, which leaves the first and the last.
    EXPECT_EQ(FilesIn(dir.Path() / "source"), (std::set<std::string>{"1.gif", "99.gif"}));
}

TEST_F(RunTest, ExportFailureStopsTheRunAtThatFrameKeepingEarlierFiles)
{
    struct Case {
        const char* name;
        bool pipeAtFrameTwenty;    // a pipe where frame 20 goes: it is refused, never waited on
        bool diskFullAtFrameTwenty;  // the disk fills up in the pause after frame 19
        std::string text;
    };
    const testing::TempDir dir;
    const std::filesystem::path source = dir.Path() / "source";
    const std::string frameTwenty = (source / "20.gif").string();
    const Case cases[] = {
        {"PipeInTheWay", true, false, "Cannot create file \"" + frameTwenty + "\". Not a regular file."},
        {"DiskFull", false, true, "Stream write error."},
    };
    EnableExport(dir.Path());
    SetPaths(kPicture1, kPicture2);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Removes the pipe or partial file of the row before, so that both rows start from an
        // empty folder.
        std::filesystem::remove_all(source);
        std::filesystem::create_directory(source);
        if (row.pipeAtFrameTwenty) {
            ASSERT_EQ(::mkfifo(frameTwenty.c_str(), 0600), 0);
        }
        // Declared outside the handler because the disk has to stay full after the tick that fills
        // it, until the run has failed on frame 20.
        std::optional<testing::FullDiskAfter> fullDisk;
        if (row.diskFullAtFrameTwenty) {
            onTick = [&] {
                if (FrameTitlesShown() == 19 && !fullDisk)
                    fullDisk.emplace(100);
            };
        }
        shown.clear();
        // FrameTitlesShown() counts these steps. The 19 titles left by the first row would make
        // the handler fill the disk too early.
        steps.clear();
        const int descriptors = OpenFiles();
        Run();
        // The handler refers to fullDisk, which belongs to this pass of the loop, so it is dropped
        // before that variable goes away.
        onTick = nullptr;
        fullDisk.reset();
        EXPECT_EQ(OpenFiles(), descriptors) << "the failed file is closed";
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, row.text);
        // Frame 20 is exported before its title and gauge are set, so both still show frame 19.
        EXPECT_EQ(form->windowTitle(), "19%");
        EXPECT_EQ(form->Gauge1->Progress(), 19);
        // In the first row 20.gif is the pipe itself, in the second the file the failed write had
        // begun.
        EXPECT_EQ(FilesIn(source), (std::set<std::string>{"1.gif", "10.gif", "20.gif"}));
        EXPECT_GT(std::filesystem::file_size(source / "10.gif"), 54u);
    }
}

TEST_F(RunTest, UnwritableExportFolderFailsAtFrameOneEvenForRoot)
{
    // Permission bits do not stop root, so "source" is a link to a sysfs folder, where no
    // one may create files; the test first makes sure that holds here.
    const testing::TempDir dir;
    std::filesystem::create_directory_symlink("/sys/kernel", dir.Path() / "source");
    const std::string probe = (dir.Path() / "source" / "probe.gif").string();
    const int probed = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_LT(probed, 0) << "the folder took a file: the test's setup did not work here";
    // The message expected below is built from EACCES, so a refusal for another reason would not
    // do as a setup.
    ASSERT_EQ(errno, EACCES);

    EnableExport(dir.Path());
    SetPaths(kPicture1, kPicture2);
    const int descriptors = OpenFiles();
    Run();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Cannot create file \"" + (dir.Path() / "source" / "1.gif").string() +
                                 "\". " + SystemErrorText(EACCES) + ".");
    // The export of frame 1 fails before the first title is set, so the window keeps the title it
    // had before the press.
    EXPECT_EQ(form->windowTitle(), "Form1");
    EXPECT_EQ(OpenFiles(), descriptors);
}

TEST_F(RunTest, MissingExportFolderFailsAtFrameOne)
{
    const testing::TempDir dir;
    // Only the executable folder exists here, so creating the file fails with ENOENT where the
    // test above gets EACCES.
    EnableExport(dir.Path());
    SetPaths(kPicture1, kPicture2);
    Run();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Cannot create file \"" + (dir.Path() / "source" / "1.gif").string() +
                                 "\". " + SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(form->windowTitle(), "Form1") << "the values from before the run";
    EXPECT_EQ(form->Gauge1->Progress(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "source")) << "the folder is not created";
}

TEST_F(RunTest, ClosingTheWindowEndsTheRunAfterThePauseThenTheProgram)
{
    SetPaths(kPicture1, kPicture2);
    onTick = [&] {
        // Closing does not break off the frame under way. The Terminated() check keeps a later
        // tick in the same pause from closing again.
        if (FrameTitlesShown() == 30 && !m_application->Terminated())
            form->close();
    };
    Run();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2].title, "30%");
    EXPECT_EQ(steps.back().title, "done");
    EXPECT_EQ(form->Gauge1->Progress(), 100);
    EXPECT_TRUE(shown.empty()) << "no message";
    EXPECT_TRUE(form->isVisible()) << "the window stays until the program ends";
    EXPECT_TRUE(m_application->Terminated());
    EXPECT_EQ(m_application->Run(), 0) << "the message loop ends at once";
}

TEST_F(RunTest, SecondPressRunsANestedRunAndTheOuterRunGoesOn)
{
    SetPaths(kPicture1, kPicture2);
    bool pressed = false;
    onTick = [&] {
        // The click returns only after the whole inner run. The flag keeps another tick at the
        // same count from starting one more.
        if (!pressed && FrameTitlesShown() == 40) {
            pressed = true;
            SetPaths(kPicture2, kPicture1);  // the inner run fades the other way
            QTest::mouseClick(form->Button1, Qt::LeftButton);
        }
    };
    Run();
    // The outer run gives 40 titles, the inner one 99 and "done", then the outer one goes on with
    // 41 to 99 and its own "done", which makes 59 + 1 = 60. The inner "done" is thus step 40 + 100
    // - 1 = 139.
    ASSERT_EQ(steps.size(), 40u + 100u + 60u);
    EXPECT_EQ(steps[139].title, "done");
    EXPECT_EQ(steps[140].title, "41%");
    EXPECT_EQ(steps.back().title, "done");

    TBitmap first;
    // The files are loaded in the inner run's order: both runs work on the same bitmaps, so the
    // outer one continues from picture 2 towards picture 1 and ends on picture 1.
    first.LoadFromFile(kPicture2);
    TBitmap second;
    second.LoadFromFile(kPicture1);
    TBitmap frame(first.Width(), first.Height(), TPixelFormat::pf24bit);
    BlendFrame(first, second, 41, frame);
    EXPECT_EQ(steps[140].stage, OnScreen(frame)) << "frame 41 of the inner run's pictures";
    EXPECT_EQ(form->Stage(), OnScreen(second));
}

TEST_F(RunTest, NestedRunThatFailsLeavesTheOuterRunSafe)
{
    SetPaths(kPicture1, kPicture2);
    bool pressed = false;
    onTick = [&] {
        if (!pressed && FrameTitlesShown() == 10) {
            pressed = true;
            SetPaths(kPicture1, "/nonexistent.bmp");
            QTest::mouseClick(form->Button1, Qt::LeftButton);
        }
    };
    Run();
    // The one message is the inner run's. The outer run still counts to 99% and ends normally.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(steps.back().title, "done");
    EXPECT_EQ(steps[steps.size() - 2].title, "99%");
}

TEST_F(RunTest, RepaintKeepsTheLastPictureDrawn)
{
    SetPaths(kPicture1, kPicture2);
    Run();
    const QImage before = form->Stage();
    // Hiding and showing makes the window draw itself anew with no run active, so the picture can
    // only come from what the form has kept.
    form->hide();
    form->show();
    form->repaint();
    const QImage screen = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen.pixel(5, 200), before.pixel(5, 200));
}

TEST_F(RunTest, StageIsThePicturesDrawnOneOverAnother)
{
    // Runs of three sizes, one after another: each covers only its own top-left part of what
    // the earlier ones left, and what no picture covered stays background.
    const testing::TempDir dir;
    struct Picture {
        const char* name;
        int width;
        int height;
        std::uint8_t value;
    };
    const Picture pictures[] = {{"wide", 300, 60, 0x20}, {"tall", 80, 200, 0x60}, {"small", 30, 20, 0xA0}};
    for (const Picture& picture : pictures) {
        const std::string path = dir.File(std::string(picture.name) + ".bmp");
        TBitmap(picture.width, picture.height, TPixelFormat::pf24bit, picture.value).SaveToFile(path);
        // With the same flat picture on both sides, the stage ends on that one grey value wherever
        // the run drew.
        SetPaths(path, path);
        Run();
    }
    const QColor background = form->palette().window().color();
    struct Probe {
        const char* name;
        QPoint point;
        QColor colour;
    };
    const Probe probes[] = {
        {"SmallestOnTop", {10, 10}, QColor(0xA0, 0xA0, 0xA0)},
        {"TallBesideTheSmall", {50, 10}, QColor(0x60, 0x60, 0x60)},
        {"TallBelowTheSmall", {10, 150}, QColor(0x60, 0x60, 0x60)},
        {"WideRightOfTheTall", {250, 30}, QColor(0x20, 0x20, 0x20)},
        {"NeitherCoveredThis", {250, 150}, background},
        {"PastEveryPicture", {310, 210}, background},
    };
    // The width comes from the wide picture and the height from the tall one. The point (250, 150)
    // lies inside this area though no picture reached it, so the stage itself must hold the
    // background there.
    EXPECT_EQ(form->Stage().size(), QSize(300, 200));
    form->repaint();
    const QImage screen = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(QColor(screen.pixel(probe.point)), probe.colour);
        // The point (310, 210) is outside the 300x200 stage, where pixel() has nothing to read; it
        // is checked on the screen alone.
        if (QRect(QPoint(0, 0), form->Stage().size()).contains(probe.point)) {
            EXPECT_EQ(QColor(form->Stage().pixel(probe.point)), probe.colour);
        }
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(RunTest, PicturesLargerThanTheWindowShowTheirCornerAndExportWholeFrames)
{
    // The window reads only the corner it shows; the rest of each frame is blended meanwhile
    // and must be complete for the export and in the blend bitmap after the run.
    const testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "source");
    const TBitmap first = testing::RandomPicture(900, 600, 5);
    const TBitmap second = testing::RandomPicture(900, 600, 6);
    first.SaveToFile(dir.File("a.bmp"));
    second.SaveToFile(dir.File("b.bmp"));
    EnableExport(dir.Path());
    // With 900x600 pictures, frames 1, 50 and 99 are saved; frame 50 stands for the middle of the
    // run and is compared byte by byte below.
    form->SpinEdit1->SetValue(50);
    SetPaths(dir.File("a.bmp"), dir.File("b.bmp"));
    Run();

    ASSERT_EQ(steps.size(), 100u);
    TBitmap frame(900, 600, TPixelFormat::pf24bit);
    for (int n = 1; n <= 99; ++n) {
        BlendFrame(first, second, n, frame);
        // The stage is limited to the 680x441 the window shows, so the expected frame is cut to
        // its top-left corner.
        ASSERT_EQ(steps[static_cast<std::size_t>(n - 1)].stage, OnScreen(frame).copy(0, 0, 680, 441)) << "frame " << n;
        if (n == 50) {
            frame.SaveToFile(dir.File("expected.bmp"));
            // The exported file equals one written by SaveToFile(), so despite its .gif name it
            // holds the same bytes as the .bmp.
            EXPECT_EQ(testing::ReadFile(dir.File("source/50.gif")), testing::ReadFile(dir.File("expected.bmp")));
        }
    }
    EXPECT_EQ(FilesIn(dir.Path() / "source"), (std::set<std::string>{"1.gif", "50.gif", "99.gif"}));
    // The loop above left frame 99 in frame. The rows are compared over their full width and
    // height, which covers the part the window never showed.
    const TBitmap& blend = *WorkingSlots.BlendBitmap;
    ASSERT_EQ(blend.Height(), frame.Height());
    for (int y = 0; y < blend.Height(); ++y)
        ASSERT_TRUE(std::equal(blend.ScanLine(y), blend.ScanLine(y) + blend.RowPixelBytes(), frame.ScanLine(y)))
            << "the blend bitmap holds frame 99; row " << y << " differs";
}

TEST_F(RunTest, StageKeepsWhatTheWindowShowedWhenItGrows)
{
    // A picture larger than the window reaches under the control column; making the window
    // larger afterwards shows the background in the new area, not more of the picture.
    const testing::TempDir dir;
    const TBitmap large(800, 500, TPixelFormat::pf24bit, 0x20);
    large.SaveToFile(dir.File("a.bmp"));
    large.SaveToFile(dir.File("b.bmp"));
    SetPaths(dir.File("a.bmp"), dir.File("b.bmp"));
    Run();
    EXPECT_EQ(form->Stage().size(), QSize(680, 441));
    form->resize(900, 600);
    // Lets the resize be handled before the window is grabbed.
    QApplication::processEvents();
    const QImage screen = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(screen.pixel(100, 100)), QColor(0x20, 0x20, 0x20));
    // x = 750 is inside the 800 pixel wide picture but beyond the 680 the stage kept, so
    // background here shows that the stage was not filled up from the picture. The point below, y
    // = 550, is past the picture's 500 rows as well.
    EXPECT_EQ(QColor(screen.pixel(750, 100)), form->palette().window().color());
    EXPECT_EQ(QColor(screen.pixel(100, 550)), form->palette().window().color());
}

}  // namespace
}  // namespace crossfade
