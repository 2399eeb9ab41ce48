#pragma once

#include <QIcon>

#include <string_view>

namespace crossfade {

// The name the program answers --version with, and its version (project() in the top
// CMakeLists.txt).
inline constexpr std::string_view kProgramName = "crossfade";
std::string_view ProgramVersion();

// The application id: the name of the desktop entry (without ".desktop"), of the icon in the
// hicolor theme and of the AppStream metainfo that dist/ installs.
std::string_view ApplicationId();

// The program's icon in every size dist/icons/ draws it, built into the executable so that
// the window shows it uninstalled too.
QIcon ProgramIcon();

// Tells Qt who the program is: its name and version, the desktop entry it was started from
// (which Wayland compositors and window lists match the window to) and the icon every
// window of the program shows. Call it once the QApplication exists, before the window.
void SetProgramIdentity();

}  // namespace crossfade
