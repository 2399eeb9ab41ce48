#include "Unit1.h"
#include "application.h"
#include "command_line.h"
#include "house_style.h"
#include "metafile_converter.h"
#include "picture_choice.h"
#include "program_identity.h"
#include "signal_cleanup.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The command line is read before Qt starts, so that help, version and a usage error need
    // no display; the names stay the bytes they are.
    const crossfade::CommandLine commandLine = crossfade::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (const auto status = crossfade::AnswerCommandLine(commandLine, std::cout, std::cerr))
        return crossfade::CloseStandardOutput(*status);

    // Killed during a save or a thumbnail, the window leaves nothing behind; what a window
    // killed by SIGKILL left is cleared as the next one starts.
    crossfade::InstallSignalCleanup();
    crossfade::RemoveStaleMetafileFolders();
    // Qt is given its own options only: after "--" every argument is a picture.
    crossfade::QtArguments qtArguments(commandLine.qtArguments);
    QApplication qtApplication(qtArguments.Count(), qtArguments.Values());
    crossfade::SetProgramIdentity();
    crossfade::ApplyHouseStyle(qtApplication);
    crossfade::TApplication application(qtApplication);

    // The first window created is the main window; closing it ends the program.
    crossfade::TForm1 form;
    crossfade::Form1 = &form;
    form.show();
    // The pictures named on the command line (the desktop entry's %F, "Open with"), as if
    // picked one after the other once the window is up.
    crossfade::ChoosePicturesSoon(form, crossfade::InPickerOrder(commandLine.pictures));
    return application.Run();
}
