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

    // Liberation Sans at 11 pixels has the widths the window's layout was made for: its
    // captions ("Частота(в кадрах):" is 95 pixels wide) fit their controls. Any sans-serif
    // stands in where it is missing.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    application.setFont(font);
}

}  // namespace crossfade
