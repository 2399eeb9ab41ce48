#include "open_picture_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace crossfade {

namespace {

TOpenPictureDialog::Answer& AnswerHook()
{
    static TOpenPictureDialog::Answer answer;
    return answer;
}

}  // namespace

TOpenPictureDialog::TOpenPictureDialog(QObject* parent) : QObject(parent) {}

QStringList TOpenPictureDialog::Filters()
{
    return {
        QStringLiteral("All (*.bmp;*.ico;*.emf;*.wmf)"),
        QStringLiteral("Bitmaps (*.bmp)"),
        QStringLiteral("Icons (*.ico)"),
        QStringLiteral("Enhanced Metafiles (*.emf)"),
        QStringLiteral("Metafiles (*.wmf)"),
    };
}

void TOpenPictureDialog::SetAnswer(Answer answer)
{
    AnswerHook() = std::move(answer);
}

bool TOpenPictureDialog::Execute(QWidget* owner)
{
    QString chosen;
    if (const Answer& answer = AnswerHook()) {
        if (!answer(*this, chosen))
            return false;
        m_fileName = QFileInfo(chosen).absoluteFilePath();
        return true;
    }

    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name of a missing file is returned, not refused.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(Filters());
    dialog.selectNameFilter(Filters().value(m_filterIndex - 1));
    if (!m_fileName.isEmpty()) {
        const QFileInfo last(m_fileName);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    const int used = static_cast<int>(Filters().indexOf(dialog.selectedNameFilter()));
    if (used >= 0)
        m_filterIndex = used + 1;
    return true;
}

}  // namespace crossfade
