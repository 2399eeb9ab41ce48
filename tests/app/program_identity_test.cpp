/*
 * Checks that SetProgramIdentity() gives the process its id, name, version and window icon, and
 * that the built-in icon matches the picture files under CROSSFADE_ICON_DIR. The first test
 * changes application-wide state, which the fixture clears afterwards; the second asks
 * ProgramIcon() directly and needs no earlier call.
 */
#include "program_identity.h"

#include "form_fixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

namespace crossfade {
namespace {

class ProgramIdentityTest : public testing::FormTest {
protected:
    // Both settings are static in QGuiApplication, so they would outlive this form and reach later
    // tests in the same process.
    ~ProgramIdentityTest() override
    {
        QGuiApplication::setDesktopFileName(QString());
        QGuiApplication::setWindowIcon(QIcon());
    }
};

TEST_F(ProgramIdentityTest, NamesTheDesktopEntryAndGivesEveryWindowTheIcon)
{
    SetProgramIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral(CROSSFADE_APP_ID));
    EXPECT_EQ(ApplicationId(), CROSSFADE_APP_ID);
    EXPECT_EQ(QCoreApplication::applicationName(), "crossfade");
    EXPECT_EQ(QCoreApplication::applicationVersion(), CROSSFADE_VERSION);
    EXPECT_EQ(ProgramVersion(), CROSSFADE_VERSION);
    EXPECT_FALSE(form->windowIcon().isNull());
    // Equal cache keys mean the window shares the application's icon, not merely one that looks
    // alike.
    EXPECT_EQ(form->windowIcon().cacheKey(), QGuiApplication::windowIcon().cacheKey());
}

// Every size dist/icons/ holds is built in as drawn, so no size is scaled from another.
TEST_F(ProgramIdentityTest, IconHasEverySizeOfTheThemeAsDrawn)
{
    const QIcon icon = ProgramIcon();
    const QDir theme(QStringLiteral(CROSSFADE_ICON_DIR));
    const QStringList sizes = theme.entryList({QStringLiteral("*x*")}, QDir::Dirs);
    ASSERT_GE(sizes.size(), 5) << "16x16 to 512x512";
    EXPECT_EQ(icon.availableSizes().size(), sizes.size());
    for (const QString& size : sizes) {
        SCOPED_TRACE(size.toStdString());
        const QImage drawn(theme.filePath(size + "/apps/" CROSSFADE_APP_ID ".png"));
        ASSERT_FALSE(drawn.isNull());
        ASSERT_EQ(drawn.width(), drawn.height());
        EXPECT_TRUE(icon.availableSizes().contains(drawn.size()));
        const QImage built = icon.pixmap(drawn.size()).toImage();
        // One common format on both sides leaves only the pixels to differ.
        EXPECT_EQ(built.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

}  // namespace
}  // namespace crossfade
