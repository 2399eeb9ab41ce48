#pragma once

#include "picture_memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace crossfade {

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

// Reads a whole file. Throws "Cannot open file "%s". %s" when it cannot be opened (a
// directory counts as a file that cannot be opened), "Stream read error" when reading
// fails, and "Out of memory" for a file over kMaxFileBytes.
FileBytes ReadFileBytes(const std::string& path);

// A file created (or truncated) for writing, written through a buffer. Every failure is an
// error, never a silent success: "Cannot create file "%s". %s" when it cannot be created,
// "Stream write error" when a write, the final flush or the close fails. The descriptor is
// closed on every path; a file abandoned by an exception keeps what was written.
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
