#pragma once

#include "animation_encoder.h"
#include "animation_file.h"
#include "bitmap.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace crossfade {

// The MP4 encoder: H.264 (libx264 inside FFmpeg's libavcodec) in 4:2:0 at 8 bits, the one
// form every player plays, written by libavformat with the index at the front so that a
// player can start before the file is all there. Each frame keeps its own duration (the
// timestamps count milliseconds), and the video plays once. H.264 in 4:2:0 needs even sides:
// an odd width or height is padded by repeating the last column or row.
//
// The colours are converted as FFmpeg converts them by default (the BT.601 matrix, limited
// range) and the stream says so, so players and tools turn them back the same way.
class Mp4Encoder : public AnimationEncoder {
public:
    Mp4Encoder(AnimationFile& file, int width, int height);
    ~Mp4Encoder() override;

    void AddFrame(const TBitmap& frame24, int durationMs) override;
    void Finish() override;

private:
    void Release() noexcept;
    void Send(const AVFrame* picture);
    [[noreturn]] void Fail(int error, std::string_view what);

    const int m_width;
    const int m_height;
    const int m_codedWidth;   // the sides rounded up to even
    const int m_codedHeight;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    SwsContext* m_scale = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_fileOpen = false;
    std::vector<std::uint8_t> m_padded;           // a frame with odd sides, padded
    std::map<std::int64_t, int> m_durations;      // by timestamp, until its packet comes out
    std::int64_t m_nextTimestamp = 0;             // milliseconds
};

}  // namespace crossfade
