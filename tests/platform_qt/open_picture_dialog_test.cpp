#include "open_picture_dialog.h"
#include "picture_preview.h"

#include "picture_folder.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>

// Failures show texts and paths as the user would read them. Kept to this file: QString is
// in no namespace of ours, so the printer must be where lookup finds it, and static.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace crossfade {
namespace {

using test::PictureFolder;

// Long enough for any machine to list a folder of ten files; the tests wait for the folder,
// they do not time it.
constexpr int kLoadWaitMs = 10000;

// The file dialog Execute() shows while it is open, or null.
QFileDialog* OpenFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible()
            && dialog->objectName() == QStringLiteral("OpenPictureFileDialog"))
            return dialog;
    }
    return nullptr;
}

// Runs Execute() while `drive` plays the user on the open file dialog; drive ends by
// confirming or cancelling. A dialog left open is a failure and is closed, so that no test
// waits for ever.
bool RunDialog(TOpenPictureDialog& dialog, const std::function<void(QFileDialog&)>& drive)
{
    QTimer::singleShot(0, [&drive] {
        QFileDialog* fileDialog = OpenFileDialog();
        if (!fileDialog) {
            ADD_FAILURE() << "the file dialog did not open";
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
            return;
        }
        drive(*fileDialog);
        if (fileDialog->isVisible()) {
            ADD_FAILURE() << "the file dialog is still open";
            fileDialog->reject();
        }
    });
    return dialog.Execute(nullptr);
}

template <class Widget>
Widget* Find(QFileDialog& fileDialog, const char* objectName)
{
    auto* widget = fileDialog.findChild<Widget*>(QString::fromLatin1(objectName));
    EXPECT_NE(widget, nullptr) << objectName;
    return widget;
}

// Types into the file-name box as a user would: the box has the focus (without it Qt's
// dialog treats the text as coming from the list), and a list of completions that opens on
// the way is closed with Escape before anything else is clicked.
void TypeFileName(QFileDialog& fileDialog, const QString& text)
{
    auto* edit = Find<QLineEdit>(fileDialog, "fileNameEdit");
    if (!edit)
        return;
    fileDialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&fileDialog));
    edit->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, text);
    if (QCompleter* completer = edit->completer()) {
        if (completer->popup()->isVisible())
            QTest::keyClick(completer->popup(), Qt::Key_Escape);
    }
    EXPECT_EQ(edit->text(), text);
}

// Chooses a type in the type box with the keyboard, as a user would.
void ChooseType(QFileDialog& fileDialog, int filterIndex)
{
    auto* types = Find<QComboBox>(fileDialog, "fileTypeCombo");
    if (!types)
        return;
    QTest::keyClick(types, Qt::Key_Home);
    for (int index = 1; index < filterIndex; ++index)
        QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(types->currentIndex(), filterIndex - 1);
}

void ClickButton(QFileDialog& fileDialog, QDialogButtonBox::ButtonRole role)
{
    auto* buttons = Find<QDialogButtonBox>(fileDialog, "buttonBox");
    if (!buttons)
        return;
    // Should the dialog answer the click with a question of its own (a file it will not
    // take), that is a failure, and the question is closed so the test goes on.
    QTimer::singleShot(0, &fileDialog, [&fileDialog] {
        auto* question = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (question && question != &fileDialog) {
            ADD_FAILURE() << "the dialog asked " << question->windowTitle().toStdString();
            question->reject();
        }
    });
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == role) {
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button with role " << role;
}

void Confirm(QFileDialog& fileDialog)
{
    ClickButton(fileDialog, QDialogButtonBox::AcceptRole);
}

void Cancel(QFileDialog& fileDialog)
{
    ClickButton(fileDialog, QDialogButtonBox::RejectRole);
}

class OpenPictureDialog : public ::testing::Test {
protected:
    // Every entry the folder holds; the model has listed it when it shows this many.
    static constexpr int kEntryCount = 9;

    OpenPictureDialog()
    {
        folder.AddPicture(QStringLiteral("a.bmp"), {300, 200}, "BMP");
        folder.AddFile(QStringLiteral("b.ICO"), QByteArray("icon"));
        folder.AddFile(QStringLiteral("c.emf"), QByteArray("enhanced metafile"));
        folder.AddFile(QStringLiteral("d.wmf"), QByteArray("metafile"));
        folder.AddPicture(QStringLiteral("e.png"), {8, 8}, "PNG");
        folder.AddFile(QStringLiteral("F.Bmp"), QByteArray("bitmap"));
        // Ends in something else: a pattern must match the whole name, not a part of it.
        folder.AddFile(QStringLiteral("g.bmp.png"), QByteArray("png"));
        folder.AddFile(QStringLiteral("notes.txt"), QByteArray("text"));
        folder.AddFolder(QStringLiteral("pictures"));
    }

    ~OpenPictureDialog() override { TOpenPictureDialog::SetAnswer(nullptr); }

    // The names the file list shows in the folder, once the model has listed it all, each
    // checked to be enabled (a greyed-out file cannot be picked).
    QStringList ListedNames(QFileDialog& fileDialog) const
    {
        QAbstractProxyModel* proxy = fileDialog.proxyModel();
        auto* files = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
        if (!files) {
            ADD_FAILURE() << "the dialog lists no file system model";
            return {};
        }
        const QModelIndex sourceFolder = files->index(folder.Path());
        const bool loaded = QTest::qWaitFor(
            [&] { return files->rowCount(sourceFolder) == kEntryCount; }, kLoadWaitMs);
        EXPECT_TRUE(loaded) << "the model lists " << files->rowCount(sourceFolder)
                            << " entries of the folder's " << kEntryCount;

        const QModelIndex shownFolder = proxy->mapFromSource(sourceFolder);
        QStringList names;
        for (int row = 0; row < proxy->rowCount(shownFolder); ++row) {
            const QModelIndex entry = proxy->index(row, 0, shownFolder);
            names.append(entry.data().toString());
            EXPECT_TRUE(proxy->flags(entry) & Qt::ItemIsEnabled) << names.last().toStdString();
        }
        names.sort();
        return names;
    }

    QModelIndex ListIndexOf(QFileDialog& fileDialog, const QString& name) const
    {
        QAbstractProxyModel* proxy = fileDialog.proxyModel();
        auto* files = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
        return files ? proxy->mapFromSource(files->index(folder.PathOf(name))) : QModelIndex();
    }

    PictureFolder folder;
};

TEST_F(OpenPictureDialog, OffersThePictureTypesInOrderAsWritten)
{
    const QStringList expected = {
        QStringLiteral("All (*.bmp;*.ico;*.emf;*.wmf)"),
        QStringLiteral("Bitmaps (*.bmp)"),
        QStringLiteral("Icons (*.ico)"),
        QStringLiteral("Enhanced Metafiles (*.emf)"),
        QStringLiteral("Metafiles (*.wmf)"),
    };
    EXPECT_EQ(TOpenPictureDialog::Filters(), expected);

    TOpenPictureDialog dialog;
    const std::unique_ptr<QFileDialog> fileDialog = dialog.CreateFileDialog(nullptr);
    EXPECT_EQ(fileDialog->nameFilters(), expected);
    // What the user reads in the type box, item by item.
    if (auto* types = Find<QComboBox>(*fileDialog, "fileTypeCombo")) {
        QStringList shown;
        for (int index = 0; index < types->count(); ++index)
            shown.append(types->itemText(index));
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(OpenPictureDialog, IsQtsOwnDialogThatTakesAnyNameAndResizes)
{
    TOpenPictureDialog dialog;
    const std::unique_ptr<QFileDialog> fileDialog = dialog.CreateFileDialog(nullptr);
    EXPECT_TRUE(fileDialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(fileDialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(fileDialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(fileDialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(fileDialog->isSizeGripEnabled());
    // No read-only switch, nor any other check box, for the user to wonder about.
    EXPECT_TRUE(fileDialog->findChildren<QCheckBox*>().isEmpty());
    // With no file chosen yet it starts in the working folder.
    EXPECT_EQ(fileDialog->directory().absolutePath(), QDir::current().absolutePath());
}

struct ListedTypeCase {
    const char* name;
    int filterIndex;
    QStringList listed;  // sorted; the folder is always listed, to move through
};

TEST_F(OpenPictureDialog, ListsOnlyTheFilesOfTheChosenTypeInAnyCase)
{
    const ListedTypeCase cases[] = {
        // The caption joins the patterns with ";", which Qt's dialog would take for one
        // pattern matching nothing.
        {"AllFourTypes", 1,
         {"F.Bmp", "a.bmp", "b.ICO", "c.emf", "d.wmf", "pictures"}},
        {"BitmapsInEitherCase", 2, {"F.Bmp", "a.bmp", "pictures"}},
        {"IconsInCapitals", 3, {"b.ICO", "pictures"}},
        {"EnhancedMetafiles", 4, {"c.emf", "pictures"}},
        {"Metafiles", 5, {"d.wmf", "pictures"}},
    };
    TOpenPictureDialog dialog;
    dialog.SetFileName(folder.PathOf(QStringLiteral("a.bmp")));
    for (const ListedTypeCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QFileDialog> fileDialog = dialog.CreateFileDialog(nullptr);
        fileDialog->show();
        ChooseType(*fileDialog, row.filterIndex);
        EXPECT_EQ(fileDialog->selectedNameFilter(), TOpenPictureDialog::Filters().value(row.filterIndex - 1));
        EXPECT_EQ(ListedNames(*fileDialog), row.listed);
    }
}

TEST_F(OpenPictureDialog, PreselectsTheFirstTypeThenTheTypeLastConfirmed)
{
    TOpenPictureDialog dialog;
    EXPECT_EQ(dialog.FilterIndex(), 1);
    const bool confirmed = RunDialog(dialog, [&](QFileDialog& fileDialog) {
        EXPECT_EQ(fileDialog.selectedNameFilter(), QStringLiteral("All (*.bmp;*.ico;*.emf;*.wmf)"));
        fileDialog.setDirectory(folder.Path());
        ChooseType(fileDialog, 3);
        TypeFileName(fileDialog, QStringLiteral("b.ICO"));
        Confirm(fileDialog);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(dialog.FilterIndex(), 3);
    EXPECT_EQ(dialog.FileName(), folder.PathOf(QStringLiteral("b.ICO")));

    RunDialog(dialog, [](QFileDialog& fileDialog) {
        EXPECT_EQ(fileDialog.selectedNameFilter(), QStringLiteral("Icons (*.ico)"));
        Cancel(fileDialog);
    });
    // The type preselected is the type the list is filtered by, not only the caption shown.
    const std::unique_ptr<QFileDialog> fileDialog = dialog.CreateFileDialog(nullptr);
    fileDialog->show();
    EXPECT_EQ(ListedNames(*fileDialog), QStringList({"b.ICO", "pictures"}));
}

TEST_F(OpenPictureDialog, OpensWithTheFileLastConfirmed)
{
    TOpenPictureDialog dialog;
    EXPECT_TRUE(dialog.FileName().isEmpty());
    const bool first = RunDialog(dialog, [&](QFileDialog& fileDialog) {
        fileDialog.setDirectory(folder.Path());
        TypeFileName(fileDialog, QStringLiteral("a.bmp"));
        Confirm(fileDialog);
    });
    EXPECT_TRUE(first);
    EXPECT_EQ(dialog.FileName(), folder.PathOf(QStringLiteral("a.bmp")));

    // The second picture is picked starting from the first one's folder and name.
    const bool second = RunDialog(dialog, [&](QFileDialog& fileDialog) {
        EXPECT_EQ(fileDialog.directory().absolutePath(), folder.Path());
        if (auto* edit = Find<QLineEdit>(fileDialog, "fileNameEdit")) {
            EXPECT_EQ(edit->text(), QStringLiteral("a.bmp"));
        }
        TypeFileName(fileDialog, QStringLiteral("d.wmf"));
        Confirm(fileDialog);
    });
    EXPECT_TRUE(second);
    EXPECT_EQ(dialog.FileName(), folder.PathOf(QStringLiteral("d.wmf")));
}

struct MissingNameCase {
    const char* name;
    QString typed;     // relative names are in the folder
    QString returned;  // relative to the folder
};

TEST_F(OpenPictureDialog, ReturnsATypedNameOfAMissingFile)
{
    const MissingNameCase cases[] = {
        {"NameInTheFolder", QStringLiteral("missing.bmp"), QStringLiteral("missing.bmp")},
        {"FullPathElsewhere", folder.PathOf(QStringLiteral("pictures/gone.wmf")),
         QStringLiteral("pictures/gone.wmf")},
        // No suffix is added: the name is returned as typed.
        {"NameWithoutSuffix", QStringLiteral("untitled"), QStringLiteral("untitled")},
    };
    for (const MissingNameCase& row : cases) {
        SCOPED_TRACE(row.name);
        TOpenPictureDialog dialog;
        const bool confirmed = RunDialog(dialog, [&](QFileDialog& fileDialog) {
            fileDialog.setDirectory(folder.Path());
            TypeFileName(fileDialog, row.typed);
            Confirm(fileDialog);
        });
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(dialog.FileName(), folder.PathOf(row.returned));
        EXPECT_FALSE(QFileInfo::exists(dialog.FileName()));
    }
}

struct CancelCase {
    const char* name;
    std::function<void(QFileDialog&)> cancel;
};

TEST_F(OpenPictureDialog, CancelReturnsFalseAndChangesNothing)
{
    const CancelCase cases[] = {
        {"CancelButton", [](QFileDialog& fileDialog) { Cancel(fileDialog); }},
        {"EscapeKey", [](QFileDialog& fileDialog) { QTest::keyClick(&fileDialog, Qt::Key_Escape); }},
    };
    for (const CancelCase& row : cases) {
        SCOPED_TRACE(row.name);
        TOpenPictureDialog dialog;
        // Cancelled before anything was chosen: still nothing.
        EXPECT_FALSE(RunDialog(dialog, row.cancel));
        EXPECT_TRUE(dialog.FileName().isEmpty());
        EXPECT_EQ(dialog.FilterIndex(), 1);

        ASSERT_TRUE(RunDialog(dialog, [&](QFileDialog& fileDialog) {
            fileDialog.setDirectory(folder.Path());
            ChooseType(fileDialog, 2);
            TypeFileName(fileDialog, QStringLiteral("a.bmp"));
            Confirm(fileDialog);
        }));
        // Another type and another name, then cancelled: the choice before stands.
        const bool confirmed = RunDialog(dialog, [&](QFileDialog& fileDialog) {
            ChooseType(fileDialog, 4);
            TypeFileName(fileDialog, QStringLiteral("c.emf"));
            row.cancel(fileDialog);
        });
        EXPECT_FALSE(confirmed);
        EXPECT_EQ(dialog.FileName(), folder.PathOf(QStringLiteral("a.bmp")));
        EXPECT_EQ(dialog.FilterIndex(), 2);
    }
}

TEST_F(OpenPictureDialog, PreviewSitsBesideTheListAndFollowsTheCurrentFile)
{
    TOpenPictureDialog dialog;
    // A loader that takes every file for a picture of 7 x 9: what the preview shows comes
    // from the loader the dialog was given.
    dialog.SetPreviewLoader([](const QString&) {
        QImage picture(7, 9, QImage::Format_RGB32);
        picture.fill(Qt::white);
        return picture;
    });
    dialog.SetFileName(folder.PathOf(QStringLiteral("c.emf")));
    const std::unique_ptr<QFileDialog> fileDialog = dialog.CreateFileDialog(nullptr);
    fileDialog->show();
    auto* preview = fileDialog->findChild<TPicturePreview*>(QStringLiteral("PicturePreview"));
    ASSERT_NE(preview, nullptr);
    // It opens previewing the file in the file-name box.
    EXPECT_EQ(preview->Text(), QStringLiteral(" (7x9)"));

    // A column of its own, beside every row of Qt's grid.
    auto* grid = qobject_cast<QGridLayout*>(fileDialog->layout());
    ASSERT_NE(grid, nullptr);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(preview), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(rowSpan, grid->rowCount());
    EXPECT_EQ(column, grid->columnCount() - 1);
    EXPECT_EQ(columnSpan, 1);

    ASSERT_FALSE(ListedNames(*fileDialog).isEmpty());
    auto* list = Find<QListView>(*fileDialog, "listView");
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(ListIndexOf(*fileDialog, QStringLiteral("pictures")));
    EXPECT_EQ(preview->Text(), QStringLiteral("(None)"));
    list->setCurrentIndex(ListIndexOf(*fileDialog, QStringLiteral("d.wmf")));
    EXPECT_EQ(preview->Text(), QStringLiteral(" (7x9)"));

    // A name typed into the box selects its file without making it current: still previewed.
    list->setCurrentIndex(ListIndexOf(*fileDialog, QStringLiteral("pictures")));
    ASSERT_EQ(preview->Text(), QStringLiteral("(None)"));
    auto* nameBox = Find<QLineEdit>(*fileDialog, "fileNameEdit");
    ASSERT_NE(nameBox, nullptr);
    nameBox->setFocus();
    nameBox->selectAll();
    QTest::keyClicks(nameBox, QStringLiteral("a.bmp"));
    EXPECT_EQ(preview->Text(), QStringLiteral(" (7x9)"));
}

struct AnswerCase {
    const char* name;
    bool confirms;
    QString answered;
    QString fileName;  // afterwards
};

TEST_F(OpenPictureDialog, AnswerSetForTestsStandsInForTheUser)
{
    const QString before = folder.PathOf(QStringLiteral("a.bmp"));
    const AnswerCase cases[] = {
        // A relative answer is taken from the working folder, as a typed name would be.
        {"ConfirmsARelativeName", true, QStringLiteral("pictures/x.bmp"),
         QDir::current().absoluteFilePath(QStringLiteral("pictures/x.bmp"))},
        {"ConfirmsAFullPath", true, folder.PathOf(QStringLiteral("d.wmf")),
         folder.PathOf(QStringLiteral("d.wmf"))},
        {"Cancels", false, QStringLiteral("ignored.bmp"), before},
    };
    for (const AnswerCase& row : cases) {
        SCOPED_TRACE(row.name);
        TOpenPictureDialog dialog;
        dialog.SetFileName(before);
        QString seen;
        TOpenPictureDialog::SetAnswer([&](TOpenPictureDialog& asked, QString& fileName) {
            seen = asked.FileName();
            EXPECT_EQ(OpenFileDialog(), nullptr) << "nothing is shown";
            fileName = row.answered;
            return row.confirms;
        });
        EXPECT_EQ(dialog.Execute(nullptr), row.confirms);
        EXPECT_EQ(seen, before);
        EXPECT_EQ(dialog.FileName(), row.fileName);
        EXPECT_EQ(dialog.FilterIndex(), 1);
    }
}

}  // namespace
}  // namespace crossfade

namespace crossfade {
namespace {

// Qt's dialog lists a name that is not UTF-8 with replacement characters and confirms that
// text; the dialog keeps the bytes of the file listed under it, which is what is opened.
TEST_F(OpenPictureDialog, ConfirmsANameThatIsNotUtf8AsTheBytesOfTheFileListed)
{
    const std::string bytes = QFile::encodeName(folder.Path()).toStdString() + "/bad\xff\xfename.bmp";
    std::FILE* created = std::fopen(bytes.c_str(), "wb");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    const QString shown = QStringLiteral("bad") + QString(2, QChar(0xFFFD)) + QStringLiteral("name.bmp");
    TOpenPictureDialog dialog;
    const bool confirmed = RunDialog(dialog, [&](QFileDialog& fileDialog) {
        fileDialog.setDirectory(folder.Path());
        // Set, not typed: QTest types ASCII keys only.
        auto* edit = Find<QLineEdit>(fileDialog, "fileNameEdit");
        ASSERT_NE(edit, nullptr);
        fileDialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&fileDialog));
        edit->setFocus(Qt::OtherFocusReason);
        edit->setText(shown);
        Confirm(fileDialog);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(dialog.FileName(), folder.PathOf(shown));
    EXPECT_EQ(dialog.FilePath(), bytes);

    // Set from bytes, the dialog shows the name as Qt does and opens where the file is.
    TOpenPictureDialog fromBytes;
    fromBytes.SetFilePath(bytes);
    EXPECT_EQ(fromBytes.FileName(), folder.PathOf(shown));
    EXPECT_EQ(fromBytes.FilePath(), bytes);
    // QTemporaryDir removes files by the names Qt shows, which cannot reach this one.
    EXPECT_EQ(std::remove(bytes.c_str()), 0);
}

}  // namespace
}  // namespace crossfade
