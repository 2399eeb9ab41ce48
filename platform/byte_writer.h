#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace crossfade {

// The one writer of the formats' fixed fields (a BMP file's headers, an icon's directory, a
// metafile's records, a WebP file's container chunks): values put little-endian, byte by byte,
// at the end of a growing buffer. The counterpart of ByteReader.
class ByteWriter {
public:
    void PutU8(std::uint8_t value) { m_bytes.push_back(value); }
    void PutU16Le(std::uint16_t value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    // The WebP container's offsets, sizes and durations are 24 bits wide: the value's low three
    // bytes, whatever its high byte holds.
    void PutU24Le(std::uint32_t value)
    {
        for (int shift = 0; shift < 24; shift += 8)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void PutU32Le(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    // Two's complement, as the formats store signed fields.
    void PutI16Le(std::int16_t value) { PutU16Le(static_cast<std::uint16_t>(value)); }
    void PutI32Le(std::int32_t value) { PutU32Le(static_cast<std::uint32_t>(value)); }
    // A RIFF chunk's name, four characters as they are spelt: PutFourCc("RIFF").
    void PutFourCc(const char (&fourCc)[5]) { m_bytes.insert(m_bytes.end(), fourCc, fourCc + 4); }
    void PutBytes(std::span<const std::uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }

    void Reserve(std::size_t size) { m_bytes.reserve(size); }
    std::size_t Size() const noexcept { return m_bytes.size(); }
    const std::vector<std::uint8_t>& Bytes() const noexcept { return m_bytes; }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace crossfade
