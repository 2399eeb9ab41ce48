#include "mp4_encoder.h"

#include "animation_error.h"
#include "platform_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace crossfade {

namespace {

// Rate factor 18 is about where H.264's losses stop being seen; the preset trades the
// encoder's search for time: "faster" is within a few per cent of "medium" in size and
// quality at about half its time.
constexpr const char* kRateFactor = "18";
constexpr const char* kPreset = "faster";
// Timestamps count milliseconds, so every frame keeps its duration exactly.
constexpr AVRational kTimeBase{1, 1000};

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

int RoundUpToEven(int side)
{
    return side + (side & 1);
}

}  // namespace

Mp4Encoder::Mp4Encoder(AnimationFile& file, int width, int height)
    : m_width(width), m_height(height), m_codedWidth(RoundUpToEven(width)), m_codedHeight(RoundUpToEven(height))
{
    // FFmpeg's libraries report through one log of their own, to the standard error; the
    // encoder's progress lines there mean nothing to our users, its errors come back as codes.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_ERROR); });

    try {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            throw AnimationError::EncoderFailed("MP4", "this FFmpeg has no H.264 encoder (libx264)");
        int error = avformat_alloc_output_context2(&m_format, nullptr, "mp4", nullptr);
        if (error < 0)
            Fail(error, "libavformat");
        m_stream = avformat_new_stream(m_format, nullptr);
        m_codec = avcodec_alloc_context3(codec);
        m_picture = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_stream || !m_codec || !m_picture || !m_packet)
            throw PlatformError::Of(ErrorKind::OutOfMemory);

        m_codec->width = m_codedWidth;
        m_codec->height = m_codedHeight;
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        m_codec->time_base = kTimeBase;
        m_codec->sample_aspect_ratio = AVRational{1, 1};
        m_codec->color_range = AVCOL_RANGE_MPEG;
        m_codec->colorspace = AVCOL_SPC_SMPTE170M;
        m_codec->color_primaries = AVCOL_PRI_BT709;  // the primaries of sRGB pictures
        m_codec->color_trc = AVCOL_TRC_BT709;
        m_codec->thread_count = 0;  // one a processor
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", kPreset, 0);
        av_dict_set(&options, "crf", kRateFactor, 0);
        error = avcodec_open2(m_codec, codec, &options);
        av_dict_free(&options);
        if (error < 0)
            Fail(error, "libx264");
        error = avcodec_parameters_from_context(m_stream->codecpar, m_codec);
        if (error < 0)
            Fail(error, "libavcodec");
        m_stream->time_base = kTimeBase;

        // libavformat writes the file itself, by name: "file:" keeps a name with a colon
        // from being read as a protocol.
        const std::string url = "file:" + file.TemporaryPath();
        // The muxer opens the file again by this name to move the index to the front.
        av_freep(&m_format->url);
        m_format->url = av_strdup(url.c_str());
        if (!m_format->url)
            throw PlatformError::Of(ErrorKind::OutOfMemory);
        error = avio_open2(&m_format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (error < 0)
            throw PlatformError::FileCreate(file.Path(), AVUNERROR(error));
        m_fileOpen = true;
        AVDictionary* muxing = nullptr;
        av_dict_set(&muxing, "movflags", "+faststart", 0);
        error = avformat_write_header(m_format, &muxing);
        av_dict_free(&muxing);
        if (error < 0)
            Fail(error, "libavformat");

        m_picture->format = AV_PIX_FMT_YUV420P;
        m_picture->width = m_codedWidth;
        m_picture->height = m_codedHeight;
        m_picture->color_range = AVCOL_RANGE_MPEG;
        m_picture->colorspace = AVCOL_SPC_SMPTE170M;
        error = av_frame_get_buffer(m_picture, 0);
        if (error < 0)
            Fail(error, "libavutil");
        // Same size, so only the colours change: the default matrix is BT.601, limited range.
        m_scale = sws_getContext(m_codedWidth, m_codedHeight, AV_PIX_FMT_BGR24, m_codedWidth, m_codedHeight,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!m_scale)
            throw AnimationError::EncoderFailed("MP4", "libswscale cannot convert the frames");
        if (m_codedWidth != m_width || m_codedHeight != m_height)
            m_padded.resize(static_cast<std::size_t>(m_codedWidth) * 3 * static_cast<std::size_t>(m_codedHeight));
    } catch (...) {
        Release();
        throw;
    }
}

Mp4Encoder::~Mp4Encoder()
{
    Release();
}

void Mp4Encoder::Release() noexcept
{
    if (m_format && m_fileOpen)
        avio_closep(&m_format->pb);
    m_fileOpen = false;
    avformat_free_context(std::exchange(m_format, nullptr));
    avcodec_free_context(&m_codec);
    sws_freeContext(std::exchange(m_scale, nullptr));
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
}

void Mp4Encoder::Fail(int error, std::string_view what)
{
    // A write that failed (a full disk among others) is the platform's write error; the
    // libraries report it as whatever the last call was.
    if (m_format && m_format->pb && m_format->pb->error < 0)
        throw PlatformError::Of(ErrorKind::StreamWrite);
    if (error == AVERROR(ENOMEM))
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    throw AnimationError::EncoderFailed("MP4", std::string(what) + ": " + ErrorText(error));
}

void Mp4Encoder::AddFrame(const TBitmap& frame24, int durationMs)
{
    int error = av_frame_make_writable(m_picture);
    if (error < 0)
        Fail(error, "libavutil");
    const std::uint8_t* rows = frame24.Bits();
    int stride = static_cast<int>(frame24.RowStride());
    if (!m_padded.empty()) {
        // Odd sides: the last column and the last row are repeated.
        const std::size_t paddedStride = static_cast<std::size_t>(m_codedWidth) * 3;
        for (int y = 0; y < m_codedHeight; ++y) {
            const std::uint8_t* in = frame24.ScanLine(std::min(y, m_height - 1));
            std::uint8_t* out = m_padded.data() + static_cast<std::size_t>(y) * paddedStride;
            std::memcpy(out, in, frame24.RowPixelBytes());
            if (m_codedWidth != m_width)
                std::memcpy(out + frame24.RowPixelBytes(), in + frame24.RowPixelBytes() - 3, 3);
        }
        rows = m_padded.data();
        stride = static_cast<int>(paddedStride);
    }
    sws_scale(m_scale, &rows, &stride, 0, m_codedHeight, m_picture->data, m_picture->linesize);
    m_picture->pts = m_nextTimestamp;
    m_picture->pkt_duration = durationMs;
    m_durations[m_nextTimestamp] = durationMs;
    // A frame of 0 ms still needs a timestamp of its own.
    m_nextTimestamp += std::max(durationMs, 1);
    Send(m_picture);
}

void Mp4Encoder::Finish()
{
    Send(nullptr);
    int error = av_write_trailer(m_format);
    if (error < 0)
        Fail(error, "libavformat");
    m_fileOpen = false;
    error = avio_closep(&m_format->pb);
    if (error < 0)
        throw PlatformError::Of(ErrorKind::StreamWrite);
}

void Mp4Encoder::Send(const AVFrame* picture)
{
    int error = avcodec_send_frame(m_codec, picture);
    if (error < 0)
        Fail(error, "libx264");
    for (;;) {
        error = avcodec_receive_packet(m_codec, m_packet);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return;
        if (error < 0)
            Fail(error, "libx264");
        // The encoder gives packets no duration; the last frame's would be lost without it.
        const auto duration = m_durations.find(m_packet->pts);
        if (duration != m_durations.end()) {
            m_packet->duration = std::max(duration->second, 1);
            m_durations.erase(duration);
        }
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        error = av_interleaved_write_frame(m_format, m_packet);
        if (error < 0)
            Fail(error, "libavformat");
    }
}

}  // namespace crossfade
