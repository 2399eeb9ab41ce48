#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace crossfade::test {

// Builds the bytes of a small BMP file for the reader's tests. By default the file is valid:
// "BM", a 40-byte information header, 2 x 2 pixels of 24 bits stored bottom-up, all zero.
// Each call changes one thing, so a fixture shows only the fault it is about:
//
//     ReadBmp(BmpBytes().Planes(2).Bytes())
//     ReadBmp(BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).CutAfter(60).Bytes())
//
// The builder lays out what it is told and checks nothing: a header that lies is the point.
class BmpBytes {
public:
    BmpBytes& Signature(std::uint16_t signature) { m_signature = signature; return *this; }
    // 12 writes an OS/2 core header (16-bit sides, 3-byte colour entries); 40 or more an
    // information header, zero past the fields it has, with the masks inside from 52 bytes.
    BmpBytes& HeaderSize(std::uint32_t headerSize) { m_headerSize = headerSize; return *this; }
    BmpBytes& Width(std::int32_t width) { m_width = width; return *this; }
    BmpBytes& Height(std::int32_t height) { m_height = height; return *this; }
    BmpBytes& Planes(std::uint16_t planes) { m_planes = planes; return *this; }
    BmpBytes& BitsPerPixel(std::uint16_t bitsPerPixel) { m_bitsPerPixel = bitsPerPixel; return *this; }
    BmpBytes& Compression(std::uint32_t compression) { m_compression = compression; return *this; }
    // The colours-used field only; the table written stays as Palette() or the default made it.
    BmpBytes& ColoursUsed(std::uint32_t coloursUsed) { m_coloursUsed = coloursUsed; return *this; }

    // The colour table, one 0xRRGGBB a colour; colours-used becomes their count. Without it,
    // a file of 8 bits or fewer gets 2^bits black entries and colours-used 0.
    BmpBytes& Palette(std::vector<std::uint32_t> colours)
    {
        m_coloursUsed = static_cast<std::uint32_t>(colours.size());
        m_palette = std::move(colours);
        return *this;
    }

    // Compression 3 with these masks (set the bit count to 16 or 32 yourself).
    BmpBytes& Bitfields(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
    {
        m_compression = 3;
        m_masks = {red, green, blue, 0};
        return *this;
    }
    // Compression 6: four masks.
    BmpBytes& AlphaBitfields(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha)
    {
        m_compression = 6;
        m_masks = {red, green, blue, alpha};
        return *this;
    }

    // The stored pixel data, verbatim (bottom row first for a positive height). Without it,
    // an uncompressed file gets zero rows of the right size (none for a picture of more than
    // 1 MiB, which no test writes out) and a run-length file an end of picture.
    BmpBytes& Pixels(std::vector<std::uint8_t> pixels) { m_pixels = std::move(pixels); return *this; }
    // Bytes of 0xEE between the colour table and the pixels.
    BmpBytes& Gap(std::size_t bytes) { m_gap = bytes; return *this; }
    // The data offset field; by default it points just past the table and the gap.
    BmpBytes& DataOffset(std::uint32_t dataOffset) { m_dataOffset = dataOffset; return *this; }
    // Keeps only the first `size` bytes of the finished file.
    BmpBytes& CutAfter(std::size_t size) { m_cutAfter = size; return *this; }
    // Overwrites four bytes of the finished file, for a field no call above reaches.
    BmpBytes& Patch32(std::size_t offset, std::uint32_t value)
    {
        m_patches.emplace_back(offset, value);
        return *this;
    }

    // Where the pixels start in the finished file.
    std::size_t PixelOffset() const
    {
        return m_dataOffset ? *m_dataOffset : static_cast<std::uint32_t>(HeadersAndTableSize() + m_gap);
    }

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> out;
        Put16(out, m_signature);
        Put32(out, 0);  // file size: the reader does not trust it
        Put32(out, 0);  // reserved
        Put32(out, static_cast<std::uint32_t>(PixelOffset()));
        WriteInfoHeader(out);
        for (std::size_t i = 0; i < MasksAfterHeader(); ++i)
            Put32(out, m_masks[MasksInHeader() + i]);
        for (const std::uint32_t colour : TableColours()) {
            out.push_back(static_cast<std::uint8_t>(colour));
            out.push_back(static_cast<std::uint8_t>(colour >> 8));
            out.push_back(static_cast<std::uint8_t>(colour >> 16));
            if (m_headerSize != 12)
                out.push_back(0);
        }
        out.insert(out.end(), m_gap, 0xEE);
        const std::vector<std::uint8_t> pixels = PixelData();
        out.insert(out.end(), pixels.begin(), pixels.end());
        for (const auto& [offset, value] : m_patches)
            for (std::size_t i = 0; i < 4; ++i)
                out.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
        if (m_cutAfter && *m_cutAfter < out.size())
            out.resize(*m_cutAfter);
        return out;
    }

private:
    static void Put16(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    static void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        Put16(out, value & 0xFFFF);
        Put16(out, value >> 16);
    }

    bool HasMasks() const { return m_compression == 3 || m_compression == 6; }
    std::size_t MaskCount() const { return m_compression == 6 ? 4 : HasMasks() ? 3 : 0; }
    std::size_t MasksInHeader() const
    {
        if (m_headerSize == 12)
            return 0;
        return std::min<std::size_t>(MaskCount(), m_headerSize >= 56 ? 4 : m_headerSize >= 52 ? 3 : 0);
    }
    std::size_t MasksAfterHeader() const { return MaskCount() - MasksInHeader(); }

    std::vector<std::uint32_t> TableColours() const
    {
        if (m_palette)
            return *m_palette;
        if (m_bitsPerPixel >= 1 && m_bitsPerPixel <= 8)
            return std::vector<std::uint32_t>(std::size_t{1} << m_bitsPerPixel, 0);
        return {};
    }

    std::size_t HeadersAndTableSize() const
    {
        const std::size_t entrySize = m_headerSize == 12 ? 3 : 4;
        return 14 + m_headerSize + 4 * MasksAfterHeader() + entrySize * TableColours().size();
    }

    std::vector<std::uint8_t> PixelData() const
    {
        if (m_pixels)
            return *m_pixels;
        if (m_compression == 1 || m_compression == 2)
            return {0, 1};
        const std::size_t width = m_width < 0 ? 0 : static_cast<std::size_t>(m_width);
        const std::size_t rows = m_height < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(m_height))
                                              : static_cast<std::size_t>(m_height);
        const std::size_t stride = (width * m_bitsPerPixel + 31) / 32 * 4;
        if (rows != 0 && stride > (std::size_t{1} << 20) / rows)
            return {};
        return std::vector<std::uint8_t>(stride * rows, 0);
    }

    void WriteInfoHeader(std::vector<std::uint8_t>& out) const
    {
        const std::size_t start = out.size();
        Put32(out, m_headerSize);
        if (m_headerSize == 12) {
            Put16(out, static_cast<std::uint32_t>(m_width) & 0xFFFF);
            Put16(out, static_cast<std::uint32_t>(m_height) & 0xFFFF);
            Put16(out, m_planes);
            Put16(out, m_bitsPerPixel);
            return;
        }
        Put32(out, static_cast<std::uint32_t>(m_width));
        Put32(out, static_cast<std::uint32_t>(m_height));
        Put16(out, m_planes);
        Put16(out, m_bitsPerPixel);
        Put32(out, m_compression);
        Put32(out, 0);     // image size: not trusted
        Put32(out, 2835);  // 72 dots an inch, both ways
        Put32(out, 2835);
        Put32(out, m_coloursUsed);
        Put32(out, 0);     // colours important
        for (std::size_t i = 0; i < MasksInHeader(); ++i)
            Put32(out, m_masks[i]);
        // Whatever the header has past the fields above stays zero; a header shorter than
        // its fields is cut to its size (its size field stays).
        out.resize(start + std::max<std::size_t>(m_headerSize, 4), 0);
    }

    std::uint16_t m_signature = 0x4D42;  // "BM"
    std::uint32_t m_headerSize = 40;
    std::int32_t m_width = 2;
    std::int32_t m_height = 2;
    std::uint16_t m_planes = 1;
    std::uint16_t m_bitsPerPixel = 24;
    std::uint32_t m_compression = 0;
    std::uint32_t m_coloursUsed = 0;
    std::optional<std::vector<std::uint32_t>> m_palette;
    std::array<std::uint32_t, 4> m_masks{};
    std::optional<std::vector<std::uint8_t>> m_pixels;
    std::size_t m_gap = 0;
    std::optional<std::uint32_t> m_dataOffset;
    std::optional<std::size_t> m_cutAfter;
    std::vector<std::pair<std::size_t, std::uint32_t>> m_patches;
};

}  // namespace crossfade::test
