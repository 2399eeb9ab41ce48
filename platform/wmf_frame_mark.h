#pragma once

#include "wmf_layout.h"

#include <cstdint>
#include <span>
#include <vector>

namespace crossfade {

// The metafile as the converter gets it: the same file with a few records put before its
// own that mark the frame (an invisible rectangle over it, in a saved and restored state).
// The converter fits what the records draw to the picture's size; the mark makes what they
// draw cover the whole frame, so a drawing smaller than its frame keeps its place in it.
// A file without a frame, or whose frame has a corner or a side no record can name (past 16
// bits), is returned as it is.
std::vector<std::uint8_t> WithFrameMark(std::span<const std::uint8_t> bytes, const WmfLayout& layout);

}  // namespace crossfade
