#include "gauge.h"

#include <QPainter>
#include <QRegion>
#include <QString>

#include <algorithm>

namespace crossfade {

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
{
    // Every pixel is painted in paintEvent, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int progress)
{
    progress = std::clamp(progress, kMinValue, kMaxValue);
    if (progress == m_progress)
        return;
    m_progress = progress;
    repaint();
}

// For layouts only; the window places its gauge with a fixed geometry.
QSize TGauge::sizeHint() const
{
    return {145, 21};
}

void TGauge::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect whole = rect();
    if (whole.isEmpty())
        return;

    painter.fillRect(whole, Qt::black);  // the border: what the inner rectangle leaves of it
    const QRect inner = whole.adjusted(1, 1, -1, -1);
    if (inner.isEmpty())
        return;

    // The filled width in integers, rounded down: the bar reaches the right border only at
    // 100%. The product stays far inside int for any widget width.
    const int filledWidth = inner.width() * (m_progress - kMinValue) / (kMaxValue - kMinValue);
    const QRect bar(inner.left(), inner.top(), filledWidth, inner.height());
    const QRegion emptyPart = QRegion(inner).subtracted(QRegion(bar));
    painter.fillRect(inner, Qt::white);
    painter.fillRect(bar, Qt::black);

    // The text is drawn twice, each time clipped to one part, so each glyph takes the colour
    // opposite to what lies under it.
    const QString text = QString::number(m_progress) + QLatin1Char('%');
    painter.setFont(font());
    painter.setClipRegion(emptyPart);
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(bar);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace crossfade
