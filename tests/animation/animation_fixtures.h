#pragma once

// Frames to feed the encoders, and the animations read back with the libraries' own
// decoders (giflib's DGifSlurp, libwebp's WebPAnimDecoder and WebPDemux, libavformat and
// libavcodec), so a test sees what a player sees.

#include "bitmap.h"
#include "blend.h"
#include "animation_encoder.h"
#include "memory_budget.h"
#include "animation_file.h"
#include "write_animation.h"

#include <gif_lib.h>
#include <webp/demux.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossfade::test {

// ---------------------------------------------------------------------------------------
// Frames.

// A bitmap whose pixel (x, y) is colour(x, y) as {blue, green, red}.
template <class Colour>
TBitmap PaintedBitmap(int width, int height, Colour colour)
{
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 3> bgr = colour(x, y);
            std::memcpy(row + 3 * x, bgr.data(), 3);
        }
    }
    return bitmap;
}

// Picture 1 of the fixtures: a smooth gradient, every channel different.
inline TBitmap GradientPicture(int width, int height)
{
    return PaintedBitmap(width, height, [&](int x, int y) {
        return std::array<std::uint8_t, 3>{
            static_cast<std::uint8_t>(255 * (width - 1 - x) / std::max(width - 1, 1)),
            static_cast<std::uint8_t>(255 * y / std::max(height - 1, 1)),
            static_cast<std::uint8_t>(255 * (x + y) / std::max(width + height - 2, 1))};
    });
}

// Picture 2: busy like a photograph's grain, the same for every run.
inline TBitmap NoisePicture(int width, int height)
{
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    return PaintedBitmap(width, height, [&](int, int) { return std::array<std::uint8_t, 3>{next(), next(), next()}; });
}

// The frames a run shows: picture 1, the 99 blends, picture 2, in the pictures' format.
inline std::vector<TBitmap> CrossFadeFrames(const TBitmap& first, const TBitmap& second)
{
    std::vector<TBitmap> frames{first};
    for (int n = kFirstFrame; n <= kLastFrame; ++n) {
        TBitmap blend(first.Width(), first.Height(), first.PixelFormat());
        BlendFrame(first, second, n, blend);
        frames.push_back(blend);
    }
    frames.push_back(second);
    return frames;
}

// Frames of few colours where little changes: a grey field with a red square that moves
// one pixel a frame, and every third frame a copy of the one before.
inline std::vector<TBitmap> MovingSquareFrames(int width, int height, int count)
{
    std::vector<TBitmap> frames;
    for (int i = 0; i < count; ++i) {
        const int step = i - i / 3;
        frames.push_back(PaintedBitmap(width, height, [&](int x, int y) {
            const bool inSquare = x >= step && x < step + 8 && y >= 10 && y < 18;
            return inSquare ? std::array<std::uint8_t, 3>{0x20, 0x30, 0xE0} : std::array<std::uint8_t, 3>{0x80, 0x80, 0x80};
        }));
    }
    return frames;
}

// Flat-colour artwork: a field with a few hard-edged rectangles and discs of other colours,
// each variant in its own colours and places; a cross-fade of two has a few dozen colours.
inline TBitmap FlatArtPicture(int width, int height, int variant)
{
    using Bgr = std::array<std::uint8_t, 3>;
    const Bgr kColours[2][4] = {{{0xF0, 0xE8, 0xD8}, {0x30, 0x60, 0xD0}, {0x20, 0xB0, 0x40}, {0x90, 0x20, 0x70}},
                                {{0x40, 0x30, 0x28}, {0xE0, 0xC0, 0x10}, {0x60, 0x60, 0xF0}, {0x10, 0x90, 0x90}}};
    const Bgr* colours = kColours[variant % 2];
    return PaintedBitmap(width, height, [&](int x, int y) {
        const int cx = width * (1 + variant % 2) / 3;
        const int cy = height / 2;
        const int r = height / 4;
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
            return colours[1];
        if (x > width / 8 && x < width / 2 && y > height * (1 + variant % 2) / 5 && y < height * 3 / 5)
            return colours[2];
        if (x > width * 5 / 8 && y > height * 2 / 3)
            return colours[3];
        return colours[0];
    });
}

inline bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowPixelBytes()) != 0)
            return false;
    return true;
}

// Peak signal-to-noise ratio of `shown` against `wanted` over wanted's area, in decibels (99
// for identical pixels), of single pixels or of the means of 4 x 4 blocks.
inline double Psnr(const TBitmap& wanted, const TBitmap& shown, int blockSide = 1)
{
    double squares = 0;
    double count = 0;
    for (int top = 0; top + blockSide <= wanted.Height(); top += blockSide)
        for (int left = 0; left + blockSide <= wanted.Width(); left += blockSide)
            for (int c = 0; c < 3; ++c) {
                double difference = 0;
                for (int y = top; y < top + blockSide; ++y)
                    for (int x = left; x < left + blockSide; ++x)
                        difference += double(shown.ScanLine(y)[3 * x + c]) - double(wanted.ScanLine(y)[3 * x + c]);
                difference /= blockSide * blockSide;
                squares += difference * difference;
                ++count;
            }
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (squares / count));
}

inline std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Progress that records every report and cancels after `cancelAfter` frames, if set.
class RecordingProgress : public AnimationProgress {
public:
    explicit RecordingProgress(std::optional<int> cancelAfter = std::nullopt) : m_cancelAfter(cancelAfter) {}
    bool FramesDone(int framesDone, int frameCount) override
    {
        reports.push_back(framesDone);
        total = frameCount;
        return !m_cancelAfter || framesDone < *m_cancelAfter;
    }
    std::vector<int> reports;
    int total = 0;

private:
    std::optional<int> m_cancelAfter;
};

// ---------------------------------------------------------------------------------------
// GIF, read back with giflib and drawn as a viewer draws it.

struct GifRect {
    int left, top, width, height;
};

struct GifAnimation {
    std::string version;  // "GIF87a" or "GIF89a"
    int width = 0;
    int height = 0;
    std::optional<int> loopCount;  // from the NETSCAPE2.0 extension
    std::vector<int> delaysCs;
    std::vector<int> disposals;
    std::vector<GifRect> rects;
    std::vector<TBitmap> screens;  // the screen after each frame
};

inline GifAnimation ReadGif(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        throw std::runtime_error("DGifOpenFileName: " + std::string(GifErrorString(error)));
    if (DGifSlurp(gif) != GIF_OK) {
        const std::string text = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        throw std::runtime_error("DGifSlurp: " + text);
    }
    GifAnimation animation;
    // Read from the file itself: giflib's DGifGetGifVersion answers "GIF87a" for either.
    char signature[7] = {};
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        if (std::fread(signature, 1, 6, in) != 6)
            signature[0] = 0;
        std::fclose(in);
    }
    animation.version = signature;
    animation.width = gif->SWidth;
    animation.height = gif->SHeight;
    TBitmap screen(gif->SWidth, gif->SHeight, TPixelFormat::pf24bit, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int b = 0; b + 1 < image.ExtensionBlockCount; ++b) {
            const ExtensionBlock& block = image.ExtensionBlocks[b];
            const ExtensionBlock& data = image.ExtensionBlocks[b + 1];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
                data.ByteCount == 3 && data.Bytes[0] == 1)
                animation.loopCount = data.Bytes[1] | data.Bytes[2] << 8;
        }
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        animation.delaysCs.push_back(control.DelayTime);
        animation.disposals.push_back(control.DisposalMode);
        const GifImageDesc& desc = image.ImageDesc;
        animation.rects.push_back({desc.Left, desc.Top, desc.Width, desc.Height});
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const int index = image.RasterBits[y * desc.Width + x];
                if (index == control.TransparentColor || !map || index >= map->ColorCount)
                    continue;
                std::uint8_t* pixel = screen.ScanLine(desc.Top + y) + 3 * (desc.Left + x);
                pixel[0] = map->Colors[index].Blue;
                pixel[1] = map->Colors[index].Green;
                pixel[2] = map->Colors[index].Red;
            }
        TBitmap shown = screen;
        shown.MutableBits();  // a copy of its own, so later frames do not change it
        animation.screens.push_back(shown);
    }
    DGifCloseFile(gif, &error);
    return animation;
}

// ---------------------------------------------------------------------------------------
// WebP, read back with libwebp's animation decoder (canvases) and its demuxer (frames).

struct WebPFrameInfo {
    int left, top, width, height;
    bool blend;
    int durationMs;
};

struct WebPAnimation {
    int width = 0;
    int height = 0;
    int loopCount = -1;
    std::vector<TBitmap> canvases;  // 24 bits, B, G, R
    std::vector<int> endTimestamps;
    std::vector<WebPFrameInfo> frames;
    bool allOpaque = true;
};

inline WebPAnimation ReadWebP(const std::string& path)
{
    const std::filesystem::path file(path);
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(file));
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
        throw std::runtime_error("cannot read " + path);
    std::fclose(in);
    const WebPData data{bytes.data(), bytes.size()};

    WebPAnimation animation;
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        throw std::runtime_error("WebPAnimDecoderNew refused " + path);
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    animation.width = static_cast<int>(info.canvas_width);
    animation.height = static_cast<int>(info.canvas_height);
    animation.loopCount = static_cast<int>(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp))
            throw std::runtime_error("WebPAnimDecoderGetNext failed");
        TBitmap frame(animation.width, animation.height, TPixelFormat::pf24bit);
        for (int y = 0; y < animation.height; ++y)
            for (int x = 0; x < animation.width; ++x) {
                const std::uint8_t* bgra = canvas + 4 * (y * animation.width + x);
                std::memcpy(frame.ScanLine(y) + 3 * x, bgra, 3);
                animation.allOpaque = animation.allOpaque && bgra[3] == 255;
            }
        animation.canvases.push_back(frame);
        animation.endTimestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);

    WebPDemuxer* demuxer = WebPDemux(&data);
    if (!demuxer)
        throw std::runtime_error("WebPDemux refused " + path);
    WebPIterator iterator;
    if (WebPDemuxGetFrame(demuxer, 1, &iterator)) {
        do {
            animation.frames.push_back({iterator.x_offset, iterator.y_offset, iterator.width, iterator.height,
                                        iterator.blend_method == WEBP_MUX_BLEND, iterator.duration});
        } while (WebPDemuxNextFrame(&iterator));
        WebPDemuxReleaseIterator(&iterator);
    }
    WebPDemuxDelete(demuxer);
    return animation;
}

// Which stored frame is shown at the start of each of `durations`, decoded as players decode
// the format: a lossy WebP may show one stored frame in the time of several.
inline std::vector<std::size_t> ShownIndexAtEachStart(const WebPAnimation& webp, const std::vector<int>& durations)
{
    std::vector<std::size_t> shown;
    int startMs = 0;
    std::size_t index = 0;
    for (const int durationMs : durations) {
        while (index + 1 < webp.canvases.size() && webp.endTimestamps[index] <= startMs)
            ++index;
        if (index < webp.canvases.size())
            shown.push_back(index);
        startMs += durationMs;
    }
    return shown;
}

// What is shown at the start of each of `durations` (ShownIndexAtEachStart).
inline std::vector<TBitmap> ShownAtEachStart(const WebPAnimation& webp, const std::vector<int>& durations)
{
    std::vector<TBitmap> shown;
    for (const std::size_t index : ShownIndexAtEachStart(webp, durations))
        shown.push_back(webp.canvases[index]);
    return shown;
}

// ---------------------------------------------------------------------------------------
// MP4, read back with libavformat and libavcodec; frames converted to 24 bits at the coded size.

struct Mp4Video {
    std::string container;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    double durationSeconds = 0;
    std::vector<TBitmap> frames;
    std::vector<std::int64_t> timestampsMs;
};

inline Mp4Video ReadMp4(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("avformat_open_input refused " + path);
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1)
        throw std::runtime_error("not one stream in " + path);
    Mp4Video video;
    video.container = format->iformat->name;
    const AVStream* stream = format->streams[0];
    video.codec = stream->codecpar->codec_id;
    video.pixelFormat = static_cast<AVPixelFormat>(stream->codecpar->format);
    video.width = stream->codecpar->width;
    video.height = stream->codecpar->height;
    video.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;

    const AVCodec* codec = avcodec_find_decoder(video.codec);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    decoder->thread_count = 1;
    if (avcodec_open2(decoder, codec, nullptr) < 0)
        throw std::runtime_error("cannot open the decoder");
    SwsContext* scale = sws_getContext(video.width, video.height, video.pixelFormat, video.width, video.height,
                                       AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(decoder, picture) == 0) {
            TBitmap frame(video.width, video.height, TPixelFormat::pf24bit);
            std::uint8_t* rows = frame.MutableBits();
            const int stride = static_cast<int>(frame.RowStride());
            sws_scale(scale, picture->data, picture->linesize, 0, video.height, &rows, &stride);
            video.frames.push_back(frame);
            video.timestampsMs.push_back(av_rescale_q(picture->best_effort_timestamp, stream->time_base, AVRational{1, 1000}));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&picture);
    av_packet_free(&packet);
    sws_freeContext(scale);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return video;
}

// The top-left width x height pixels of a bitmap.
inline TBitmap Cropped(const TBitmap& bitmap, int width, int height)
{
    TBitmap cropped(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        std::memcpy(cropped.ScanLine(y), bitmap.ScanLine(y), cropped.RowPixelBytes());
    return cropped;
}

}  // namespace crossfade::test

namespace crossfade::test {

// A second smooth picture, for the tests that look at quality: a gradient across the first.
inline TBitmap DiagonalPicture(int width, int height)
{
    return PaintedBitmap(width, height, [&](int x, int y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 + 180 * y / std::max(height - 1, 1)),
                                           static_cast<std::uint8_t>(220 - 200 * x / std::max(width - 1, 1)),
                                           static_cast<std::uint8_t>(60 + 150 * (x + height - 1 - y) /
                                                                          std::max(width + height - 2, 1))};
    });
}

// Durations as a run's frames have them.
inline std::vector<int> RunDurations(std::size_t frameCount, const AnimationTiming& timing = {})
{
    std::vector<int> durations;
    for (std::size_t i = 0; i < frameCount; ++i)
        durations.push_back(FrameDurationMs(timing, static_cast<int>(i), static_cast<int>(frameCount)));
    return durations;
}

}  // namespace crossfade::test

namespace crossfade::test {

// Feeds the frames straight to one encoder and finishes the file.
inline void EncodeFrames(AnimationFormat format, const std::string& path, const std::vector<TBitmap>& frames,
                         const std::vector<int>& durations)
{
    AnimationFile file(path);
    std::unique_ptr<AnimationEncoder> encoder =
        MakeAnimationEncoder(format, file, frames.front().Width(), frames.front().Height(), kMemoryBudgetCeiling);
    for (std::size_t i = 0; i < frames.size(); ++i)
        encoder->AddFrame(frames[i], durations[i]);
    encoder->Finish();
    encoder.reset();
    file.Commit();
}

}  // namespace crossfade::test
