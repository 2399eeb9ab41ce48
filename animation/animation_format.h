#pragma once

#include <string>
#include <string_view>

namespace crossfade {

// The animation files the export writes, chosen by the file's extension.
enum class AnimationFormat {
    Gif,   // palette frames, looping for ever
    WebP,  // lossless frames, looping for ever
    Mp4,   // H.264 video, played once
};

// The format the path's extension names, in any case: ".gif", ".webp", ".mp4". Only the
// last name of the path counts, so a folder with a dot does not lend its extension. Throws
// AnimationError (UnknownExtension) for any other extension or none.
AnimationFormat AnimationFormatForPath(std::string_view path);

// The name messages use: "GIF", "WebP", "MP4".
std::string_view FormatName(AnimationFormat format);

// The largest side a picture may have in the format; the smallest is 1.
int MaxPictureSide(AnimationFormat format);

// Throws AnimationError (UnsupportedSize) when the format cannot hold pictures of this size.
void CheckPictureSize(AnimationFormat format, int width, int height);

}  // namespace crossfade
