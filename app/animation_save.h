#pragma once

#include "cancel_token.h"
#include "write_animation.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QAction;
class QContextMenuEvent;
class QMenu;
class QProgressDialog;
class QTimer;

namespace crossfade {

class TForm1;

// The window's "Сохранить анимацию…": a context menu on the stage (where no control is)
// offers to save the cross-fade of the two chosen pictures as a GIF, WebP or MP4 file.
//
// The pictures are loaded afresh from the paths the labels show, with the effect switch and
// the pace slider as they are when the file is chosen (frames between the pictures last the
// slider's milliseconds, 40 when it is at 0; the pictures themselves a second each); the run's
// working bitmaps are never read, since a run replaces them. Loading and encoding run on a
// worker thread while a modeless progress dialog counts the frames: the window goes on
// meanwhile (a run included), Cancel stops the save and leaves no file (an existing file of
// that name keeps its content), and an error reaches the application's error display once the
// work has ended. One save at a time: the menu item is disabled while one runs, and until both
// pictures are chosen.
//
// The form owns the saver and destroys it before its controls; a save still running then is
// cancelled and waited for.
class AnimationSaver : public QObject {
    Q_OBJECT

public:
    // What the save dialog is given: the folder it opens in and the file types, in order,
    // "Name (*.ext)" as shown; the first is preselected.
    struct DialogSetup {
        QString folder;
        QStringList filters;
    };
    // Answers the save dialog instead of a user (tests): return true with a file name (and the
    // type chosen, one of setup.filters) to confirm, false to cancel.
    using Answer = std::function<bool(const DialogSetup& setup, QString& fileName, QString& filter)>;
    static void SetAnswer(Answer answer);

    // What a save does, as the worker receives it.
    struct Job {
        std::string path;  // the animation file
        std::string picture1Path;
        std::string picture2Path;
        bool effect = false;
        AnimationTiming timing;
    };
    // Runs on the worker thread before the pictures are loaded (tests: to see the job, and to
    // hold the work until they have done what must happen while it runs).
    using WorkStart = std::function<void(const Job& job)>;
    static void SetWorkStart(WorkStart start);

    // The file types the dialog offers.
    static QStringList Filters();
    // The name the file is written under: `fileName` as chosen, with the extension of
    // `filter` (one of Filters()) added unless it ends with one of the types' extensions (in
    // any case): "trip.2024" with GIF is "trip.2024.gif".
    static QString WithFilterExtension(const QString& fileName, const QString& filter);

    explicit AnimationSaver(TForm1& form);
    ~AnimationSaver() override;
    AnimationSaver(const AnimationSaver&) = delete;
    AnimationSaver& operator=(const AnimationSaver&) = delete;

    // The form's context menu: shown on the stage, ignored over a control (so that a control
    // with a menu of its own could still have it).
    void ContextMenu(QContextMenuEvent& event);

    // The menu item: asks for the file and starts the work; does nothing while a save runs
    // or when either picture is not chosen (the item is greyed then). A file name that no
    // format knows is refused with its message before anything is loaded.
    void Save();
    bool Saving() const noexcept { return m_worker.joinable(); }
    // Whether the menu item is enabled: no save runs and both pictures are chosen.
    bool CanSave() const;

private:
    // What the worker and the window share; the worker keeps it alive until it ends.
    struct Work {
        SharedProgress progress;  // stops the encoding at the next frame
        CancelToken loading;      // stops the loading at the next block or row
        std::exception_ptr error;
        std::atomic<bool> ended{false};

        void Cancel() noexcept
        {
            progress.cancel = true;
            loading.Cancel();
        }
    };

    bool ChooseFile(QString& fileName);
    void Start(Job job);
    void Poll();
    void Finish();

    TForm1& m_form;
    QMenu* m_menu = nullptr;
    QAction* m_saveAction = nullptr;
    QTimer* m_poll = nullptr;
    std::unique_ptr<QProgressDialog> m_progressDialog;
    QString m_lastFolder;
    std::shared_ptr<Work> m_work;
    std::thread m_worker;
};

}  // namespace crossfade
