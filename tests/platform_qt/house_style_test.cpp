/*
 * Applies the house style to the running application, then checks the application-wide style and
 * font as well as a button built afterwards, which must pick both up without any settings of its
 * own.
 */
#include "house_style.h"

#include <QApplication>
#include <QFont>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

namespace crossfade {
namespace {

TEST(ApplyHouseStyle, GivesEveryControlFusionAndElevenPixelSans)
{
    // The cast is unchecked, so the test program must already have created a QApplication.
    auto& application = *static_cast<QApplication*>(QCoreApplication::instance());
    ApplyHouseStyle(application);

    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QFont font = QApplication::font();
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(font.styleHint(), QFont::SansSerif);

    // A control made afterwards draws with both.
    QPushButton button;
    EXPECT_EQ(button.style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(button.font().pixelSize(), 11);
}

}  // namespace
}  // namespace crossfade
