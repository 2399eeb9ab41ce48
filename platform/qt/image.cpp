#include "image.h"

#include "bitmap_image.h"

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
    m_kind = PictureKind::Raster;
    repaint();
}

void TImage::SetPicture(const QImage& picture, PictureKind kind)
{
    m_bitmap = TBitmap();
    m_picture = picture;
    m_kind = kind;
    repaint();
}

void TImage::Clear()
{
    SetPicture(QImage());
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

QRect TImage::PictureRect() const
{
    if (m_picture.isNull())
        return {};
    if (m_stretch && m_kind == PictureKind::Raster) {
        if (m_proportional)
            return {QPoint(0, 0), ProportionalFit(m_picture.size(), size())};
        return rect();
    }
    return {QPoint(0, 0), m_picture.size()};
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
