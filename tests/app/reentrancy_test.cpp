#include "form_fixture.h"
#include "gauge.h"
#include "temp_dir.h"
#include "track_bar.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace crossfade {
namespace {

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";

// Presses and moves that land inside runs, nested ones included: whatever they do, every run
// ends with "done", nothing reads or writes outside a bitmap (run under the sanitizers), and
// the window is left as the last handler left it.
class ReentrancyTest : public testing::FormTest {
protected:
    ReentrancyTest()
    {
        QObject::connect(form.get(), &QWidget::windowTitleChanged, [this](const QString& title) {
            titles.push_back(title.toStdString());
            if (title == "done")
                ++runsDone;
            else
                ++framesShown;
        });
    }

    void Press() { QTest::mouseClick(form->Button1, Qt::LeftButton); }

    std::vector<std::string> titles;
    int framesShown = 0;
    int runsDone = 0;
};

TEST_F(ReentrancyTest, ManyNestedRunsAllEndAndTheOutermostFinishesLast)
{
    SetPaths(kPicture1, kPicture2);
    int depth = 0;
    int presses = 0;
    onTick = [&] {
        // Every 30th frame shown starts one more run inside the current one, five deep.
        if (presses < 5 && framesShown == 30 * (presses + 1)) {
            ++presses;
            ++depth;
            Press();
            --depth;
        }
    };
    Press();
    EXPECT_EQ(presses, 5);
    EXPECT_EQ(runsDone, 6);
    EXPECT_EQ(titles.back(), "done");
    EXPECT_EQ(form->Gauge1->Progress(), 100);
    EXPECT_TRUE(shown.empty());
}

TEST_F(ReentrancyTest, SettingsChangedDuringARunNeverBreakIt)
{
    const testing::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "source");
    form->SetExecutableFolder(dir.Path().string());
    SetPaths(kPicture1, kPicture2);
    int ticks = 0;
    onTick = [&] {
        ++ticks;
        if (ticks % 7 == 0)
            QTest::mouseClick(form->CheckBox2, Qt::LeftButton);  // export on and off
        if (ticks % 11 == 0)
            QTest::mouseClick(form->CheckBox1, Qt::LeftButton);  // the effect: read by the next run
        if (ticks % 13 == 0)
            form->TrackBar1->SetPosition(ticks % 3);
        if (ticks % 17 == 0)
            form->TrackBar2->SetPosition(ticks % 201 - 100);  // the contrast panel on the frame
        if (ticks == 150)
            Press();  // a nested run, in whatever effect mode the switch is in now
    };
    Press();
    EXPECT_EQ(runsDone, 2);
    EXPECT_EQ(titles.back(), "done");
    EXPECT_TRUE(shown.empty());
}

TEST_F(ReentrancyTest, ClosingDuringANestedRunEndsBothRuns)
{
    SetPaths(kPicture1, kPicture2);
    bool pressed = false;
    onTick = [&] {
        if (!pressed && framesShown == 20) {
            pressed = true;
            Press();
        }
        if (framesShown == 50 && !m_application->Terminated())
            form->close();  // during frame 30 of the inner run
    };
    Press();
    // The inner run ends after its frame 30, and the outer one, back in the pause of its
    // frame 20, ends too without another frame: both set "done" (the second time the title
    // does not change, so it is not seen again).
    EXPECT_EQ(runsDone, 1);
    EXPECT_EQ(framesShown, 50);
    EXPECT_EQ(titles.back(), "done");
    EXPECT_EQ(titles[titles.size() - 2], "30%");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(m_application->Run(), 0);
}

TEST_F(ReentrancyTest, InnerRunFailingInItsPreparationLeavesTheOuterOnMismatchedSlots)
{
    // The inner run loads picture 1 (larger, 16-bit effect off) and fails on picture 2:
    // the slots hold an empty blend, a loaded picture 1 and an empty picture 2. The outer
    // run goes on over them without touching anything outside their rows.
    const testing::TempDir dir;
    const TBitmap large(500, 400, TPixelFormat::pf16bit, 0x33);
    large.SaveToFile(dir.File("large.bmp"));
    SetPaths(kPicture1, kPicture2);
    bool pressed = false;
    onTick = [&] {
        if (!pressed && framesShown == 10) {
            pressed = true;
            SetPaths(dir.File("large.bmp"), dir.File("missing.bmp"));
            Press();
        }
    };
    Press();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("missing.bmp"), std::string::npos);
    EXPECT_EQ(runsDone, 1);
    EXPECT_EQ(framesShown, 99);
    ASSERT_TRUE(Picture1Bitmap);
    EXPECT_EQ(Picture1Bitmap->Width(), 500);
    EXPECT_TRUE(BlendBitmap->Empty());
}

}  // namespace
}  // namespace crossfade
