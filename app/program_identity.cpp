/*
 * Gives callers and Qt the version and application id, both fixed at compile time by macros, and
 * builds the icon from the embedded resources.
 */
#include "program_identity.h"

#include <QApplication>
#include <QDir>
#include <QString>

#ifndef CROSSFADE_VERSION
#error "CROSSFADE_VERSION is the project's version, passed in by app/CMakeLists.txt"
#endif
#ifndef CROSSFADE_APP_ID
#error "CROSSFADE_APP_ID is the application id, passed in by app/CMakeLists.txt"
#endif

namespace crossfade {

std::string_view ProgramVersion()
{
    // The view outlives the call because the macro is a string literal, which lasts as long as the
    // program.
    return CROSSFADE_VERSION;
}

std::string_view ApplicationId()
{
    return CROSSFADE_APP_ID;
}

// The resource holds dist/icons/hicolor/<size>/apps/<id>.png under :/icons/<size>/ (see
// app/CMakeLists.txt); each size is added as drawn, so Qt never scales one where another fits.
QIcon ProgramIcon()
{
    QIcon icon;
    const QString fileName = QString::fromLatin1(CROSSFADE_APP_ID) + QStringLiteral(".png");
    const QDir sizes(QStringLiteral(":/icons"));
    // The folders found set the sizes, so none is listed here: a folder 48x48 adds the file
    // :/icons/48x48/ plus the application id and .png.
    for (const QString& size : sizes.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        icon.addFile(sizes.filePath(size + QLatin1Char('/') + fileName));
    return icon;
}

void SetProgramIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(CROSSFADE_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(CROSSFADE_APP_ID));
    QApplication::setWindowIcon(ProgramIcon());
}

}  // namespace crossfade
