/*
 * Builds the export's exceptions: each factory words the message for one cause, and the
 * constructor derives the platform's error kind from that same cause. Format names, size limits
 * and the extension list come from the format table, so the messages follow it when it changes.
 */
#include "animation_error.h"

#include <utility>

namespace crossfade {

ErrorKind AnimationFaultKind(AnimationFault fault)
{
    switch (fault) {
    case AnimationFault::UnknownExtension: return ErrorKind::UnknownExtension;
    case AnimationFault::UnsupportedSize:
    case AnimationFault::EncoderFailed: return ErrorKind::StreamWrite;
    }
    // For a value outside the enumerators; the switch has no default.
    return ErrorKind::StreamWrite;
}

// The kind is computed from the fault rather than passed in, so the two cannot disagree.
AnimationError::AnimationError(AnimationFault fault, std::string message)
    : PlatformError(AnimationFaultKind(fault), std::move(message)), m_fault(fault)
{
}

AnimationError AnimationError::UnknownExtension(std::string_view extension)
{
    // "(.)" would read as a strange extension, not as none.
    if (extension.empty())
        return AnimationError(AnimationFault::UnknownExtension,
                              "The animation file name has no extension: use " + ExtensionList());
    // The dot is added here: "bmp" reads as "(.bmp)".
    return AnimationError(AnimationFault::UnknownExtension,
                          "Unknown animation file extension (." + std::string(extension) +
                              "): use " + ExtensionList());
}

// For WebP, 20000 x 100 gives "Pictures of 20000 x 100 pixels do not fit a WebP animation (1 x 1
// to 16383 x 16383)".
AnimationError AnimationError::UnsupportedSize(int width, int height, AnimationFormat format)
{
    const std::string_view formatName = FormatName(format);
    const std::string side = std::to_string(MaxPictureSide(format));
    return AnimationError(AnimationFault::UnsupportedSize,
                          "Pictures of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels do not fit a " + std::string(formatName) + " animation (1 x 1 to " + side +
                              " x " + side + ")");
}

AnimationError AnimationError::EncoderFailed(AnimationFormat format, std::string_view reason)
{
    const std::string_view formatName = FormatName(format);
    // The reason is copied into the message, so the caller's text need not outlive the call.
    return AnimationError(AnimationFault::EncoderFailed,
                          "The " + std::string(formatName) + " encoder failed: " + std::string(reason));
}

}  // namespace crossfade
