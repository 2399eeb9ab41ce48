/*
 * Drives the window's animation saving through its context menu, with one hook answering the save
 * dialog and another recording the job on the worker thread. A typical test sets the picture
 * paths, triggers the menu item, runs the event loop until the progress dialog is gone, then
 * checks the temporary folder and the messages collected in `shown`. Tests that must act in the
 * middle of a save hold the worker at a gate: they wait for the job to be recorded, cancel or
 * close the window, and let the worker go on after that. Both hooks are static, so they are set
 * and removed around each test. The last table checks the naming rule alone, without a window.
 */
#include "animation_save.h"
#include "form_fixture.h"
#include "image.h"
#include "temp_dir.h"
#include "track_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace crossfade {
namespace {

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";
const QString kSaveItem = QStringLiteral("Сохранить анимацию…");
// A bound for the work to end, never a measure of it: a hung save fails instead of hanging.
constexpr int kWorkBoundMs = 120000;

// Lists the names directly inside the folder, not those in subfolders. The set is sorted, so
// comparisons do not depend on directory order, and comparing all of it also catches a leftover
// temporary file.
std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

template <class Window>
Window* VisibleWindow()
{
    // A hidden widget is still listed among the top-level widgets, so visibility has to be
    // checked: a menu closed earlier must not pass for an open one.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// Visibility is not asked for here, unlike in VisibleWindow: a QProgressDialog may exist for a
// while before it shows itself. The tests take its existence as the sign that a save is in
// progress, and null as the sign that it is over.
QProgressDialog* ProgressDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget))
            return dialog;
    return nullptr;
}

// Holds the worker at the start of its work until the test opens it.
class Gate {
public:
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers both spurious wake-ups and an Open that came before the wait: with
        // the gate already open this returns at once.
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Stays open until Close, so later waits pass straight through. The flag changes under the
    // mutex, or a worker that had just read it as false could miss the notification and sleep on.
    void Open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Needs no notification, as nothing waits for the gate to close. A test that saves several
    // times closes it before each save, or the opening from the round before would let the next
    // worker through.
    void Close()
    {
        const std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

class AnimationSaveTest : public testing::FormTest {
protected:
    // Both hooks capture `this`, so they must not outlive the fixture; the destructor takes them
    // away again.
    AnimationSaveTest()
    {
        AnimationSaver::SetAnswer([this](const AnimationSaver::DialogSetup& setup, QString& fileName, QString& filter) {
            // Recorded before the answer is decided, so a dialog that is then cancelled counts as
            // offered too.
            offered.push_back(setup);
            // An empty answer name plays the user who cancels the dialog.
            if (answerName.isEmpty())
                return false;
            fileName = answerName;
            // Without an answer filter the one passed in stays as the saver set it.
            if (!answerFilter.isEmpty())
                filter = answerFilter;
            return true;
        });
        // Runs on the worker thread. The job is stored before the gate is waited at, so WaitForJob
        // can succeed while the worker is still held.
        AnimationSaver::SetWorkStart([this](const AnimationSaver::Job& job) {
            {
                const std::lock_guard lock(m_jobMutex);
                m_job = job;
            }
            // Read on the worker without a lock, so a test must set `holdWork` before it starts a
            // save and leave it alone while the save runs.
            if (holdWork)
                gate.Wait();
        });
        SetPaths(kPicture1, kPicture2);
    }

    ~AnimationSaveTest() override
    {
        // An assertion that fails while the worker is held leaves the test early. Opening the gate
        // here, before the members and the base class are destroyed, lets that worker finish
        // instead of waiting for ever.
        gate.Open();
        AnimationSaver::SetAnswer(nullptr);
        AnimationSaver::SetWorkStart(nullptr);
    }

    // A right-click at `position` of `target`, as the platform sends it; a control that does
    // not take it passes it on to the window.
    static void RightClick(QWidget* target, QPoint position)
    {
        // The event carries the same point twice, relative to the target and on the screen.
        // sendEvent delivers it before returning, so callers can look for the menu straight away,
        // and the event may live on the stack.
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, target->mapToGlobal(position));
        QApplication::sendEvent(target, &event);
    }

    // The save item of the menu a right-click on the stage opens; the menu is closed again.
    QAction* SaveItem()
    {
        RightClick(form.get(), kOnStage);
        QMenu* menu = VisibleWindow<QMenu>();
        if (menu == nullptr)
            return nullptr;
        // The action is still read and triggered after this, so callers rely on hiding the menu
        // not deleting it at once.
        menu->hide();
        for (QAction* action : menu->actions())
            if (action->text() == kSaveItem)
                return action;
        // Null means that there was no such item; a greyed one is returned like any other, and
        // callers ask isEnabled.
        return nullptr;
    }

    // Chooses `name` in the save dialog and starts the save.
    void SaveAs(const std::filesystem::path& name, const QString& filter = {})
    {
        // The answers must be in place before the trigger, because the dialog hook reads them
        // while the save is being started.
        answerName = QString::fromStdString(name.string());
        answerFilter = filter;
        QAction* item = SaveItem();
        // Inside a helper a failed assertion leaves the helper only; the calling test goes on to
        // its own checks.
        ASSERT_NE(item, nullptr);
        item->trigger();
    }

    // qWaitFor keeps the event loop running, which the window needs to learn that the worker has
    // ended. False means that the time bound passed with the dialog still there.
    static bool WaitForEnd() { return QTest::qWaitFor([] { return ProgressDialog() == nullptr; }, kWorkBoundMs); }

    // Returns a copy taken under the lock, as the worker may be writing the job at that moment.
    // Empty means that no worker has started since the test began or since ClearJob.
    std::optional<AnimationSaver::Job> Job()
    {
        const std::lock_guard lock(m_jobMutex);
        return m_job;
    }
    // Needed before each save in a loop: with the previous job still stored, WaitForJob would
    // return at once and the test would act too early.
    void ClearJob()
    {
        const std::lock_guard lock(m_jobMutex);
        m_job.reset();
    }
    bool WaitForJob() { return QTest::qWaitFor([this] { return Job().has_value(); }, kWorkBoundMs); }

    static void PressCancel()
    {
        QProgressDialog* dialog = ProgressDialog();
        ASSERT_NE(dialog, nullptr);
        // Takes the dialog's push button to be Cancel and clicks it with a mouse event, so the
        // press goes the way a user's does.
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    static constexpr QPoint kOnStage{100, 100};

    testing::TempDir folder;
    QString answerName;
    QString answerFilter;
    // One entry for each time the dialog hook was asked, so its size also tells how many dialogs a
    // test opened.
    std::vector<AnimationSaver::DialogSetup> offered;
    bool holdWork = false;
    Gate gate;

private:
    std::mutex m_jobMutex;
    std::optional<AnimationSaver::Job> m_job;
};

TEST_F(AnimationSaveTest, WritesTheChosenFileFromThePicturesAndOpensWhereItLastSaved)
{
    // Compared again after the save, to show that no dialog or other helper object stays behind as
    // a child of the window.
    const QObjectList childrenBefore = form->children();
    SaveAs(folder.Path() / "fade", QStringLiteral("WebP (*.webp)"));
    ASSERT_TRUE(WaitForEnd());

    EXPECT_TRUE(shown.empty());
    // The name was given as "fade" with the WebP type, so the extension in "fade.webp" was added
    // by the saver.
    EXPECT_EQ(FilesIn(folder.Path()), std::set<std::string>{"fade.webp"});
    EXPECT_GT(std::filesystem::file_size(folder.Path() / "fade.webp"), 0u);
    // The save loads the pictures itself: no run made the working bitmaps.
    EXPECT_FALSE(BlendBitmap);
    EXPECT_EQ(form->children(), childrenBefore);

    answerName.clear();  // the second dialog is cancelled
    QAction* item = SaveItem();
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_EQ(offered.size(), 2u);
    // The first dialog opens in the user's pictures folder; the second opens in the folder of the
    // file just saved.
    EXPECT_EQ(offered[0].folder, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(offered[1].folder, QString::fromStdString(folder.Path().string()));
    // The order counts as well as the content: the naming table at the end picks its filters by
    // index, 0 for GIF, 1 for WebP and 2 for MP4.
    const QStringList patterns{QStringLiteral("(*.gif)"), QStringLiteral("(*.webp)"), QStringLiteral("(*.mp4)")};
    // Asserted rather than expected, since the loop below indexes the offered filters by the
    // length of `patterns`.
    ASSERT_EQ(offered[0].filters.size(), patterns.size());
    for (qsizetype i = 0; i < patterns.size(); ++i)
        EXPECT_TRUE(offered[0].filters[i].endsWith(patterns[i])) << offered[0].filters[i].toStdString();
    EXPECT_EQ(ProgressDialog(), nullptr);
}

TEST_F(AnimationSaveTest, TakesTheEffectAndThePaceAsTheyAreWhenTheFileIsChosen)
{
    struct Case {
        const char* name;
        int pace;
        bool effect;
        int delayMs;
    };
    // The slider's position is the pause in milliseconds, except that 0 gives 40, which is 1000 /
    // 25. The hold of 1000 ms checked below is the same in each row, whatever the pace.
    const Case kCases[] = {
        {"SliderAtZeroMeansTwentyFiveFramesASecond", 0, false, 40},
        {"SmallestPause", 1, true, 1},
        {"LongestPause", 200, false, 200},
    };
    holdWork = true;  // each save is cancelled before it loads anything
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        form->TrackBar1->SetPosition(row.pace);
        form->CheckBox1->setChecked(row.effect);
        // The gate and the job are reset before the save starts; done later, the new worker could
        // slip through the open gate or have its own job wiped.
        gate.Close();
        ClearJob();
        SaveAs(folder.Path() / "fade.gif");
        ASSERT_TRUE(WaitForJob());
        // Cancel comes while the worker is held, so once the gate opens the worker finds the save
        // already cancelled.
        PressCancel();
        gate.Open();
        ASSERT_TRUE(WaitForEnd());
        // The recorded job outlasts the save, so it can be read after the worker has ended.
        const AnimationSaver::Job job = *Job();
        EXPECT_EQ(job.timing.delayMs, row.delayMs);
        EXPECT_EQ(job.timing.holdMs, 1000);
        EXPECT_EQ(job.effect, row.effect);
        EXPECT_EQ(job.picture1Path, kPicture1);
        EXPECT_EQ(job.picture2Path, kPicture2);
        EXPECT_EQ(job.path, folder.File("fade.gif"));
    }
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(AnimationSaveTest, CancelLeavesNoFileAndAnExistingOneAsItWas)
{
    struct Case {
        const char* name;
        bool existing;
    };
    const Case kCases[] = {
        {"NewFile", false},
        {"FileOfThatNameExists", true},
    };
    holdWork = true;
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that a file left by one row cannot affect the next.
        const testing::TempDir target;
        // These three bytes are no WebP file, so even a partial overwrite would show in the
        // comparison.
        const std::vector<std::uint8_t> old{'o', 'l', 'd'};
        if (row.existing)
            testing::WriteFile(target.File("fade.webp"), old);
        gate.Close();
        ClearJob();
        SaveAs(target.Path() / "fade.webp");
        ASSERT_TRUE(WaitForJob());
        PressCancel();
        gate.Open();
        ASSERT_TRUE(WaitForEnd());
        if (row.existing) {
            // Checks the whole folder, so a temporary file left next to the old one fails the test
            // too.
            EXPECT_EQ(FilesIn(target.Path()), std::set<std::string>{"fade.webp"});
            EXPECT_EQ(testing::ReadFile(target.File("fade.webp")), old);
        } else {
            EXPECT_TRUE(FilesIn(target.Path()).empty());
        }
    }
    // Cancelling is the user's own choice, so it must not be reported as an error.
    EXPECT_TRUE(shown.empty());
}

TEST_F(AnimationSaveTest, ErrorReachesTheErrorDisplayOnceAndLeavesNoFile)
{
    // The name lies in a folder that exists but no file is ever written there, so loading the
    // first picture is what fails.
    const std::string missing = folder.File("missing.bmp");
    // The output goes to a folder of its own, which must still be empty after the failure.
    const testing::TempDir target;
    SetPaths(missing, kPicture2);
    SaveAs(target.Path() / "fade.gif");
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("missing.bmp"), std::string::npos) << shown[0].text;
    EXPECT_TRUE(FilesIn(target.Path()).empty());
}

TEST_F(AnimationSaveTest, WithoutBothPicturesTheItemIsGreyedAndDoesNothing)
{
    // The three ways to lack a picture: no first, no second, and neither.
    for (const auto& [first, second] : {std::pair{std::string(), kPicture2}, std::pair{kPicture1, std::string()},
                                        std::pair{std::string(), std::string()}}) {
        SetPaths(first, second);
        QAction* item = SaveItem();
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isEnabled()) << "greyed, so that it does not seem to do nothing";
        // Triggering a disabled QAction does nothing, so the dialog hook is never asked and
        // `offered` stays empty.
        SaveAs(folder.Path() / "fade.gif");
        // Gives anything that might have been queued the chance to run before the test claims that
        // nothing happened.
        QApplication::processEvents();
        EXPECT_TRUE(offered.empty());
        EXPECT_EQ(ProgressDialog(), nullptr);
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(FilesIn(folder.Path()).empty());

    // Chosen with the pickers, both pictures make it available.
    SetPaths("", "");
    form->ChoosePicture(TForm1::Picker::Picture1, kPicture1);
    QAction* item = SaveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    form->ChoosePicture(TForm1::Picker::Picture2, kPicture2);
    // The item is fetched anew after each choice, so its state is that of a menu opened after the
    // choice.
    item = SaveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
}

// A dot in the name is no extension unless it ends one of the types': the type chosen is added.
TEST_F(AnimationSaveTest, NameWithAnotherDotGetsTheChosenTypesExtension)
{
    // The name is settled before the work starts, so the recorded job is enough and the save is
    // cancelled without encoding anything.
    holdWork = true;
    SaveAs(folder.Path() / "trip.2024", QStringLiteral("GIF (*.gif)"));
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(Job()->path, folder.File("trip.2024.gif"));
    PressCancel();
    gate.Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(shown.empty());
}

// Qt's own save dialog asks before replacing the file that is written: the one with the
// type's extension added, not the name as typed.
TEST_F(AnimationSaveTest, DialogAsksAboutTheFileWithTheTypesExtension)
{
    // Removes the fixture's answer, so that the real dialog opens.
    AnimationSaver::SetAnswer(nullptr);
    testing::WriteFile(folder.File("trip.2024.gif"), {'o', 'l', 'd'});
    QString question;
    bool dialogSeen = false;
    // The trigger below does not return until the dialog closes, so the steps are queued
    // beforehand; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, form.get(), [&] {
        auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("SaveAnimationFileDialog"));
        // If another modal dialog came up instead, it is rejected, or the trigger would never
        // return. `dialogSeen` stays false and fails the test.
        if (dialog == nullptr || !dialog->isVisible()) {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
            return;
        }
        dialogSeen = true;
        dialog->setDirectory(QString::fromStdString(folder.Path().string()));
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameBox, nullptr);
        nameBox->setText(QStringLiteral("trip.2024"));
        // The question is a nested modal box: read it and answer No, which keeps the dialog open.
        QTimer::singleShot(0, dialog, [&question] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text();
                box->button(QMessageBox::No)->click();
            }
        });
        // Enter in the name box confirms, as the user does.
        nameBox->setFocus(Qt::OtherFocusReason);
        // Returns only after the question has been answered, because the message box runs its own
        // event loop inside the key press.
        QTest::keyClick(nameBox, Qt::Key_Return);
        // After No the file dialog is still open; rejecting it ends the save and lets the trigger
        // return.
        dialog->reject();
    });
    QAction* item = SaveItem();
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(dialogSeen);
    // The name was typed as "trip.2024", so finding ".gif" in the question shows that the
    // extension was added before the check for an existing file.
    EXPECT_TRUE(question.startsWith(QStringLiteral("trip.2024.gif"))) << question.toStdString();
    EXPECT_EQ(ProgressDialog(), nullptr) << "answered No: nothing is saved";
    EXPECT_EQ(testing::ReadFile(folder.File("trip.2024.gif")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// A name no format knows (a type the dialog did not offer) is refused before anything loads.
TEST_F(AnimationSaveTest, UnknownExtensionIsRefusedBeforeThePicturesLoad)
{
    // This filter names none of the three types, so no extension is added and ".2024" reaches the
    // check as the file's own.
    SaveAs(folder.Path() / "trip.2024", QStringLiteral("All files (*)"));
    QApplication::processEvents();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Unknown animation file extension (.2024): use .gif, .webp or .mp4.");
    EXPECT_FALSE(Job().has_value()) << "no work was started";
    EXPECT_EQ(ProgressDialog(), nullptr);
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
    // A refusal must not leave the window believing that a save is still running, which would keep
    // the item greyed.
    QAction* item = SaveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(AnimationSaveTest, MenuOpensOnTheStageOnly)
{
    struct Case {
        const char* name;
        QWidget* target;
        QPoint position;
        bool menu;
    };
    // Positions are in the target's own coordinates. The preview lies on the stage and lets the
    // click through to the window; the other controls must open no menu.
    const Case kCases[] = {
        {"Stage", form.get(), kOnStage, true},
        {"StageNearTheControls", form.get(), {470, 430}, true},
        {"ContrastPreviewOnTheStage", form->Image3, {10, 10}, true},
        {"RunButton", form->Button1, {10, 10}, false},
        {"PaceSlider", form->TrackBar1, {10, 10}, false},
        {"SpeedLabel", form->Label3, {2, 2}, false},
        {"EffectSwitch", form->CheckBox1, {5, 5}, false},
    };
    const QObjectList childrenBefore = form->children();
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        RightClick(row.target, row.position);
        QMenu* menu = VisibleWindow<QMenu>();
        EXPECT_EQ(menu != nullptr, row.menu);
        if (menu != nullptr) {
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), kSaveItem);
            EXPECT_TRUE(menu->actions()[0]->isEnabled());
            // A menu left open would be found again in the next row, and rows that expect none
            // would fail.
            menu->hide();
        }
    }
    EXPECT_EQ(form->children(), childrenBefore);
}

TEST_F(AnimationSaveTest, WindowGoesOnWhileTheFileIsWrittenAndTakesOneSaveAtATime)
{
    holdWork = true;
    SaveAs(folder.Path() / "fade.gif");
    ASSERT_TRUE(WaitForJob());

    bool fired = false;
    // A zero timer can fire only if the event loop turns, so it shows that the held worker does
    // not block the window's thread.
    QTimer::singleShot(0, [&fired] { fired = true; });
    EXPECT_TRUE(QTest::qWaitFor([&fired] { return fired; }, kWorkBoundMs));
    // A blend run still works during the save, and "done" in the title shows that it went through
    // to its end.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("done"));
    QAction* item = SaveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    // Triggered although greyed: the count of offered dialogs stays at one, so no second save was
    // begun.
    item->trigger();
    EXPECT_EQ(offered.size(), 1u);

    gate.Open();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(FilesIn(folder.Path()), std::set<std::string>{"fade.gif"});
    EXPECT_GT(std::filesystem::file_size(folder.Path() / "fade.gif"), 0u);
    item = SaveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(AnimationSaveTest, ClosingTheWindowCancelsTheSave)
{
    holdWork = true;
    SaveAs(folder.Path() / "fade.webp");
    ASSERT_TRUE(WaitForJob());
    // The worker goes on only once the window has begun to go, so it finds the save cancelled.
    QObject::connect(ProgressDialog(), &QObject::destroyed, [this] { gate.Open(); });
    // Returns only when the worker has ended, so the folder can be checked at once. The gate has
    // to open during this call, or it would wait for ever.
    form.reset();
    // Cleared by hand, so that the global cannot be left pointing at the destroyed window.
    Form1 = nullptr;
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
    EXPECT_TRUE(shown.empty());
}

// Closing the window while a save runs takes the window off the screen before the save is
// waited for, and the save, cancelled, leaves no file behind (nor its temporary one).
TEST_F(AnimationSaveTest, ClosingTheWindowDuringASaveHidesItFirst)
{
    holdWork = true;
    SaveAs(folder.Path() / "fade.gif");
    ASSERT_TRUE(WaitForJob());
    // Optional, so that a signal that never came is told apart from a window that was already
    // hidden.
    std::optional<bool> visibleWhileWaiting;
    // The slot runs while `form` is being reset, so it uses a pointer taken beforehand instead of
    // going through `form`.
    TForm1* window = form.get();
    QObject::connect(ProgressDialog(), &QObject::destroyed, [&] {
        visibleWhileWaiting = window->isVisible();
        gate.Open();
    });
    form.reset();
    Form1 = nullptr;
    ASSERT_TRUE(visibleWhileWaiting.has_value());
    EXPECT_FALSE(*visibleWhileWaiting);
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
    EXPECT_TRUE(shown.empty());
}

// A BMP of side x side black pixels, 24 bits: its headers, then a hole, so that a picture
// that takes a while to load takes next to no room on the disk.
void WriteSparsePicture(const std::string& path, std::uint32_t side)
{
    // BMP rows are padded to a multiple of four bytes: a side of 5 gives 15 bytes, padded to 16,
    // so 80 in all; a side of 4000 gives 12000 a row and 48,000,000 in all. The sum is made in 64
    // bits, but the header fields take four bytes, so the file must stay below 4 GiB.
    const std::uint64_t pixelBytes = (std::uint64_t{side} * 3 + 3) / 4 * 4 * side;
    std::vector<std::uint8_t> header;
    // Writes the lowest byte first, as BMP requires, whatever the byte order of the machine: 54 in
    // four bytes becomes 54, 0, 0, 0.
    const auto put = [&header](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The pixels start at 54, which is the 14 bytes of this header and the 40 of the next.
    put('B', 1), put('M', 1), put(54 + pixelBytes, 4), put(0, 4), put(54, 4);  // file header
    put(40, 4), put(side, 4), put(side, 4), put(1, 2), put(24, 2), put(0, 4);  // info header
    put(pixelBytes, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    testing::WriteFile(path, header);
    // Growing the file fills it with zeros, which read as black pixels; where the file system
    // supports holes they take no blocks.
    std::filesystem::resize_file(path, 54 + pixelBytes);
}

// Cancel while large pictures load: the work ends without a message or a file, and the item
// is available again. The loading sees the cancel at its next block or row (see
// PreparePictures); here it is enough that nothing goes on to be encoded.
TEST_F(AnimationSaveTest, CancelWhileThePicturesLoadEndsTheSave)
{
    const testing::TempDir pictures;
    WriteSparsePicture(pictures.File("large1.bmp"), 4000);  // 48 MB each
    WriteSparsePicture(pictures.File("large2.bmp"), 4000);
    SetPaths(pictures.File("large1.bmp"), pictures.File("large2.bmp"));
    SaveAs(folder.Path() / "fade.gif");
    // The worker is not held here, so it goes on to load the pictures while Cancel is being
    // pressed.
    ASSERT_TRUE(WaitForJob());
    PressCancel();
    ASSERT_TRUE(WaitForEnd());
    // Polled rather than asked once, so the item may become available slightly after the dialog
    // has gone.
    EXPECT_TRUE(QTest::qWaitFor([this] { return SaveItem() != nullptr && SaveItem()->isEnabled(); }, kWorkBoundMs));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
}

TEST(AnimationSaverName, AddsTheTypesExtensionToANameWithoutOneOfTheTypes)
{
    struct Case {
        const char* name;
        const char* chosen;
        int filter;
        const char* written;
    };
    // A known extension wins over the chosen type: "/tmp/fade.gif" with MP4 chosen stays as it is.
    // Otherwise the type's extension is appended to the whole name, except that a trailing dot is
    // reused, so "fade." becomes "fade.gif" and not "fade..gif".
    const Case kCases[] = {
        {"NoExtension", "/tmp/fade", 0, "/tmp/fade.gif"},
        {"SecondType", "/tmp/fade", 1, "/tmp/fade.webp"},
        {"ThirdType", "/tmp/fade", 2, "/tmp/fade.mp4"},
        {"OwnExtensionKept", "/tmp/fade.webp", 0, "/tmp/fade.webp"},
        {"ExtensionInAnyCaseKept", "/tmp/fade.MP4", 1, "/tmp/fade.MP4"},
        {"DotInTheFolderIsNoExtension", "/tmp/a.b/fade", 1, "/tmp/a.b/fade.webp"},
        {"AnotherTypesExtensionKept", "/tmp/fade.gif", 2, "/tmp/fade.gif"},
        {"OtherExtensionIsPartOfTheName", "/tmp/trip.2024", 0, "/tmp/trip.2024.gif"},
        {"ExtensionThatOnlyBeginsLikeOne", "/tmp/fade.gifs", 1, "/tmp/fade.gifs.webp"},
        {"TrailingDotTakesTheExtension", "/tmp/fade.", 0, "/tmp/fade.gif"},
    };
    const QStringList filters = AnimationSaver::Filters();
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnimationSaver::WithFilterExtension(QString::fromUtf8(row.chosen), filters[row.filter]),
                  QString::fromUtf8(row.written));
    }
}

}  // namespace
}  // namespace crossfade
