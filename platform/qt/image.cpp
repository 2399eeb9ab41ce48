#include "image.h"

#include "bitmap_image.h"
#include "platform_error.h"

#include <QPainter>

namespace crossfade {

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    // No background of its own: the window shows through where the picture is not.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void TImage::SetBitmap(const TBitmap& bitmap)
{
    m_bitmap = bitmap;
    m_picture = WrapBitmap(m_bitmap);
    m_pictureSize = m_picture.size();
    m_kind = PictureKind::Raster;
    repaint();
}

void TImage::SetPicture(const QImage& picture, PictureKind kind)
{
    // A picture fitted into the box is held at the size it is shown at: a large picture
    // would otherwise stay in memory whole while the box shows 41 pixels of it.
    QImage held = picture;
    const QSize shown = ShownSize(picture.size(), kind);
    if (shown.width() < picture.width() && shown.height() < picture.height() && !shown.isEmpty()) {
        held = picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (held.isNull())
            throw PlatformError::Of(ErrorKind::OutOfMemory);
    }
    m_bitmap = TBitmap();
    m_picture = std::move(held);
    m_pictureSize = picture.size();
    m_kind = kind;
    repaint();
}

QSize ProportionalFit(QSize pictureSize, QSize box)
{
    if (pictureSize.isEmpty())
        return {0, 0};
    const double ratio = static_cast<double>(pictureSize.width()) / pictureSize.height();
    if (pictureSize.width() >= pictureSize.height())
        return {box.width(), static_cast<int>(box.width() / ratio)};
    return {static_cast<int>(box.height() * ratio), box.height()};
}

QSize TImage::ShownSize(QSize pictureSize, PictureKind kind) const
{
    if (m_stretch && kind == PictureKind::Raster)
        return m_proportional ? ProportionalFit(pictureSize, size()) : size();
    return pictureSize;
}

QRect TImage::PictureRect() const
{
    if (m_picture.isNull())
        return {};
    return {QPoint(0, 0), ShownSize(m_pictureSize, m_kind)};
}

void TImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    const QRect target = PictureRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != m_picture.size());
    // Natural size is cut at the box's edges by the widget's own clip.
    painter.drawImage(target, m_picture);
}

}  // namespace crossfade
