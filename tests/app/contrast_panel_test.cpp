/*
 * Sends key and mouse events to the contrast controls and compares the result with frames computed
 * by calling Contrast directly. A run has to come first, because it leaves its last frame in the
 * shared BlendBitmap, which a contrast step then changes in place. Image3 shows a snapshot of that
 * frame, so the tests look at both: the bitmap tells how steps add up, the picture tells what was
 * last handed to the display.
 */
#include "bitmap_image.h"
#include "contrast.h"
#include "form_fixture.h"
#include "image.h"
#include "track_bar.h"

#include <QPushButton>
#include <QTest>

namespace crossfade {
namespace {

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";

class ContrastPanelTest : public testing::FormTest {
protected:
    void RunOnce()
    {
        SetPaths(kPicture1, kPicture2);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        ASSERT_EQ(form->windowTitle(), "done");
    }
    void ShowPanel()
    {
        // Qt matches a window's shortcuts only while the window is active, so the form is
        // activated before the keys are sent.
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(form->TrackBar2->isVisible());
        ASSERT_TRUE(form->Button4->isVisible());
    }
};

// Only the first RowPixelBytes of each row are compared, and a null picture fails before the
// bitmap is read, so an empty display cannot pass.
bool EveryPixelByteIs(const QImage& picture, const TBitmap& bitmap, std::uint8_t value)
{
    if (picture.isNull())
        return false;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            if (bitmap.ScanLine(y)[i] != value)
                return false;
    return true;
}

TEST_F(ContrastPanelTest, ShortcutShowsAndHidesTheHiddenControls)
{
    EXPECT_FALSE(form->TrackBar2->isVisible());
    ShowPanel();
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(form->TrackBar2->isVisible());
    EXPECT_FALSE(form->Button4->isVisible());
}

TEST_F(ContrastPanelTest, DoesNothingBeforeTheFirstRun)
{
    ShowPanel();
    form->TrackBar2->setFocus();
    QTest::keyClick(form->TrackBar2, Qt::Key_Home);
    QTest::mouseClick(form->Button4, Qt::LeftButton);
    EXPECT_FALSE(form->Image3->HasPicture());
    EXPECT_TRUE(shown.empty());
}

TEST_F(ContrastPanelTest, LowestContrastTurnsTheLastFrameMidGreyForGood)
{
    RunOnce();
    ShowPanel();
    form->TrackBar2->setFocus();
    // At -100 each byte becomes 128 in BlendBitmap itself, so the differences between pixels are
    // gone and the later +100 has only grey to start from.
    QTest::keyClick(form->TrackBar2, Qt::Key_Home);  // to -100
    ASSERT_EQ(form->TrackBar2->Position(), -100);
    EXPECT_EQ(Picture1Bitmap, BlendBitmap) << "picture 1 now shares the frame";
    EXPECT_TRUE(EveryPixelByteIs(form->Image3->Picture(), *BlendBitmap, 128));
    EXPECT_TRUE(EveryPixelByteIs(form->Image3->Picture(), form->Image3->Bitmap(), 128));

    QTest::keyClick(form->TrackBar2, Qt::Key_End);  // +100 cannot bring it back
    EXPECT_TRUE(EveryPixelByteIs(form->Image3->Picture(), *BlendBitmap, 128));
}

TEST_F(ContrastPanelTest, AKeyAppliesItsStepAndAppliesItOnceMoreWhenLetGo)
{
    RunOnce();
    ShowPanel();
    TBitmap once = *BlendBitmap;
    once.ScanLine(0);  // a private copy of frame 99
    Contrast(once, -1);
    TBitmap expected = once;
    Contrast(expected, -1);
    ASSERT_NE(WrapBitmap(expected), WrapBitmap(once)) << "the frame must show a second step";

    form->TrackBar2->setFocus();
    // The bar starts at 0. Press and release each apply the current position, not the distance
    // moved, so the two key clicks apply -1, -1, -2 and -2 in that order to the same frame.
    QTest::keyClick(form->TrackBar2, Qt::Key_Left);  // to -1: the step, then the key's release
    ASSERT_EQ(form->TrackBar2->Position(), -1);
    QTest::keyClick(form->TrackBar2, Qt::Key_Left);  // to -2, twice again
    ASSERT_EQ(form->TrackBar2->Position(), -2);
    Contrast(expected, -2);
    Contrast(expected, -2);
    EXPECT_EQ(form->Image3->Picture(), WrapBitmap(expected));
    EXPECT_EQ(WrapBitmap(*BlendBitmap), WrapBitmap(expected)) << "the frame the next step starts from";
}

TEST_F(ContrastPanelTest, AdjustmentsAccumulateAndThePreviewIsASnapshot)
{
    RunOnce();
    TBitmap expected = *BlendBitmap;
    expected.ScanLine(0);  // a private copy of frame 99
    form->TrackBar2->SetPosition(-25);
    form->TrackBar2Change();  // a second notification at the same position
    Contrast(expected, -25);
    Contrast(expected, -25);
    for (int y = 0; y < expected.Height(); ++y)
        ASSERT_EQ(std::memcmp(BlendBitmap->ScanLine(y), expected.ScanLine(y), expected.RowPixelBytes()), 0);

    // The preview keeps what it was given; the button shows the frame as it is now.
    const QImage before = form->Image3->Picture().copy();
    // Changes the frame without telling the form. The copy() above gives the old picture memory of
    // its own, so equality here means Image3 does not read BlendBitmap's pixels.
    Contrast(*BlendBitmap, 50);
    EXPECT_EQ(form->Image3->Picture(), before);
    form->Button4Click();
    EXPECT_NE(form->Image3->Picture(), before);
    EXPECT_EQ(form->Image3->Picture().size(), QSize(320, 240));
    EXPECT_EQ(form->Image3->PictureRect(), QRect(0, 0, 320, 240)) << "natural size, cut by the box";
}

TEST_F(ContrastPanelTest, NextRunStartsFromFreshPictures)
{
    RunOnce();
    const TBitmap lastFrame = *BlendBitmap;
    form->TrackBar2->SetPosition(-100);
    // The -100 step greyed the frame that Picture1Bitmap shares, so the second run can match the
    // first only if it loads its pictures again.
    RunOnce();
    for (int y = 0; y < lastFrame.Height(); ++y)
        ASSERT_EQ(std::memcmp(BlendBitmap->ScanLine(y), lastFrame.ScanLine(y), lastFrame.RowPixelBytes()), 0);
}

}  // namespace
}  // namespace crossfade
