#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crossfade {

// The file an animation is written to. It is made as a temporary file in the folder of the
// final name (created exclusively, under a name no other file has), written there, and given
// the final name only by Commit: so the finished file appears whole, in one step, and an
// error or a cancel leaves no partial file and keeps an existing file of that name as it was.
// Dropping the object without Commit removes the temporary file.
//
// Errors are the platform's: "Cannot create file "%s". %s" (with the final name, which is the
// one the user gave) when the file cannot be made there or the name cannot be given, "Stream
// write error" when a write fails (a full disk among others).
class AnimationFile {
public:
    explicit AnimationFile(const std::string& path);
    ~AnimationFile();
    AnimationFile(const AnimationFile&) = delete;
    AnimationFile& operator=(const AnimationFile&) = delete;

    // The name the finished file gets, and the temporary file's, for a library that opens the
    // file by name itself (libavformat); what it writes there is kept or removed the same way.
    const std::string& Path() const noexcept { return m_path; }
    const std::string& TemporaryPath() const noexcept { return m_temporaryPath; }

    // Appends bytes, through a buffer.
    void Write(const void* data, std::size_t size);
    // Bytes appended so far.
    std::uint64_t Size() const noexcept { return m_size; }
    // Overwrites bytes written earlier (a length field known only at the end).
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);

    // Flushes and closes the file and gives it the final name, replacing a file of that name.
    void Commit();

private:
    void Flush();

    std::string m_givenPath;      // the name as given, for messages
    std::string m_path;           // the final name, links resolved
    std::string m_temporaryPath;
    int m_descriptor = -1;
    bool m_committed = false;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_size = 0;
};

}  // namespace crossfade
