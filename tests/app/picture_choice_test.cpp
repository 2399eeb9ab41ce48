/*
 * Checks how a list of paths becomes choices for the two pickers and how those choices reach the
 * window. InPickerOrder pairs paths with pickers, and ChoosePicturesSoon leaves the work to the
 * message loop, so nothing changes until processEvents is called. From then on the window should
 * be as after two picks by hand: labels, thumbnails, the dialog's remembered file and the bitmaps
 * of a run all follow from the chosen paths.
 */
#include "picture_choice.h"

#include "form_fixture.h"
#include "image.h"
#include "open_picture_dialog.h"
#include "platform_error.h"
#include "Unit1.h"
#include "temp_dir.h"

#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace crossfade {
namespace {

using Picker = TForm1::Picker;

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";

TEST(InPickerOrder, TakesTheFirstTwoFilesForPictureOneAndTwo)
{
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<Picker> pickers;
    };
    const Case cases[] = {
        {"None", {}, {}},
        {"One", {"a"}, {Picker::Picture1}},
        {"Two", {"a", "b"}, {Picker::Picture1, Picker::Picture2}},
        {"Three", {"a", "b", "c"}, {Picker::Picture1, Picker::Picture2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PictureChoice> choices = InPickerOrder(c.paths);
        // Fatal, because the loop below indexes pickers by the number of choices. With three paths
        // there are two choices, so the third path is dropped without an error.
        ASSERT_EQ(choices.size(), c.pickers.size());
        for (std::size_t i = 0; i < choices.size(); ++i) {
            EXPECT_EQ(choices[i].picker, c.pickers[i]);
            EXPECT_EQ(choices[i].path, c.paths[i]);
        }
    }
}

// The pictures the command line names, chosen once the window is up.
class PictureChoiceTest : public testing::FormTest {
protected:
    testing::TempDir m_dir;
};

TEST_F(PictureChoiceTest, ChosenPicturesAreAsIfPickedOneAfterTheOther)
{
    ChoosePicturesSoon(*form, InPickerOrder({kPicture1, kPicture2}));
    EXPECT_TRUE(form->Label1->text().isEmpty()) << "nothing before the message loop runs";
    QApplication::processEvents();

    EXPECT_EQ(form->Label1->text().toStdString(), kPicture1);
    EXPECT_EQ(form->Label2->text().toStdString(), kPicture2);
    EXPECT_EQ(form->Image1->PictureRect(), QRect(0, 0, 41, 30));
    EXPECT_TRUE(form->Image2->HasPicture());
    EXPECT_TRUE(shown.empty());

    // The dialog remembers the last one, as after two picks: the next pick starts there.
    QString offered;
    // Replaces the fixture's answer to record what the dialog offers, then cancels, so picture 1
    // keeps its path for the run below.
    TOpenPictureDialog::SetAnswer([&](TOpenPictureDialog& dialog, QString&) {
        offered = dialog.FileName();
        return false;
    });
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(offered.toStdString(), kPicture2);

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "done") << "a run reads the chosen files";
}

TEST_F(PictureChoiceTest, AFileThatFailsShowsItsMessageAndTheNextIsStillChosen)
{
    const std::string missing = m_dir.File("missing.bmp");
    ChoosePicturesSoon(*form, InPickerOrder({missing, kPicture2}));
    QApplication::processEvents();

    EXPECT_EQ(form->Label1->text().toStdString(), missing) << "the label shows the path before the load fails";
    EXPECT_FALSE(form->Image1->HasPicture());
    ASSERT_EQ(shown.size(), 1u);
    // The failure goes through the application's error display, which puts its title on the
    // message, and does not stop the loop before the second choice.
    EXPECT_EQ(shown[0].caption, m_application->Title());
    EXPECT_EQ(shown[0].text, "Cannot open file \"" + missing + "\". " + SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(form->Label2->text().toStdString(), kPicture2);
    EXPECT_TRUE(form->Image2->HasPicture());
    // The depth is back at zero, so the failed load left no handler entered.
    EXPECT_EQ(m_application->HandlerDepth(), 0);
}

// File names are bytes: one that is not UTF-8 opens by its bytes, and its label shows it as
// Qt shows such a name, with replacement characters.
TEST_F(PictureChoiceTest, ANameThatIsNotUtf8OpensByItsBytes)
{
    const std::string first = m_dir.File("bad\xff\xfename.bmp");
    // The bytes 0xFF and 0xFE never occur in UTF-8, and each is shown as one U+FFFD. Swapping them
    // gives a second file whose label text is identical, so a path taken back from the label could
    // not tell the two apart; the fill bytes 0x20 and 0xC0 can.
    const std::string second = m_dir.File("bad\xfe\xffname.bmp");  // shows as the first does
    TBitmap(50, 40, TPixelFormat::pf24bit, 0x20).SaveToFile(first);
    TBitmap(50, 40, TPixelFormat::pf24bit, 0xC0).SaveToFile(second);
    ChoosePicturesSoon(*form, InPickerOrder({first, second}));
    QApplication::processEvents();

    EXPECT_TRUE(shown.empty()) << shown[0].text;
    EXPECT_TRUE(form->Image1->HasPicture());
    EXPECT_TRUE(form->Image2->HasPicture());
    const QString shownName = QString::fromStdString(m_dir.File("bad")) + QString(2, QChar(0xFFFD)) + "name.bmp";
    EXPECT_EQ(form->Label1->text(), shownName);
    EXPECT_EQ(form->Label2->text(), shownName);
    EXPECT_GT(form->Label1->width(), 0);
    // PicturePath gives back the original bytes, which the label text has lost.
    EXPECT_EQ(form->PicturePath(Picker::Picture1), first);
    EXPECT_EQ(form->PicturePath(Picker::Picture2), second);

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "done") << "a run reads the chosen files";
    EXPECT_TRUE(shown.empty());
    ASSERT_TRUE(Picture1Bitmap && Picture2Bitmap);
    // as_const picks the const ScanLine, which reads the row without first giving the bitmap a
    // private copy.
    EXPECT_EQ(std::as_const(*Picture1Bitmap).ScanLine(0)[0], 0x20);
    EXPECT_EQ(std::as_const(*Picture2Bitmap).ScanLine(0)[0], 0xC0) << "two names that show alike stay apart";
}

TEST_F(PictureChoiceTest, NothingIsChosenOnceTheWindowIsGone)
{
    ChoosePicturesSoon(*form, InPickerOrder({kPicture1}));
    // The choice is still queued when the form is destroyed, so it has to be dropped with the
    // window rather than run on it.
    form.reset();
    QApplication::processEvents();  // would touch the window that is gone
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace crossfade
