#include "gif_remap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace crossfade {

namespace {

// The power of the working levels (WorkingLevel).
constexpr double kWorkingPower = 0.5499 / 0.45455;
// The dithering's bounds, in working levels and squared working levels (the three channels
// added). A dithered colour may pass the ends of a channel by a tenth of its range, so that an
// error near black or white is not clipped away, which would leave undithered bands there; a
// larger step is shortened, keeping its direction.
constexpr float kMostOver = 280.5f;
constexpr float kMostUnder = -25.5f;
// An error larger than this (a colour the palette lacks, as at a hard edge) is spread less,
// so that it does not throw colours far off into the pixels after it: 16/256 of the squared
// range.
constexpr float kLargeError = 16.0f / 256.0f * 255.0f * 255.0f;
// Nor is an error this small spread (2/65536 of the squared range): a flat area stays flat,
// which the LZW coder rewards.
constexpr float kTinyError = 2.0f / 65536.0f * 255.0f * 255.0f;
// A padding candidate's levels: further from every colour asked for than any palette colour.
constexpr float kFarLevel = 1.0e6f;
// Error diffusion spreads at most this share of the error, so that small errors do not add
// up along a row into a visible drift.
constexpr float kMostSpread = 15.0f / 16.0f;

struct WorkingLevels {
    std::array<float, 256> level{};
    WorkingLevels()
    {
        for (std::size_t i = 0; i < level.size(); ++i)
            level[i] = static_cast<float>(255.0 * std::pow(static_cast<double>(i) / 255.0, kWorkingPower));
    }
};
const WorkingLevels kWorkingLevels;

float SquaredDistance(const WorkingColour& a, const WorkingColour& b) noexcept
{
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The pixel with the error carried to it (already weighed by the level) added, within the
// bounds above.
WorkingColour Dithered(const WorkingColour& pixel, const WorkingColour& error) noexcept
{
    float ratio = 1.0f;
    const auto limit = [&ratio](float level, float step) {
        if (level + step > kMostOver)
            ratio = std::min(ratio, (kMostOver - level) / step);
        else if (level + step < kMostUnder)
            ratio = std::min(ratio, (kMostUnder - level) / step);
    };
    limit(pixel.r, error.r);
    limit(pixel.g, error.g);
    limit(pixel.b, error.b);
    const float size = error.r * error.r + error.g * error.g + error.b * error.b;
    if (size > kLargeError)
        ratio *= 0.8f;
    else if (size < kTinyError)
        return pixel;
    return WorkingColour{pixel.r + error.r * ratio, pixel.g + error.g * ratio, pixel.b + error.b * ratio};
}

void RemapUndithered(NearestColour& nearest, const RemapSettings& settings, const liq_color* frame,
                     const liq_color* screen, std::uint8_t* indexes, std::size_t pixels)
{
    // Runs of one colour are common (gradients, flat areas): the last answer is kept.
    bool any = false;
    liq_color last{};
    std::uint8_t lastIndex = 0;
    float lastDistance = 0;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const liq_color& wanted = frame[pixel];
        if (!any || wanted.r != last.r || wanted.g != last.g || wanted.b != last.b) {
            lastIndex = nearest.Find(ToWorking(wanted), lastIndex, lastDistance);
            last = wanted;
            any = true;
        }
        const bool keep =
            screen && SquaredDistance(ToWorking(screen[pixel]), nearest.Colour(lastIndex)) <= lastDistance;
        indexes[pixel] = keep ? settings.transparentIndex : lastIndex;
    }
}

void RemapDithered(NearestColour& nearest, const RemapSettings& settings, const liq_color* frameRows,
                   const liq_color* screenRows, std::uint8_t* indexes, int width, int rows)
{
    const float eased = 1.0f - (1.0f - settings.ditheringLevel) * (1.0f - settings.ditheringLevel);
    const float level = eased * kMostSpread;
    // The errors carried into this row and into the next, one pixel of margin each side.
    const std::size_t columns = static_cast<std::size_t>(width);
    std::vector<WorkingColour> thisErrors(columns + 2);
    std::vector<WorkingColour> nextErrors(columns + 2);
    std::uint8_t lastMatch = 0;
    bool forward = true;
    for (int row = 0; row < rows; ++row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * columns;
        const liq_color* frame = frameRows + rowStart;
        const liq_color* screen = screenRows ? screenRows + rowStart : nullptr;
        std::uint8_t* rowIndexes = indexes + rowStart;
        std::fill(nextErrors.begin(), nextErrors.end(), WorkingColour{});
        int keptBefore = 0;  // pixels in a row that took the colour of the one before them
        for (std::size_t step = 0; step < columns; ++step) {
            const std::size_t column = forward ? step : columns - 1 - step;
            const WorkingColour wanted = ToWorking(frame[column]);
            const WorkingColour& carried = thisErrors[column + 1];
            const WorkingColour dithered =
                Dithered(wanted, WorkingColour{carried.r * level, carried.g * level, carried.b * level});

            const std::uint8_t before = lastMatch;
            float ditheredOff = 0;
            std::uint8_t match = nearest.Find(dithered, before, ditheredOff);
            WorkingColour shown = nearest.Colour(match);
            if (screen) {
                const WorkingColour background = ToWorking(screen[column]);
                if (SquaredDistance(dithered, background) <= ditheredOff) {
                    shown = background;
                    match = settings.transparentIndex;
                } else if (keptBefore > 1) {
                    keptBefore = 0;
                } else {
                    const float screenOff = SquaredDistance(wanted, background);
                    if (SquaredDistance(wanted, shown) > screenOff && before != settings.transparentIndex &&
                        SquaredDistance(wanted, nearest.Colour(before)) < screenOff) {
                        ++keptBefore;
                        shown = nearest.Colour(before);
                        match = before;
                    }
                }
            }
            rowIndexes[column] = match;
            lastMatch = match;

            WorkingColour error{dithered.r - shown.r, dithered.g - shown.g, dithered.b - shown.b};
            if (error.r * error.r + error.g * error.g + error.b * error.b > kLargeError)
                error = WorkingColour{error.r * 0.75f, error.g * 0.75f, error.b * 0.75f};
            // Floyd-Steinberg: 7/16 ahead in the row; below, 3/16 behind, 5/16 under, 1/16 ahead.
            const std::size_t ahead = forward ? column + 2 : column;
            const std::size_t behind = forward ? column : column + 2;
            const auto add = [](WorkingColour& to, const WorkingColour& from, float weight) {
                to.r += from.r * weight;
                to.g += from.g * weight;
                to.b += from.b * weight;
            };
            add(thisErrors[ahead], error, 7.0f / 16.0f);
            nextErrors[ahead] = WorkingColour{error.r / 16.0f, error.g / 16.0f, error.b / 16.0f};
            add(nextErrors[column + 1], error, 5.0f / 16.0f);
            add(nextErrors[behind], error, 3.0f / 16.0f);
        }
        std::swap(thisErrors, nextErrors);
        forward = !forward;
    }
}

}  // namespace

float WorkingLevel(std::uint8_t level) noexcept
{
    return kWorkingLevels.level[level];
}

WorkingColour ToWorking(const liq_color& colour) noexcept
{
    return WorkingColour{kWorkingLevels.level[colour.r], kWorkingLevels.level[colour.g], kWorkingLevels.level[colour.b]};
}

NearestColour::NearestColour(const liq_palette& palette)
    : m_count(static_cast<int>(std::min(palette.count, 256u))),
      m_cells(static_cast<std::size_t>(kCellsPerAxis * kCellsPerAxis * kCellsPerAxis)),
      m_coarseCells(static_cast<std::size_t>(kCoarsePerAxis * kCoarsePerAxis * kCoarsePerAxis))
{
    for (int i = 0; i < m_count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        m_colours[at] = ToWorking(palette.entries[i]);
        m_palette[at] = Candidate{0.0f, static_cast<std::uint8_t>(i)};
        m_alone[at] = -1.0f;  // alone in the palette: never taken without a search
    }
    for (int i = 0; i < m_count; ++i)
        for (int j = i + 1; j < m_count; ++j) {
            const float quarter = SquaredDistance(m_colours[static_cast<std::size_t>(i)], m_colours[static_cast<std::size_t>(j)]) / 4.0f;
            for (const int k : {i, j}) {
                float& alone = m_alone[static_cast<std::size_t>(k)];
                alone = alone < 0 ? quarter : std::min(alone, quarter);
            }
        }
}

void NearestColour::MakeList(const float (&low)[3], int side, const Candidate* from, std::size_t count,
                             std::vector<Candidate>& into, CellList& cell)
{
    // Squared distances from the cube (its nearest point) and from its farthest corner.
    std::array<float, 256> nearDistance{};
    float bound = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k < count; ++k) {
        const WorkingColour& colour = m_colours[from[k].index];
        const float levels[3] = {colour.r, colour.g, colour.b};
        float nearSum = 0;
        float farSum = 0;
        for (int c = 0; c < 3; ++c) {
            const float high = low[c] + static_cast<float>(side);
            const float nearOff = levels[c] < low[c] ? low[c] - levels[c] : levels[c] > high ? levels[c] - high : 0.0f;
            const float farOff = std::max(levels[c] - low[c], high - levels[c]);
            nearSum += nearOff * nearOff;
            farSum += farOff * farOff;
        }
        nearDistance[k] = nearSum;
        bound = std::min(bound, farSum);
    }
    cell.first = static_cast<std::uint32_t>(into.size());
    for (std::size_t k = 0; k < count; ++k)
        if (nearDistance[k] <= bound)
            into.push_back(Candidate{nearDistance[k], from[k].index});
    cell.count = static_cast<std::uint32_t>(into.size()) - cell.first;
}

const NearestColour::CellList& NearestColour::CoarseCell(int coarseR, int coarseG, int coarseB)
{
    CellList& cell =
        m_coarseCells[static_cast<std::size_t>((coarseR * kCoarsePerAxis + coarseG) * kCoarsePerAxis + coarseB)];
    if (cell.count > 0)
        return cell;
    const float low[3] = {static_cast<float>(kLowestLevel + coarseR * kCoarseSide),
                          static_cast<float>(kLowestLevel + coarseG * kCoarseSide),
                          static_cast<float>(kLowestLevel + coarseB * kCoarseSide)};
    MakeList(low, kCoarseSide, m_palette.data(), static_cast<std::size_t>(m_count), m_coarseCandidates, cell);
    return cell;
}

const NearestColour::CellList& NearestColour::Cell(int cellR, int cellG, int cellB)
{
    CellList& cell = m_cells[static_cast<std::size_t>((cellR * kCellsPerAxis + cellG) * kCellsPerAxis + cellB)];
    if (cell.count > 0)
        return cell;
    // Every colour nearest to a point of this cell is a candidate of the coarse cell around it.
    const CellList& coarse = CoarseCell(cellR / kCellsPerCoarse, cellG / kCellsPerCoarse, cellB / kCellsPerCoarse);
    const float low[3] = {static_cast<float>(kLowestLevel + cellR * kCellSide),
                          static_cast<float>(kLowestLevel + cellG * kCellSide),
                          static_cast<float>(kLowestLevel + cellB * kCellSide)};
    m_scratch.clear();
    CellList list;
    MakeList(low, kCellSide, m_coarseCandidates.data() + coarse.first, coarse.count, m_scratch, list);
    // In palette order, as the coarse list is: the first of equally near colours wins.
    cell.first = static_cast<std::uint32_t>(m_quads.size());
    cell.count = (list.count + 3) / 4;
    for (std::uint32_t k = 0; k < list.count; k += 4) {
        Quad quad{};
        for (std::uint32_t lane = 0; lane < 4; ++lane) {
            if (k + lane < list.count) {
                const std::uint8_t index = m_scratch[k + lane].index;
                const WorkingColour& colour = m_colours[index];
                quad.r[lane] = colour.r;
                quad.g[lane] = colour.g;
                quad.b[lane] = colour.b;
                quad.index[lane] = index;
            } else {
                quad.r[lane] = quad.g[lane] = quad.b[lane] = kFarLevel;
                quad.index[lane] = m_scratch[0].index;
            }
        }
        m_quads.push_back(quad);
    }
    return cell;
}

std::uint8_t NearestColour::Find(const WorkingColour& colour, std::uint8_t guess, float& squaredDistance)
{
    if (m_count == 0) {
        squaredDistance = std::numeric_limits<float>::max();
        return 0;
    }
    if (guess < m_count) {
        const float distance = SquaredDistance(colour, m_colours[guess]);
        if (distance < m_alone[guess]) {
            squaredDistance = distance;
            return guess;
        }
    }
    const auto cellOf = [](float level) {
        const int cell = static_cast<int>(std::floor((level - static_cast<float>(kLowestLevel)) / kCellSide));
        return std::clamp(cell, 0, kCellsPerAxis - 1);
    };
    const CellList& cell = Cell(cellOf(colour.r), cellOf(colour.g), cellOf(colour.b));
    // Four candidates at a time, each lane keeping its nearest (the first of equally near);
    // then the nearest of the lanes, the lower index of equally near ones.
    float laneBest[4];
    std::uint8_t laneIndex[4];
    const Quad* quad = m_quads.data() + cell.first;
    const Quad* const end = quad + cell.count;
#if defined(__SSE2__)
    const __m128 r = _mm_set1_ps(colour.r);
    const __m128 g = _mm_set1_ps(colour.g);
    const __m128 b = _mm_set1_ps(colour.b);
    __m128 best4 = _mm_set1_ps(std::numeric_limits<float>::max());
    __m128i bestAt = _mm_setzero_si128();
    for (int at = 0; quad < end; ++quad, ++at) {
        const __m128 dr = _mm_sub_ps(r, _mm_loadu_ps(quad->r));
        const __m128 dg = _mm_sub_ps(g, _mm_loadu_ps(quad->g));
        const __m128 db = _mm_sub_ps(b, _mm_loadu_ps(quad->b));
        const __m128 distance =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
        const __m128 nearer = _mm_cmplt_ps(distance, best4);
        best4 = _mm_min_ps(distance, best4);
        const __m128i mask = _mm_castps_si128(nearer);
        bestAt = _mm_or_si128(_mm_and_si128(mask, _mm_set1_epi32(at)), _mm_andnot_si128(mask, bestAt));
    }
    alignas(16) std::int32_t at[4];
    _mm_storeu_ps(laneBest, best4);
    _mm_store_si128(reinterpret_cast<__m128i*>(at), bestAt);
    for (int lane = 0; lane < 4; ++lane)
        laneIndex[lane] = m_quads[cell.first + static_cast<std::uint32_t>(at[lane])].index[lane];
#else
    for (int lane = 0; lane < 4; ++lane) {
        laneBest[lane] = std::numeric_limits<float>::max();
        laneIndex[lane] = 0;
    }
    for (; quad < end; ++quad)
        for (int lane = 0; lane < 4; ++lane) {
            const float dr = colour.r - quad->r[lane];
            const float dg = colour.g - quad->g[lane];
            const float db = colour.b - quad->b[lane];
            const float distance = dr * dr + dg * dg + db * db;
            if (distance < laneBest[lane]) {
                laneBest[lane] = distance;
                laneIndex[lane] = quad->index[lane];
            }
        }
#endif
    float best = laneBest[0];
    std::uint8_t bestIndex = laneIndex[0];
    for (int lane = 1; lane < 4; ++lane)
        if (laneBest[lane] < best || (laneBest[lane] == best && laneIndex[lane] < bestIndex)) {
            best = laneBest[lane];
            bestIndex = laneIndex[lane];
        }
    squaredDistance = best;
    return bestIndex;
}

NearestColourPool::Lease NearestColourPool::Borrow()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            std::unique_ptr<NearestColour> finder = std::move(m_free.back());
            m_free.pop_back();
            return Lease(*this, std::move(finder));
        }
    }
    return Lease(*this, std::make_unique<NearestColour>(m_palette));
}

void NearestColourPool::GiveBack(std::unique_ptr<NearestColour> finder) noexcept
{
    const std::lock_guard lock(m_mutex);
    try {
        m_free.push_back(std::move(finder));
    } catch (...) {
        // Out of memory for the list: the finder is dropped, the next band makes another.
    }
}

void RemapOntoScreen(NearestColour& nearest, const RemapSettings& settings, const liq_color* frameRows,
                     const liq_color* screenRows, std::uint8_t* indexes, int width, int rows)
{
    if (settings.ditheringLevel > 0) {
        RemapDithered(nearest, settings, frameRows, screenRows, indexes, width, rows);
        return;
    }
    RemapUndithered(nearest, settings, frameRows, screenRows, indexes,
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
}

}  // namespace crossfade
