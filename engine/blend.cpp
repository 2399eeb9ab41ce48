#include "blend.h"

#include <algorithm>

namespace crossfade {

void BlendRowScalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::size_t count, int frameNumber)
{
    const unsigned weightB = static_cast<unsigned>(frameNumber);
    const unsigned weightA = 100u - weightB;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned s = weightA * a[i] + weightB * b[i] + 1u;
        const unsigned q = s / 100u;
        const unsigned r = s % 100u;
        out[i] = static_cast<std::uint8_t>(q + (r > 50u || (r == 50u && (q & 1u))));
    }
}

void BlendRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
              std::size_t count, int frameNumber)
{
    BlendRowScalar(a, b, out, count, frameNumber);
}

void BlendFrame(const TBitmap& first, const TBitmap& second, int frameNumber, TBitmap& blend)
{
    const int rows = std::min({first.Height(), second.Height(), blend.Height()});
    const std::size_t bytes =
        std::min({first.RowPixelBytes(), second.RowPixelBytes(), blend.RowPixelBytes()});
    if (rows <= 0 || bytes == 0)
        return;
    for (int y = 0; y < rows; ++y) {
        // The output row first: if `blend` shares its pixels, it takes its own copy now,
        // and the input rows are then read from wherever they live.
        std::uint8_t* out = blend.ScanLine(y);
        BlendRow(first.ScanLine(y), second.ScanLine(y), out, bytes, frameNumber);
    }
}

}  // namespace crossfade
