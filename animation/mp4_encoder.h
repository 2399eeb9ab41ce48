#pragma once

#include "animation_encoder.h"
#include "animation_file.h"
#include "bitmap.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace crossfade {

struct FfmpegFunctions;

// How the MP4 encoder trades size for quality.
//
// The rate factor is libx264's constant-quality scale: 0 is lossless in the luma, 51 the
// coarsest, and each 6 steps halve or double the size. A quality Q from 1 to 100 is meant to
// map to it as rateFactor = round(51 - Q * 41 / 100), so Q 100 gives 10 (no visible loss on
// a cross-fade's smooth frames), Q 80 gives 18 (the default, about where H.264's losses stop
// being seen), Q 50 gives 31 and Q 1 gives 51. Lossless (0) is left out on purpose: it is
// 4:2:0 still, so not lossless in colour, and few players decode its profile (High 4:4:4).
struct Mp4Options {
    int rateFactor = 18;
    // libx264's speed preset, and the settings changed from it (libx264's own "key=value:..."
    // form). Without B-frames (see Mp4Encoder) the preset "faster" alone makes a cross-fade of
    // flat artwork more than 1.2 times the size of libx264's "faster" with them (1280 x 720,
    // bench/animation_peers.py: 507 KB against 417 KB); "fast" kept it within (455 KB) but
    // took 1.6 times the instructions. Two settings win the size back at no more than the
    // cost of "faster" alone: weightp=2 lets libx264 weigh a reference for each frame and
    // keep a second, weighted copy of it, which is what a fade is made of; me=dia, the
    // smallest motion search, since nothing in a cross-fade moves (a little smaller still,
    // and cheaper). Flat artwork 472 KB, a photo-like pair 1.43 MB against 1.56 MB with
    // "fast" and 1.48 MB for the peer, a gradient pair 717 KB against 772 KB and 789 KB. The
    // whole run: 16.9 G instructions against 26.6 G with "fast" and 21.1 G for the peer
    // (valgrind's callgrind, flat artwork).
    std::string preset = "faster";
    std::string settings = "weightp=2:me=dia";
    // What the encoder may take while it encodes (the writer's share for it, see
    // write_animation.h); 0 means the whole of MemoryBudgetBytes().
    std::size_t memoryBudgetBytes = 0;
};

// The rate factor of a quality Q from 1 to 100, as the comment above says.
int Mp4RateFactorForQuality(int quality);

// How libx264 is set up for one picture size, within a memory budget: its frame threads and
// how far it looks ahead are what its memory grows with, so both are capped to fit.
struct Mp4EncoderPlan {
    int threads = 1;
    int lookahead = 0;         // frames libx264's rate control looks ahead
    std::size_t bytes = 0;     // what the process is estimated to take while it encodes
};

// The plan for width x height pixels (sides already even) within `budgetBytes` on
// `processors` processors. Throws the platform's "Out of memory" when even one thread with
// no look-ahead would not fit.
Mp4EncoderPlan PlanMp4Encoder(int codedWidth, int codedHeight, std::size_t budgetBytes, int processors);

// The MP4 encoder: H.264 (libx264 inside FFmpeg's libavcodec) in 4:2:0 at 8 bits, the one
// form every player plays, written by libavformat with the index at the front so that a
// player can start before the file is all there. Each frame keeps its own duration (the
// timestamps count milliseconds), and the video plays once. H.264 in 4:2:0 needs even sides:
// an odd width or height is padded by repeating the last column or row.
//
// Frames are coded without B-frames, so that decoding order is showing order: an MP4 gives
// each sample the duration between its decoding time and the next one's, and with B-frames
// the frames of a cross-fade, shown for different durations, would take each other's (the
// last picture's hold among them).
//
// The colours are converted as FFmpeg converts them by default (the BT.601 matrix, limited
// range) and the stream says so, so players and tools turn them back the same way.
class Mp4Encoder : public AnimationEncoder {
public:
    // Throws the platform's "Out of memory" up front when the size cannot be encoded within
    // the memory budget, and its LibraryLoad error when FFmpeg's libraries, loaded by the
    // first encoder (ffmpeg_functions.h), cannot be.
    Mp4Encoder(AnimationFile& file, int width, int height, const Mp4Options& options = {});
    ~Mp4Encoder() override;

    void AddFrame(const TBitmap& frame24, int durationMs) override;
    void Finish() override;

private:
    void Open(int frameMs);
    void Convert(const TBitmap& frame24);
    void Release() noexcept;
    void Send(const AVFrame* picture);
    [[noreturn]] void Fail(int error, std::string_view what);

    const int m_width;
    const int m_height;
    const int m_codedWidth;   // the sides rounded up to even
    const int m_codedHeight;
    const Mp4Options m_options;
    const Mp4EncoderPlan m_plan;
    const FfmpegFunctions& m_ffmpeg;  // loaded by the first encoder (ffmpeg_functions.h)
    std::string m_path;  // the file's final name, for messages
    std::string m_url;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    SwsContext* m_scale = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_fileOpen = false;
    bool m_codecOpen = false;
    int m_firstDurationMs = 0;                    // picture 1's, held until the codec opens
    std::vector<std::uint8_t> m_padded;           // a frame with odd sides, padded
    std::map<std::int64_t, int> m_durations;      // by timestamp, until its packet comes out
    std::int64_t m_nextTimestamp = 0;             // milliseconds
};

}  // namespace crossfade
