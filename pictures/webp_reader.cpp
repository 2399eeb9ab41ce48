// WebP through libwebp: lossy and lossless, with alpha or without; an animation gives its first
// frame as its canvas shows it (libwebpdemux's animation decoder). The ICCP and EXIF chunks of
// the extended format give the profile and the orientation.

#include "decoders.h"
#include "exif_orientation.h"
#include "picture_canvas.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace crossfade {

namespace {

constexpr std::string_view kWebP = "WebP";

[[noreturn]] void Refuse(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: throw PictureError(PictureFault::Truncated, kWebP);
    case VP8_STATUS_OUT_OF_MEMORY: throw PictureError(PictureFault::OutOfMemory, kWebP);
    case VP8_STATUS_UNSUPPORTED_FEATURE: throw PictureError(PictureFault::Unsupported, kWebP, "a feature libwebp lacks");
    default: throw PictureError(PictureFault::Corrupt, kWebP, "the library found the data broken");
    }
}

struct Demuxer {
    WebPDemuxer* demux = nullptr;
    ~Demuxer() { WebPDemuxDelete(demux); }
};

struct AnimationDecoder {
    WebPAnimDecoder* decoder = nullptr;
    ~AnimationDecoder() { WebPAnimDecoderDelete(decoder); }
};

struct DecoderOutput {
    WebPDecBuffer* buffer;
    ~DecoderOutput() { WebPFreeDecBuffer(buffer); }
};

// The ICCP and EXIF chunks; a simple file (no VP8X header) has neither.
void ReadChunks(const WebPData& data, PictureCanvas& canvas)
{
    Demuxer demuxer;
    demuxer.demux = WebPDemux(&data);
    if (!demuxer.demux)
        return;  // the decoder below says what is wrong with the file
    const std::uint32_t flags = WebPDemuxGetI(demuxer.demux, WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demuxer.demux, "ICCP", 1, &chunk)) {
        canvas.SetProfile({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demuxer.demux, "EXIF", 1, &chunk)) {
        canvas.SetOrientation(ExifOrientation({chunk.chunk.bytes, chunk.chunk.size}));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// The first frame of an animation, composed on the animation's canvas as a player shows it.
TBitmap ReadFirstFrame(const WebPData& data, int width, int height, PictureCanvas& canvas)
{
    WebPAnimDecoderOptions animationOptions;
    if (!WebPAnimDecoderOptionsInit(&animationOptions))
        throw PictureError(PictureFault::Unsupported, kWebP, "libwebpdemux of another version");
    animationOptions.color_mode = MODE_BGRA;
    animationOptions.use_threads = 0;
    canvas.Start(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), SampleLayout::Bgra,
                 SampleColour::Colour, RowOrder::AnyOrder);
    AnimationDecoder animation;
    animation.decoder = WebPAnimDecoderNew(&data, &animationOptions);
    if (!animation.decoder)
        throw PictureError(PictureFault::Corrupt, kWebP, "an animation that cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(animation.decoder, &info) || info.canvas_width != static_cast<std::uint32_t>(width) ||
        info.canvas_height != static_cast<std::uint32_t>(height))
        throw PictureError(PictureFault::Corrupt, kWebP, "an animation whose canvas changes size");
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(animation.decoder, &frame, &timestamp))
        throw PictureError(PictureFault::Corrupt, kWebP, "an animation whose first frame cannot be decoded");
    std::memcpy(canvas.Block(), frame, canvas.RowStep() * static_cast<std::size_t>(canvas.Height()));
    canvas.FinishRows();
    return canvas.Finish();
}

}  // namespace

TBitmap ReadWebP(std::span<const std::uint8_t> bytes, const PictureReadOptions& options)
{
    PictureCanvas canvas(kWebP, options);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw PictureError(PictureFault::Unsupported, kWebP, "libwebp of another version");
    // The header first: the size is checked before the library allocates anything.
    if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input); status != VP8_STATUS_OK)
        Refuse(status);
    const WebPBitstreamFeatures& features = config.input;
    const WebPData data{bytes.data(), bytes.size()};
    ReadChunks(data, canvas);
    if (features.has_animation) {
        // An animation's features give its canvas; the decoder checks its frames against it.
        return ReadFirstFrame(data, features.width, features.height, canvas);
    }
    const bool alpha = features.has_alpha != 0;
    canvas.Start(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height),
                 alpha ? SampleLayout::Bgra : SampleLayout::Bgr, SampleColour::Colour, RowOrder::AnyOrder);
    // Decoded straight into the canvas's rows: the bitmap's own without alpha.
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = canvas.Block();
    config.output.u.RGBA.stride = static_cast<int>(canvas.RowStep());
    config.output.u.RGBA.size = canvas.RowStep() * static_cast<std::size_t>(canvas.Height());
    const DecoderOutput output{&config.output};
    if (const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config); status != VP8_STATUS_OK)
        Refuse(status);
    canvas.FinishRows();
    return canvas.Finish();
}

}  // namespace crossfade
