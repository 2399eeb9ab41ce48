#include "Unit1.h"
#include "application.h"
#include "command_line.h"
#include "house_style.h"
#include "metafile_converter.h"
#include "picture_choice.h"
#include "program_identity.h"
#include "signal_cleanup.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <iostream>

namespace {

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help and version are answered before Qt starts, so that they need no display.
    const crossfade::CommandLine early = crossfade::ParseCommandLine(ArgumentsOf(argc, argv));
    if (early.request == crossfade::CommandLine::Request::ShowHelp ||
        early.request == crossfade::CommandLine::Request::ShowVersion)
        return *crossfade::AnswerCommandLine(early, std::cout, std::cerr);

    // Killed during a save or a thumbnail, the window leaves nothing behind; what a window
    // killed by SIGKILL left is cleared as the next one starts.
    crossfade::InstallSignalCleanup();
    crossfade::RemoveStaleMetafileFolders();
    QApplication qtApplication(argc, argv);
    // Read again now that QApplication has taken out the options that are Qt's.
    const crossfade::CommandLine commandLine = crossfade::ParseCommandLine(QCoreApplication::arguments());
    if (const auto status = crossfade::AnswerCommandLine(commandLine, std::cout, std::cerr))
        return *status;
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
