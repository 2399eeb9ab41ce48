#include "command_line.h"

#include "application.h"
#include "platform_error.h"
#include "printable_text.h"
#include "program_identity.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace crossfade {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kOutputError = 1;
constexpr int kUsageError = 2;
constexpr std::size_t kMaxPictures = 2;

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
    "Exit status: 0, 1 when this help or the version cannot be written, 2 on a usage\n"
    "error.\n";

constexpr const char* kTryHelp = "Try 'crossfade --help' for more information.\n";
constexpr std::string_view kStandardOutput = "standard output";

// The options of our own, by every name they answer to.
enum class OwnOption { None, Help, Version };

OwnOption ReadOwnOption(std::string_view argument)
{
    if (argument == "-h" || argument == "--help")
        return OwnOption::Help;
    if (argument == "-v" || argument == "--version")
        return OwnOption::Version;
    return OwnOption::None;
}

// What is wrong with an argument that starts with "-" and is none of the options, in the
// words crossfade-frames uses.
std::string DescribeRejectedOption(std::string_view argument)
{
    const std::size_t equals = argument.find('=');
    if (equals != std::string_view::npos && ReadOwnOption(argument.substr(0, equals)) != OwnOption::None &&
        argument.starts_with("--"))
        return "option " + Quoted(argument.substr(0, equals)) + " takes no value";
    return "unknown option " + Quoted(argument);
}

// `name` made absolute against the working folder and cleaned as the picture dialog shows a
// path ("." and empty parts dropped, ".." taking the part before it), byte for byte.
std::string AbsolutePath(const std::string& name)
{
    std::string path = name;
    if (!name.starts_with('/')) {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        if (error)
            return name;  // no working folder to read: the name as given, failing as it will
        path = folder.native() + "/" + name;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string cleaned;
    for (const std::string_view part : parts) {
        cleaned += '/';
        cleaned += part;
    }
    return cleaned.empty() ? std::string("/") : cleaned;
}

CommandLine UsageError(std::string error)
{
    CommandLine usageError;
    usageError.request = CommandLine::Request::UsageError;
    usageError.error = std::move(error);
    return usageError;
}

// Writes the usage or the version: a text the system refuses is an error, not a silent success.
int WriteAnswer(std::ostream& out, std::ostream& err, const std::string& text)
{
    out << text << std::flush;
    if (out)
        return kExitSuccess;
    err << kProgramName << ": " << kStandardOutput << ": " << DisplayText(MessageText(ErrorKind::StreamWrite)) << '\n'
        << std::flush;
    return kOutputError;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine commandLine;
    if (!arguments.empty())
        commandLine.qtArguments.push_back(arguments.front());
    bool help = false;
    bool version = false;
    std::string error;
    std::vector<std::string> pictures;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            pictures.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        switch (ReadOwnOption(argument)) {
        case OwnOption::Help: help = true; continue;
        case OwnOption::Version: version = true; continue;
        case OwnOption::None: break;
        }
        switch (ReadQtOption(argument)) {
        case QtOption::Whole:
            commandLine.qtArguments.push_back(argument);
            break;
        case QtOption::ValueFollowing:
            // The value is the next argument whatever it looks like, as Qt reads it; "--"
            // cannot be one, since nothing after it goes to Qt.
            if (i + 1 == arguments.size() || arguments[i + 1] == "--") {
                if (error.empty())
                    error = "option " + Quoted(argument) + " needs a value";
                break;
            }
            commandLine.qtArguments.push_back(argument);
            commandLine.qtArguments.push_back(arguments[++i]);
            break;
        case QtOption::None:
            if (error.empty())
                error = DescribeRejectedOption(argument);
            break;
        }
    }

    if (help || version) {
        CommandLine answer;
        answer.request = help ? CommandLine::Request::ShowHelp : CommandLine::Request::ShowVersion;
        return answer;
    }
    if (!error.empty())
        return UsageError(std::move(error));
    for (const std::string& picture : pictures) {
        if (picture.empty())
            return UsageError("a picture's name must not be empty");
        if (commandLine.pictures.size() < kMaxPictures)
            commandLine.pictures.push_back(AbsolutePath(picture));
        else
            commandLine.ignoredPictures.push_back(picture);
    }
    return commandLine;
}

std::optional<int> AnswerCommandLine(const CommandLine& commandLine, std::ostream& out, std::ostream& err)
{
    switch (commandLine.request) {
    case CommandLine::Request::ShowHelp:
        return WriteAnswer(out, err, kUsage);
    case CommandLine::Request::ShowVersion:
        return WriteAnswer(out, err, std::string(kProgramName) + ' ' + std::string(ProgramVersion()) + '\n');
    case CommandLine::Request::UsageError:
        // Control characters are escaped where a name is printed, so that a file name cannot
        // forge a line or move the cursor; the same escapes as crossfade-frames prints.
        err << EscapeControlCharacters(std::string(kProgramName) + ": " + commandLine.error) << '\n'
            << kTryHelp << std::flush;
        return kUsageError;
    case CommandLine::Request::StartWindow:
        break;
    }
    if (!commandLine.ignoredPictures.empty()) {
        err << kProgramName << ": " << commandLine.pictures.size() + commandLine.ignoredPictures.size()
            << " pictures given; opening the first two, not";
        for (const std::string& picture : commandLine.ignoredPictures)
            err << " \"" << EscapeControlCharacters(picture) << '"';
        err << '\n' << std::flush;
    }
    return std::nullopt;
}

int CloseStandardOutput(int status)
{
    // Closing the descriptor rather than the stream leaves std::cout a valid stream to flush
    // at exit; a failure reported already is not reported twice.
    std::cout.flush();
    int closeError = 0;
    if (std::fflush(stdout) != 0)
        closeError = errno;
    else if (!std::cout || std::ferror(stdout))
        closeError = EIO;
    else if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        closeError = errno;
    if (closeError == 0 || status != kExitSuccess)
        return status;
    std::cerr << kProgramName << ": " << kStandardOutput << ": " << DisplayText(SystemErrorText(closeError)) << '\n'
              << std::flush;
    return kOutputError;
}

}  // namespace crossfade
