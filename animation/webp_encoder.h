#pragma once

#include "animation_encoder.h"
#include "animation_file.h"
#include "bitmap.h"
#include "worker_pool.h"

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace crossfade {

// The WebP encoder: lossless, so every decoded frame is byte for byte the frame given, and
// looping for ever. Each frame after the first stores only the rectangle that holds its
// changes, drawn over the previous frame either opaque or with the unchanged pixels
// transparent, whichever libwebp makes smaller. Frames are independent of one another once
// the previous frame is known (the previous canvas is that frame, exactly), so they are
// encoded in parallel, a few ahead; the file is written in order as they are done.
//
// The container (RIFF with the animation chunks) is written here as the frames come, since
// libwebp's muxer and animation encoder both keep every encoded frame in memory until the end;
// the frames themselves are libwebp's lossless bitstreams as WebPEncode makes them.
class WebPEncoder : public AnimationEncoder {
public:
    // Within `budgetBytes` of memory for the frames in flight and the threads (worker_pool.h);
    // throws "Out of memory" when the picture does not fit into it on one thread.
    // With a `quality` (1 to 100), the frames are lossy at that quality; without, lossless.
    WebPEncoder(AnimationFile& file, int width, int height, std::size_t budgetBytes,
                std::optional<int> quality = std::nullopt, StopRequest stopRequested = {});
    ~WebPEncoder() override;

    void AddFrame(const TBitmap& frame24, int durationMs) override;
    void Finish() override;

    // One frame of the file: where its rectangle lies on the canvas, how it is drawn, and the
    // libwebp bitstream chunk that holds it ("VP8L", its size, its data, padded to even).
    struct EncodedFrame {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        bool blend = false;  // drawn over the canvas, its transparent pixels showing it
        std::vector<std::uint8_t> chunk;  // the frame's chunks: "VP8L", or "ALPH" and "VP8 "
    };

private:
    WebPEncoder(AnimationFile& file, int width, int height, const PipelinePlan& plan, std::optional<int> quality,
                StopRequest stopRequested);

    struct Frame {
        TBitmap pixels;
        TBitmap previous;  // empty for the first frame
        int durationMs = 0;
        std::future<EncodedFrame> encoded;
    };

    EncodedFrame Encode(Frame& frame) const;
    void WriteFront();

    AnimationFile& m_file;
    const int m_width;
    const int m_height;
    const std::optional<int> m_quality;
    const StopRequest m_stopRequested;
    std::size_t m_window;
    TBitmap m_previous;
    bool m_anyBlend = false;
    std::deque<std::unique_ptr<Frame>> m_frames;
    // Last, so it goes first: its threads end before the state they use.
    WorkerPool m_pool;
};

}  // namespace crossfade
