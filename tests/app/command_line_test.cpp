/*
 * Checks how the program's arguments are sorted into a request, pictures to open, pictures left
 * out, options for Qt and an error text, and what is then printed. The tables call
 * ParseCommandLine directly, while the later tests pass its result on to AnswerCommandLine, with
 * string streams in place of standard output and standard error. The answer's status is an exit
 * code when the program should stop, and empty when the window should start.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using Request = CommandLine::Request;
using Words = std::vector<std::string>;

// Puts the program's name first, as argv has it, so that each row lists only what a user would
// type.
Words Arguments(std::initializer_list<const char*> arguments)
{
    Words list{"crossfade"};
    for (const char* argument : arguments)
        list.emplace_back(argument);
    return list;
}

// Joined as plain text, so the expected path does not come from the same kind of path cleaning
// that the parser is tested for.
std::string InWorkingFolder(const char* name)
{
    return std::filesystem::current_path().native() + "/" + name;
}

TEST(CommandLine, ReadsRequestsAndPictures)
{
    struct Case {
        const char* name;
        Words arguments;
        Request request;
        Words pictures;
        Words ignored;
    };
    // Pictures to open become full, cleaned paths, so "/p//q/../a.bmp" gives "/p/a.bmp", while
    // those left out stay as typed, like "c.bmp". When the window is not to start no pictures are
    // reported, even if some were given, as in "/a.bmp -h". In the name that is not UTF-8 the
    // escape ends at "n", which is no hexadecimal digit.
    const Case cases[] = {
        {"Nothing", Arguments({}), Request::StartWindow, {}, {}},
        {"OnePicture", Arguments({"/p/a.bmp"}), Request::StartWindow, {"/p/a.bmp"}, {}},
        {"TwoPictures", Arguments({"/p/a.bmp", "/p/b.bmp"}), Request::StartWindow, {"/p/a.bmp", "/p/b.bmp"}, {}},
        // The label shows a full path, as the dialog confirms one.
        {"RelativeNamesFromTheWorkingFolder", Arguments({"a.bmp", "./b.bmp"}), Request::StartWindow,
         {InWorkingFolder("a.bmp"), InWorkingFolder("b.bmp")}, {}},
        {"PathsCleaned", Arguments({"/p//q/../a.bmp", "/./b.bmp"}), Request::StartWindow, {"/p/a.bmp", "/b.bmp"}, {}},
        {"MoreThanTwoOpenTheFirstTwo", Arguments({"/a.bmp", "/b.bmp", "c.bmp", "/d.bmp"}), Request::StartWindow,
         {"/a.bmp", "/b.bmp"}, {"c.bmp", "/d.bmp"}},
        {"DashesEndTheOptions", Arguments({"--", "-v.bmp", "--help"}), Request::StartWindow,
         {InWorkingFolder("-v.bmp"), InWorkingFolder("--help")}, {}},
        // A file name is bytes, and need not be UTF-8.
        {"NameThatIsNotUtf8KeptByteForByte", Arguments({"/p/bad\xff\xfename.bmp"}), Request::StartWindow,
         {"/p/bad\xff\xfename.bmp"}, {}},
        {"Help", Arguments({"--help"}), Request::ShowHelp, {}, {}},
        {"ShortHelp", Arguments({"/a.bmp", "-h"}), Request::ShowHelp, {}, {}},
        {"HelpWinsOverAnUnknownOption", Arguments({"--bogus", "--help"}), Request::ShowHelp, {}, {}},
        {"Version", Arguments({"--version"}), Request::ShowVersion, {}, {}},
        {"ShortVersion", Arguments({"-v"}), Request::ShowVersion, {}, {}},
        {"HelpBesideQtOptions", Arguments({"-platform", "offscreen", "--help"}), Request::ShowHelp, {}, {}},
        // "-visual" is Qt's (X11's), not -v and more letters.
        {"QtOptionIsNotShortOptions", Arguments({"-visual", "x"}), Request::StartWindow, {}, {}},
        {"HelpAfterDashesIsAPicture", Arguments({"/a.bmp", "--", "-h"}), Request::StartWindow,
         {"/a.bmp", InWorkingFolder("-h")}, {}},
        {"UnknownOption", Arguments({"--speed=3", "a.bmp"}), Request::UsageError, {}, {}},
        {"UnknownSingleDashOption", Arguments({"-x"}), Request::UsageError, {}, {}},
        {"OwnOptionTakesNoValue", Arguments({"--help=yes"}), Request::UsageError, {}, {}},
        {"QtOptionWithoutItsValue", Arguments({"/a.bmp", "-style"}), Request::UsageError, {}, {}},
        {"QtValueCannotBeTheDashes", Arguments({"-platform", "--", "a.bmp"}), Request::UsageError, {}, {}},
        {"EmptyName", Arguments({"/a.bmp", ""}), Request::UsageError, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine commandLine = ParseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.request, c.request);
        EXPECT_EQ(commandLine.pictures, c.pictures);
        EXPECT_EQ(commandLine.ignoredPictures, c.ignored);
        // Both sides are truth values: the error text must be empty for each other request and
        // filled for a usage error.
        EXPECT_EQ(commandLine.error.empty(), c.request != Request::UsageError);
    }
}

// Qt is handed the program's name and its own options only: after "--" every argument is a
// picture, even one that reads as Qt's option, and our options and pictures never reach Qt.
TEST(CommandLine, HandsQtItsOwnOptionsBeforeTheDashesOnly)
{
    struct Case {
        const char* name;
        Words arguments;
        Words qt;
        Words pictures;
    };
    // The Qt list keeps the order in which the options were typed, with the program's name in
    // front and pictures taken out from between: "-platform offscreen /a.bmp -style fusion" loses
    // only "/a.bmp".
    const Case cases[] = {
        {"NoOptions", Arguments({"/a.bmp"}), {"crossfade"}, {"/a.bmp"}},
        {"PlatformAfterDashesIsTwoPictures", Arguments({"--", "-platform", "x"}), {"crossfade"},
         {InWorkingFolder("-platform"), InWorkingFolder("x")}},
        {"StyleAfterDashesIsTwoPictures", Arguments({"--", "-style", "/p/fusion"}), {"crossfade"},
         {InWorkingFolder("-style"), "/p/fusion"}},
        {"OptionsBeforeDashesGoToQt", Arguments({"-platform", "offscreen", "/a.bmp", "-style", "fusion", "--", "-reverse"}),
         {"crossfade", "-platform", "offscreen", "-style", "fusion"}, {"/a.bmp", InWorkingFolder("-reverse")}},
        // Qt takes each of these as its own; the value is the next argument, whatever it is.
        {"DoubleDashJoinedAndBareForms", Arguments({"--platform", "offscreen", "-style=fusion", "-reverse", "-qwindowtitle", "/t"}),
         {"crossfade", "--platform", "offscreen", "-style=fusion", "-reverse", "-qwindowtitle", "/t"}, {}},
        {"X11Options", Arguments({"-display", ":1", "-name", "n", "-nograb"}),
         {"crossfade", "-display", ":1", "-name", "n", "-nograb"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine commandLine = ParseCommandLine(c.arguments);
        // The parser's own error text is shown on failure, since it tells which argument was
        // refused.
        EXPECT_EQ(commandLine.request, Request::StartWindow) << commandLine.error;
        EXPECT_EQ(commandLine.qtArguments, c.qt);
        EXPECT_EQ(commandLine.pictures, c.pictures);
    }
}

TEST(CommandLine, UsageErrorsAreWordedAsCrossfadeFramesWordsThem)
{
    struct Case {
        const char* name;
        Words arguments;
        const char* error;
    };
    // The texts have neither the program's name nor a line end; AnswerCommandLine adds those. An
    // option given a value it does not take is named without that value: "--version=2" is reported
    // as "--version".
    const Case cases[] = {
        {"UnknownLongOption", Arguments({"--bogus"}), "unknown option \"--bogus\""},
        {"UnknownShortOption", Arguments({"-x", "a.bmp"}), "unknown option \"-x\""},
        {"ValueOfAnOptionWithout", Arguments({"--version=2"}), "option \"--version\" takes no value"},
        {"QtOptionWithoutItsValue", Arguments({"-platform"}), "option \"-platform\" needs a value"},
        {"EmptyName", Arguments({""}), "a picture's name must not be empty"},
        {"FirstFaultIsNamed", Arguments({"--one", "--two"}), "unknown option \"--one\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine commandLine = ParseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.request, Request::UsageError);
        EXPECT_EQ(commandLine.error, c.error);
    }
}

TEST(CommandLine, UnknownOptionIsNamed)
{
    // Asks only that the option's name appears, leaving the rest of the wording open.
    EXPECT_NE(ParseCommandLine(Arguments({"--speed=3"})).error.find("speed"), std::string::npos);
}

// An empty `status` means that the program goes on to open its window; a number is the exit code
// to stop with.
struct Answer {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Parses and answers in one step and keeps the two streams apart, so that a test can tell which of
// them a text went to.
Answer AnswerTo(const Words& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    const std::optional<int> status = AnswerCommandLine(ParseCommandLine(arguments), out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, VersionIsTheProjectsAndHelpIsTheUsage)
{
    const Answer version = AnswerTo(Arguments({"--version"}));
    EXPECT_EQ(version.status, 0);
    // The version macro must be a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(version.out, "crossfade " CROSSFADE_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const Answer help = AnswerTo(Arguments({"-h"}));
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // help begins without fixing the rest of it.
    EXPECT_EQ(help.out.rfind("Usage: crossfade [OPTION]... [PICTURE1 [PICTURE2]]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(CommandLine, UsageErrorIsOneLineAndTheHintWithStatusTwo)
{
    const Answer answer = AnswerTo(Arguments({"--speed=3"}));
    // Status 2 stands for a wrong command line; output that cannot be written gives 1 further
    // down.
    EXPECT_EQ(answer.status, 2);
    EXPECT_EQ(answer.out, "");
    const std::string error = ParseCommandLine(Arguments({"--speed=3"})).error;
    // The middle part is taken from the parser, so this test fixes only what is put around it: the
    // program's name, the line end and the hint.
    EXPECT_EQ(answer.err, "crossfade: " + error + "\nTry 'crossfade --help' for more information.\n");
}

TEST(CommandLine, PicturesLeftOutAreNamedOnStandardErrorAndTheWindowStarts)
{
    const Answer two = AnswerTo(Arguments({"/a.bmp", "/b.bmp"}));
    EXPECT_EQ(two.status, std::nullopt);
    // Joined so that a single check shows both streams to be empty.
    EXPECT_EQ(two.out + two.err, "");

    // A name that would forge a line of its own is escaped.
    const Answer four = AnswerTo(Arguments({"/a.bmp", "/b.bmp", "c.bmp", "d\nx.bmp"}));
    EXPECT_EQ(four.status, std::nullopt);
    EXPECT_EQ(four.out, "");
    // The count takes in all the pictures given, not just those left out. The line break inside
    // the last name is printed as a backslash and an "n", which keeps the message on one line.
    EXPECT_EQ(four.err, "crossfade: 4 pictures given; opening the first two, not \"c.bmp\" \"d\\nx.bmp\"\n");
}

// A stream that refuses every write, as standard output on a full disk does.
class RefusingBuffer : public std::streambuf {
protected:
    // Streams write single characters through this function and longer text through xsputn, so
    // both have to refuse. The stream then goes into its error state, which the caller can test.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CommandLine, HelpOrVersionThatCannotBeWrittenIsAnError)
{
    for (const char* request : {"--help", "--version"}) {
        SCOPED_TRACE(request);
        // A new buffer and stream for each request, because a stream that has failed stays failed
        // and the second round would prove nothing.
        RefusingBuffer refusing;
        std::ostream out(&refusing);
        std::ostringstream err;
        EXPECT_EQ(AnswerCommandLine(ParseCommandLine(Arguments({request})), out, err), 1);
        // The error stream still works, so the failure is reported there, and nothing else is
        // printed with it.
        EXPECT_EQ(err.str(), "crossfade: standard output: Stream write error.\n");
    }
}

}  // namespace
}  // namespace crossfade
