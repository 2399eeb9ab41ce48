#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace crossfade {

// The picture-open dialog: one object that remembers the last confirmed file name and the
// file type last used, and shows a file dialog on Execute().
class TOpenPictureDialog : public QObject {
    Q_OBJECT

public:
    // Answers the dialog instead of a user (tests): return true with a file name to confirm
    // it, false to cancel. The dialog passes itself so the answer can read its settings.
    using Answer = std::function<bool(TOpenPictureDialog& dialog, QString& fileName)>;

    explicit TOpenPictureDialog(QObject* parent = nullptr);

    // The file types offered, in order: "Name (patterns)" as shown.
    static QStringList Filters();

    const QString& FileName() const noexcept { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    // 1-based index of the file type preselected when the dialog opens.
    int FilterIndex() const noexcept { return m_filterIndex; }

    // Shows the dialog over `owner` and waits. True when the user confirmed a file (then
    // FileName() holds its full path), false when the dialog was cancelled or closed.
    bool Execute(QWidget* owner);

    static void SetAnswer(Answer answer);

private:
    QString m_fileName;
    int m_filterIndex = 1;
};

}  // namespace crossfade
