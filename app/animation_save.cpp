#include "animation_save.h"

#include "Unit1.h"
#include "animation_format.h"
#include "application.h"
#include "crossfade_frames.h"
#include "file_system_path.h"
#include "image.h"
#include "prepare.h"
#include "track_bar.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include <optional>
#include <utility>

namespace crossfade {
namespace {

// The pictures themselves are shown a second each; the frames between them as long as the
// pace slider pauses a run, or 40 ms (25 frames a second) with the slider at 0, where a run
// does not pause at all.
constexpr int kHoldMs = 1000;
constexpr int kDelayWithoutPaceMs = 40;
// How often the progress dialog reads the worker's frame count.
constexpr int kPollMs = 50;

// The format whose dialog filter this is; none for another text.
std::optional<AnimationFormat> FormatOfFilter(const QString& filter)
{
    for (const AnimationFormatInfo& info : AnimationFormats())
        if (filter == QString::fromStdString(DialogFilter(info.format)))
            return info.format;
    return std::nullopt;
}

QString ExtensionOf(const QString& filter)
{
    const std::optional<AnimationFormat> format = FormatOfFilter(filter);
    return format ? QString::fromLatin1(FormatInfo(*format).extension.data(),
                                        static_cast<qsizetype>(FormatInfo(*format).extension.size()))
                  : QString();
}

// Qt's save dialog adds the default suffix only to a name without a dot, and asks before
// replacing the file the name means. So that it asks about the file that is written, the
// type's extension goes into the name box before it looks ("trip.2024" -> "trip.2024.gif").
class SaveAnimationFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A folder's name moves the dialog there, as the user meant.
        if (nameBox && !nameBox->text().isEmpty() && !QFileInfo(directory().absoluteFilePath(nameBox->text())).isDir())
            nameBox->setText(AnimationSaver::WithFilterExtension(nameBox->text(), selectedNameFilter()));
        QFileDialog::accept();
    }
};

QString PicturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QDir::homePath() : pictures;
}

AnimationSaver::Answer& AnswerHook()
{
    static AnimationSaver::Answer answer;
    return answer;
}

AnimationSaver::WorkStart& WorkStartHook()
{
    static AnimationSaver::WorkStart start;
    return start;
}

}  // namespace

void AnimationSaver::SetAnswer(Answer answer)
{
    AnswerHook() = std::move(answer);
}

void AnimationSaver::SetWorkStart(WorkStart start)
{
    WorkStartHook() = std::move(start);
}

QStringList AnimationSaver::Filters()
{
    QStringList filters;
    for (const AnimationFormatInfo& info : AnimationFormats())
        filters.append(QString::fromStdString(DialogFilter(info.format)));
    return filters;
}

QString AnimationSaver::WithFilterExtension(const QString& fileName, const QString& filter)
{
    const QString extension = ExtensionOf(filter);
    if (extension.isEmpty())
        return fileName;
    // A dot in the name that ends no animation type's extension ("trip.2024") is part of the
    // name, not the file's type.
    if (FormatForExtension(QFileInfo(fileName).suffix().toStdString()))
        return fileName;
    const bool endsWithDot = fileName.endsWith(QLatin1Char('.')) && !QFileInfo(fileName).fileName().isEmpty();
    return fileName + (endsWithDot ? QString() : QStringLiteral(".")) + extension;
}

AnimationSaver::AnimationSaver(TForm1& form)
    : m_form(form),
      // The form owns the menu (a hidden popup from the start) and deletes it with its controls.
      m_menu(new QMenu(&form)),
      m_poll(new QTimer(this))
{
    m_menu->setObjectName(QStringLiteral("StageMenu"));
    m_saveAction = m_menu->addAction(QStringLiteral("Сохранить анимацию…"));
    m_saveAction->setObjectName(QStringLiteral("SaveAnimationAction"));
    connect(m_saveAction, &QAction::triggered, this, Guarded([this] { Save(); }));
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, Guarded([this] { Poll(); }));
}

AnimationSaver::~AnimationSaver()
{
    if (m_worker.joinable()) {
        // The window is going: the save is cancelled, its dialog closed, and the worker waited
        // for, so that it outlives nothing it uses.
        m_work->Cancel();
        m_progressDialog.reset();
        m_worker.join();
    }
}

void AnimationSaver::ContextMenu(QContextMenuEvent& event)
{
    // Controls pass the event on to the window; a click over one of them is not on the
    // stage. The contrast preview lies on the stage and shows a frame too.
    const QWidget* control = m_form.childAt(event.pos());
    if (control != nullptr && control != m_form.Image3) {
        event.ignore();
        return;
    }
    event.accept();
    m_saveAction->setEnabled(CanSave());
    m_menu->popup(event.globalPos());
}

bool AnimationSaver::CanSave() const
{
    // As the run button: without both pictures there is nothing to cross-fade.
    return !Saving() && !m_form.Label1->text().isEmpty() && !m_form.Label2->text().isEmpty();
}

void AnimationSaver::Save()
{
    if (!CanSave())
        return;
    QString fileName;
    if (!ChooseFile(fileName))
        return;
    // The pictures and switches as they are once the file is chosen.
    if (!CanSave())
        return;
    const std::string path = FileSystemPath(fileName);
    // A name the formats do not know fails here, before a picture is loaded.
    AnimationFormatForPath(path);
    const int pace = m_form.TrackBar1->Position();
    Start({path, m_form.PicturePath(TForm1::Picker::Picture1), m_form.PicturePath(TForm1::Picker::Picture2),
           m_form.CheckBox1->isChecked(), {kHoldMs, pace > 0 ? pace : kDelayWithoutPaceMs}});
}

// The dialog opens in the user's pictures folder, then where the last file was saved.
bool AnimationSaver::ChooseFile(QString& fileName)
{
    const DialogSetup setup{m_lastFolder.isEmpty() ? PicturesFolder() : m_lastFolder, Filters()};
    QString chosen;
    QString filter = setup.filters.constFirst();
    if (const Answer& answer = AnswerHook()) {
        if (!answer(setup, chosen, filter))
            return false;
    } else {
        SaveAnimationFileDialog dialog(&m_form, QStringLiteral("Сохранить анимацию"));
        dialog.setObjectName(QStringLiteral("SaveAnimationFileDialog"));
        // Qt's own dialog, as the picture dialog is; Qt wants the option set first.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(setup.filters);
        dialog.selectNameFilter(filter);
        dialog.setDirectory(setup.folder);
        // The dialog adds the type's extension itself, so that it asks before replacing the
        // file that name means.
        dialog.setDefaultSuffix(ExtensionOf(filter));
        connect(&dialog, &QFileDialog::filterSelected, &dialog,
                [&dialog](const QString& selected) { dialog.setDefaultSuffix(ExtensionOf(selected)); });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().constFirst();
        filter = dialog.selectedNameFilter();
    }
    if (chosen.isEmpty())
        return false;
    fileName = QFileInfo(WithFilterExtension(chosen, filter)).absoluteFilePath();
    m_lastFolder = QFileInfo(fileName).absolutePath();
    return true;
}

void AnimationSaver::Start(Job job)
{
    auto work = std::make_shared<Work>();
    m_worker = std::thread([work, job = std::move(job), start = WorkStartHook()] {
        try {
            if (start)
                start(job);
            // Loading a large picture takes a while: a cancel meanwhile stops it at the next
            // block of the file or row of the picture.
            PreparedPictures pictures = PreparePictures(job.picture1Path, job.picture2Path, job.effect, &work->loading);
            CrossfadeFrames frames(std::move(pictures.picture1), std::move(pictures.picture2));
            WriteAnimation(job.path, frames, job.timing, work->progress);
        } catch (const WorkCancelled&) {
            // Cancelled while loading: nothing was written, and there is nothing to say.
        } catch (...) {
            work->error = std::current_exception();
        }
        work->ended = true;
    });
    m_work = std::move(work);

    // Modeless: the window, its run included, goes on while the file is written.
    m_progressDialog = std::make_unique<QProgressDialog>(QStringLiteral("Сохранение анимации…"),
                                                         QStringLiteral("Отмена"), 0, CrossfadeFrames::kCount, &m_form);
    m_progressDialog->setObjectName(QStringLiteral("AnimationProgressDialog"));
    m_progressDialog->setWindowTitle(QStringLiteral("Сохранить анимацию"));
    m_progressDialog->setWindowModality(Qt::NonModal);
    m_progressDialog->setAutoReset(false);
    m_progressDialog->setAutoClose(false);
    m_progressDialog->setMinimumDuration(0);
    m_progressDialog->setValue(0);
    connect(m_progressDialog.get(), &QProgressDialog::canceled, this, [this] { m_work->Cancel(); });
    m_progressDialog->show();
    m_poll->start();
}

void AnimationSaver::Poll()
{
    // Closing the window ends the program: what is not written by then is not wanted.
    if (Application().Terminated())
        m_work->Cancel();
    if (!m_work->ended) {
        m_progressDialog->setValue(m_work->progress.framesDone);
        return;
    }
    Finish();
}

void AnimationSaver::Finish()
{
    m_poll->stop();
    m_worker.join();
    const std::shared_ptr<Work> work = std::move(m_work);
    m_progressDialog.reset();
    if (work->error)
        std::rethrow_exception(work->error);
}

}  // namespace crossfade
