/*
 * Picks the encoder class for a format, after checking the picture size, and turns the optional
 * quality into the settings that class takes.
 */
#include "animation_encoder.h"

#include "gif_encoder.h"
#include "mp4_encoder.h"
#include "webp_encoder.h"

#include <utility>

namespace crossfade {

std::unique_ptr<AnimationEncoder> MakeAnimationEncoder(AnimationFormat format, AnimationFile& file, int width,
                                                       int height, std::size_t budgetBytes,
                                                       std::optional<int> quality, StopRequest stopRequested)
{
    // Throws before an encoder exists, so none is constructed with a side below 1 or above the
    // format's limit.
    CheckPictureSize(format, width, height);
    switch (format) {
    case AnimationFormat::Gif: return std::make_unique<GifEncoder>(file, width, height, budgetBytes, GifTuningFor(quality),
                                            std::move(stopRequested));
    case AnimationFormat::WebP: return std::make_unique<WebPEncoder>(file, width, height, budgetBytes, quality, std::move(stopRequested));
    // Without a quality, a default-constructed Mp4Options supplies the rate factor.
    case AnimationFormat::Mp4: return std::make_unique<Mp4Encoder>(
            file, width, height,
            Mp4Options{.rateFactor = quality ? Mp4RateFactorForQuality(*quality) : Mp4Options{}.rateFactor,
                       .memoryBudgetBytes = budgetBytes});
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return nullptr;
}

}  // namespace crossfade
