#include "picture_drops.h"

#include "Unit1.h"
#include "file_system_path.h"
#include "image.h"
#include "picture_choice.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QMimeData>
#include <QObject>
#include <QPushButton>
#include <QUrl>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace crossfade {
namespace {

constexpr qsizetype kMaxDroppedFiles = 2;

bool IsOrContains(const QWidget* control, const QWidget* widget)
{
    return widget && (widget == control || control->isAncestorOf(widget));
}

// The picker whose button, label or thumbnail is at `position`.
std::optional<TForm1::Picker> PickerAt(const TForm1& form, QPoint position)
{
    const QWidget* widget = form.childAt(position);
    if (IsOrContains(form.Button2, widget) || IsOrContains(form.Label1, widget) || IsOrContains(form.Image1, widget))
        return TForm1::Picker::Picture1;
    if (IsOrContains(form.Button3, widget) || IsOrContains(form.Label2, widget) || IsOrContains(form.Image2, widget))
        return TForm1::Picker::Picture2;
    return std::nullopt;
}

bool IsFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The files a drag brings, as the bytes their URLs name, when the window takes them; nothing
// otherwise.
std::optional<std::vector<std::string>> DroppedPictureFiles(const QMimeData& data)
{
    if (!data.hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || urls.size() > kMaxDroppedFiles)
        return std::nullopt;
    std::vector<std::string> files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            return std::nullopt;
        std::string file = LocalFilePath(url);
        if (file.empty() || IsFolder(file))
            return std::nullopt;
        files.push_back(std::move(file));
    }
    return files;
}

// The pictures a drop of `files` at `position` (in the window's coordinates) chooses.
std::vector<PictureChoice> DropChoices(const TForm1& form, const std::vector<std::string>& files, QPoint position)
{
    if (files.size() >= 2)
        return InPickerOrder(files);
    if (const std::optional<TForm1::Picker> picker = PickerAt(form, position))
        return {{*picker, files[0]}};
    const bool picture1Chosen = !form.Label1->text().isEmpty();
    const bool picture2Chosen = !form.Label2->text().isEmpty();
    const TForm1::Picker picker = picture1Chosen && !picture2Chosen ? TForm1::Picker::Picture2 : TForm1::Picker::Picture1;
    return {{picker, files[0]}};
}

QPushButton* ButtonOf(TForm1& form, TForm1::Picker picker)
{
    return picker == TForm1::Picker::Picture1 ? form.Button2 : form.Button3;
}

// Watches the window and the controls that take drops of their own; positions are mapped
// into the window's coordinates, where DropChoices reads them.
class PictureDropFilter : public QObject {
public:
    explicit PictureDropFilter(TForm1& form)
        : QObject(&form),
          m_form(form)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return Hover(*static_cast<QWidget*>(watched), *static_cast<QDragMoveEvent*>(event));
        case QEvent::Drop:
            return Drop(*static_cast<QWidget*>(watched), *static_cast<QDropEvent*>(event));
        case QEvent::DragLeave:
            ShowTargets({});
            return false;
        default:
            return false;
        }
    }

private:
    // A drag the window does not take goes on to the control (a text for the spin edit).
    bool Hover(QWidget& watched, QDragMoveEvent& event)
    {
        const std::optional<std::vector<std::string>> files = DroppedPictureFiles(*event.mimeData());
        if (!files) {
            ShowTargets({});
            return false;
        }
        event.setDropAction(Qt::CopyAction);
        event.accept();
        ShowTargets(DropChoices(m_form, *files, watched.mapTo(&m_form, event.position().toPoint())));
        return true;
    }

    bool Drop(QWidget& watched, QDropEvent& event)
    {
        ShowTargets({});
        const std::optional<std::vector<std::string>> files = DroppedPictureFiles(*event.mimeData());
        if (!files)
            return false;
        event.setDropAction(Qt::CopyAction);
        event.accept();
        ChoosePicturesSoon(m_form, DropChoices(m_form, *files, watched.mapTo(&m_form, event.position().toPoint())));
        return true;
    }

    // The buttons of the pictures a drop would set look pressed; the others as they are.
    void ShowTargets(const std::vector<PictureChoice>& choices)
    {
        for (const TForm1::Picker picker : {TForm1::Picker::Picture1, TForm1::Picker::Picture2}) {
            bool target = false;
            for (const PictureChoice& choice : choices)
                target = target || choice.picker == picker;
            ButtonOf(m_form, picker)->setDown(target);
        }
    }

    TForm1& m_form;
};

}  // namespace

void AcceptPictureDrops(TForm1& form)
{
    auto* filter = new PictureDropFilter(form);
    form.setAcceptDrops(true);
    form.installEventFilter(filter);
    for (QWidget* control : form.findChildren<QWidget*>()) {
        if (control->acceptDrops())
            control->installEventFilter(filter);
    }
}

}  // namespace crossfade
