#include "signal_cleanup.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crossfade {
namespace {

using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

struct ChildEndState {
    bool ready = false;
    int status = 0;
};

// Forks a child that runs `setUp`, says it is ready and waits; sends it `signalNumber`, then
// SIGKILL if it is still there a second later, and reaps it.
ChildEndState SignalChild(const std::function<void()>& setUp, int signalNumber)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        setUp();
        ::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    pollfd event{ready[0], POLLIN, 0};
    char byte = 0;
    ChildEndState end;
    end.ready = ::poll(&event, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, end.ready ? signalNumber : SIGKILL);
    for (int waited = 0; waited < 100 && ::waitpid(child, &end.status, WNOHANG) == 0; ++waited)
        ::usleep(10000);
    if (::waitpid(child, &end.status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &end.status, 0);
    }
    return end;
}

bool EndedBy(const ChildEndState& end, int signalNumber)
{
    return WIFSIGNALED(end.status) && WTERMSIG(end.status) == signalNumber;
}

// A folder a child left as a converter leaves one: files, a subfolder with a file, and a
// link out of it, whose target must survive.
TEST(RemovedOnSignal, RemovesAFolderWithWhatIsInItAndFollowsNoLink)
{
    const TempDir dir;
    const fs::path folder = dir.Path() / "crossfade-metafile-1-abcdef";
    fs::create_directories(folder / "sub");
    WriteFile((folder / "in.emf").string(), {1, 2, 3});
    WriteFile((folder / "sub" / "deep.svg").string(), {4});
    const fs::path outside = dir.Path() / "outside";
    fs::create_directory(outside);
    WriteFile((outside / "keep.txt").string(), {5});
    fs::create_directory_symlink(outside, folder / "link");
    const fs::path single = dir.Path() / ".crossfade-1-0-abcdefgh.tmp";
    WriteFile(single.string(), {6});

    const ChildEndState end = SignalChild(
        [&] {
            InstallSignalCleanup();
            new RemovedOnSignal(folder.string(), LeftoverKind::Folder);  // kept till the end, as a registration is
            new RemovedOnSignal(single.string(), LeftoverKind::File);
        },
        SIGTERM);
    ASSERT_TRUE(end.ready);
    EXPECT_TRUE(EndedBy(end, SIGTERM)) << end.status;
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_FALSE(fs::exists(single));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(RemovedOnSignal, LeavesWhatWasReleasedAndWhatTheParentRegistered)
{
    const TempDir dir;
    const std::string released = dir.File("released");
    const std::string parents = dir.File("parents");
    WriteFile(released, {1});
    WriteFile(parents, {2});
    InstallSignalCleanup();
    // The child inherits the parent's registrations, as a child between fork and exec does,
    // and is killed there: the parent's file is not the child's to remove.
    const RemovedOnSignal parentsRegistration(parents, LeftoverKind::File);
    ASSERT_TRUE(parentsRegistration.Registered());
    const ChildEndState end = SignalChild(
        [&] {
            RemovedOnSignal registration(released, LeftoverKind::File);
            registration.Release();
        },
        SIGINT);
    ASSERT_TRUE(end.ready);
    EXPECT_TRUE(EndedBy(end, SIGINT)) << end.status;
    EXPECT_TRUE(fs::exists(released));
    EXPECT_TRUE(fs::exists(parents));
}

// nohup and a script's background jobs start a program with these signals ignored: it must
// go on ignoring them.
TEST(InstallSignalCleanup, KeepsASignalIgnoredThatWasIgnored)
{
    const TempDir dir;
    const std::string file = dir.File("kept");
    WriteFile(file, {1});
    const ChildEndState end = SignalChild(
        [&] {
            std::signal(SIGHUP, SIG_IGN);
            InstallSignalCleanup();
            new RemovedOnSignal(file, LeftoverKind::File);
        },
        SIGHUP);
    ASSERT_TRUE(end.ready);
    EXPECT_TRUE(EndedBy(end, SIGKILL)) << "the child ended on SIGHUP, status " << end.status;
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace crossfade
