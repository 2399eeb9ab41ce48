#include "picture_preview.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace crossfade {

TPicturePreview::TPicturePreview(QWidget* parent)
    : QWidget(parent),
      m_loader(&TPicturePreview::ReadPictureWithQt),
      m_pictureLabel(new QLabel(this)),
      m_textLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("PicturePreview"));
    m_pictureLabel->setObjectName(QStringLiteral("PreviewPicture"));
    m_textLabel->setObjectName(QStringLiteral("PreviewText"));

    // A fixed box, so the dialog's layout does not jump as pictures of other sizes come and
    // go; the picture sits in its middle.
    m_pictureLabel->setFixedSize(kBoxSide, kBoxSide);
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    m_pictureLabel->setFrameShape(QFrame::StyledPanel);
    m_textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pictureLabel);
    layout->addWidget(m_textLabel);
    layout->addStretch(1);

    ShowNothing();
}

void TPicturePreview::SetLoader(Loader loader)
{
    m_loader = loader ? std::move(loader) : Loader(&TPicturePreview::ReadPictureWithQt);
}

void TPicturePreview::ShowFile(const QString& path) noexcept
{
    // The loader is someone else's code reading outside bytes: whatever it throws, a bad
    // file included, only means there is nothing to preview. The error display is not for
    // this; the user has merely moved through the list.
    try {
        // A folder or a missing file is never handed to the loader: there is nothing to
        // read, and a loader need not know the difference.
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            ShowNothing();
            return;
        }
        const QImage picture = m_loader(path);
        if (picture.isNull()) {
            ShowNothing();
            return;
        }
        const QSize fitted = FittedSize(picture.size());
        m_shown = fitted == picture.size()
            ? picture
            : picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_pictureLabel->setPixmap(QPixmap::fromImage(m_shown));
        m_textLabel->setText(SizeText(picture.size()));
    } catch (...) {
        ShowNothing();
    }
}

QString TPicturePreview::Text() const
{
    return m_textLabel->text();
}

QString TPicturePreview::SizeText(QSize size)
{
    return QString::asprintf(" (%dx%d)", size.width(), size.height());
}

QString TPicturePreview::NoPictureText()
{
    return QStringLiteral("(None)");
}

QSize TPicturePreview::FittedSize(QSize pictureSize)
{
    const QSize box(kBoxSide, kBoxSide);
    // A small picture keeps its own size: blown up to the box, an icon would only blur.
    if (pictureSize.width() <= box.width() && pictureSize.height() <= box.height())
        return pictureSize;
    QSize fitted = pictureSize.scaled(box, Qt::KeepAspectRatio);
    // A picture of 1000 x 1 would come out 150 x 0, and nothing would be drawn at all.
    fitted.setWidth(std::max(fitted.width(), 1));
    fitted.setHeight(std::max(fitted.height(), 1));
    return fitted;
}

QImage TPicturePreview::ReadPictureWithQt(const QString& path)
{
    QImageReader reader(path);
    // Fall back on the content when the suffix names a format the file is not in.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

void TPicturePreview::ShowNothing()
{
    m_shown = QImage();
    m_pictureLabel->clear();
    m_textLabel->setText(NoPictureText());
}

}  // namespace crossfade
