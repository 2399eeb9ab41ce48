/*
 * Imitates a window system's drag by sending enter, move, leave and drop events to the form's
 * controls, and checks which picture each drop sets. DragOver finds the receiving control and
 * remembers it in m_target; Leave and Drop then send their events to the same control. A drop is
 * only accepted at first and its files are set from the message loop, so Drop runs that loop
 * before it returns. The position, the number of files and the labels already filled in decide
 * between picture 1 and picture 2.
 */
#include "picture_drops.h"

#include "form_fixture.h"
#include "gauge.h"
#include "image.h"
#include "open_picture_dialog.h"
#include "platform_error.h"
#include "spin_edit.h"
#include "temp_dir.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

namespace crossfade {
namespace {

const QString kPicture1 = QStringLiteral(CROSSFADE_SAMPLES_DIR "/picture1.bmp");
const QString kPicture2 = QStringLiteral(CROSSFADE_SAMPLES_DIR "/picture2.bmp");

// Files as a file manager drags them: the URLs, and their text for controls that take text.
std::unique_ptr<QMimeData> Files(const QStringList& files)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QStringList text;
    for (const QString& file : files) {
        urls.append(QUrl::fromLocalFile(file));
        text.append(urls.back().toString());
    }
    data->setUrls(urls);
    // The same URLs as text, one to a line, so a control that takes text has a reason to want this
    // drag too. The drop on the spin edit's text depends on that.
    data->setText(text.join(QLatin1Char('\n')));
    return data;
}

// Drags and drops on the offscreen platform, delivered as the window system's drag is: to the
// control under the pointer, or the nearest one above it that takes drops.
class PictureDropsTest : public testing::FormTest {
protected:
    QWidget* DropTarget(QPoint position)
    {
        QWidget* target = form->childAt(position);
        // childAt gives null where no child lies under the point; the form itself is the target
        // there.
        if (!target)
            target = form.get();
        // Climbs to the first control that takes drops. The form ends the climb whether or not it
        // takes them, so the loop cannot run past the top.
        while (!target->acceptDrops() && target != form.get())
            target = target->parentWidget();
        return target;
    }

    // Enters at `position`, then moves there: true when the window took the drag.
    bool DragOver(const QMimeData& data, QPoint position)
    {
        m_target = DropTarget(position);
        // Drag events carry positions relative to the control that receives them, while callers
        // give positions on the form.
        const QPoint local = m_target->mapFrom(form.get(), position);
        // Copy, move and link are all offered, so a copy action afterwards is the window's own
        // choice and not the only one possible.
        QDragEnterEvent enter(local, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(m_target, &enter);
        // A control that refuses the enter event gets no move events from Qt, so the drag ends
        // here for the test as well.
        if (!enter.isAccepted())
            return false;
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "the files are copied, never moved away";
        QDragMoveEvent move(local, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(m_target, &move);
        return move.isAccepted();
    }

    // Needs an earlier DragOver, which sets m_target.
    void Leave()
    {
        QDragLeaveEvent leave;
        QApplication::sendEvent(m_target, &leave);
    }

    // Drags `data` over `position` and drops it there; then the message loop takes what the
    // drop left for it. True when the window took the drop.
    bool Drop(const QMimeData& data, QPoint position)
    {
        // Goes through enter and move first, as a real drop does; if either is refused, no drop
        // event is sent.
        if (!DragOver(data, position))
            return false;
        QDropEvent drop(QPointF(m_target->mapFrom(form.get(), position)), Qt::CopyAction | Qt::MoveAction,
                        &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_target, &drop);
        // Without this the labels and thumbnails would still be the old ones when the caller
        // checks them.
        QApplication::processEvents();
        // Tells whether the drop was taken, not whether the files loaded: a missing file still
        // gives true and reports its error separately.
        return drop.isAccepted();
    }

    // geometry() is relative to the control's parent, so the result is a form position only for
    // controls placed directly on the form. The line edit inside the spin edit is mapped with
    // mapTo instead.
    static QPoint CentreOf(const QWidget* control) { return control->geometry().center(); }

    QString Bmp(const std::string& name, std::uint8_t fill = 0x80)
    {
        const std::string path = m_dir.File(name);
        TBitmap(50, 40, TPixelFormat::pf24bit, fill).SaveToFile(path);
        return QString::fromStdString(path);
    }

    testing::TempDir m_dir;
    QWidget* m_target = nullptr;
    // A point away from the picker controls, where the labels alone decide which picture a single
    // file sets.
    const QPoint kStage{100, 100};
};

TEST_F(PictureDropsTest, OneFileOntoAPickersControlSetsThatPicture)
{
    struct Case {
        const char* name;
        std::function<const QWidget*()> control;
        // The labels before the drop: chosen so that a drop elsewhere would set the other picture.
        QString label1;
        QString label2;
        TForm1::Picker picker;
    };
    // With only picture 1 chosen, a drop elsewhere would set picture 2, so the first three rows
    // can pass only if the control decides. The rows for picker 2 start with none or both chosen,
    // where a drop elsewhere would set picture 1. The Label2 row has both, since its label needs
    // some text to be dropped on.
    const Case cases[] = {
        {"Picker1Button", [&] { return form->Button2; }, kPicture1, "", TForm1::Picker::Picture1},
        {"Picker1Label", [&] { return form->Label1; }, kPicture1, "", TForm1::Picker::Picture1},
        {"Picker1Thumbnail", [&] { return form->Image1; }, kPicture1, "", TForm1::Picker::Picture1},
        {"Picker2Button", [&] { return form->Button3; }, "", "", TForm1::Picker::Picture2},
        {"Picker2Label", [&] { return form->Label2; }, kPicture1, kPicture2, TForm1::Picker::Picture2},
        {"Picker2Thumbnail", [&] { return form->Image2; }, "", "", TForm1::Picker::Picture2},
    };
    const QString dropped = Bmp("dropped.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPaths(c.label1.toStdString(), c.label2.toStdString());
        // SetPaths changes only the text; the labels are resized here so that their centres lie on
        // what they now show.
        form->Label1->adjustSize();
        form->Label2->adjustSize();
        ASSERT_TRUE(Drop(*Files({dropped}), CentreOf(c.control())));
        const bool first = c.picker == TForm1::Picker::Picture1;
        EXPECT_EQ(form->Label1->text(), first ? dropped : c.label1);
        EXPECT_EQ(form->Label2->text(), first ? c.label2 : dropped);
        // The height is 41 * 40 / 50 = 32.8, rounded down to 32.
        EXPECT_EQ((first ? form->Image1 : form->Image2)->PictureRect(), QRect(0, 0, 41, 32)) << "50 x 40 fills the box's width";
        EXPECT_EQ(form->OpenPictureDialog1->FileName(), dropped) << "the next pick starts from it";
        EXPECT_TRUE(shown.empty());
    }
}

TEST_F(PictureDropsTest, OneFileElsewhereSetsPictureOneOrTheMissingPictureTwo)
{
    struct Case {
        const char* name;
        QString label1;
        QString label2;
        TForm1::Picker picker;
    };
    // Picture 2 is set only when picture 1 is chosen and picture 2 is not; the other three states
    // set picture 1. SetPaths fills in labels without loading anything, so the label texts are
    // what counts as chosen.
    const Case cases[] = {
        {"NoneChosen", "", "", TForm1::Picker::Picture1},
        {"OnlyPicture1Chosen", kPicture1, "", TForm1::Picker::Picture2},
        {"BothChosen", kPicture1, kPicture2, TForm1::Picker::Picture1},
        {"OnlyPicture2Chosen", "", kPicture2, TForm1::Picker::Picture1},
    };
    const QString dropped = Bmp("dropped.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPaths(c.label1.toStdString(), c.label2.toStdString());
        ASSERT_TRUE(Drop(*Files({dropped}), kStage));
        const bool first = c.picker == TForm1::Picker::Picture1;
        EXPECT_EQ(form->Label1->text(), first ? dropped : c.label1);
        EXPECT_EQ(form->Label2->text(), first ? c.label2 : dropped);
    }
}

TEST_F(PictureDropsTest, EverywhereElseIsElsewhere)
{
    // The spin edit's text takes drops of its own (text); a file dropped there is a picture.
    QTest::mouseClick(form->CheckBox2, Qt::LeftButton);
    ASSERT_TRUE(form->SpinEdit1->isEnabled());
    // The line edit is a child of the spin edit and takes drops itself, so it is found by its
    // object name and becomes the target in the last row.
    const auto* edit = form->SpinEdit1->findChild<QLineEdit*>(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    const struct {
        const char* name;
        QPoint position;
    } places[] = {
        {"Stage", kStage},
        {"Gauge", CentreOf(form->Gauge1)},
        {"RunButton", CentreOf(form->Button1)},
        {"SpinEditText", edit->mapTo(form.get(), edit->rect().center())},
    };
    const QString dropped = Bmp("dropped.bmp");
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        // Only picture 1 is chosen before each drop, so a drop that counts as elsewhere must
        // change Label2 and leave Label1 alone.
        SetPaths(kPicture1.toStdString(), "");
        ASSERT_TRUE(Drop(*Files({dropped}), place.position));
        EXPECT_EQ(form->Label1->text(), kPicture1);
        EXPECT_EQ(form->Label2->text(), dropped);
    }
    EXPECT_EQ(form->SpinEdit1->Text(), "10") << "the file's name is not typed into the interval";
}

TEST_F(PictureDropsTest, TwoFilesAnywhereSetPictureOneAndTwoInOrder)
{
    const QString first = Bmp("first.bmp", 0x10);
    const QString second = Bmp("second.bmp", 0xF0);
    // Two of these points lie on picker controls, which would each claim a single file; with two
    // files the control makes no difference.
    for (const QPoint position : {kStage, CentreOf(form->Image2), CentreOf(form->Button2)}) {
        SCOPED_TRACE(position.x());
        SetPaths("", "");
        ASSERT_TRUE(Drop(*Files({first, second}), position));
        EXPECT_EQ(form->Label1->text(), first);
        EXPECT_EQ(form->Label2->text(), second);
        EXPECT_EQ(form->OpenPictureDialog1->FileName(), second);
    }
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "done");
    // The fills differ, 0x10 for the first file and 0xF0 for the second, so this byte also shows
    // that the order was kept.
    EXPECT_EQ(Picture2Bitmap->ScanLine(0)[0], 0xF0) << "the run reads the dropped pictures";
}

TEST_F(PictureDropsTest, RefusesWhatIsNotOneOrTwoLocalFiles)
{
    const QString a = Bmp("a.bmp");
    auto remote = std::make_unique<QMimeData>();
    remote->setUrls({QUrl(QStringLiteral("https://localhost/a.bmp"))});
    auto text = std::make_unique<QMimeData>();
    // A path as plain text carries no URL, so it does not count as a file even though the file
    // exists.
    text->setText(a);
    struct Case {
        const char* name;
        const QMimeData* data;
    };
    const auto three = Files({a, a, a});
    const auto folder = Files({QString::fromStdString(m_dir.Path().string())});
    // One unsuitable item refuses the whole drag; the good file beside it is not taken on its own.
    const auto fileAndFolder = Files({a, QString::fromStdString(m_dir.Path().string())});
    const auto none = Files({});
    // The rows hold plain pointers, so the owners above have to live until the loop ends.
    const Case cases[] = {
        {"ThreeFiles", three.get()},
        {"Folder", folder.get()},
        {"FileAndFolder", fileAndFolder.get()},
        {"RemoteFile", remote.get()},
        {"TextOnly", text.get()},
        {"NoUrls", none.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Drop(*c.data, kStage));
        // A picker's own control is no more willing than the stage to take these.
        EXPECT_FALSE(Drop(*c.data, CentreOf(form->Image1)));
        EXPECT_TRUE(form->Label1->text().isEmpty());
        EXPECT_TRUE(form->Label2->text().isEmpty());
        // A refused drag must not leave a button looking pressed, since no drop follows to release
        // it.
        EXPECT_FALSE(form->Button2->isDown());
    }
}

TEST_F(PictureDropsTest, ButtonsOfThePicturesADropWouldSetLookPressed)
{
    const QString a = Bmp("a.bmp");
    const auto one = Files({a});
    ASSERT_TRUE(DragOver(*one, CentreOf(form->Image2)));
    EXPECT_FALSE(form->Button2->isDown());
    EXPECT_TRUE(form->Button3->isDown());
    // The drag goes on without a leave event in between, so the highlight has to move by itself:
    // with no picture chosen, the stage means picture 1 and its button.
    ASSERT_TRUE(DragOver(*one, kStage));
    EXPECT_TRUE(form->Button2->isDown());
    EXPECT_FALSE(form->Button3->isDown());
    Leave();
    EXPECT_FALSE(form->Button2->isDown());
    EXPECT_FALSE(form->Button3->isDown());

    // Two files would set both pictures, so both buttons are down whatever the position.
    ASSERT_TRUE(DragOver(*Files({a, a}), kStage));
    EXPECT_TRUE(form->Button2->isDown());
    EXPECT_TRUE(form->Button3->isDown());
    ASSERT_TRUE(Drop(*Files({a, a}), kStage));
    EXPECT_FALSE(form->Button2->isDown()) << "the drop ends the highlight";
    EXPECT_FALSE(form->Button3->isDown());
    EXPECT_TRUE(shown.empty());
}

TEST_F(PictureDropsTest, AFileThatFailsShowsItsMessageAndTheSecondIsStillSet)
{
    const std::string missing = m_dir.File("missing.bmp");
    const QString good = Bmp("good.bmp");
    ASSERT_TRUE(Drop(*Files({QString::fromStdString(missing), good}), kStage));
    EXPECT_EQ(form->Label1->text().toStdString(), missing);
    EXPECT_FALSE(form->Image1->HasPicture());
    // One message for two files: the failure of the first is reported and the second is loaded all
    // the same.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Cannot open file \"" + missing + "\". " + SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(form->Label2->text(), good);
    EXPECT_TRUE(form->Image2->HasPicture());
}

TEST_F(PictureDropsTest, DroppingDuringARunSetsThePictureBetweenFramesAndTheRunKeepsItsBitmaps)
{
    SetPaths(kPicture1.toStdString(), kPicture2.toStdString());
    const QString other = Bmp("other.bmp", 0x11);
    bool dropped = false;
    QString labelLater;
    onTick = [&] {
        // Drops once, in the middle of the run; the title may still read 30% at later clock
        // readings, so the flag is set before the drop.
        if (!dropped && form->windowTitle() == "30%") {
            dropped = true;
            Drop(*Files({other}), CentreOf(form->Image2));
        }
        // Read while the run is still going, so a file that was set only after the last frame
        // would not pass.
        if (form->windowTitle() == "60%")
            labelLater = form->Label2->text();
    };
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(labelLater, other) << "chosen during the run";
    EXPECT_TRUE(form->Image2->HasPicture());
    EXPECT_EQ(form->windowTitle(), "done");
    ASSERT_TRUE(Picture2Bitmap);
    // The dropped picture is 50 pixels wide, so a width of 320 can only be that of the sample
    // loaded at the start.
    EXPECT_EQ(Picture2Bitmap->Width(), 320) << "the run kept the picture it loaded";
    EXPECT_TRUE(shown.empty());
}

// A file manager drags a name that is not UTF-8 with its bytes percent-encoded in the URL
// list; the picture opens by those bytes, and the label shows the name as Qt shows it.
TEST_F(PictureDropsTest, ANameThatIsNotUtf8OpensByItsBytes)
{
    const std::string first = m_dir.File("bad\xff\xfename.bmp");
    const std::string second = m_dir.File("bad\xfe\xffname.bmp");  // shows as the first does
    TBitmap(50, 40, TPixelFormat::pf24bit, 0x10).SaveToFile(first);
    TBitmap(50, 40, TPixelFormat::pf24bit, 0xF0).SaveToFile(second);
    // Slashes are left as they are and other special bytes are encoded, so 0xFF becomes %FF. Each
    // entry ends with CR LF, as the text/uri-list format asks. The list is built by hand because a
    // QString path could not carry these bytes.
    const auto uri = [](const std::string& path) {
        return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
    };
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uri(first) + uri(second));
    ASSERT_TRUE(data.hasUrls());

    ASSERT_TRUE(Drop(data, kStage));
    EXPECT_TRUE(shown.empty()) << shown[0].text;
    const QString shownName = QString::fromStdString(m_dir.File("bad")) + QString(2, QChar(0xFFFD)) + "name.bmp";
    EXPECT_EQ(form->Label1->text(), shownName);
    EXPECT_EQ(form->Label2->text(), shownName);
    EXPECT_TRUE(form->Image1->HasPicture());
    EXPECT_TRUE(form->Image2->HasPicture());
    // FilePath keeps the bytes, so it can tell the second file from the first although both labels
    // read the same.
    EXPECT_EQ(form->OpenPictureDialog1->FilePath(), second) << "the next pick starts from it";

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "done");
    EXPECT_EQ(Picture1Bitmap->ScanLine(0)[0], 0x10) << "the run reads the dropped files by their bytes";
    EXPECT_EQ(Picture2Bitmap->ScanLine(0)[0], 0xF0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(PictureDropsTest, TextDraggedOntoTheSpinEditStillGoesToIt)
{
    QTest::mouseClick(form->CheckBox2, Qt::LeftButton);
    auto* edit = form->SpinEdit1->findChild<QLineEdit*>(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    QMimeData text;
    text.setText(QStringLiteral("42"));
    // Sent straight to the line edit, with text that names no file, so the window's handling of
    // pictures has to let it through.
    QDragEnterEvent enter(edit->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the line edit takes text as it always did";
    // No picture would be set by this text, so neither button may look pressed.
    EXPECT_FALSE(form->Button2->isDown());
    EXPECT_FALSE(form->Button3->isDown());
}

}  // namespace
}  // namespace crossfade
