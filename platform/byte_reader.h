#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>

namespace crossfade {

// What the cursor throws when fewer bytes remain than a read asks for. It belongs to no
// format: each reader turns it into its own cause once, with ShortReadsAs, so a cut file is
// the reader's short read ("Stream read error" for a bitmap, "Icon image is not valid" for an
// icon, ...).
// A std::exception, so that one that slipped past its reader would still be shown, not end
// the program.
struct ShortRead : std::exception {
    const char* what() const noexcept override { return "short read"; }
};

// The one cursor through which the readers read outside bytes. Every read checks first and
// throws ShortRead when too few bytes remain; values are assembled from bytes, little-endian.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t Position() const noexcept { return m_position; }
    std::size_t Size() const noexcept { return m_bytes.size(); }
    std::size_t Remaining() const noexcept { return m_bytes.size() - m_position; }

    std::uint8_t ReadU8()
    {
        Need(1);
        return m_bytes[m_position++];
    }
    std::uint16_t ReadU16Le()
    {
        Need(2);
        const std::uint8_t* b = m_bytes.data() + m_position;
        m_position += 2;
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t ReadU32Le()
    {
        Need(4);
        const std::uint8_t* b = m_bytes.data() + m_position;
        m_position += 4;
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    std::int32_t ReadI32Le() { return static_cast<std::int32_t>(ReadU32Le()); }

    void Skip(std::size_t count)
    {
        Need(count);
        m_position += count;
    }
    // Moves to an absolute position within the bytes (the end included).
    void Seek(std::size_t position)
    {
        if (position > m_bytes.size())
            throw ShortRead{};
        m_position = position;
    }
    // The next `count` bytes, checked; the cursor moves past them.
    std::span<const std::uint8_t> Take(std::size_t count)
    {
        Need(count);
        const auto taken = m_bytes.subspan(m_position, count);
        m_position += count;
        return taken;
    }

private:
    void Need(std::size_t count) const
    {
        if (count > Remaining())
            throw ShortRead{};
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

// Runs `read` (what a reader does with its cursors) and returns what it returns; a short
// read inside becomes `shortRead`, the reader's own error for a cut file.
template <typename Error, typename Read>
auto ShortReadsAs(const Error& shortRead, Read&& read)
{
    try {
        return std::forward<Read>(read)();
    } catch (const ShortRead&) {
        throw shortRead;
    }
}

}  // namespace crossfade
