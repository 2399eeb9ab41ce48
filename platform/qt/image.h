#pragma once

#include "bitmap.h"

#include <QImage>
#include <QWidget>

namespace crossfade {

// An image control: shows one picture in its box, without a frame and without a background
// of its own (where the picture does not cover the box, the window shows through).
//
// Stretch and Proportional: the picture fills the box on its longer side, keeping its
// proportions (the other side truncated to whole pixels), at the box's top-left corner,
// also when it is smaller than the box. Otherwise it is shown at its natural size from the
// top-left corner, cut at the box's edges. A picture marked as an icon is always shown at
// its own size.
class TImage : public QWidget {
    Q_OBJECT

public:
    enum class PictureKind { Raster, Icon };

    explicit TImage(QWidget* parent = nullptr);

    void SetStretch(bool stretch) { m_stretch = stretch; }
    void SetProportional(bool proportional) { m_proportional = proportional; }
    bool Stretch() const noexcept { return m_stretch; }
    bool Proportional() const noexcept { return m_proportional; }

    // Gives the image its picture and repaints at once. A bitmap is held as a shared copy,
    // so the image keeps a snapshot: later changes to the original do not show. A picture
    // that the box shows smaller is held only at the size it is shown at (a smoothly scaled
    // copy; "Out of memory" when that cannot be made, the old picture kept).
    void SetBitmap(const TBitmap& bitmap);
    void SetPicture(const QImage& picture, PictureKind kind = PictureKind::Raster);

    bool HasPicture() const noexcept { return !m_picture.isNull(); }
    // The picture as held (for a bitmap, a view of the snapshot's pixels; for a picture shown
    // smaller, the copy at that size).
    const QImage& Picture() const noexcept { return m_picture; }
    const TBitmap& Bitmap() const noexcept { return m_bitmap; }
    // Where the picture lands inside the box, in the box's coordinates.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The size a picture of pictureSize is shown at in the box now.
    QSize ShownSize(QSize pictureSize, PictureKind kind) const;

    TBitmap m_bitmap;  // the snapshot a bitmap picture's pixels belong to
    QImage m_picture;
    QSize m_pictureSize;  // the picture's own size, whatever size it is held at
    PictureKind m_kind = PictureKind::Raster;
    bool m_stretch = false;
    bool m_proportional = false;
};

// The size a picture of pictureSize takes when it fills a box on its longer side keeping
// its proportions: the longer side becomes the box's, the other is scaled by the ratio of
// the sides taken as a real number and truncated.
QSize ProportionalFit(QSize pictureSize, QSize box);

}  // namespace crossfade
