#include "picture_choice.h"

#include "form_fixture.h"
#include "image.h"
#include "open_picture_dialog.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <QPushButton>
#include <QTest>

#include <cerrno>

namespace crossfade {
namespace {

using Picker = TForm1::Picker;

const QString kPicture1 = QStringLiteral(CROSSFADE_SAMPLES_DIR "/picture1.bmp");
const QString kPicture2 = QStringLiteral(CROSSFADE_SAMPLES_DIR "/picture2.bmp");

TEST(InPickerOrder, TakesTheFirstTwoFilesForPictureOneAndTwo)
{
    struct Case {
        const char* name;
        QStringList fileNames;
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
        const std::vector<PictureChoice> choices = InPickerOrder(c.fileNames);
        ASSERT_EQ(choices.size(), c.pickers.size());
        for (std::size_t i = 0; i < choices.size(); ++i) {
            EXPECT_EQ(choices[i].picker, c.pickers[i]);
            EXPECT_EQ(choices[i].fileName, c.fileNames[static_cast<qsizetype>(i)]);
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

    EXPECT_EQ(form->Label1->text(), kPicture1);
    EXPECT_EQ(form->Label2->text(), kPicture2);
    EXPECT_EQ(form->Image1->PictureRect(), QRect(0, 0, 41, 30));
    EXPECT_TRUE(form->Image2->HasPicture());
    EXPECT_TRUE(shown.empty());

    // The dialog remembers the last one, as after two picks: the next pick starts there.
    QString offered;
    TOpenPictureDialog::SetAnswer([&](TOpenPictureDialog& dialog, QString&) {
        offered = dialog.FileName();
        return false;
    });
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(offered, kPicture2);

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "done") << "a run reads the chosen files";
}

TEST_F(PictureChoiceTest, AFileThatFailsShowsItsMessageAndTheNextIsStillChosen)
{
    const QString missing = QString::fromStdString(m_dir.File("missing.bmp"));
    ChoosePicturesSoon(*form, InPickerOrder({missing, kPicture2}));
    QApplication::processEvents();

    EXPECT_EQ(form->Label1->text(), missing) << "the label shows the path before the load fails";
    EXPECT_FALSE(form->Image1->HasPicture());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, m_application->Title());
    EXPECT_EQ(shown[0].text, "Cannot open file \"" + missing.toStdString() + "\". " + SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(form->Label2->text(), kPicture2);
    EXPECT_TRUE(form->Image2->HasPicture());
    EXPECT_EQ(m_application->HandlerDepth(), 0);
}

TEST_F(PictureChoiceTest, NothingIsChosenOnceTheWindowIsGone)
{
    ChoosePicturesSoon(*form, InPickerOrder({kPicture1}));
    form.reset();
    QApplication::processEvents();  // would touch the window that is gone
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace crossfade
