#pragma once

#include "animation_encoder.h"
#include "animation_file.h"
#include "bitmap.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct GifFileType;
struct liq_color;

namespace crossfade {

class NearestColourPool;

// GIF delays count hundredths of a second. Each frame's delay is its duration rounded to the
// nearest hundredth with the rest carried to the next frame, so the delays add up to the
// durations' total, rounded once: 45 ms frames get 5, 4, 5, 4, ... hundredths, not all 5.
// A delay is at most 65535 hundredths, the most the field holds; what a longer duration has
// beyond that is dropped. A delay is at least 2 hundredths: browsers and most players show a
// shorter one (0 or 1) as 10, so a frame asked for less is shown 20 ms, and what that adds is
// taken off the frames after it that are longer (the hold of the last picture, in a run).
class GifDelayRounder {
public:
    static constexpr int kLeastDelayCs = 2;

    int Next(int durationMs);

private:
    std::int64_t m_shownMs = 0;    // the durations so far
    std::int64_t m_writtenCs = 0;  // the delays given for them
};

// How the GIF encoder trades size for quality. Without a quality, the defaults: every palette
// as good as libimagequant makes it, half dithering, and a block kept as the screen shows it
// when that is nearly as close as the remapped block. A quality Q from 1 to 100 asks
// libimagequant for palettes of at most quality Q (fewer colours where they do) for the
// frames after the first, dithers only from 90 up (dithering costs the LZW coder most, and at
// a given size undithered frames are closer to the exact ones; the first frame at least a
// quarter from 90; grainy frames, photographs and text, a little from 20; frames without
// grain from 88, as much as the default from 96), keeps or draws blocks of 16 pixels a side
// (48 in frames without grain) where the default's are 4, and keeps blocks
// that are further off as Q falls (the slack grows to twice the default's at Q 1, faster
// below Q 10), so that less of each frame is stored. From
// Q 90 up the slack falls to 0 at Q 100, so that the qualities above 90 spend more bytes than
// the default does, and Q 100 stores every block the remap gets closer than the screen.
// Below Q 100, frames of few colours (drawings: their palette is their own colours) are not
// remapped at all: each pixel stays while it is within the pixel slack of the frame, which
// grows as Q falls, and one drawn again is drawn ahead of the fade (DrawAhead).
struct GifTuning {
    int maxQuality = 100;
    float ditheringLevel = 0.5f;
    float firstDitheringLevel = 0.5f;  // the first frame's, which has no screen to draw on
    // The least dithering of a grainy frame after the first (neighbouring pixels far apart on
    // average), where it is above ditheringLevel.
    float grainDitheringLevel = 0.0f;
    // The least dithering of a frame without grain (smooth gradients), the first too, where it
    // is above that frame's level.
    float smoothDitheringLevel = 0.0f;
    double blockSlack = 30.0;  // squared levels, the three channels added (see BlockScore)
    // The side of the blocks that stay or are drawn whole, in pixels, at most a band's rows
    // (48): larger blocks leave longer runs of one kind for the LZW coder. A frame without
    // grain has blocks of smoothBlockSide where that is above 0.
    int blockSide = 4;
    int smoothBlockSide = 0;

    // Whether a frame's settings depend on its grain (IsGrainy), which then is looked at.
    bool TellsGrain() const noexcept
    {
        return grainDitheringLevel > ditheringLevel ||
               smoothDitheringLevel > std::min(ditheringLevel, firstDitheringLevel) ||
               (smoothBlockSide > 0 && smoothBlockSide != blockSide);
    }
    // Frames of few colours (ExactPalette) drawn on the screen, when above 0 (a quality below
    // 100): a pixel stays as the screen shows it while it is at most this far off the frame
    // (squared levels, the three channels added), and a pixel drawn is drawn ahead, up to that
    // far towards the next frame's colour, so that it stays right for twice as many frames.
    double pixelSlack = 0.0;
};
GifTuning GifTuningFor(std::optional<int> quality);

// The GIF encoder. Each frame gets its own palette of up to 255 colours from libimagequant
// (frames are quantized ahead, in parallel), then is remapped onto it with dithering, on top
// of what the previous frames left on the screen: a pixel the screen already shows well
// enough stays transparent, so a frame stores only what changed, within the rectangle that
// holds the changes. The remap is the one stage that runs in frame order (each frame sits on
// the screen the frame before made); it is cut into bands of rows, each of which sits only on
// its own band of the screen: a band of a frame is remapped as soon as that band of the frame
// before is, in parallel with the other bands and without waiting for the whole frame. The
// LZW compression of giflib runs in parallel too, and the file is written in order. The
// animation loops for ever. A frame drawn ahead (GifTuning::pixelSlack) works on the whole
// screen at once, after the frame before is on it, and waits for the next frame's pixels,
// which are in flight already: it needs no memory of its own.
class GifEncoder : public AnimationEncoder {
public:
    // Within `budgetBytes` of memory for the frames in flight and the threads (worker_pool.h);
    // throws "Out of memory" when the picture does not fit into it on one thread.
    GifEncoder(AnimationFile& file, int width, int height, std::size_t budgetBytes, const GifTuning& tuning = {},
               StopRequest stopRequested = {});
    ~GifEncoder() override;

    void AddFrame(const TBitmap& frame24, int durationMs) override;
    void Finish() override;

private:
    GifEncoder(AnimationFile& file, int width, int height, const PipelinePlan& plan, const GifTuning& tuning,
               StopRequest stopRequested);

    // libimagequant's progress report: 0 stops the quantization in progress. The remap asks it
    // too, before each band.
    static int KeepGoing(float percent, void* encoder);

    struct Frame;
    struct Band {
        int firstRow;
        int rows;
    };

    void WriteHeader();
    void Quantize(Frame& frame);
    static bool DrawsAhead(const Frame& frame);
    bool ReadyToRemap(std::size_t index, bool finishing) const;
    void StartRemap(std::size_t index);
    void RemapBands(std::size_t band, Frame* frame);  // this frame's, then those queued for it
    void RemapBand(Frame& frame, const Band& band, NearestColourPool& finders);
    void FinishRemap(Frame& frame) noexcept;
    void CompressFrame(Frame& frame) noexcept;
    void DrawAhead(Frame& frame, const Frame* next);
    std::vector<std::uint8_t> Compress(Frame& frame);
    void WriteFront();
    void Drain(std::size_t keep);
    // The progress of the tasks (a palette, a remap, a compression done), which Drain waits for.
    std::uint64_t Progress();
    void WaitForProgress(std::uint64_t seen);
    void Signal();
    void CheckGif(int result);

    static int WriteToFile(GifFileType* gif, const std::uint8_t* data, int size);

    AnimationFile& m_file;
    const int m_width;
    const int m_height;
    const GifTuning m_tuning;
    std::size_t m_window;  // frames in flight at most
    std::vector<Band> m_bands;
    GifDelayRounder m_delays;
    int m_lastDelayCs = 0;  // the delay of the frame added last
    int m_frameCount = 0;

    GifFileType* m_gif = nullptr;
    std::exception_ptr m_writeError;  // what a write under giflib threw
    bool m_abandoned = false;

    // What the screen shows, RGBA: each band as the last frame remapped there left it.
    std::vector<liq_color> m_screen;
    std::deque<std::unique_ptr<Frame>> m_frames;  // in flight, oldest first
    std::size_t m_started = 0;                    // how many of them, from the front, are being remapped or done
    // The frames each band remaps next, after the one it is remapping (when busy).
    std::mutex m_bandMutex;
    std::vector<std::deque<Frame*>> m_bandQueues;
    std::vector<char> m_bandBusy;
    std::mutex m_progressMutex;
    std::condition_variable m_progressMade;
    std::uint64_t m_progress = 0;

    std::atomic<bool> m_stop{false};  // abandoned: quantization in progress gives up
    const StopRequest m_stopRequested;
    // Last, so it goes first: its threads end before the state they use.
    WorkerPool m_pool;
};

}  // namespace crossfade
