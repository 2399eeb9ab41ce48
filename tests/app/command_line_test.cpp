#include "command_line.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sstream>

namespace crossfade {
namespace {

using Request = CommandLine::Request;

QStringList Arguments(std::initializer_list<const char*> arguments)
{
    QStringList list{QStringLiteral("crossfade")};
    for (const char* argument : arguments)
        list.append(QString::fromUtf8(argument));
    return list;
}

QString InWorkingFolder(const char* name)
{
    return QDir::currentPath() + QLatin1Char('/') + QString::fromUtf8(name);
}

TEST(CommandLine, ReadsRequestsAndPictures)
{
    struct Case {
        const char* name;
        QStringList arguments;
        Request request;
        QStringList pictures;
        QStringList ignored;
    };
    const Case cases[] = {
        {"Nothing", Arguments({}), Request::StartWindow, {}, {}},
        {"OnePicture", Arguments({"/p/a.bmp"}), Request::StartWindow, {"/p/a.bmp"}, {}},
        {"TwoPictures", Arguments({"/p/a.bmp", "/p/b.bmp"}), Request::StartWindow, {"/p/a.bmp", "/p/b.bmp"}, {}},
        // The label shows a full path, as the dialog confirms one.
        {"RelativeNamesFromTheWorkingFolder", Arguments({"a.bmp", "./b.bmp"}), Request::StartWindow,
         {InWorkingFolder("a.bmp"), InWorkingFolder("b.bmp")}, {}},
        {"MoreThanTwoOpenTheFirstTwo", Arguments({"/a.bmp", "/b.bmp", "c.bmp", "/d.bmp"}), Request::StartWindow,
         {"/a.bmp", "/b.bmp"}, {"c.bmp", "/d.bmp"}},
        {"DashesEndTheOptions", Arguments({"--", "-v.bmp", "--help"}), Request::StartWindow,
         {InWorkingFolder("-v.bmp"), InWorkingFolder("--help")}, {}},
        {"Help", Arguments({"--help"}), Request::ShowHelp, {}, {}},
        {"ShortHelp", Arguments({"/a.bmp", "-h"}), Request::ShowHelp, {}, {}},
        {"Version", Arguments({"--version"}), Request::ShowVersion, {}, {}},
        {"ShortVersion", Arguments({"-v"}), Request::ShowVersion, {}, {}},
        // Before QApplication has taken Qt's options out they are unknown here, and help and
        // version must still be answered. "-visual" is Qt's too, not -v and more letters.
        {"HelpBesideQtOptions", Arguments({"-platform", "offscreen", "--help"}), Request::ShowHelp, {}, {}},
        {"QtOptionIsNotShortOptions", Arguments({"-visual", "x"}), Request::UsageError, {}, {}},
        {"UnknownOption", Arguments({"--speed=3", "a.bmp"}), Request::UsageError, {}, {}},
        {"EmptyName", Arguments({"/a.bmp", ""}), Request::UsageError, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine commandLine = ParseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.request, c.request);
        EXPECT_EQ(commandLine.pictures, c.pictures);
        EXPECT_EQ(commandLine.ignoredPictures, c.ignored);
        EXPECT_EQ(commandLine.error.isEmpty(), c.request != Request::UsageError);
    }
}

TEST(CommandLine, UnknownOptionIsNamed)
{
    EXPECT_TRUE(ParseCommandLine(Arguments({"--speed=3"})).error.contains(QStringLiteral("speed")));
}

struct Answer {
    std::optional<int> status;
    std::string out;
    std::string err;
};

Answer AnswerTo(const QStringList& arguments)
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
    EXPECT_EQ(version.out, "crossfade " CROSSFADE_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const Answer help = AnswerTo(Arguments({"-h"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: crossfade [OPTION]... [PICTURE1 [PICTURE2]]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

TEST(CommandLine, UsageErrorIsOneLineAndTheHintWithStatusTwo)
{
    const Answer answer = AnswerTo(Arguments({"--speed=3"}));
    EXPECT_EQ(answer.status, 2);
    EXPECT_EQ(answer.out, "");
    const std::string error = ParseCommandLine(Arguments({"--speed=3"})).error.toStdString();
    EXPECT_EQ(answer.err, "crossfade: " + error + "\nTry 'crossfade --help' for more information.\n");
}

TEST(CommandLine, PicturesLeftOutAreNamedOnStandardErrorAndTheWindowStarts)
{
    const Answer two = AnswerTo(Arguments({"/a.bmp", "/b.bmp"}));
    EXPECT_EQ(two.status, std::nullopt);
    EXPECT_EQ(two.out + two.err, "");

    // A name that would forge a line of its own is escaped.
    const Answer four = AnswerTo(Arguments({"/a.bmp", "/b.bmp", "c.bmp", "d\nx.bmp"}));
    EXPECT_EQ(four.status, std::nullopt);
    EXPECT_EQ(four.out, "");
    EXPECT_EQ(four.err, "crossfade: 4 pictures given; opening the first two, not \"c.bmp\" \"d\\nx.bmp\"\n");
}

}  // namespace
}  // namespace crossfade
