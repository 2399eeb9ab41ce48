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
    return ErrorKind::StreamWrite;
}

AnimationError::AnimationError(AnimationFault fault, std::string message)
    : PlatformError(AnimationFaultKind(fault), std::move(message)), m_fault(fault)
{
}

AnimationError AnimationError::UnknownExtension(std::string_view extension)
{
    // "(.)" would read as a strange extension, not as none.
    if (extension.empty())
        return AnimationError(AnimationFault::UnknownExtension,
                              "The animation file name has no extension: use .gif, .webp or .mp4");
    return AnimationError(AnimationFault::UnknownExtension,
                          "Unknown animation file extension (." + std::string(extension) +
                              "): use .gif, .webp or .mp4");
}

AnimationError AnimationError::UnsupportedSize(int width, int height, std::string_view formatName, int maxSide)
{
    const std::string side = std::to_string(maxSide);
    return AnimationError(AnimationFault::UnsupportedSize,
                          "Pictures of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels do not fit a " + std::string(formatName) + " animation (1 x 1 to " + side +
                              " x " + side + ")");
}

AnimationError AnimationError::EncoderFailed(std::string_view formatName, std::string_view reason)
{
    return AnimationError(AnimationFault::EncoderFailed,
                          "The " + std::string(formatName) + " encoder failed: " + std::string(reason));
}

}  // namespace crossfade
