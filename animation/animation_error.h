#pragma once

#include "animation_format.h"
#include "platform_error.h"

#include <string>
#include <string_view>

namespace crossfade {

// Why an animation could not be written, beyond the file errors the platform already words
// ("Cannot create file ...", "Stream write error"). Each cause has one message pattern and
// one platform kind (AnimationFaultKind), so tests can tell causes apart.
enum class AnimationFault {
    UnknownExtension,  // "Unknown animation file extension (.%s): use .gif, .webp or .mp4", or for none
                       // "The animation file name has no extension: use .gif, .webp or .mp4"
    UnsupportedSize,   // "Pictures of %d x %d pixels do not fit a %s animation (1 x 1 to %d x %d)"
    EncoderFailed,     // "The %s encoder failed: %s"
};

// The platform kind of a cause: an unknown extension is one, like a picture's; the others
// are a write that could not be done.
ErrorKind AnimationFaultKind(AnimationFault fault);

// The error of the animation export: a PlatformError, so every caller that shows the
// platform's errors shows these too.
class AnimationError : public PlatformError {
public:
    AnimationError(AnimationFault fault, std::string message);
    AnimationFault Fault() const noexcept { return m_fault; }

    // The extension is given without its dot, as the path spells it.
    static AnimationError UnknownExtension(std::string_view extension);
    static AnimationError UnsupportedSize(int width, int height, AnimationFormat format);
    static AnimationError EncoderFailed(AnimationFormat format, std::string_view reason);

private:
    AnimationFault m_fault;
};

}  // namespace crossfade
