#include "frame_file_writer.h"

#include "blend.h"
#include "bmp_writer.h"
#include "file_io.h"

#include <algorithm>
#include <future>
#include <stdexcept>
#include <system_error>

namespace crossfade {

namespace {

// Bytes of a piece of rows: small enough to stay in the caches between the blend and the
// write, large enough that one write and one hand-over between the threads cost nothing
// beside it.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Waits for a piece still being blended, however the write loop is left: the piece's blend
// uses the loop's buffers.
struct PieceInFlight {
    std::future<void> blend;
    ~PieceInFlight()
    {
        if (blend.valid())
            blend.wait();
    }
};

}  // namespace

FrameFileWriter::FrameFileWriter(PictureRows picture1, PictureRows picture2, unsigned threads)
    : m_picture1(picture1), m_picture2(picture2)
{
    if (picture1.width != picture2.width || picture1.height != picture2.height || picture1.format != picture2.format)
        throw std::invalid_argument("FrameFileWriter: pictures of one size and format");
    m_stride = static_cast<std::size_t>(RowStrideFor(static_cast<std::uint64_t>(picture1.width), picture1.format));
    m_pieceRows = static_cast<int>(std::clamp<std::size_t>(kPieceBytes / std::max<std::size_t>(m_stride, 1), 1,
                                                           static_cast<std::size_t>(std::max(picture1.height, 1))));
    if (threads > 1 && m_pieceRows < picture1.height) {
        try {
            m_helper.emplace(1);
        } catch (const std::system_error&) {
            // A process at its limit of threads: the caller blends alone.
        }
    }
}

void FrameFileWriter::BlendPiece(int frameNumber, int firstFileRow, int rows, std::uint8_t* piece) const
{
    const std::size_t pixelBytes = m_picture1.RowPixelBytes();
    for (int row = 0; row < rows; ++row) {
        // File rows go from the bottom up.
        const int y = m_picture1.height - 1 - (firstFileRow + row);
        BlendRow(m_picture1.Row(y), m_picture2.Row(y), piece + static_cast<std::size_t>(row) * m_stride, pixelBytes,
                 frameNumber);
    }
}

void FrameFileWriter::Write(int frameNumber, const std::string& path)
{
    FileWriter file(path);
    if (m_picture1.width > 0 && m_picture1.height > 0) {
        const std::size_t pieceBytes = static_cast<std::size_t>(m_pieceRows) * m_stride;
        if (m_pieces.empty())
            m_pieces.assign(m_helper ? 2 * pieceBytes : pieceBytes, 0);  // the padding stays zero
        const std::vector<std::uint8_t> headers = BmpFileHeaders(m_picture1.width, m_picture1.height, m_picture1.format);
        file.Write(headers.data(), headers.size());

        const int height = m_picture1.height;
        const auto rowsOf = [&](int firstRow) { return std::min(m_pieceRows, height - firstRow); };
        const auto bufferOf = [&](int firstRow) {
            return m_pieces.data() + (m_helper ? static_cast<std::size_t>(firstRow / m_pieceRows % 2) * pieceBytes : 0);
        };
        BlendPiece(frameNumber, 0, rowsOf(0), bufferOf(0));
        for (int firstRow = 0; firstRow < height; firstRow += m_pieceRows) {
            // The next piece is blended on the helper while this one is written.
            const int nextRow = firstRow + m_pieceRows;
            PieceInFlight next;
            if (nextRow < height && m_helper) {
                next.blend = m_helper->Async(
                    [&, nextRow] { BlendPiece(frameNumber, nextRow, rowsOf(nextRow), bufferOf(nextRow)); });
            }
            file.Write(bufferOf(firstRow), static_cast<std::size_t>(rowsOf(firstRow)) * m_stride);
            if (next.blend.valid())
                next.blend.get();
            else if (nextRow < height)
                BlendPiece(frameNumber, nextRow, rowsOf(nextRow), bufferOf(nextRow));
        }
    }
    file.Close();
}

}  // namespace crossfade
