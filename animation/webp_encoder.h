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

// What a lossy quality (1 to 100) means: libwebp's quality for the stored frames, and the
// mean squared error (per channel, on the 0..255 scale) that a frame may show when an earlier
// or later frame is shown in its time.
struct LossyTuning {
    int webpQuality = 75;
    double heldMse = 0;
};
LossyTuning LossyTuningFor(int quality);

// The WebP encoder, looping for ever: lossless, so every decoded frame is byte for byte the
// frame given, or lossy with a quality. Each frame after the first stores only the rectangle
// that holds its changes, drawn over the previous frame either opaque or with the unchanged
// pixels transparent, whichever libwebp makes smaller (lossy, transparent only where nearly
// all of the rectangle is unchanged: see Encode). Frames are independent of one another
// once the previous frame is known (the previous canvas is that frame, exactly, or for a lossy
// one the same but for its own coding error), so they are encoded in parallel, a few ahead;
// the file is written in order as they are done.
//
// A lossy animation is made for its size: a frame within the error the quality allows of a
// frame stored next to it is not stored, that frame being shown in its time (LossyTuning),
// and a run of such frames stores one from its middle, not its first. The first and the last
// frame are always stored, each with its own duration, and the run's stored frame lasts as
// long as the run's frames together. Each frame shown is so within that error of the exact
// frame at its time, besides libwebp's coding error, which does not add up from frame to
// frame: the pixels a frame leaves unchanged are the same in the exact frames too.
//
// The container (RIFF with the animation chunks) is written here as the frames come, since
// libwebp's muxer and animation encoder both keep every encoded frame in memory until the end;
// the frames themselves are libwebp's bitstreams as WebPEncode makes them.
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
        bool last = false;  // no frame follows it
        std::future<EncodedFrame> encoded;
    };

    EncodedFrame Encode(Frame& frame) const;
    void WriteFront();
    // Stores a frame, drawn over the one stored before it. A lossless frame is held back until
    // the next one comes or the animation ends, so that the last one is known as such.
    void Store(const TBitmap& frame24, int durationMs);
    // Starts the encoding of the frame held back, if any.
    void StartHeld(bool last);
    // A lossy frame after the first: joins the run of frames shown as one, or ends it.
    void TakeIntoRun(const TBitmap& frame24, int durationMs);
    void StoreRun();
    bool CloseEnough(const TBitmap& a, const TBitmap& b);

    AnimationFile& m_file;
    const int m_width;
    const int m_height;
    const std::optional<int> m_quality;
    const LossyTuning m_tuning;
    const std::optional<int> m_webpQuality;  // libwebp's lossy quality; none: lossless
    const StopRequest m_stopRequested;
    std::size_t m_window;
    TBitmap m_previous;
    bool m_anyBlend = false;
    // Lossy only. The latest frame, held back until the next one shows it is not the last (the
    // last frame is stored on its own). The run of frames to be shown as one: its first frame
    // (until the shown one is settled), the frame that will be shown for all of them (the latest
    // one close to the first), and their time together.
    bool m_storedFirst = false;
    TBitmap m_latest;
    int m_latestMs = 0;
    TBitmap m_runFirst;
    TBitmap m_runShown;
    int m_runMs = 0;
    bool m_runShownSettled = false;
    std::deque<std::unique_ptr<Frame>> m_frames;
    Frame* m_held = nullptr;  // the newest of m_frames while its encoding has not started
    // Last, so it goes first: its threads end before the state they use.
    WorkerPool m_pool;
};

}  // namespace crossfade
