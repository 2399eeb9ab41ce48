#include "gif_remap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace crossfade {
namespace {

liq_palette PaletteOf(const std::vector<liq_color>& colours)
{
    liq_palette palette{};
    palette.count = static_cast<unsigned>(colours.size());
    std::copy(colours.begin(), colours.end(), palette.entries);
    return palette;
}

float SquaredDistance(const WorkingColour& a, const WorkingColour& b)
{
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Every colour tried in turn: the nearest, the first of equally near ones.
std::uint8_t NearestByTrying(const liq_palette& palette, const WorkingColour& colour)
{
    std::uint8_t best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    for (unsigned i = 0; i < palette.count; ++i) {
        const float distance = SquaredDistance(colour, ToWorking(palette.entries[i]));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

liq_color Opaque(int r, int g, int b)
{
    return liq_color{static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b), 255};
}

std::vector<liq_color> RandomColours(unsigned count, int lowest, int highest, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(lowest, highest);
    std::vector<liq_color> colours;
    for (unsigned i = 0; i < count; ++i)
        colours.push_back(Opaque(level(random), level(random), level(random)));
    return colours;
}

struct PaletteCase {
    const char* name;
    std::vector<liq_color> colours;
};

// The grid only narrows the search: whatever the palette, the colour found is the one that
// trying every colour finds, the guess never changes it, and colours dithered past the ends
// of the channels find theirs too.
TEST(NearestColour, FindsWhatTryingEveryColourFinds)
{
    std::vector<liq_color> twins = RandomColours(40, 0, 255, 3);
    twins.push_back(twins[7]);  // equally near: the first wins
    const PaletteCase kCases[] = {
        {"FullPalette", RandomColours(256, 0, 255, 1)},
        {"FewColours", RandomColours(5, 0, 255, 2)},
        {"OneColour", {Opaque(200, 10, 90)}},
        // Every colour in one corner: the far cells keep every colour as a candidate.
        {"DarkCluster", RandomColours(256, 0, 20, 4)},
        {"GreysOnly", {Opaque(0, 0, 0), Opaque(64, 64, 64), Opaque(128, 128, 128), Opaque(255, 255, 255)}},
        {"EqualColours", twins},
    };
    std::mt19937 random(9);
    std::uniform_real_distribution<float> level(-40.0f, 300.0f);
    for (const PaletteCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const liq_palette palette = PaletteOf(row.colours);
        NearestColour nearest(palette);
        std::uint8_t guess = 0;
        for (int i = 0; i < 20000; ++i) {
            // Half the colours near the one before, as neighbouring pixels are.
            WorkingColour colour{level(random), level(random), level(random)};
            const WorkingColour wanted{std::clamp(colour.r, -32.0f, 288.0f), std::clamp(colour.g, -32.0f, 288.0f),
                                       std::clamp(colour.b, -32.0f, 288.0f)};
            const std::uint8_t expected = NearestByTrying(palette, wanted);
            float distance = 0;
            const std::uint8_t found = nearest.Find(wanted, guess, distance);
            ASSERT_EQ(found, expected) << "at " << wanted.r << ", " << wanted.g << ", " << wanted.b;
            EXPECT_FLOAT_EQ(distance, SquaredDistance(wanted, ToWorking(palette.entries[found])));
            guess = i % 2 == 0 ? found : static_cast<std::uint8_t>(static_cast<unsigned>(i) % palette.count);
        }
    }
}

TEST(WorkingLevel, KeepsTheEndsAndWeighsBrightLevelsMore)
{
    EXPECT_FLOAT_EQ(WorkingLevel(0), 0.0f);
    EXPECT_FLOAT_EQ(WorkingLevel(255), 255.0f);
    EXPECT_LT(WorkingLevel(128), 128.0f);
    EXPECT_GT(WorkingLevel(255) - WorkingLevel(254), WorkingLevel(1) - WorkingLevel(0));
    for (int level = 1; level < 256; ++level)
        EXPECT_GT(WorkingLevel(static_cast<std::uint8_t>(level)), WorkingLevel(static_cast<std::uint8_t>(level - 1)));
}

struct Band {
    int width;
    int rows;
    std::vector<liq_color> frame;
    std::vector<liq_color> screen;
    std::vector<std::uint8_t> indexes;
    Band(int width, int rows, liq_color colour, liq_color shown)
        : width(width), rows(rows), frame(static_cast<std::size_t>(width * rows), colour),
          screen(frame.size(), shown), indexes(frame.size(), 0xEE)
    {
    }
    void Remap(const liq_palette& palette, float ditheringLevel, bool onScreen)
    {
        NearestColour nearest(palette);
        RemapOntoScreen(nearest, RemapSettings{ditheringLevel, static_cast<std::uint8_t>(palette.count)}, frame.data(),
                        onScreen ? screen.data() : nullptr, indexes.data(), width, rows);
    }
    std::size_t Count(std::uint8_t index) const { return static_cast<std::size_t>(std::count(indexes.begin(), indexes.end(), index)); }
};

struct ScreenCase {
    const char* name;
    liq_color pixel;
    liq_color screen;
    float ditheringLevel;
    bool transparent;  // else the nearest colour, index 1
};

// A pixel stays as the screen shows it when the screen is within the remap's own error, and
// only then; the first frame has no screen and never a transparent pixel.
TEST(RemapOntoScreen, LeavesTransparentWhatTheScreenShowsWellEnough)
{
    const liq_palette palette = PaletteOf({Opaque(0, 0, 0), Opaque(100, 100, 100), Opaque(255, 255, 255)});
    const ScreenCase kCases[] = {
        {"ScreenShowsThePaletteColour", Opaque(104, 100, 100), Opaque(100, 100, 100), 0.0f, true},
        {"ScreenCloserThanThePalette", Opaque(110, 110, 110), Opaque(109, 110, 110), 0.0f, true},
        {"ScreenFarOff", Opaque(100, 100, 100), Opaque(40, 100, 160), 0.0f, false},
        {"ExactColourOverAnotherOne", Opaque(100, 100, 100), Opaque(103, 100, 100), 0.0f, false},
        {"DitheredScreenExact", Opaque(120, 90, 100), Opaque(120, 90, 100), 0.5f, true},
        {"DitheredScreenFarOff", Opaque(100, 100, 100), Opaque(200, 20, 20), 0.5f, false},
    };
    for (const ScreenCase& row : kCases) {
        SCOPED_TRACE(row.name);
        Band band(16, 8, row.pixel, row.screen);
        band.Remap(palette, row.ditheringLevel, true);
        EXPECT_EQ(band.Count(row.transparent ? 3 : 1), band.indexes.size());
        Band first(16, 8, row.pixel, row.screen);
        first.Remap(palette, row.ditheringLevel, false);
        EXPECT_EQ(first.Count(3), 0u) << "no screen, no transparent pixel";
    }
}

// Dithered, a flat area between palette colours mixes its neighbours in the share that keeps
// its mean (in working levels, within what error diffusion that spreads 15/16 of the error
// leaves); undithered, it takes the nearest; one on a palette colour stays that colour.
TEST(RemapOntoScreen, DithersAFlatAreaToItsMeanAndLeavesExactColoursAlone)
{
    const liq_palette palette =
        PaletteOf({Opaque(0, 0, 0), Opaque(60, 60, 60), Opaque(120, 120, 120), Opaque(180, 180, 180), Opaque(255, 255, 255)});
    for (const int level : {40, 100, 150, 210}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const float wanted = WorkingLevel(static_cast<std::uint8_t>(level));
        Band dithered(64, 64, Opaque(level, level, level), Opaque(0, 0, 0));
        dithered.Remap(palette, 1.0f, false);
        double sum = 0;
        for (const std::uint8_t index : dithered.indexes)
            sum += WorkingLevel(palette.entries[index].g);
        EXPECT_NEAR(sum / static_cast<double>(dithered.indexes.size()), wanted, 0.04 * wanted);
        EXPECT_GT(dithered.Count(dithered.indexes.front()), 0u);
        EXPECT_LT(dithered.Count(dithered.indexes.front()), dithered.indexes.size()) << "two colours mixed";

        Band undithered(64, 64, Opaque(level, level, level), Opaque(0, 0, 0));
        undithered.Remap(palette, 0.0f, false);
        EXPECT_EQ(undithered.Count(NearestByTrying(palette, ToWorking(Opaque(level, level, level)))),
                  undithered.indexes.size());
    }
    Band exact(64, 64, Opaque(180, 180, 180), Opaque(0, 0, 0));
    exact.Remap(palette, 1.0f, false);
    EXPECT_EQ(exact.Count(3), exact.indexes.size());
}

}  // namespace
}  // namespace crossfade
