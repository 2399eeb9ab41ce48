#include "animation_format.h"

#include "path_parts.h"

#include "animation_error.h"

#include <algorithm>
#include <cctype>

namespace crossfade {

AnimationFormat AnimationFormatForPath(std::string_view path)
{
    const std::string_view extension = PathExtension(path);
    const std::string lowered = AsciiLowered(extension);
    if (lowered == "gif")
        return AnimationFormat::Gif;
    if (lowered == "webp")
        return AnimationFormat::WebP;
    if (lowered == "mp4")
        return AnimationFormat::Mp4;
    throw AnimationError::UnknownExtension(extension);
}

std::string_view FormatName(AnimationFormat format)
{
    switch (format) {
    case AnimationFormat::Gif: return "GIF";
    case AnimationFormat::WebP: return "WebP";
    case AnimationFormat::Mp4: return "MP4";
    }
    return {};
}

int MaxPictureSide(AnimationFormat format)
{
    switch (format) {
    // The logical screen stores each side in 16 bits.
    case AnimationFormat::Gif: return 65535;
    // The lossless bitstream stores each side in 14 bits (libwebp's WEBP_MAX_DIMENSION).
    case AnimationFormat::WebP: return 16383;
    // The largest picture of H.264's highest level, 139,264 macroblocks, is 8192 x 4352:
    // beyond 8192 a side no player is bound to decode it.
    case AnimationFormat::Mp4: return 8192;
    }
    return 0;
}

void CheckPictureSize(AnimationFormat format, int width, int height)
{
    const int maxSide = MaxPictureSide(format);
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        throw AnimationError::UnsupportedSize(width, height, FormatName(format), maxSide);
}

}  // namespace crossfade
