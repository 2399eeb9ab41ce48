#pragma once

#include <libimagequant.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace crossfade {

// The remap measures colours in working levels: each channel's level, 0 to 255, raised to
// the power 1.21 and scaled back to 0..255 (255 x (level / 255)^1.21), which weighs an error
// in bright colours more than one in dark ones. The remap's thresholds and the tuning
// (GifTuning) were measured in these levels; 1.21 is 0.5499 / 0.45455, the ratio of
// libimagequant's internal gamma to the sRGB gamma it assumes for a picture.
float WorkingLevel(std::uint8_t level) noexcept;

// A colour in working levels.
struct WorkingColour {
    float r = 0;
    float g = 0;
    float b = 0;
};
WorkingColour ToWorking(const liq_color& colour) noexcept;

// The colour of a palette nearest to a given one, exactly: the squared distance in working
// levels, the three channels added, ties to the lower index. The colours asked for may lie a
// little outside 0..255 (a dithered colour carries the error of its neighbours), from
// kLowestLevel to kHighestLevel; beyond that they count as at the bound.
//
// Why a grid: a frame's palette has up to 256 colours and a frame about a million pixels, so
// trying every colour costs 256 distances a pixel. The colour cube is cut into cells of
// kCellSide levels a side; a cell holds the colours that can be nearest to some point in it
// (those not further from the cell than the nearest colour's far corner), about twenty on a
// photo's palette, which the search tries four at a time. A cell's list is made the first time
// a colour in it is asked for, from the list of the coarse cell around it (kCoarseSide levels
// a side, made from the whole palette the same way): a frame meets only some cells. A finder
// serves one band at a time (NearestColourPool). Neighbouring pixels often have one nearest
// colour: a colour closer to the guess than half the guess's distance from any other colour
// has the guess as its nearest, with no search.
class NearestColour {
public:
    static constexpr int kLowestLevel = -32;
    static constexpr int kHighestLevel = 288;

    explicit NearestColour(const liq_palette& palette);

    // The index of the nearest colour, and its squared distance from `colour`. `guess`, a
    // colour likely to be the nearest (the last pixel's), is tried first.
    std::uint8_t Find(const WorkingColour& colour, std::uint8_t guess, float& squaredDistance);
    // The palette's colour `index` in working levels.
    const WorkingColour& Colour(std::uint8_t index) const noexcept { return m_colours[index]; }

private:
    static constexpr int kCellSide = 16;
    static constexpr int kCellsPerAxis = (kHighestLevel - kLowestLevel) / kCellSide;
    static_assert(kCellsPerAxis * kCellSide == kHighestLevel - kLowestLevel);
    static constexpr int kCoarseSide = 32;
    static constexpr int kCellsPerCoarse = kCoarseSide / kCellSide;
    static constexpr int kCoarsePerAxis = kCellsPerAxis / kCellsPerCoarse;
    static_assert(kCoarsePerAxis * kCoarseSide == kHighestLevel - kLowestLevel);

    struct Candidate {
        float cellDistance;  // squared, from the nearest point of the cell
        std::uint8_t index;
    };
    // A cell's candidates as the search reads them, four at a time: each channel's levels,
    // then the palette indexes, padded to a multiple of four with a colour too far to win.
    struct Quad {
        float r[4];
        float g[4];
        float b[4];
        std::uint8_t index[4];
    };
    struct CellList {
        std::uint32_t first = 0;
        std::uint32_t count = 0;  // 0: not made yet (every cell has at least one colour)
    };

    const CellList& Cell(int cellR, int cellG, int cellB);
    const CellList& CoarseCell(int coarseR, int coarseG, int coarseB);
    // Fills `cell` with the candidates among `from` for the cube of `side` levels at `low`.
    void MakeList(const float (&low)[3], int side, const Candidate* from, std::size_t count,
                  std::vector<Candidate>& into, CellList& cell);

    int m_count;
    std::array<WorkingColour, 256> m_colours{};
    // A quarter of each colour's squared distance from its nearest other colour.
    std::array<float, 256> m_alone{};
    std::vector<CellList> m_cells;  // first and count in quads
    std::vector<Quad> m_quads;
    std::vector<Candidate> m_scratch;
    std::vector<CellList> m_coarseCells;
    std::vector<Candidate> m_coarseCandidates;
    std::array<Candidate, 256> m_palette{};  // every colour, as the coarse cells' source
};

// The finders of one frame's palette, lent to one band at a time: a thread that remaps several
// bands of a frame keeps the cells its finder made for the bands before (on two threads, a
// 1280 x 720 frame has seven or eight bands each). Any finder finds the same colours, so the
// file does not depend on which band got which.
class NearestColourPool {
public:
    explicit NearestColourPool(const liq_palette& palette) : m_palette(palette) {}

    // A finder until the lease ends.
    class Lease {
    public:
        Lease(NearestColourPool& pool, std::unique_ptr<NearestColour> finder)
            : m_pool(pool), m_finder(std::move(finder))
        {
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.GiveBack(std::move(m_finder)); }
        NearestColour& operator*() const noexcept { return *m_finder; }

    private:
        NearestColourPool& m_pool;
        std::unique_ptr<NearestColour> m_finder;
    };

    Lease Borrow();

private:
    void GiveBack(std::unique_ptr<NearestColour> finder) noexcept;

    const liq_palette& m_palette;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<NearestColour>> m_free;
};

// How a band of a frame is remapped onto the frame's palette (GifTuning): with dithering from
// 0 (none) to 1, and, for a frame after the first, on the screen the frames before left, where
// `transparentIndex` stands for a pixel that keeps what the screen shows.
struct RemapSettings {
    float ditheringLevel = 0;
    std::uint8_t transparentIndex = 0;
};

// Remaps `rows` rows of `width` pixels of the frame onto the palette of `nearest`, into
// `indexes` (in the palette's order), each pixel where the band starts at `frameRows`. With
// `screenRows` (null for the first frame), the screen as the previous frames left it is the
// background, and a pixel it shows well enough is left transparent
// (`settings.transparentIndex`).
//
// Undithered, each pixel gets its nearest colour, and stays transparent where the screen is
// at least as close to that colour as the pixel is: the screen is then within the error that
// the remap makes there anyway. Dithered, each pixel stays transparent where the screen is at
// least as close to its dithered colour as the nearest palette colour; otherwise the pixel
// gets that colour, with Floyd-Steinberg error diffusion in alternating directions, row by
// row from the band's top: the error a pixel leaves is spread over its neighbours, weighed by
// the level (eased so that half dithering still spreads three quarters of it, and kept under
// 15/16 so that small errors do not pile up); very large errors are
// spread less, and tiny ones not at all, which keeps flat areas flat. On the screen, dithering
// does not stir an area the fade leaves alone: a pixel whose dithered colour is further from
// the frame than the screen is, takes the colour of the pixel before it instead when that is
// closer than the screen (not more than twice in a row, so that the error does not pile up).
void RemapOntoScreen(NearestColour& nearest, const RemapSettings& settings, const liq_color* frameRows,
                     const liq_color* screenRows, std::uint8_t* indexes, int width, int rows);

}  // namespace crossfade
