#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace crossfade {

// The animation files the export writes, chosen by the file's extension.
enum class AnimationFormat {
    Gif,   // palette frames, looping for ever
    WebP,  // lossless frames, looping for ever
    Mp4,   // H.264 video, played once
};

// What the program knows of each format, in one table: messages, the renderer and the window's
// save dialog all read it.
struct AnimationFormatInfo {
    AnimationFormat format;
    std::string_view extension;  // in lower case, without the dot
    std::string_view name;       // as messages and the save dialog's filter say it
    int maxSide;                 // the largest side a picture may have; the smallest is 1
};

// Every format, in the order the save dialog offers them (the first is preselected).
std::span<const AnimationFormatInfo> AnimationFormats();
const AnimationFormatInfo& FormatInfo(AnimationFormat format);

// The format whose extension this is, in any case ("GIF" too); none for another.
std::optional<AnimationFormat> FormatForExtension(std::string_view extension);

// The save dialog's filter of a format: "GIF (*.gif)".
std::string DialogFilter(AnimationFormat format);

// The extensions as messages list them: ".gif, .webp or .mp4".
std::string ExtensionList();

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
