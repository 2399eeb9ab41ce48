#pragma once

#include "picture_preview.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <utility>

class QFileDialog;
class QWidget;

namespace crossfade {

// The picture-open dialog: one object that remembers the last confirmed file name and the
// file type last used, and shows a file dialog on Execute(). The window keeps one for both
// of its picker buttons, so picking the second picture starts where the first was found.
class TOpenPictureDialog : public QObject {
    Q_OBJECT

public:
    // Answers the dialog instead of a user (tests): return true with a file name to confirm
    // it, false to cancel. The dialog passes itself so the answer can read its settings.
    using Answer = std::function<bool(TOpenPictureDialog& dialog, QString& fileName)>;
    // Reads the picture the preview shows; see TPicturePreview::Loader.
    using PreviewLoader = TPicturePreview::Loader;

    explicit TOpenPictureDialog(QObject* parent = nullptr);

    // The file types offered, in order: "Name (patterns)" as shown.
    static QStringList Filters();
    // The patterns the file type at the 1-based `filterIndex` lists, matched without regard
    // to case; empty for an index outside Filters().
    static QStringList FilterPatterns(int filterIndex);

    // The last file confirmed, as Qt shows its path (see DisplayedPath).
    const QString& FileName() const noexcept { return m_fileName; }
    // The same file's path as the bytes the file system names it by: what is opened.
    const std::string& FilePath() const noexcept { return m_filePath; }
    // Sets both from the path as shown (see FileSystemPath).
    void SetFileName(const QString& fileName);
    // Sets both from the path's bytes, which need not be valid UTF-8.
    void SetFilePath(const std::string& filePath);
    // 1-based index of the file type preselected when the dialog opens.
    int FilterIndex() const noexcept { return m_filterIndex; }

    // The loader the preview reads pictures with; an empty one puts back the default, which
    // decodes with Qt's own image readers.
    void SetPreviewLoader(PreviewLoader loader) { m_previewLoader = std::move(loader); }

    // The file dialog Execute() shows, set up and not yet shown: Qt's own dialog with the
    // preview beside its list, opening in the folder of FileName() with its name in the
    // file-name box (in the working folder when there is none yet) and FilterIndex()'s type
    // selected.
    std::unique_ptr<QFileDialog> CreateFileDialog(QWidget* owner) const;

    // Shows the dialog over `owner` and waits. True when the user confirmed a file (then
    // FileName() holds its full path and FilterIndex() the type chosen), false when the
    // dialog was cancelled or closed, leaving both as they were. The dialog gives the path as Qt
    // shows it; FilePath() is the file it lists under that name.
    bool Execute(QWidget* owner);

    static void SetAnswer(Answer answer);

private:
    QString m_fileName;
    std::string m_filePath;
    int m_filterIndex = 1;
    PreviewLoader m_previewLoader;
};

}  // namespace crossfade
