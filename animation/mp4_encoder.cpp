#include "mp4_encoder.h"

#include "animation_error.h"
#include "ffmpeg_functions.h"
#include "memory_budget.h"
#include "picture_memory.h"
#include "platform_error.h"
#include "worker_pool.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

namespace crossfade {

namespace {

// Timestamps count milliseconds, so every frame keeps its duration exactly.
constexpr AVRational kTimeBase{1, 1000};
// How far libx264 looks ahead where memory allows: 20 frames, as its preset "faster" does (the
// memory plan counts the frames set here, so it is set whatever the preset).
constexpr int kLookaheadFrames = 20;
// Frame threads beyond 8 make a cross-fade no faster (1920 x 1080 and 3840 x 2160: 8 threads
// were quicker than 15), only bigger.
constexpr int kMaxThreads = 8;

// What the encoder takes, fitted to the process's peak resident memory at 1920 x 1080 and
// 3840 x 2160 with 1 to 15 threads and a look-ahead of 0 and 20 frames, and checked at
// 4095 x 4095 (bench/mp4_memory.py; 1964 MB there against 2044 estimated), less what the
// writer counts itself (the process's base, the source's pictures and the frame being made,
// about 9 bytes a pixel; write_animation.cpp): per pixel, with one thread and no look-ahead,
// the 4:2:0 copy, libx264's frame being coded and its two references, each with its
// half-pixel planes for the motion search; per pixel and thread another frame being coded
// with its own reconstruction; per pixel and frame of look-ahead its planes with their
// quarter-size copies. The weighted copy of a reference (weightp=2, see Mp4Options) adds
// about a byte a pixel to the first thread and 1.4 to each other one (bench/mp4_memory.py:
// 1920 x 1080, 2 MB more on one thread and 21 MB more on 8).
constexpr double kBaseBytesPerPixel = 39.0 - 9.0;
constexpr double kThreadBytes = 4.0 * (1 << 20);
constexpr double kThreadBytesPerPixel = 11.0;
constexpr double kLookaheadBytesPerPixel = 3.0;

std::string ErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Ffmpeg().av_strerror(error, text, sizeof text);
    return text;
}

int RoundUpToEven(int side)
{
    return side + (side & 1);
}

std::size_t EstimatedBytes(double pixels, int threads, int lookahead)
{
    const double moreThreads = threads - 1;
    const double bytes = pixels * kBaseBytesPerPixel +
                         moreThreads * (kThreadBytes + pixels * kThreadBytesPerPixel) +
                         lookahead * pixels * kLookaheadBytesPerPixel;
    return static_cast<std::size_t>(bytes);
}

}  // namespace

int Mp4RateFactorForQuality(int quality)
{
    const int clamped = std::clamp(quality, 1, 100);
    return (51 * 100 - clamped * 41 + 50) / 100;  // round(51 - Q * 41 / 100), halves up
}

Mp4EncoderPlan PlanMp4Encoder(int codedWidth, int codedHeight, std::size_t budgetBytes, int processors)
{
    const double pixels = static_cast<double>(codedWidth) * static_cast<double>(codedHeight);
    // Threads first give way down to a few (the look-ahead is what the rate control spends the
    // bits by), then the look-ahead, then the last threads.
    Mp4EncoderPlan plan;
    plan.threads = std::clamp(processors, 1, kMaxThreads);
    plan.lookahead = kLookaheadFrames;
    const auto fits = [&] { return EstimatedBytes(pixels, plan.threads, plan.lookahead) <= budgetBytes; };
    while (!fits() && plan.threads > 4)
        --plan.threads;
    while (!fits() && plan.lookahead > 0)
        --plan.lookahead;
    while (!fits() && plan.threads > 1)
        --plan.threads;
    plan.bytes = EstimatedBytes(pixels, plan.threads, plan.lookahead);
    if (!fits())
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    return plan;
}

Mp4Encoder::Mp4Encoder(AnimationFile& file, int width, int height, const Mp4Options& options)
    : m_width(width),
      m_height(height),
      m_codedWidth(RoundUpToEven(width)),
      m_codedHeight(RoundUpToEven(height)),
      m_options(options),
      m_plan(PlanMp4Encoder(m_codedWidth, m_codedHeight,
                            options.memoryBudgetBytes ? options.memoryBudgetBytes : MemoryBudgetBytes(),
                            WorkerPool::DefaultThreadCount())),
      m_ffmpeg(Ffmpeg())
{
    // FFmpeg's libraries report through one log of their own, to the standard error; the
    // encoder's progress lines there mean nothing to our users, its errors come back as codes.
    static std::once_flag quietLog;
    std::call_once(quietLog, [this] { m_ffmpeg.av_log_set_level(AV_LOG_ERROR); });

    try {
        const AVCodec* codec = m_ffmpeg.avcodec_find_encoder_by_name("libx264");
        if (!codec)
            throw AnimationError::EncoderFailed(AnimationFormat::Mp4, "this FFmpeg has no H.264 encoder (libx264)");
        int error = m_ffmpeg.avformat_alloc_output_context2(&m_format, nullptr, "mp4", nullptr);
        if (error < 0)
            Fail(error, "libavformat");
        m_stream = m_ffmpeg.avformat_new_stream(m_format, nullptr);
        m_codec = m_ffmpeg.avcodec_alloc_context3(codec);
        m_picture = m_ffmpeg.av_frame_alloc();
        m_packet = m_ffmpeg.av_packet_alloc();
        if (!m_stream || !m_codec || !m_picture || !m_packet)
            throw PlatformError::Of(ErrorKind::OutOfMemory);

        // libavformat writes the file itself, by name: "file:" keeps a name with a colon
        // from being read as a protocol.
        m_path = file.Path();
        m_url = "file:" + file.TemporaryPath();
        // The muxer opens the file again by this name to move the index to the front.
        m_ffmpeg.av_freep(&m_format->url);
        m_format->url = m_ffmpeg.av_strdup(m_url.c_str());
        if (!m_format->url)
            throw PlatformError::Of(ErrorKind::OutOfMemory);
        error = m_ffmpeg.avio_open2(&m_format->pb, m_url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (error < 0)
            throw PlatformError::FileCreate(file.Path(), AVUNERROR(error));
        m_fileOpen = true;

        m_picture->format = AV_PIX_FMT_YUV420P;
        m_picture->width = m_codedWidth;
        m_picture->height = m_codedHeight;
        m_picture->color_range = AVCOL_RANGE_MPEG;
        m_picture->colorspace = AVCOL_SPC_SMPTE170M;
        error = m_ffmpeg.av_frame_get_buffer(m_picture, 0);
        if (error < 0)
            Fail(error, "libavutil");
        // Same size, so only the colours change: the default matrix is BT.601, limited range.
        m_scale = m_ffmpeg.sws_getContext(m_codedWidth, m_codedHeight, AV_PIX_FMT_BGR24, m_codedWidth, m_codedHeight,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!m_scale)
            throw AnimationError::EncoderFailed(AnimationFormat::Mp4, "libswscale cannot convert the frames");
        if (m_codedWidth != m_width || m_codedHeight != m_height)
            // libswscale reads a little past the last row (picture_memory.h): the slack is there.
            m_padded.resize(static_cast<std::size_t>(m_codedWidth) * 3 * static_cast<std::size_t>(m_codedHeight) +
                            kReadableSlackBytes);
    } catch (...) {
        Release();
        throw;
    }
}

// The codec opens at the second frame, when the duration of the frames between the two
// pictures is known: libx264 takes the frame rate from it to choose the H.264 level (the
// millisecond time base alone would claim 1000 frames a second). The timestamps still say
// when each frame is shown.
void Mp4Encoder::Open(int frameMs)
{
    const AVCodec* codec = m_codec->codec;
    m_codec->width = m_codedWidth;
    m_codec->height = m_codedHeight;
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    m_codec->time_base = kTimeBase;
    m_ffmpeg.av_reduce(&m_codec->framerate.num, &m_codec->framerate.den, 1000, std::max(frameMs, 1), 1000);
    m_codec->sample_aspect_ratio = AVRational{1, 1};
    m_codec->color_range = AVCOL_RANGE_MPEG;
    m_codec->colorspace = AVCOL_SPC_SMPTE170M;
    m_codec->color_primaries = AVCOL_PRI_BT709;  // the primaries of sRGB pictures
    m_codec->color_trc = AVCOL_TRC_BT709;
    m_codec->thread_count = m_plan.threads;
    m_codec->max_b_frames = 0;  // see the class comment
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    m_ffmpeg.av_dict_set(&options, "preset", m_options.preset.c_str(), 0);
    m_ffmpeg.av_dict_set_int(&options, "crf", std::clamp(m_options.rateFactor, 0, 51), 0);
    m_ffmpeg.av_dict_set_int(&options, "rc-lookahead", m_plan.lookahead, 0);
    if (!m_options.settings.empty())
        m_ffmpeg.av_dict_set(&options, "x264-params", m_options.settings.c_str(), 0);
    int error = m_ffmpeg.avcodec_open2(m_codec, codec, &options);
    m_ffmpeg.av_dict_free(&options);
    if (error < 0)
        Fail(error, "libx264");
    m_codecOpen = true;
    error = m_ffmpeg.avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    if (error < 0)
        Fail(error, "libavcodec");
    m_stream->time_base = kTimeBase;
    AVDictionary* muxing = nullptr;
    m_ffmpeg.av_dict_set(&muxing, "movflags", "+faststart", 0);
    error = m_ffmpeg.avformat_write_header(m_format, &muxing);
    m_ffmpeg.av_dict_free(&muxing);
    if (error < 0)
        Fail(error, "libavformat");
}

Mp4Encoder::~Mp4Encoder()
{
    Release();
}

void Mp4Encoder::Release() noexcept
{
    if (m_format && m_fileOpen)
        m_ffmpeg.avio_closep(&m_format->pb);
    m_fileOpen = false;
    m_ffmpeg.avformat_free_context(std::exchange(m_format, nullptr));
    m_ffmpeg.avcodec_free_context(&m_codec);
    m_ffmpeg.sws_freeContext(std::exchange(m_scale, nullptr));
    m_ffmpeg.av_frame_free(&m_picture);
    m_ffmpeg.av_packet_free(&m_packet);
}

void Mp4Encoder::Fail(int error, std::string_view what)
{
    // A write that failed (a full disk among others) is the platform's write error; the
    // libraries report it as whatever the last call was.
    if (m_format && m_format->pb && m_format->pb->error < 0)
        throw PlatformError::FileWrite(m_path, AVUNERROR(m_format->pb->error));
    if (error == AVERROR(ENOMEM))
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    throw AnimationError::EncoderFailed(AnimationFormat::Mp4, std::string(what) + ": " + ErrorText(error));
}

void Mp4Encoder::Convert(const TBitmap& frame24)
{
    int error = m_ffmpeg.av_frame_make_writable(m_picture);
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
    m_ffmpeg.sws_scale(m_scale, &rows, &stride, 0, m_codedHeight, m_picture->data, m_picture->linesize);
}

void Mp4Encoder::AddFrame(const TBitmap& frame24, int durationMs)
{
    if (!m_codecOpen && m_nextTimestamp > 0) {
        // The second frame: picture 1, converted and held, goes first.
        Open(std::min(m_firstDurationMs, durationMs));
        Send(m_picture);
    }
    Convert(frame24);
    m_picture->pts = m_nextTimestamp;
    m_picture->pkt_duration = durationMs;
    m_durations[m_nextTimestamp] = durationMs;
    // A frame of 0 ms still needs a timestamp of its own.
    m_nextTimestamp += std::max(durationMs, 1);
    if (m_codecOpen)
        Send(m_picture);
    else
        m_firstDurationMs = durationMs;
}

void Mp4Encoder::Finish()
{
    if (!m_codecOpen) {
        // One frame or none: its own duration is the only one there is.
        Open(m_firstDurationMs);
        if (m_nextTimestamp > 0)
            Send(m_picture);
    }
    Send(nullptr);
    int error = m_ffmpeg.av_write_trailer(m_format);
    if (error < 0)
        Fail(error, "libavformat");
    m_fileOpen = false;
    error = m_ffmpeg.avio_closep(&m_format->pb);
    if (error < 0)
        throw PlatformError::FileWrite(m_path, AVUNERROR(error));
}

void Mp4Encoder::Send(const AVFrame* picture)
{
    int error = m_ffmpeg.avcodec_send_frame(m_codec, picture);
    if (error < 0)
        Fail(error, "libx264");
    for (;;) {
        error = m_ffmpeg.avcodec_receive_packet(m_codec, m_packet);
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
        m_ffmpeg.av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        error = m_ffmpeg.av_interleaved_write_frame(m_format, m_packet);
        if (error < 0)
            Fail(error, "libavformat");
    }
}

}  // namespace crossfade
