#pragma once

#include "cancel_token.h"
#include "picture_memory.h"
#include "platform_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace crossfade {

// Appends `size` bytes to a write buffer that holds at most `capacity`, calling `flush` (which
// empties it) whenever it is full: the one buffering loop of the writers of files.
template <class Flush>
void AppendThroughBuffer(std::vector<std::uint8_t>& buffer, std::size_t capacity, const void* data, std::size_t size,
                         Flush&& flush)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        if (buffer.size() >= capacity)
            flush();
        const std::size_t take = std::min(size, capacity - buffer.size());
        buffer.insert(buffer.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
    }
}

// Largest file read whole into memory. A picture at the pixel limit stored at 32 bits a
// pixel needs about 1.4 GiB; anything larger is refused with "Out of memory" before reading.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{3} << 29;  // 1.5 GiB

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : m_descriptor(descriptor) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const noexcept { return m_descriptor; }

private:
    int m_descriptor;
};

// The bytes of a file, as read.
using FileBytes = std::vector<std::uint8_t, PictureMemoryAllocator<std::uint8_t>>;

// How much of a file's start a reader's first look is given (see FileExpectation).
inline constexpr std::size_t kFileStartBytes = 4096;

// What the reader of one format expects of the file it is handed.
struct FileExpectation {
    // The reader's message for a path that names something other than a regular file (a pipe,
    // a device, a socket): such a thing is refused before a byte is read from it, since
    // reading it could block for ever or never end.
    ErrorKind notRegularFile = ErrorKind::StreamRead;
    // Given the file's first kFileStartBytes bytes (all of a shorter file) and its size before
    // the rest is read; throws the reader's error when they cannot begin a file of its format,
    // so a large file of something else is refused at once. Null: no first look.
    void (*checkStart)(std::span<const std::uint8_t> start, std::uint64_t fileSize) = nullptr;
};

// Reads a whole regular file. Throws "Cannot open file "%s". %s" when it cannot be opened (a
// directory counts as a file that cannot be opened), the expectation's message when the path
// names no regular file, whatever its first look throws, "Stream read error" when reading
// fails, and "Out of memory" for a file over kMaxFileBytes or memory that cannot be had.
// Opening never blocks. With a token, the file is read in blocks and WorkCancelled is thrown
// at the first block after the token is set.
FileBytes ReadFileBytes(const std::string& path, const FileExpectation& expectation = {},
                        const CancelToken* cancel = nullptr);

// The system's text, as messages embed it, for a path that names something other than a
// regular file; no error number of the system says it.
inline constexpr std::string_view kNotRegularFileText = "Not a regular file";

// Writes all `size` bytes to the descriptor, retrying after interruptions and partial writes:
// at its position, or at `offset` when one is given (the position then stays). Returns 0, or
// the error number of the write the system refused.
int TryWriteAll(int descriptor, const void* data, std::size_t size, std::optional<std::uint64_t> offset = {});

// TryWriteAll for a file without a name of its own in the messages; throws "Stream write
// error" when the system refuses.
void WriteAll(int descriptor, const void* data, std::size_t size);

// What a path names before a file is created there, for the writers that only write regular
// files: throws "Cannot create file "%s". %s" with `shownName` when it names a folder (the
// system's text for EISDIR) or something other than a regular file (kNotRegularFileText);
// returns the status of an existing regular file, nothing when there is no file.
std::optional<struct stat> CheckPlaceForFile(const std::string& path, std::string_view shownName);

// A file created (or truncated) for writing, written through a buffer. Every failure is an
// error, never a silent success: "Cannot create file "%s". %s" when it cannot be created
// (kNotRegularFileText when the path names a pipe, a device or a socket: only regular files
// are written, and opening never blocks), "Stream write error" when a write, the final flush
// or the close fails. The descriptor is closed on every path; a file abandoned by an
// exception keeps what was written.
class FileWriter {
public:
    explicit FileWriter(const std::string& path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Write(const void* data, std::size_t size);
    void WriteZeros(std::size_t size);
    // Flushes the buffer and closes the file; throws "Stream write error" on failure.
    void Close();

private:
    void Flush();

    int m_descriptor = -1;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace crossfade
