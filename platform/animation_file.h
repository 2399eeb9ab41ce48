#pragma once

#include "signal_cleanup.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace crossfade {

// How the file is held until Commit gives it its name.
enum class TemporaryFile {
    // A file with no name at all (O_TMPFILE) where the file system has such files, else a
    // named one. Nothing of an unnamed file outlives the process, however it ends.
    UnnamedWhereSupported,
    // Always a hidden named file in the folder, removed on the signals the program catches:
    // what a file system without unnamed files gets, chosen directly by the tests.
    Named,
};

// The file an animation is written to. It is made in the folder of the final name and
// written there, and only Commit gives it the final name: so the finished file appears whole,
// in one step, and an error, a cancel or a killed process leaves no partial file and keeps an
// existing file of that name as it was. Dropping the object without Commit removes what it
// made.
//
// Where the file system has unnamed files, the file has no name until Commit links it to a
// hidden name and renames that over the final name (a link cannot replace a file): a process
// killed before, even by SIGKILL or a power cut, leaves nothing. Elsewhere it is a hidden file
// ".crossfade-PID-N-xxxxxxxx.tmp", removed on every path but SIGKILL (RemovedOnSignal).
//
// The final name is decided as a shell's redirection decides it: a link is followed (the link
// stays and the file it names is replaced, or made when it names none), and an existing file
// the user may not write is refused with "Permission denied", though its folder would let it
// be replaced. Root may write any file, as it may with cp or a redirection. A replaced file's
// permissions stay.
//
// Errors are the platform's, with the name as given: "Cannot create file "%s". %s" when the
// file cannot be made there or the name cannot be given, "Cannot write file "%s". %s" when a
// write fails (a full disk among others).
class AnimationFile {
public:
    explicit AnimationFile(const std::string& path, TemporaryFile temporary = TemporaryFile::UnnamedWhereSupported);
    ~AnimationFile();
    AnimationFile(const AnimationFile&) = delete;
    AnimationFile& operator=(const AnimationFile&) = delete;

    // The name the finished file gets (links resolved), and a name of the temporary file for
    // a library that opens the file by name itself, for writing and again for reading
    // (libavformat). For an unnamed file that is /proc/self/fd/N, a name only this process
    // can use; what is written through it is kept or removed the same way.
    const std::string& Path() const noexcept { return m_path; }
    const std::string& TemporaryPath() const noexcept { return m_temporaryPath; }
    // Whether the file is an unnamed one (see TemporaryFile).
    bool Unnamed() const noexcept { return m_unnamed; }

    // Appends bytes, through a buffer.
    void Write(const void* data, std::size_t size);
    // Bytes appended so far.
    std::uint64_t Size() const noexcept { return m_size; }
    // Overwrites bytes written earlier (a length field known only at the end).
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);

    // Flushes and closes the file and gives it the final name, replacing a file of that name.
    void Commit();

private:
    void OpenUnnamed(const std::string& folder);
    void OpenNamed(const std::string& folder);
    void LinkToHiddenName();
    void Flush();

    std::string m_givenPath;      // the name as given, for messages
    std::string m_path;           // the final name, links resolved
    std::string m_temporaryPath;  // see TemporaryPath
    std::string m_namedPath;      // the temporary file's name in the folder, once it has one
    RemovedOnSignal m_removedOnSignal;
    std::optional<mode_t> m_replacedMode;
    int m_descriptor = -1;
    bool m_unnamed = false;
    bool m_committed = false;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_size = 0;
};

}  // namespace crossfade
