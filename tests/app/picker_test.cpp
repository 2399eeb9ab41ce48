/*
 * Presses the two picture buttons with the dialog's answer supplied by the test, and checks the
 * label, thumbnail, remembered file name and error messages that follow. An answer is queued first
 * and the button clicked after; the answer function takes it from the queue during that click. The
 * later tests go on to a run, which reads the files again from their paths, so a file may differ
 * from its thumbnail by then.
 */
#include "form_fixture.h"
#include "image.h"
#include "open_picture_dialog.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

namespace crossfade {
namespace {

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";

// The pickers, with the dialog answered by the test: each press takes the next answer, a
// path to confirm or nothing to cancel.
class PickerTest : public testing::FormTest {
protected:
    // Runs after the FormTest constructor, so this answer replaces the one set there, which always
    // cancels.
    PickerTest()
    {
        TOpenPictureDialog::SetAnswer([this](TOpenPictureDialog& dialog, QString& fileName) {
            shownFileNames.push_back(dialog.FileName());
            // An empty queue and a queued nullopt both cancel, but the nullopt is also removed, so
            // the next press gets the next answer.
            if (answers.empty() || !answers.front()) {
                if (!answers.empty())
                    answers.erase(answers.begin());
                return false;
            }
            fileName = QString::fromStdString(*answers.front());
            answers.erase(answers.begin());
            return true;
        });
    }

    void Pick(QPushButton* button, std::optional<std::string> answer)
    {
        // The answer must be queued before the click, since the dialog is asked while mouseClick
        // is still running.
        answers.push_back(std::move(answer));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::string Bmp(const std::string& name, int width, int height, std::uint8_t fill = 0x80)
    {
        const std::string path = m_dir.File(name);
        TBitmap(width, height, TPixelFormat::pf24bit, fill).SaveToFile(path);
        return path;
    }

    testing::TempDir m_dir;
    std::vector<std::optional<std::string>> answers;
    std::vector<QString> shownFileNames;
};

TEST_F(PickerTest, PickedPictureShowsItsPathAndThumbnail)
{
    Pick(form->Button2, kPicture1);
    EXPECT_EQ(form->Label1->text().toStdString(), kPicture1);
    ASSERT_TRUE(form->Image1->HasPicture());
    EXPECT_EQ(form->Image1->PictureRect(), QRect(0, 0, 41, 30)) << "320 x 240 fills the box's width";
    EXPECT_FALSE(form->Image2->HasPicture());

    Pick(form->Button3, kPicture2);
    EXPECT_EQ(form->Label2->text().toStdString(), kPicture2);
    EXPECT_TRUE(form->Image2->HasPicture());
    EXPECT_EQ(shownFileNames, (std::vector<QString>{"", QString::fromStdString(kPicture1)}))
        << "one dialog: picture 2 starts from picture 1's path";
    EXPECT_TRUE(shown.empty());
}

TEST_F(PickerTest, ThumbnailsFillTheBoxOnTheLongerSide)
{
    struct Case {
        const char* name;
        int width;
        int height;
        QSize thumbnail;
    };
    // The longer side becomes 41 and the other is scaled and rounded down: 640 x 480 gives 41 *
    // 480 / 640 = 30.75, so 30, and 100 x 200 gives 20.5, so 20.
    const Case cases[] = {
        {"Landscape", 640, 480, {41, 30}},
        {"Portrait", 100, 200, {20, 41}},
        {"SmallerThanTheBoxIsEnlarged", 10, 5, {41, 20}},
        {"Square", 7, 7, {41, 41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pick(form->Button2, Bmp(std::string(c.name) + ".bmp", c.width, c.height));
        EXPECT_EQ(form->Image1->PictureRect(), QRect(QPoint(0, 0), c.thumbnail));
        // A large picture is not held whole for a 41-pixel box; a smaller one is held as it is.
        const QSize held = c.width > 41 || c.height > 41 ? c.thumbnail : QSize(c.width, c.height);
        // PictureRect is the area drawn and Picture the image held: 10 x 5 stays 10 x 5 in memory
        // while it is drawn at 41 x 20.
        EXPECT_EQ(form->Image1->Picture().size(), held);
    }
}

TEST_F(PickerTest, CancellingChangesNothing)
{
    Pick(form->Button2, kPicture1);
    const QImage thumbnail = form->Image1->Picture();
    Pick(form->Button2, std::nullopt);
    Pick(form->Button3, std::nullopt);
    EXPECT_EQ(form->Label1->text().toStdString(), kPicture1);
    EXPECT_TRUE(form->Label2->text().isEmpty());
    EXPECT_EQ(form->Image1->Picture(), thumbnail);
    EXPECT_EQ(form->OpenPictureDialog1->FileName().toStdString(), kPicture1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(PickerTest, FailedThumbnailKeepsTheOldOneButTheLabelShowsTheNewPath)
{
    Pick(form->Button2, kPicture1);
    const QImage thumbnail = form->Image1->Picture();
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const std::string missing = m_dir.File("typed name.bmp");
    const std::string jpeg = m_dir.File("photo.jpg");
    const std::string noExtension = m_dir.File("README");
    const std::string notABitmap = m_dir.File("text.BMP");
    testing::WriteFile(jpeg, {0xFF, 0xD8, 0xFF});
    // Starts with the two letters of a bitmap file, yet is refused for its name: the extension
    // decides before the content is looked at.
    testing::WriteFile(noExtension, {'B', 'M'});
    // Fifteen bytes, one more than the 14-byte BMP file header, so there is enough to read and the
    // wrong first letters are what fails. The four-byte file in the last test runs out instead and
    // gives a read error. The upper-case extension is accepted as .bmp.
    testing::WriteFile(notABitmap, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!'});
    const std::string pipe = m_dir.File("pipe.bmp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string device = m_dir.File("zeros.bmp");
    // The link gives the device a name ending in .bmp, so it gets past the extension check to the
    // bitmap loader.
    std::filesystem::create_symlink("/dev/zero", device);
    const Case cases[] = {
        {"MissingTypedName", missing, "Cannot open file \"" + missing + "\". " + SystemErrorText(ENOENT) + "."},
        {"UnknownExtension", jpeg, "Unknown picture file extension (.jpg)"},
        {"NoExtension", noExtension, "Unknown picture file extension (.)"},
        {"NotABitmap", notABitmap, "Bitmap image is not valid."},
        // Opening a pipe would wait for a writer for ever: it is refused at once instead.
        {"Pipe", pipe, "Bitmap image is not valid."},
        {"EndlessDevice", device, "Bitmap image is not valid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so the single message expected below belongs to this pick.
        shown.clear();
        Pick(form->Button2, c.path);
        EXPECT_EQ(form->Label1->text().toStdString(), c.path);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(form->Image1->Picture(), thumbnail);
    }
}

TEST_F(PickerTest, IconsShowAtTheirOwnSize)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(200, 30, 30));
    const std::string path = m_dir.File("red.ico");
    QImageWriter writer(QString::fromStdString(path), "ico");
    ASSERT_TRUE(writer.write(icon)) << writer.errorString().toStdString();
    Pick(form->Button3, path);
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].text);
    // An icon is not enlarged as a small bitmap is: 16 x 16 stays 16 x 16 in the 41-pixel box.
    EXPECT_EQ(form->Image2->PictureRect(), QRect(0, 0, 16, 16));
}

TEST_F(PickerTest, PathLabelShowsAnAmpersandAsItIs)
{
    const std::string path = Bmp("black & white.bmp", 4, 4);
    Pick(form->Button2, path);
    EXPECT_EQ(form->Label1->text().toStdString(), path);
    // Shown as written: the label is as wide as the whole text, "&" included, on one line.
    const QFontMetrics metrics = form->Label1->fontMetrics();
    EXPECT_GE(form->Label1->width(), metrics.horizontalAdvance(QString::fromStdString(path)));
    EXPECT_EQ(form->Label1->height(), form->Label1->sizeHint().height());
}

TEST_F(PickerTest, RunUsesThePickedFilesAndTheSameFileTwiceIsAllowed)
{
    Pick(form->Button2, kPicture1);
    Pick(form->Button3, kPicture1);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "done");
    TBitmap picture;
    picture.LoadFromFile(kPicture1);
    // Mixing a byte with an equal byte gives the same byte at any weight, so the last frame must
    // match the file.
    for (int y = 0; y < picture.Height(); ++y)
        ASSERT_EQ(std::memcmp(BlendBitmap->ScanLine(y), picture.ScanLine(y), picture.RowPixelBytes()), 0)
            << "the picture unchanged through every frame";
}

TEST_F(PickerTest, PickingDuringARunKeepsTheRunsBitmaps)
{
    Pick(form->Button2, kPicture1);
    Pick(form->Button3, kPicture2);
    const std::string other = Bmp("other.bmp", 50, 50, 0x11);
    bool picked = false;
    onTick = [&] {
        // The title can stay at 30% for several clock readings, so the flag limits this to one
        // pick. It is set before Pick, whose click runs inside the click that started the run.
        if (!picked && form->windowTitle() == "30%") {
            picked = true;
            Pick(form->Button3, other);
        }
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->Label2->text().toStdString(), other);
    ASSERT_TRUE(Picture2Bitmap);
    EXPECT_EQ(Picture2Bitmap->Width(), 320) << "the run kept the picture it loaded";
}

TEST_F(PickerTest, FileReplacedAfterItsThumbnailIsReadAfreshByTheRun)
{
    const std::string path = Bmp("changing.bmp", 40, 30, 0x10);
    Pick(form->Button2, path);
    Pick(form->Button3, path);
    // Replaces the content behind both thumbnails: 0xC0 in the run's bitmap can only come from
    // reading the file again.
    TBitmap(40, 30, TPixelFormat::pf24bit, 0xC0).SaveToFile(path);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(Picture1Bitmap->ScanLine(0)[0], 0xC0);

    testing::WriteFile(path, {'B', 'M', 1, 2});  // cut short after the thumbnail was made
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // Both labels name the cut file, but the run reports one failure, not two.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Stream read error.");
}

}  // namespace
}  // namespace crossfade
