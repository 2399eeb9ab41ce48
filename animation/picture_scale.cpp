#include "picture_scale.h"

#include "ffmpeg_functions.h"
#include "platform_error.h"


#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace crossfade {

namespace {

// `side` scaled as its neighbour goes from `otherSide` to `otherWanted`, rounded to nearest.
int ScaledSide(int side, int otherSide, int otherWanted)
{
    const std::int64_t scaled =
        (std::int64_t{side} * otherWanted * 2 + otherSide) / (2 * std::int64_t{otherSide});
    return static_cast<int>(std::max<std::int64_t>(1, scaled));
}

bool ShrinksByWholeFactors(PictureSize from, PictureSize to)
{
    return to.width <= from.width && to.height <= from.height && from.width % to.width == 0 &&
           from.height % to.height == 0;
}

struct ScaleContextDeleter {
    void operator()(SwsContext* context) const { Swscale().sws_freeContext(context); }
};

}  // namespace

PictureSize ScaledSize(PictureSize size, std::optional<int> width, std::optional<int> height)
{
    if (width && height)
        return {*width, *height};
    if (width && *width < size.width)
        return {*width, ScaledSide(size.height, size.width, *width)};
    if (height && *height < size.height)
        return {ScaledSide(size.width, size.height, *height), *height};
    return size;
}

TBitmap ScalePicture(const TBitmap& picture24, PictureSize size)
{
    if (picture24.PixelFormat() != TPixelFormat::pf24bit)
        throw std::invalid_argument("ScalePicture: the picture is not 24 bits a pixel");
    if (size.width == picture24.Width() && size.height == picture24.Height())
        return picture24;
    if (picture24.Empty() || size.width < 1 || size.height < 1)
        throw std::invalid_argument("ScalePicture: an empty picture or size");

    // libswscale is loaded here, on the first picture that is scaled (ffmpeg_functions.h).
    const SwscaleFunctions& swscale = Swscale();
    const int filter = ShrinksByWholeFactors({picture24.Width(), picture24.Height()}, size) ? SWS_AREA : SWS_LANCZOS;
    // Rounding kept exact, and the colours scaled as they are: no detour through YUV.
    const std::unique_ptr<SwsContext, ScaleContextDeleter> context(
        swscale.sws_getContext(picture24.Width(), picture24.Height(), AV_PIX_FMT_BGR24, size.width, size.height,
                       AV_PIX_FMT_BGR24, filter | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                       nullptr, nullptr, nullptr));
    if (!context)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    TBitmap scaled(size.width, size.height, TPixelFormat::pf24bit);
    const std::uint8_t* source = picture24.Bits();
    const int sourceStride = static_cast<int>(picture24.RowStride());
    std::uint8_t* target = scaled.MutableBits();
    const int targetStride = static_cast<int>(scaled.RowStride());
    // libswscale reads a little past the last row: picture memory leaves slack for it.
    if (swscale.sws_scale(context.get(), &source, &sourceStride, 0, picture24.Height(), &target, &targetStride) !=
        size.height)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    return scaled;
}

}  // namespace crossfade
