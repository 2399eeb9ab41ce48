#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

namespace crossfade {

// The window's command line: crossfade [-h | --help] [-v | --version] [--] [PICTURE1 [PICTURE2]].
struct CommandLine {
    enum class Request { StartWindow, ShowHelp, ShowVersion, UsageError };
    Request request = Request::StartWindow;
    // The pictures to start with, in order, at most two; each made absolute against the
    // working folder, as the picture dialog confirms a full path.
    QStringList pictures;
    // The pictures named after the second one: not opened.
    QStringList ignoredPictures;
    // What is wrong, for a usage error.
    QString error;
};

// Reads `arguments`, the program's name first (as QCoreApplication::arguments() has them).
// Help and version win over anything else on the line, so they can be asked for before
// QApplication has taken its own options (-platform NAME, -style NAME, ...) out: there those
// are unknown options, and the pictures are not yet known.
CommandLine ParseCommandLine(const QStringList& arguments);

// Answers what ParseCommandLine read: the usage or the version on `out`, a usage error or the
// pictures left out on `err`. Returns the exit status when the program ends here (0 for help
// and version, 2 for a usage error), nothing when it goes on to the window.
std::optional<int> AnswerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err);

}  // namespace crossfade
