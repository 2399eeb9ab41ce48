#include "command_line.h"

#include "printable_text.h"
#include "program_identity.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <string>
#include <string_view>

namespace crossfade {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kUsageError = 2;
constexpr qsizetype kMaxPictures = 2;

constexpr const char* kUsage =
    "Usage: crossfade [OPTION]... [PICTURE1 [PICTURE2]]\n"
    "\n"
    "Opens the window that cross-fades PICTURE1 into PICTURE2 (BMP files) in 99 frames.\n"
    "The pictures given are chosen as if picked with \"Рис1 - Выбрать\" and then\n"
    "\"Рис2 - Выбрать\"; one that cannot be read shows its message in the window. More\n"
    "than two: the first two are opened.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  -v, --version  show the version and exit\n"
    "  --             end the options: all that follows is a picture\n"
    "\n"
    "Qt's own options are taken too (-platform NAME, -style NAME, ...).\n"
    "\"Сохранение раскадровки\" saves frames into the folder \"source\" beside the\n"
    "executable; crossfade-frames renders the frames into any folder.\n"
    "\n"
    "Exit status: 0, or 2 on a usage error.\n";

constexpr const char* kTryHelp = "Try 'crossfade --help' for more information.\n";

// Control characters are escaped where a name is printed, so that a file name cannot forge a
// line or move the cursor; the same escapes as crossfade-frames prints.
std::string Printable(const QString& text)
{
    return EscapeControlCharacters(text.toStdString());
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // "-platform" is one option (Qt's), not the letters p, l, a, ...: so "-visual" cannot
    // read as -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    const bool parsed = parser.parse(arguments);

    CommandLine commandLine;
    if (parser.isSet(help)) {
        commandLine.request = CommandLine::Request::ShowHelp;
        return commandLine;
    }
    if (parser.isSet(version)) {
        commandLine.request = CommandLine::Request::ShowVersion;
        return commandLine;
    }
    if (!parsed) {
        commandLine.request = CommandLine::Request::UsageError;
        commandLine.error = parser.errorText();
        return commandLine;
    }
    for (const QString& picture : parser.positionalArguments()) {
        if (picture.isEmpty()) {
            CommandLine usageError;
            usageError.request = CommandLine::Request::UsageError;
            usageError.error = QStringLiteral("a picture's name must not be empty");
            return usageError;
        }
        if (commandLine.pictures.size() < kMaxPictures)
            commandLine.pictures.append(QFileInfo(picture).absoluteFilePath());
        else
            commandLine.ignoredPictures.append(picture);
    }
    return commandLine;
}

std::optional<int> AnswerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err)
{
    switch (commandLine.request) {
    case CommandLine::Request::ShowHelp:
        out << kUsage << std::flush;
        return kExitSuccess;
    case CommandLine::Request::ShowVersion:
        out << kProgramName << ' ' << ProgramVersion() << '\n' << std::flush;
        return kExitSuccess;
    case CommandLine::Request::UsageError:
        err << kProgramName << ": " << Printable(commandLine.error) << '\n' << kTryHelp << std::flush;
        return kUsageError;
    case CommandLine::Request::StartWindow:
        break;
    }
    if (!commandLine.ignoredPictures.isEmpty()) {
        err << kProgramName << ": "
            << commandLine.pictures.size() + commandLine.ignoredPictures.size()
            << " pictures given; opening the first two, not";
        for (const QString& picture : commandLine.ignoredPictures)
            err << " \"" << Printable(picture) << '"';
        err << '\n' << std::flush;
    }
    return std::nullopt;
}

}  // namespace crossfade
