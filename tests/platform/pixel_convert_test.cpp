/*
 * Compares the channel conversions with exact scaling done in floating point: widening to eight
 * bits from widths 1 to 16, and narrowing from eight bits to 5 and 6. Both maxima are odd, so no
 * exact result lies halfway between two integers and just one answer is within one half.
 */
#include "pixel_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace crossfade {
namespace {

TEST(PixelConvert, WidensToTheNearestEightBitValue)
{
    for (unsigned bits = 1; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        const double maximum = std::ldexp(1.0, static_cast<int>(bits)) - 1;
        for (std::uint32_t value = 0; value <= static_cast<std::uint32_t>(maximum); ++value) {
            // With 5 bits, 3 scales to 3 * 255 / 31 = 24.68, so only 25 passes.
            const double exact = value * 255.0 / maximum;
            ASSERT_LE(std::abs(WidenChannel(value, bits) - exact), 0.5) << value;
        }
        EXPECT_EQ(WidenChannel(static_cast<std::uint32_t>(maximum), bits), 255);
    }
    EXPECT_EQ(WidenChannel(0xFFFFFFFF, 5), 255) << "bits above the channel are ignored";
}

TEST(PixelConvert, NarrowsToTheNearestValueAndRoundTrips)
{
    for (unsigned bits : {5u, 6u}) {
        SCOPED_TRACE(bits);
        const double maximum = (1u << bits) - 1;
        for (unsigned value = 0; value < 256; ++value) {
            const double exact = value * maximum / 255.0;
            ASSERT_LE(std::abs(NarrowChannel(static_cast<std::uint8_t>(value), bits) - exact), 0.5);
        }
        // Continuing that example, 25 * 31 / 255 = 3.04 narrows back to 3.
        for (unsigned value = 0; value <= maximum; ++value)
            ASSERT_EQ(NarrowChannel(WidenChannel(value, bits), bits), value) << "5-6-5 survives 24 bits";
    }
}

}  // namespace
}  // namespace crossfade
