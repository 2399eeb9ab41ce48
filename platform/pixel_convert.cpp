#include "pixel_convert.h"

#include "bmp_layout.h"

#include <array>
#include <bit>

namespace crossfade {

std::uint8_t WidenChannel(std::uint32_t value, unsigned bits)
{
    if (bits == 0 || bits > 16)
        return 0;
    const std::uint32_t maximum = (std::uint32_t{1} << bits) - 1;
    value &= maximum;
    // v * 255 < 2^24 for 16 bits, so 32-bit arithmetic is exact; + maximum / 2 rounds to
    // nearest (an exact half cannot occur: 255 v / (2^b - 1) is never x.5 for odd 2^b - 1).
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

std::uint8_t NarrowChannel(std::uint8_t value, unsigned bits)
{
    const std::uint32_t maximum = (std::uint32_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((value * maximum + 127) / 255);
}

namespace {

// Where each channel of a 5-6-5 word sits, from its mask; the tables below are sized for
// these widths.
constexpr int kRedShift = std::countr_zero(kRed565);
constexpr int kGreenShift = std::countr_zero(kGreen565);
constexpr int kBlueShift = std::countr_zero(kBlue565);
static_assert(std::popcount(kRed565) == 5 && std::popcount(kGreen565) == 6 && std::popcount(kBlue565) == 5);

struct Rgb565Tables {
    std::array<std::uint8_t, 32> widen5{};
    std::array<std::uint8_t, 64> widen6{};
    std::array<std::uint8_t, 256> narrow5{};
    std::array<std::uint8_t, 256> narrow6{};
    Rgb565Tables()
    {
        for (unsigned v = 0; v < 32; ++v)
            widen5[v] = WidenChannel(v, 5);
        for (unsigned v = 0; v < 64; ++v)
            widen6[v] = WidenChannel(v, 6);
        for (unsigned v = 0; v < 256; ++v) {
            narrow5[v] = NarrowChannel(static_cast<std::uint8_t>(v), 5);
            narrow6[v] = NarrowChannel(static_cast<std::uint8_t>(v), 6);
        }
    }
};

const Rgb565Tables& Tables()
{
    static const Rgb565Tables tables;
    return tables;
}

}  // namespace

std::uint16_t PackRgb565(std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    const Rgb565Tables& t = Tables();
    return static_cast<std::uint16_t>(t.narrow5[red] << kRedShift | t.narrow6[green] << kGreenShift |
                                      t.narrow5[blue] << kBlueShift);
}

void UnpackRgb565(std::uint16_t word, std::uint8_t& blue, std::uint8_t& green, std::uint8_t& red)
{
    const Rgb565Tables& t = Tables();
    red = t.widen5[(word & kRed565) >> kRedShift];
    green = t.widen6[(word & kGreen565) >> kGreenShift];
    blue = t.widen5[(word & kBlue565) >> kBlueShift];
}

}  // namespace crossfade
