#include "open_picture_dialog.h"

#include "file_system_path.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QList>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include <array>
#include <utility>

namespace crossfade {

namespace {

struct PictureType {
    const char* caption;   // shown in the dialog's file-type box exactly as written
    QStringList patterns;  // what it lists; the caption is never parsed for them
};

// The patterns are kept apart from the captions: Qt's dialog splits the patterns in a caption
// on blanks only, so the first caption, whose patterns are joined by ";", would list nothing.
const std::array<PictureType, 5>& PictureTypes()
{
    static const std::array<PictureType, 5> types = {{
        {"All (*.bmp;*.ico;*.emf;*.wmf)",
         {QStringLiteral("*.bmp"), QStringLiteral("*.ico"), QStringLiteral("*.emf"),
          QStringLiteral("*.wmf")}},
        {"Bitmaps (*.bmp)", {QStringLiteral("*.bmp")}},
        {"Icons (*.ico)", {QStringLiteral("*.ico")}},
        {"Enhanced Metafiles (*.emf)", {QStringLiteral("*.emf")}},
        {"Metafiles (*.wmf)", {QStringLiteral("*.wmf")}},
    }};
    return types;
}

// 0-based index into PictureTypes() of the type shown as `caption`, or -1.
int PictureTypeIndex(const QString& caption)
{
    const auto& types = PictureTypes();
    for (std::size_t index = 0; index < types.size(); ++index)
        if (caption == QLatin1String(types[index].caption))
            return static_cast<int>(index);
    return -1;
}

// Decides which files the dialog lists, in place of the name filters of Qt's file system
// model. The model is told to keep every file (it only marks the ones its own filters reject
// as disabled), so whatever the dialog hands it from the captions does no harm; this proxy
// then hides what does not match the chosen type and enables what does. Folders are always
// listed, so the user can move through them.
class PictureTypeFilter : public QSortFilterProxyModel {
public:
    explicit PictureTypeFilter(QObject* parent) : QSortFilterProxyModel(parent)
    {
        setObjectName(QStringLiteral("PictureTypeFilter"));
    }

    void SetPatterns(const QStringList& patterns)
    {
        m_patterns.clear();
        // File types are told apart without regard to case everywhere in the program, so
        // "B.ICO" is an icon.
        for (const QString& pattern : patterns)
            m_patterns.append(QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive));
        invalidateFilter();
    }

    void setSourceModel(QAbstractItemModel* sourceModel) override
    {
        QSortFilterProxyModel::setSourceModel(sourceModel);
        m_files = qobject_cast<QFileSystemModel*>(sourceModel);
        if (m_files)
            m_files->setNameFilterDisables(true);
    }

    // The rows the model marked disabled are files its own filters rejected; the ones shown
    // here passed ours, so they get the flags the model gives a file that passes.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags itemFlags = QSortFilterProxyModel::flags(index);
        if (!m_files || !index.isValid() || (itemFlags & Qt::ItemIsEnabled))
            return itemFlags;
        const QModelIndex sourceIndex = mapToSource(index);
        itemFlags |= Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
        if (!m_files->isReadOnly() && sourceIndex.column() == 0
            && (m_files->permissions(sourceIndex) & QFile::WriteUser))
            itemFlags |= Qt::ItemIsEditable;
        return itemFlags;
    }

    // The model sorts as a file list should (folders first, sizes as numbers); the proxy
    // keeps its order instead of sorting the shown text itself.
    void sort(int column, Qt::SortOrder order) override
    {
        if (QAbstractItemModel* source = sourceModel())
            source->sort(column, order);
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        if (!m_files)
            return true;
        const QModelIndex sourceIndex = m_files->index(sourceRow, 0, sourceParent);
        if (m_files->isDir(sourceIndex))
            return true;
        const QString name = m_files->fileName(sourceIndex);
        for (const QRegularExpression& pattern : m_patterns)
            if (pattern.match(name).hasMatch())
                return true;
        return false;
    }

private:
    QFileSystemModel* m_files = nullptr;
    QList<QRegularExpression> m_patterns;
};

TOpenPictureDialog::Answer& AnswerHook()
{
    static TOpenPictureDialog::Answer answer;
    return answer;
}

}  // namespace

TOpenPictureDialog::TOpenPictureDialog(QObject* parent) : QObject(parent) {}

QStringList TOpenPictureDialog::Filters()
{
    QStringList captions;
    for (const PictureType& type : PictureTypes())
        captions.append(QString::fromLatin1(type.caption));
    return captions;
}

QStringList TOpenPictureDialog::FilterPatterns(int filterIndex)
{
    const auto& types = PictureTypes();
    if (filterIndex < 1 || static_cast<std::size_t>(filterIndex) > types.size())
        return {};
    return types[static_cast<std::size_t>(filterIndex - 1)].patterns;
}

void TOpenPictureDialog::SetFileName(const QString& fileName)
{
    m_fileName = fileName;
    m_filePath = FileSystemPath(fileName);
}

void TOpenPictureDialog::SetFilePath(const std::string& filePath)
{
    m_filePath = filePath;
    m_fileName = DisplayedPath(filePath);
}

void TOpenPictureDialog::SetAnswer(Answer answer)
{
    AnswerHook() = std::move(answer);
}

std::unique_ptr<QFileDialog> TOpenPictureDialog::CreateFileDialog(QWidget* owner) const
{
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setObjectName(QStringLiteral("OpenPictureFileDialog"));
    // Qt's own dialog, not the desktop's: only its layout can take the preview. Qt wants
    // the option set before anything else is.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name of a missing file is returned, not refused.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setSizeGripEnabled(true);

    // The dialog owns the filter from here on.
    auto* typeFilter = new PictureTypeFilter(dialog.get());
    dialog->setProxyModel(typeFilter);
    const QStringList captions = Filters();
    dialog->setNameFilters(captions);
    const int filterIndex = FilterPatterns(m_filterIndex).isEmpty() ? 1 : m_filterIndex;
    dialog->selectNameFilter(captions.value(filterIndex - 1));
    typeFilter->SetPatterns(FilterPatterns(filterIndex));
    // The dialog reports the type the user chooses only by its caption.
    connect(dialog.get(), &QFileDialog::filterSelected, typeFilter,
            [typeFilter](const QString& caption) {
                const int index = PictureTypeIndex(caption);
                if (index >= 0)
                    typeFilter->SetPatterns(FilterPatterns(index + 1));
            });

    if (m_fileName.isEmpty()) {
        // Without a file of its own yet, the dialog starts where the program was started,
        // not in the folder Qt's dialog remembers from whatever program last showed one.
        dialog->setDirectory(QDir::currentPath());
    } else {
        const QFileInfo last(m_fileName);
        dialog->setDirectory(last.absolutePath());
        dialog->selectFile(last.fileName());
    }

    // The preview takes a column of its own beside all the rows of Qt's grid, so the list,
    // the file-name box and the type box keep their places.
    auto* preview = new TPicturePreview(dialog.get());
    preview->SetLoader(m_previewLoader);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(dialog.get(), &QFileDialog::currentChanged, preview, &TPicturePreview::ShowFile);
    // A name typed into the box selects its file without making it the current one, so the
    // preview follows the box too.
    if (auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QFileDialog* owner = dialog.get();
        connect(nameBox, &QLineEdit::textEdited, preview, [owner, preview](const QString& text) {
            if (!text.isEmpty())
                preview->ShowFile(owner->directory().absoluteFilePath(text));
        });
    }
    preview->ShowFile(m_fileName);
    return dialog;
}

bool TOpenPictureDialog::Execute(QWidget* owner)
{
    QString chosen;
    if (const Answer& answer = AnswerHook()) {
        if (!answer(*this, chosen))
            return false;
        SetFileName(QFileInfo(chosen).absoluteFilePath());
        return true;
    }

    const std::unique_ptr<QFileDialog> dialog = CreateFileDialog(owner);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return false;
    SetFileName(QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath());
    const int used = PictureTypeIndex(dialog->selectedNameFilter());
    if (used >= 0)
        m_filterIndex = used + 1;
    return true;
}

}  // namespace crossfade
