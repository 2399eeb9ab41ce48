#pragma once

#include "picture_rows.h"
#include "worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crossfade {

// Frames of the cross-fade of two pictures saved as BMP files while they are blended, a few
// rows at a time, so that saving a frame needs no memory of a frame's size: the file is the
// one BlendFrame's frame would give through TBitmap::SaveToFile, byte for byte. With more than
// one thread, a helper blends the next piece while the caller writes the last: writing to the
// system is the larger part of the work, and one blend keeps pace with it, so a helper each
// for a few rows would only add waits between them. The pictures' rows must stay as they are
// meanwhile.
class FrameFileWriter {
public:
    // Both pictures of one size and format (std::invalid_argument otherwise); `threads` is
    // the caller alone at 1, the caller and the helper above it.
    FrameFileWriter(PictureRows picture1, PictureRows picture2, unsigned threads = static_cast<unsigned>(ProcessorCount()));
    FrameFileWriter(const FrameFileWriter&) = delete;
    FrameFileWriter& operator=(const FrameFileWriter&) = delete;

    int Width() const noexcept { return m_picture1.width; }
    int Height() const noexcept { return m_picture1.height; }

    // Frame `frameNumber` (1 to 99) into the file at `path`; throws FileWriter's errors.
    void Write(int frameNumber, const std::string& path);

private:
    void BlendPiece(int frameNumber, int firstFileRow, int rows, std::uint8_t* piece) const;

    PictureRows m_picture1;
    PictureRows m_picture2;
    std::size_t m_stride;  // a row in the file, with its padding
    int m_pieceRows;
    std::vector<std::uint8_t> m_pieces;  // one or two pieces of rows in file order, padding zero
    std::optional<WorkerPool> m_helper;  // last, so that it ends first
};

}  // namespace crossfade
