#pragma once

#include "animation_file.h"
#include "animation_format.h"
#include "bitmap.h"

#include <functional>
#include <memory>
#include <optional>

namespace crossfade {

// An encoder of one animation format, fed one frame at a time (streaming): it keeps only
// the few frames it is working on, never the whole sequence. Encoders that use threads work
// ahead of the frame being written and are bounded in how far.
class AnimationEncoder {
public:
    // Dropping an encoder without Finish abandons the file: its threads stop, the work ahead
    // is dropped, and the file is left for its owner to remove.
    virtual ~AnimationEncoder() = default;

    // The next frame, 24 bits a pixel, of the size the encoder was made for, shown for
    // `durationMs` milliseconds. The encoder may keep a copy of the bitmap (sharing its
    // pixels) until the frame is written; the caller may go on using its own copy, since a
    // bitmap that shares its pixels takes a private copy before it is written to.
    virtual void AddFrame(const TBitmap& frame24, int durationMs) = 0;

    // Writes what is left; the file's bytes are complete when it returns.
    virtual void Finish() = 0;
};

// Asked by an encoder while it works on a frame: true once the write is to stop (a cancel), so
// that the work in progress gives up at its library's next report rather than at the next
// frame. An encoder that gave up throws; the writer then knows it was asked to.
using StopRequest = std::function<bool()>;

// An encoder writing `format` to `file` (which must outlive it) for pictures of
// width x height pixels, whose frames in flight and threads take at most `budgetBytes` of
// memory. Throws AnimationError (UnsupportedSize) when the format cannot hold them, "Out of
// memory" when they do not fit into the budget, and the encoder's own AnimationError when its
// library refuses to start.
//
// `quality`, 1 to 100 (none: the format's default), trades size for quality: for MP4 it is
// libx264's rate factor, round(51 - Q * 41 / 100) (Q 80 is 18, the default; Q 100 is 10);
// for GIF libimagequant's palette quality, the dithering and how far a block (in a frame of
// few colours, a pixel) may stay as the screen shows it (GifTuning); for WebP lossy frames in
// place of lossless ones, libwebp's quality and how far a frame shown in the time of another
// may be off (LossyTuning).
std::unique_ptr<AnimationEncoder> MakeAnimationEncoder(AnimationFormat format, AnimationFile& file, int width,
                                                       int height, std::size_t budgetBytes,
                                                       std::optional<int> quality = std::nullopt,
                                                       StopRequest stopRequested = {});

}  // namespace crossfade
