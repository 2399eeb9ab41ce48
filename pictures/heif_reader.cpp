// HEIF (HEIC) and AVIF through libheif: the primary image, with the transformations the file
// gives (rotation, mirroring, cropping), which libheif applies itself; HEIF says these are the
// picture's orientation, so an EXIF orientation inside is not applied on top. The ICC profile
// ("prof" or "rICC") is converted; an nclx colour description is taken as sRGB. Samples of
// more than 8 bits are rounded to 8.
//
// Debian 12's libheif1 has its decoders built in: libde265 for HEVC, dav1d and libaom for AV1
// (the packages libde265-0, libdav1d6, libaom3 that libheif1 depends on).

#include "decoders.h"
#include "heif_functions.h"
#include "picture_canvas.h"

#include <algorithm>
#include <climits>
#include <vector>
#include <cstring>

namespace crossfade {

namespace {

constexpr std::uint32_t kMaxHeifSide = 18918;
static_assert(((std::uint64_t{kMaxHeifSide} * 3 + 3) / 4 * 4) * kMaxHeifSide <= kMaxPixelBytes);

struct HeifHandles {
    const HeifFunctions& heif;
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_decoding_options* options = nullptr;
    ~HeifHandles()
    {
        heif.heif_image_release(image);
        heif.heif_image_handle_release(handle);
        heif.heif_context_free(context);
        heif.heif_decoding_options_free(options);
    }
};

// Whether a top-level box reaches past the end: libheif says what it misses ("No 'meta' box"),
// and this tells a cut file from a broken one. A box: its size (32 bits; 1: a 64-bit size
// follows the type; 0: to the end of the file), its type.
bool BoxesReachPastEnd(std::span<const std::uint8_t> bytes)
{
    std::uint64_t at = 0;
    const std::uint64_t size = bytes.size();
    auto read = [&](std::uint64_t offset, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | bytes[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)];
        return value;
    };
    while (at < size) {
        if (size - at < 8)
            return true;
        std::uint64_t boxSize = read(at, 4);
        if (boxSize == 1) {
            if (size - at < 16)
                return true;
            boxSize = read(at + 8, 8);
        } else if (boxSize == 0) {
            return false;
        }
        if (boxSize < 8)
            return false;  // broken, not cut
        if (boxSize > size - at)
            return true;
        at += boxSize;
    }
    return false;
}

void Check(heif_error error, std::string_view format, std::span<const std::uint8_t> bytes)
{
    // The limit first: a stream that declares too large a picture is that, cut or not.
    if (error.code != heif_error_Ok && error.subcode == heif_suberror_Security_limit_exceeded)
        throw PictureError(PictureFault::TooLarge, format);
    if (error.code != heif_error_Ok && error.code != heif_error_Unsupported_feature && BoxesReachPastEnd(bytes))
        throw PictureError(PictureFault::Truncated, format);
    switch (error.code) {
    case heif_error_Ok: return;
    case heif_error_Invalid_input:
        if (error.subcode == heif_suberror_End_of_data)
            throw PictureError(PictureFault::Truncated, format);
        break;
    case heif_error_Unsupported_feature:
        if (error.subcode == heif_suberror_Unsupported_codec)
            throw PictureError(PictureFault::NoDecoder, format);
        throw PictureError(PictureFault::Unsupported, format, error.message ? error.message : "");
    case heif_error_Memory_allocation_error:
        if (error.subcode == heif_suberror_Security_limit_exceeded)
            throw PictureError(PictureFault::TooLarge, format);
        throw PictureError(PictureFault::OutOfMemory, format);
    default: break;
    }
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        throw PictureError(PictureFault::TooLarge, format);
    throw PictureError(PictureFault::Corrupt, format, error.message ? error.message : "");
}

// One channel of `bits` bits (9 to 16, in 16-bit little-endian words) to 8, rounded.
std::uint8_t Round(const std::uint8_t* word, unsigned maximum)
{
    const unsigned value = std::min<unsigned>(static_cast<unsigned>(word[0] | word[1] << 8), maximum);
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

}  // namespace

TBitmap ReadHeif(std::span<const std::uint8_t> bytes, const PictureReadOptions& options)
{
    const std::string_view format = HeifFormatName(bytes);
    const bool av1 = format == "AVIF";
    PictureCanvas canvas(format, options);
    // libheif is loaded here, on the first HEIF or AVIF picture (heif_functions.h).
    const HeifFunctions& heif = Heif();
    if (!heif.heif_have_decoder_for_format(av1 ? heif_compression_AV1 : heif_compression_HEVC))
        throw PictureError(PictureFault::NoDecoder, format);
    HeifHandles handles{heif};
    handles.context = heif.heif_context_alloc();
    if (!handles.context)
        throw PictureError(PictureFault::OutOfMemory, format);
    // libheif's own limit, on each side of what the codec's stream declares (which may differ
    // from the size the file's boxes give; see fuzz/corpus/heif_reader/stream-larger-than-boxes.heic,
    // 8 x 16 pixels in its boxes, 64,306 x 23,304 in its stream). libheif holds no limit on the
    // product, so its side is the largest square the program's limit allows: 18,918 x 18,918 at
    // 24 bits is just within 1 GiB (wider panoramas are refused). The size as shown is checked
    // against the program's own limit below.
    heif.heif_context_set_maximum_image_size_limit(handles.context, static_cast<int>(kMaxHeifSide) + 1);
    Check(heif.heif_context_read_from_memory_without_copy(handles.context, bytes.data(), bytes.size(), nullptr),
          format, bytes);
    Check(heif.heif_context_get_primary_image_handle(handles.context, &handles.handle), format, bytes);
    heif_image_handle* handle = handles.handle;
    // The size as shown (after the transformations), before anything is decoded.
    CheckPictureSize(format, static_cast<std::uint64_t>(std::max(heif.heif_image_handle_get_width(handle), 0)),
                     static_cast<std::uint64_t>(std::max(heif.heif_image_handle_get_height(handle), 0)));
    const heif_color_profile_type profileType = heif.heif_image_handle_get_color_profile_type(handle);
    if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
        std::vector<std::uint8_t> profile(heif.heif_image_handle_get_raw_color_profile_size(handle));
        if (!profile.empty() && heif.heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
            canvas.SetProfile(profile);
    }
    const bool alpha = heif.heif_image_handle_has_alpha_channel(handle) != 0;
    const bool deep = heif.heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    handles.options = heif.heif_decoding_options_alloc();
    if (!handles.options)
        throw PictureError(PictureFault::OutOfMemory, format);
    handles.options->ignore_transformations = 0;  // rotation, mirroring and cropping applied
    Check(heif.heif_decode_image(handle, &handles.image, heif_colorspace_RGB, chroma, handles.options), format, bytes);

    int stride = 0;
    const std::uint8_t* plane = heif.heif_image_get_plane_readonly(handles.image, heif_channel_interleaved, &stride);
    const int width = heif.heif_image_get_width(handles.image, heif_channel_interleaved);
    const int height = heif.heif_image_get_height(handles.image, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || stride <= 0)
        throw PictureError(PictureFault::Corrupt, format, "no picture decoded");
    canvas.Start(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                 alpha ? SampleLayout::Bgra : SampleLayout::Bgr);
    const std::size_t channels = alpha ? 4 : 3;
    const int bits = deep ? heif.heif_image_get_bits_per_pixel_range(handles.image, heif_channel_interleaved) : 8;
    const unsigned maximum = (1u << std::clamp(bits, 9, 16)) - 1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* out = canvas.Row(y);
        for (int x = 0; x < width; ++x, out += channels) {
            // Red, green, blue (alpha) in; blue, green, red (alpha) out.
            if (deep) {
                const std::uint8_t* words = in + static_cast<std::size_t>(x) * channels * 2;
                out[0] = Round(words + 4, maximum);
                out[1] = Round(words + 2, maximum);
                out[2] = Round(words, maximum);
                if (alpha)
                    out[3] = Round(words + 6, maximum);
            } else {
                const std::uint8_t* samples = in + static_cast<std::size_t>(x) * channels;
                out[0] = samples[2];
                out[1] = samples[1];
                out[2] = samples[0];
                if (alpha)
                    out[3] = samples[3];
            }
        }
        canvas.FinishRow(y);
    }
    return canvas.Finish();
}

}  // namespace crossfade
