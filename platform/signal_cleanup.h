#pragma once

#include <string>

namespace crossfade {

// Files and folders that only exist while the program works on them (a temporary file that
// becomes the animation, the folder a metafile's children share) and must not outlive it.
// Dropping them on every normal path is their owners' job; this is for the ends that skip
// those paths: Ctrl+C (SIGINT), Ctrl+\ (SIGQUIT), a closed terminal or an ended session
// (SIGHUP) and a shutdown (SIGTERM). SIGKILL and a power cut cannot be caught: against those
// the animation file has no name until it is complete, and the metafile folders carry their
// owner's process id, so that a later start can tell a dead owner's and remove it.
enum class LeftoverKind {
    File,    // unlinked
    Folder,  // emptied (whatever is in it, links unfollowed) and removed
};

// A path removed if the process is ended by one of those signals while the object lives.
// The object only registers: it removes nothing itself, and dropping it (or Release) ends
// the registration. Registering never fails loudly: when all of the few places are taken
// the path is merely not covered. Only the process that registered a path removes it, so a
// child forked between fork and exec that is killed there leaves its parent's files alone.
class RemovedOnSignal {
public:
    RemovedOnSignal() noexcept = default;
    RemovedOnSignal(const std::string& path, LeftoverKind kind);
    ~RemovedOnSignal();
    RemovedOnSignal(RemovedOnSignal&& other) noexcept;
    RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

    // Ends the registration (the path is kept, or was removed by its owner).
    void Release() noexcept;
    bool Registered() const noexcept { return m_slot >= 0; }

private:
    int m_slot = -1;
};

// Installs the handlers, once, at the start of main: on SIGHUP, SIGINT, SIGQUIT and SIGTERM
// the registered paths are removed and the signal is raised again with its default action,
// so the process still ends as killed by it (a shell's status 128 + n, a core for SIGQUIT
// where cores are on). A signal the process was started with ignored (nohup, a job in the
// background of a script) stays ignored, and one that already has a handler keeps it.
void InstallSignalCleanup();

}  // namespace crossfade
