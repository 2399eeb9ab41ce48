#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace crossfade {

// A regular file's bytes mapped read-only in place: its pages are the system's file cache,
// so using them costs neither a copy nor fresh memory. For a reader that only reads the
// bytes of one run, where the whole file read into memory would cost more than the run's
// own work (the headless renderer blends two picture files into frame files).
//
// A mapped file that shrinks while it is mapped (another program truncates it) would end the
// process on the next read of a page past its new end (SIGBUS). A guard installed with the
// first mapping replaces such a page with zeros instead and marks the mapping, so the reader
// goes on and finds out afterwards: Intact() is false once any page was lost. A fault outside
// every mapping keeps the signal's earlier action.
class MappedFile {
public:
    // The file at `path` mapped whole, or nothing when it cannot be: no such file, not a
    // regular file, empty, over `maxBytes`, or a system that refuses. Opening never blocks.
    // Never throws for the file's sake: the caller's ordinary reader then reads it and says
    // what is wrong in its own words.
    static std::optional<MappedFile> Open(const std::string& path, std::uint64_t maxBytes);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::uint8_t> Bytes() const noexcept { return {m_bytes, m_size}; }
    // False once a page of the mapping was found gone (the file shrank): what was read there
    // was zeros, not the file.
    bool Intact() const noexcept;

private:
    MappedFile(const std::uint8_t* bytes, std::size_t size, int slot) noexcept
        : m_bytes(bytes), m_size(size), m_slot(slot)
    {
    }
    void Release() noexcept;

    const std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    int m_slot = -1;  // the guard's place for this mapping
};

}  // namespace crossfade
