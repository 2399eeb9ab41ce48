#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace crossfade {

// The window's command line: crossfade [-h | --help] [-v | --version] [QT-OPTION]... [--]
// [PICTURE1 [PICTURE2]]. It is read before QApplication is made, so that help, version and a
// usage error need no display. Names are kept as the bytes the system gave: a file name need
// not be valid UTF-8.
struct CommandLine {
    enum class Request { StartWindow, ShowHelp, ShowVersion, UsageError };
    Request request = Request::StartWindow;
    // The pictures to start with, in order, at most two; each made absolute against the
    // working folder, as the picture dialog confirms a full path.
    std::vector<std::string> pictures;
    // The pictures named after the second one: not opened.
    std::vector<std::string> ignoredPictures;
    // What is wrong, for a usage error.
    std::string error;
    // What QApplication is given: the program's name, then Qt's own options with their values
    // (see ReadQtOption), in order. Nothing after "--" is among them: there every argument is
    // a picture, even one that reads like Qt's option.
    std::vector<std::string> qtArguments;
};

// Reads `arguments`, the program's name first (argv as main has it). Help and version win
// over anything else before "--"; an option that is neither ours nor Qt's is a usage error.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Answers what ParseCommandLine read: the usage or the version on `out`, a usage error or the
// pictures left out on `err`. Returns the exit status when the program ends here (0 for help
// and version, 2 for a usage error, 1 when `out` refuses the text, said on `err` as
// "crossfade: standard output: Stream write error."), nothing when it goes on to the window.
std::optional<int> AnswerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err);

// Flushes and closes the program's standard output, where some file systems report a write
// that failed late, and turns such a failure into status 1 with "crossfade: standard output:
// <the system's text>." on standard error, unless `status` already says that something
// failed. Returns the status to exit with.
int CloseStandardOutput(int status);

}  // namespace crossfade
