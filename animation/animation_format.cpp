#include "animation_format.h"

#include "animation_error.h"
#include "path_parts.h"

#include <iterator>

namespace crossfade {

namespace {

constexpr AnimationFormatInfo kFormats[] = {
    // The logical screen stores each side in 16 bits.
    {AnimationFormat::Gif, "gif", "GIF", 65535},
    // The lossless bitstream stores each side in 14 bits (libwebp's WEBP_MAX_DIMENSION).
    {AnimationFormat::WebP, "webp", "WebP", 16383},
    // The largest picture of H.264's highest level, 139,264 macroblocks, is 8192 x 4352:
    // beyond 8192 a side no player is bound to decode it.
    {AnimationFormat::Mp4, "mp4", "MP4", 8192},
};

}  // namespace

std::span<const AnimationFormatInfo> AnimationFormats()
{
    return kFormats;
}

const AnimationFormatInfo& FormatInfo(AnimationFormat format)
{
    for (const AnimationFormatInfo& info : kFormats) {
        if (info.format == format)
            return info;
    }
    return kFormats[0];  // every enumerator is in the table
}

std::optional<AnimationFormat> FormatForExtension(std::string_view extension)
{
    for (const AnimationFormatInfo& info : kFormats) {
        if (EqualsIgnoringAsciiCase(extension, info.extension))
            return info.format;
    }
    return std::nullopt;
}

std::string DialogFilter(AnimationFormat format)
{
    const AnimationFormatInfo& info = FormatInfo(format);
    return std::string(info.name) + " (*." + std::string(info.extension) + ")";
}

std::string ExtensionList()
{
    std::string list;
    const std::size_t count = std::size(kFormats);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            list += i + 1 == count ? " or " : ", ";
        list.append(".").append(kFormats[i].extension);
    }
    return list;
}

AnimationFormat AnimationFormatForPath(std::string_view path)
{
    const std::string_view extension = PathExtension(path);
    if (const std::optional<AnimationFormat> format = FormatForExtension(extension))
        return *format;
    throw AnimationError::UnknownExtension(extension);
}

std::string_view FormatName(AnimationFormat format)
{
    return FormatInfo(format).name;
}

int MaxPictureSide(AnimationFormat format)
{
    return FormatInfo(format).maxSide;
}

void CheckPictureSize(AnimationFormat format, int width, int height)
{
    const int maxSide = MaxPictureSide(format);
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        throw AnimationError::UnsupportedSize(width, height, format);
}

}  // namespace crossfade
