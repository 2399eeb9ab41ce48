#pragma once

#include "frame_source.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace crossfade {

// A source of frames held in memory, for tests: the frames as they are given (a 16-bit frame
// too, which the writer refuses).
class VectorFrameSource : public FrameSource {
public:
    explicit VectorFrameSource(std::vector<TBitmap> frames) : m_frames(std::move(frames)) {}

    int FrameCount() const override { return static_cast<int>(m_frames.size()); }
    TBitmap NextFrame() override
    {
        if (m_next >= m_frames.size())
            throw std::out_of_range("VectorFrameSource: no frame left");
        // Handed over, not copied: the source has no further use for it.
        return std::move(m_frames[m_next++]);
    }

private:
    std::vector<TBitmap> m_frames;
    std::size_t m_next = 0;
};

}  // namespace crossfade
