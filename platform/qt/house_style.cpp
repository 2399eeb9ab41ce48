#include "house_style.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

namespace crossfade {

void ApplyHouseStyle(QApplication& application)
{
    // Fusion ships with Qt itself, so it is there on every system. Its standard palette
    // replaces the desktop theme's colours, which would otherwise differ from one desktop
    // to the next.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        application.setStyle(style);  // the application takes ownership
        application.setPalette(style->standardPalette());
    }

    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    application.setFont(font);
}

}  // namespace crossfade
