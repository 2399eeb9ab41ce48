#include "gif_encoder.h"

#include "animation_error.h"
#include "gif_remap.h"
#include "platform_error.h"

#include <gif_lib.h>
#include <libimagequant.h>
#if defined(_OPENMP)
#include <omp.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace crossfade {

namespace {

// libimagequant's speed for the palettes: 10 is its fastest. Slower settings gain little
// for a frame of a cross-fade (its colours are those of two pictures) and cost up to ten
// times the time; the dithering below matters more. This speed rounds palette colours to
// 7 bits, which frames of few colours avoid (ExactPalette).
constexpr int kPaletteSpeed = 10;
// The first frame's palette is made at this speed, the fastest that keeps every bit of the
// colours: every later frame is drawn on it and keeps what is close enough, so what its
// palette rounds off stays on the screen. Measured (bench/animation_peers.py, 1280 x 720):
// the screenshots' default became 9 % smaller and 2.9 dB better (their background, one colour,
// was a level off everywhere), the photo-like pair's worst frame 0.2 dB better, the gradients
// unchanged; the one palette costs about a tenth of a second more.
constexpr int kFirstPaletteSpeed = 7;
// ... unless, below kFastFirstPaletteQuality, the first frame has more colours than
// libimagequant's fastest speed keeps apart in its histogram (2^17 at speed 10) before it
// rounds them: a photograph's grain, where the slower speed's histogram of every colour costs
// the most and the rounding shows least. The photo-like pair at 1280 x 720 (639,000 colours)
// at Q 6: its first palette took 0.45 s of the animation's 1.7 s, against 0.08 s, and every
// later frame waits for it; 29.66 against 29.69 dB (worst frame on 4 x 4 averages 31.38
// against 31.40) at 0.2 % more bytes. From Q 90 (and without a quality) the slower speed
// stays: at Q 99 the worst frame on 4 x 4 averages lost 1 dB (41.6 against 42.6).
constexpr std::size_t kManyColours = std::size_t{1} << 17;
constexpr int kFastFirstPaletteQuality = 90;
// How strongly the remap dithers, 0 to 1 (GifTuning): full dithering adds noise that the 4 x 4
// averages do not need and that the LZW coder pays for; half keeps the averages of gradients
// right.
// A block (GifTuning::blockSide pixels a side) stays as the screen shows it when that is
// nearly as close to the frame as the remapped block: the score is the mean squared error of
// the pixels plus, weighted by kBlockMeanWeight, the squared error of the block's mean colour
// (what the eye sees from a step back), and the screen may score up to GifTuning::blockSlack
// worse (squared levels, the three channels added). Blocks that stay cost the file almost
// nothing, and keep the screen from flickering with new dither patterns. The values were tuned on a gradient fading into a
// grainy picture at 1280 x 720: against libimagequant's own choice alone (full dithering),
// the file is half the size for about the same error of single pixels.
constexpr double kBlockMeanWeight = 1.0;
// Rows of a band: the remap restarts its error diffusion at the top of each band, so a band
// should be tall enough for that not to show; the blocks are cut at its edges. The bands do
// not follow the threads, so the file is the same on any number of them; 48 rows make 15 bands
// of a 1280 x 720 frame, as many as this machine has cores.
constexpr int kBandRows = 48;
// GifTuningFor: below this quality the remap does not dither, and from it the dithering grows
// to the default's at 100. Measured on 1280 x 720 cross-fades of gradients, photo-like grainy
// textures and flat artwork (bench/animation_peers.py) at the sizes gifski writes at its
// qualities 50 to 90: at a given size, frames without dithering are closer to the exact ones,
// pixel by pixel and on 4 x 4 averages, than dithered frames at a higher palette quality, and
// they are remapped two to three times as fast (gradient: 4.6 MB at 40.3 dB undithered at
// palette quality 80, against 6.2 MB at 36.9 dB with the earlier mapping's dithering).
constexpr double kDitherFromQuality = 90.0;
// From kDitherFromQuality up, the first frame is dithered at least this much: it is shown for
// the hold, and the blocks of later frames that stay are its blocks. On the gradients at Q 90
// its 4 x 4 averages rose from 38.2 to 40.7 dB for 2.5 % more bytes; below Q 90 the same bytes
// buy more as a higher quality (gradient at Q 22: 35.6 against 35.9 dB on 4 x 4 averages).
constexpr float kFirstFrameLeastDithering = 0.25f;
// Grainy frames are dithered a little from this quality up, where undithered frames would
// not be: GifTuning::grainDitheringLevel. A frame is grainy when the squared difference of
// neighbouring pixels (the three channels added) is above kGrainySquaredStep on average
// (1280 x 720: the photo-like frames 110 to 230, the screenshots above 2000, the gradients
// 0.25). Measured at equal sizes against the undithered frames of a higher quality: the
// photo-like pair 0.4-0.7 dB closer pixel by pixel and 0.2 dB on 4 x 4 averages from Q 4 to
// 88, the screenshots 0.7-1.9 dB closer from Q 22 up but worse below it (0.4 dB on 4 x 4
// averages at Q 8), the gradient into the photo-like picture, 640 wide, no better with its
// frames past a threshold of 30 dithered (worse on the worst frame), so it is set above them.
// Any dithering at all makes a grainy frame's file about a tenth larger (the photo-like pair:
// 10.2 MB undithered at Q 20, 11.2 MB at a level of 0.005), so the level starts where it
// pays, at one quality, not on a ramp: the sizes in between are not made.
constexpr double kGrainDitherFromQuality = 20.0;
constexpr float kGrainDitheringLevel = 0.1f;
constexpr double kGrainySquaredStep = 100.0;
// The block slack of GifTuningFor: from the default's at quality 100 to twice it at quality
// 1, and below quality 10 at least this over the quality. Falling palette quality saves more
// bytes for the error it adds than keeping blocks further off does (gradient, about 2 MB:
// palette quality 20 and slack 60 gave 34.6 dB, palette quality 100 and slack 500 gave 33.6 dB
// at 3.2 MB); only at the lowest qualities does a wider slack take the size further down.
constexpr double kLowQualitySlack = 600.0;
// GifTuningFor's blocks: with a quality, a block that stays or is drawn is 16 pixels a side
// in grainy frames and a band's 48 in frames without grain, where the default keeps 4. The
// LZW coder pays for each change between pixels kept and pixels drawn, and 4 x 4 blocks
// scatter both over every frame. Measured at the sizes gifski writes at its qualities 50 to
// 100 (bench/animation_peers.py, 1280 x 720 and 640 wide): the gradients at 857 KB went from
// 27.7 to 33.2 dB (4 x 4 averages 27.8 to 33.4), at 2.09 MB from 35.1 to 38.4 dB; the
// photo-like pair at 10.5 MB from 32.1 to 33.2 dB, the screenshots at 2.07 MB from 41.7 to
// 43.5 dB. 48 in grainy frames lost the photo-like pair's worst frame on 4 x 4 averages at
// 4.9 MB (31.0 against 31.4 dB) and made the qualities above 96 too coarse for the
// screenshots (5.2 MB at Q 97, then above 6.4 MB).
constexpr int kGrainyBlockSide = 16;
constexpr int kSmoothBlockSide = 48;
// Frames without grain, the first too, are dithered from this quality, fully (the default's
// half) from the next: with the larger blocks they have the bytes for it, and their 4 x 4
// averages need it. The gradient into the photo-like picture, 640 wide, at gifski Q 100's
// 7.46 MB: 43.7 dB on 4 x 4 averages, worst frame 42.4 (42.0 with the dithering of grainy
// frames); the gradients' first frame at 13 MB: 46.3 dB on 4 x 4 averages (43.1 at a
// quarter).
constexpr double kSmoothDitherFromQuality = 88.0;
constexpr double kSmoothFullDitherQuality = 96.0;
// Above kDitherFromQuality the slack falls from its value there to 0 at quality 100 (a block
// stays only when the screen is at least as close as the remapped block), with the square of
// the qualities left to 100, so that the qualities just below 100 keep most of its bytes:
// measured at 1280 x 720, quality 100 gives the photo-like pair 33.4 MB at 37.2 dB (the
// default: 18.9 MB at 35.5 dB), the screenshots 10.9 MB at 58.0 dB (5.2 MB at 49.1 dB), the
// gradients 20.6 MB at 43.7 dB (12.2 MB at 41.0 dB). Dithering above the default's half made
// every kind worse pixel by pixel at a given size (photo, slack 3: 36.9 dB at half, 36.1 at
// full, for a smaller file only on the 640-wide pair).
// GifTuningFor's pixel slack for frames of few colours, from the mean PSNR it aims at: a
// pixel drawn ahead is off by at most the slack's root, spread evenly between that on one
// side and on the other, so its mean squared error is a ninth of the slack a channel, and the
// slack for D dB is 9 x 255^2 / 10^(D / 10). Measured on the flat artwork of
// bench/animation_peers.py (1280 x 720), the PSNR came within 0.3 dB of that from 6 to 500
// squared levels (33.8 dB at 250, 41.5 at 40, 47.6 at 10).
constexpr double kEvenSpreadPeak = 9.0 * 255.0 * 255.0;
constexpr double kFlatDecibelsAtQ1 = 26.0;
constexpr double kFlatQualityKnee = 90.0;
constexpr double kFlatDecibelsAtKnee = 42.0;
constexpr double kFlatDecibelsAtQ99 = 49.2;
// What the pipeline holds a pixel (worker_pool.h): the screen, RGBA; a frame in flight, its
// pixels, their RGBA copy and the indexes; a task, libimagequant's working memory for the
// frame it quantizes, about 24 bytes a pixel. Within the budget a large picture runs on fewer
// threads, and one too large for a single thread is refused before anything is allocated.
constexpr std::size_t kScreenBytesPerPixel = 4;
constexpr std::size_t kFrameBytesPerPixel = 3 + 4 + 1;
constexpr std::size_t kTaskBytesPerPixel = 24;

PipelinePlan PlanFor(int width, int height, std::size_t budgetBytes)
{
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const PipelineCosts costs{pixels * kScreenBytesPerPixel, pixels * kFrameBytesPerPixel, pixels * kTaskBytesPerPixel};
    return PlanPipeline(budgetBytes, costs, WorkerPool::DefaultThreadCount());
}

struct LiqAttrDeleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct LiqImageDeleter {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct LiqResultDeleter {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};
struct GifMapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqAttrDeleter>;
using LiqImage = std::unique_ptr<liq_image, LiqImageDeleter>;
using LiqResult = std::unique_ptr<liq_result, LiqResultDeleter>;
using GifMap = std::unique_ptr<ColorMapObject, GifMapDeleter>;

std::string LiqErrorText(liq_error error)
{
    switch (error) {
    case LIQ_QUALITY_TOO_LOW: return "quality too low";
    case LIQ_VALUE_OUT_OF_RANGE: return "value out of range";
    case LIQ_ABORTED: return "aborted";
    case LIQ_BITMAP_NOT_AVAILABLE: return "bitmap not available";
    case LIQ_BUFFER_TOO_SMALL: return "buffer too small";
    case LIQ_INVALID_POINTER: return "invalid pointer";
    case LIQ_UNSUPPORTED: return "unsupported";
    default: return "error " + std::to_string(static_cast<int>(error));
    }
}

void CheckLiq(liq_error error)
{
    if (error == LIQ_OK)
        return;
    if (error == LIQ_OUT_OF_MEMORY)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    throw AnimationError::EncoderFailed(AnimationFormat::Gif, "libimagequant: " + LiqErrorText(error));
}

template <class Pointer>
Pointer CheckLiq(Pointer pointer)
{
    if (!pointer)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    return pointer;
}

std::uint32_t Packed(const liq_color& color)
{
    return static_cast<std::uint32_t>(color.r) | static_cast<std::uint32_t>(color.g) << 8 |
           static_cast<std::uint32_t>(color.b) << 16 | static_cast<std::uint32_t>(color.a) << 24;
}

// Bits a GIF colour table needs for `colours` entries: at least 1 (two entries).
int TableBits(int colours)
{
    int bits = 1;
    while ((1 << bits) < colours)
        ++bits;
    return bits;
}

struct Rect {
    int left = 0;
    int top = 0;
    int right = -1;  // inclusive; right < left is empty
    int bottom = -1;
    bool Empty() const noexcept { return right < left || bottom < top; }
    void Add(int x, int y) noexcept
    {
        if (Empty()) {
            left = right = x;
            top = bottom = y;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    void Add(const Rect& other) noexcept
    {
        if (other.Empty())
            return;
        Add(other.left, other.top);
        Add(other.right, other.bottom);
    }
};

// Appends what giflib writes to a byte vector; giflib is C, so nothing may be thrown
// through it: a failed append is reported as a short write.
int WriteToVector(GifFileType* gif, const GifByteType* data, int size)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    try {
        bytes->insert(bytes->end(), data, data + size);
    } catch (...) {
        return 0;
    }
    return size;
}

// The score of a block against the frame (see kBlockMeanWeight): squared errors of the
// pixels, and of the block's mean colour.
struct BlockScore {
    double pixelError = 0;
    std::array<double, 3> meanError{};
    void Add(const liq_color& shown, const liq_color& wanted) noexcept
    {
        const int d[3] = {shown.r - wanted.r, shown.g - wanted.g, shown.b - wanted.b};
        for (int c = 0; c < 3; ++c) {
            pixelError += d[c] * d[c];
            meanError[static_cast<std::size_t>(c)] += d[c];
        }
    }
    double Value(int pixels) const noexcept
    {
        double value = pixelError / pixels;
        for (const double sum : meanError)
            value += kBlockMeanWeight * (sum / pixels) * (sum / pixels);
        return value;
    }
};

// A frame of few colours (a drawing, a screenshot) keeps them exactly: its palette is its
// colours. libimagequant's fastest setting rounds palette colours to 7 bits, which a flat area
// would show. Returns false when the frame has more colours; `palette` then holds only some of them.
bool ExactPalette(const std::vector<liq_color>& pixels, unsigned maxColours, liq_palette& palette)
{
    std::unordered_set<std::uint32_t> colours;
    palette.count = 0;
    std::uint32_t last = 0;
    bool any = false;
    for (const liq_color& pixel : pixels) {
        const std::uint32_t packed = Packed(pixel);
        if (any && packed == last)
            continue;  // runs of one colour are common in such frames
        any = true;
        last = packed;
        if (!colours.insert(packed).second)
            continue;
        if (palette.count == maxColours)
            return false;
        palette.entries[palette.count++] = pixel;
    }
    return true;
}

// True when the pixels have more than `limit` colours; stops counting there.
bool MoreColoursThan(const std::vector<liq_color>& pixels, std::size_t limit)
{
    if (pixels.size() <= limit)
        return false;
    std::vector<std::uint64_t> seen((std::size_t{1} << 24) / 64);  // a bit for each colour
    std::size_t colours = 0;
    for (const liq_color& pixel : pixels) {
        const std::uint32_t rgb = Packed(pixel) & 0xffffffu;
        std::uint64_t& word = seen[rgb / 64];
        const std::uint64_t bit = std::uint64_t{1} << (rgb % 64);
        if (word & bit)
            continue;
        word |= bit;
        if (++colours > limit)
            return true;
    }
    return false;
}

// A block of GifTuning::blockSide pixels a side, smaller at the picture's right and the band's
// bottom edge; rows and columns of the whole picture.
struct Block {
    int left;
    int top;
    int columns;
    int rows;
};

// A remapped band as the block decision sees it, pixels numbered over the whole picture: what
// the frame wants, the indexes the remap chose (in the frame's palette order), the frame's
// palette, and the screen it is drawn on, which drawing a block brings up to date.
class BandOnScreen {
public:
    BandOnScreen(const std::vector<liq_color>& wanted, const liq_palette& palette, bool onScreen,
                 std::uint8_t transparentIndex, std::vector<std::uint8_t>& indexes, std::vector<liq_color>& screen,
                 int width, double blockSlack)
        : m_wanted(wanted), m_palette(palette), m_onScreen(onScreen), m_transparentIndex(transparentIndex),
          m_indexes(indexes), m_screen(screen), m_width(static_cast<std::size_t>(width)), m_blockSlack(blockSlack)
    {
    }

    // Whether the block stays as the screen shows it: the screen scores at most the slack
    // worse than the remapped block (see kBlockMeanWeight). Only for a frame on the screen.
    bool KeepScreenInBlock(const Block& block) const
    {
        BlockScore screenScore;
        BlockScore remapScore;
        for (int row = 0; row < block.rows; ++row)
            for (int column = 0; column < block.columns; ++column) {
                const std::size_t pixel = PixelAt(block, row, column);
                screenScore.Add(m_screen[pixel], m_wanted[pixel]);
                remapScore.Add(Shown(pixel, m_indexes[pixel]), m_wanted[pixel]);
            }
        const int pixels = block.rows * block.columns;
        return screenScore.Value(pixels) <= remapScore.Value(pixels) + m_blockSlack;
    }

    // Draws the block on the screen: kept, every pixel transparent; otherwise each pixel as
    // remapped, added to `changed` where the screen shows something else.
    void DrawBlock(const Block& block, bool keepScreen, Rect& changed)
    {
        for (int row = 0; row < block.rows; ++row)
            for (int column = 0; column < block.columns; ++column) {
                const std::size_t pixel = PixelAt(block, row, column);
                std::uint8_t& index = m_indexes[pixel];
                if (keepScreen) {
                    index = m_transparentIndex;
                    continue;
                }
                const liq_color colour = Shown(pixel, index);
                liq_color& screen = m_screen[pixel];
                // A pixel the screen already shows in this very colour need not be stored.
                if (m_onScreen && Packed(colour) == Packed(screen)) {
                    index = m_transparentIndex;
                    continue;
                }
                screen = colour;
                changed.Add(block.left + column, block.top + row);
            }
    }

private:
    std::size_t PixelAt(const Block& block, int row, int column) const noexcept
    {
        return static_cast<std::size_t>(block.top + row) * m_width + static_cast<std::size_t>(block.left + column);
    }

    // What the screen shows at `pixel` once `index` is drawn there.
    liq_color Shown(std::size_t pixel, std::uint8_t index) const
    {
        return m_onScreen && index == m_transparentIndex ? m_screen[pixel] : m_palette.entries[index];
    }

    const std::vector<liq_color>& m_wanted;
    const liq_palette& m_palette;
    const bool m_onScreen;
    const std::uint8_t m_transparentIndex;
    std::vector<std::uint8_t>& m_indexes;
    std::vector<liq_color>& m_screen;
    const std::size_t m_width;
    const double m_blockSlack;
};

// Squared distance of two colours, the three channels added.
int SquaredDistance(const liq_color& a, const liq_color& b) noexcept
{
    const int d[3] = {a.r - b.r, a.g - b.g, a.b - b.b};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Whether neighbouring pixels of a row differ by more than kGrainySquaredStep on average:
// grain, texture or text, which hide a little dithering, and not smooth gradients, which the
// LZW coder pays for it most.
bool IsGrainy(const std::vector<liq_color>& pixels, int width, int height)
{
    if (width < 2)
        return false;
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const liq_color* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 1; x < width; ++x)
            sum += SquaredDistance(row[x], row[x - 1]);
    }
    return sum > kGrainySquaredStep * static_cast<double>(width - 1) * height;
}

// The colour `reach` levels (Euclidean) from `now` on the way to `next`, and past it, each
// channel rounded towards `now` so that it stays within `reach` of it. A cross-fade moves
// each colour along a line at a steady pace, so a pixel drawn so is right for about twice as
// many frames as one drawn exactly: the frames come closer to it first, then move away.
liq_color Ahead(const liq_color& now, const liq_color& next, double reach) noexcept
{
    const int d[3] = {next.r - now.r, next.g - now.g, next.b - now.b};
    const int squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (squared == 0)
        return now;
    const double scale = reach / std::sqrt(static_cast<double>(squared));
    const auto step = [scale](int from, int by) {
        return static_cast<unsigned char>(std::clamp(from + static_cast<int>(by * scale), 0, 255));
    };
    return liq_color{step(now.r, d[0]), step(now.g, d[1]), step(now.b, d[2]), 255};
}

// Colours gathered from pixels, at most `limit` of them: runs of one colour are common in the
// frames drawn ahead, so a colour like the last is not looked up again.
class ColourSet {
public:
    explicit ColourSet(std::size_t limit) : m_limit(limit) {}

    void Add(const liq_color& colour)
    {
        const std::uint32_t packed = Packed(colour);
        if (m_any && packed == m_last)
            return;
        m_any = true;
        m_last = packed;
        if (m_colours.size() <= m_limit)
            m_colours.insert(packed);
    }
    void Add(const ColourSet& other)
    {
        for (const std::uint32_t packed : other.m_colours)
            if (m_colours.size() <= m_limit)
                m_colours.insert(packed);
    }
    bool Full() const noexcept { return m_colours.size() > m_limit; }
    // The colours in increasing packed order, whatever order they were added in: the palette
    // does not depend on how the frame was cut into bands.
    std::vector<std::uint32_t> Sorted() const
    {
        std::vector<std::uint32_t> sorted(m_colours.begin(), m_colours.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    std::size_t m_limit;
    std::unordered_set<std::uint32_t> m_colours;
    std::uint32_t m_last = 0;
    bool m_any = false;
};

liq_color Unpacked(std::uint32_t packed) noexcept
{
    return liq_color{static_cast<unsigned char>(packed), static_cast<unsigned char>(packed >> 8),
                     static_cast<unsigned char>(packed >> 16), static_cast<unsigned char>(packed >> 24)};
}

}  // namespace

int GifDelayRounder::Next(int durationMs)
{
    constexpr std::int64_t kMaxDelayCs = 65535;
    m_shownMs += std::max(durationMs, 0);
    // Hundredths, rounded half up, of everything shown so far, less what was already given;
    // never under the least delay players keep, so a frame may take more than is due and the
    // frames after it less.
    const std::int64_t due = (m_shownMs + 5) / 10;
    std::int64_t delay = std::max(due - m_writtenCs, std::int64_t{kLeastDelayCs});
    if (delay > kMaxDelayCs) {
        // What the field cannot hold is dropped, not carried into the frames after.
        delay = kMaxDelayCs;
        m_shownMs = (m_writtenCs + delay) * 10;
    }
    m_writtenCs += delay;
    return static_cast<int>(delay);
}

struct GifEncoder::Frame {
    int number = 0;
    int delayCs = 0;
    double pixelSlack = 0;        // GifTuning::pixelSlack for this frame (AddFrame)
    TBitmap pixels;               // until its RGBA copy is made
    std::vector<liq_color> rgba;  // until it is compressed (no longer read once it is remapped)
    liq_palette palette{};        // the frame's own colours, without the transparent one
    bool exactPalette = false;    // the palette is every colour of the frame (ExactPalette)
    bool grainy = false;          // IsGrainy, where the tuning tells grain (GifTuning::TellsGrain)
    std::promise<void> quantizedPromise;
    std::future<void> quantized = quantizedPromise.get_future();
    std::vector<std::uint8_t> indexes;  // until it is compressed
    std::vector<Rect> bandChanges;
    Rect changed;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    std::vector<GifColorType> colours;  // the colour table, a power of two long
    // The remap, band by band: each band of rows goes as soon as that band of the frame
    // before has (StartRemap).
    std::unique_ptr<NearestColourPool> finders;
    std::atomic<int> bandsLeft{0};
    std::mutex errorMutex;
    std::exception_ptr error;  // what a band threw, the first
    std::atomic<bool> remapped{false};  // every band is on the screen
    std::promise<std::vector<std::uint8_t>> compressedPromise;
    // LZW sub-blocks, without the terminator; or what the remap or the compression threw.
    std::future<std::vector<std::uint8_t>> compressed = compressedPromise.get_future();
};

GifTuning GifTuningFor(std::optional<int> quality)
{
    if (!quality)
        return {};
    const int q = std::clamp(*quality, 1, 100);
    GifTuning tuning;
    tuning.maxQuality = q;
    tuning.ditheringLevel = GifTuning{}.ditheringLevel * static_cast<float>(std::clamp((q - kDitherFromQuality) / (100.0 - kDitherFromQuality), 0.0, 1.0));
    tuning.blockSlack = std::max(GifTuning{}.blockSlack * (2.0 - q / 100.0), kLowQualitySlack / q);
    tuning.firstDitheringLevel = tuning.ditheringLevel;
    tuning.grainDitheringLevel = q >= kGrainDitherFromQuality ? kGrainDitheringLevel : 0.0f;
    tuning.blockSide = kGrainyBlockSide;
    tuning.smoothBlockSide = kSmoothBlockSide;
    const double smoothShare =
        std::clamp((q - kSmoothDitherFromQuality) / (kSmoothFullDitherQuality - kSmoothDitherFromQuality), 0.0, 1.0);
    tuning.smoothDitheringLevel = GifTuning{}.ditheringLevel * static_cast<float>(smoothShare);
    if (q >= kDitherFromQuality) {
        const double left = (100.0 - q) / (100.0 - kDitherFromQuality);
        tuning.blockSlack = GifTuning{}.blockSlack * (2.0 - kDitherFromQuality / 100.0) * left * left;
        tuning.firstDitheringLevel = std::max(tuning.ditheringLevel, kFirstFrameLeastDithering);
    }
    if (q < 100) {
        const double decibels = q <= kFlatQualityKnee ? kFlatDecibelsAtQ1 + (q - 1) * (kFlatDecibelsAtKnee - kFlatDecibelsAtQ1) / (kFlatQualityKnee - 1)
                                                       : kFlatDecibelsAtKnee + (q - kFlatQualityKnee) * (kFlatDecibelsAtQ99 - kFlatDecibelsAtKnee) / (99 - kFlatQualityKnee);
        tuning.pixelSlack = kEvenSpreadPeak * std::pow(10.0, -decibels / 10.0);
    }
    return tuning;
}

GifEncoder::GifEncoder(AnimationFile& file, int width, int height, std::size_t budgetBytes, const GifTuning& tuning,
                       StopRequest stopRequested)
    : GifEncoder(file, width, height, PlanFor(width, height, budgetBytes), tuning, std::move(stopRequested))
{
}

GifEncoder::GifEncoder(AnimationFile& file, int width, int height, const PipelinePlan& plan, const GifTuning& tuning,
                       StopRequest stopRequested)
    : m_file(file),
      m_width(width),
      m_height(height),
      m_tuning(tuning),
      m_window(plan.framesInFlight),
      m_stopRequested(std::move(stopRequested)),
      m_pool(plan.threads)
{
    for (int row = 0; row < height; row += kBandRows)
        m_bands.push_back({row, std::min(kBandRows, height - row)});
    m_bandQueues.resize(m_bands.size());
    m_bandBusy.assign(m_bands.size(), false);

    try {
        m_screen.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    }

    int error = 0;
    m_gif = EGifOpen(this, &GifEncoder::WriteToFile, &error);
    if (!m_gif)
        throw AnimationError::EncoderFailed(AnimationFormat::Gif, GifErrorString(error));
    try {
        WriteHeader();
    } catch (...) {
        m_abandoned = true;
        EGifCloseFile(std::exchange(m_gif, nullptr), &error);
        throw;
    }
}

void GifEncoder::WriteHeader()
{
    EGifSetGifVersion(m_gif, true);
    // No global colour table: every frame brings its own.
    CheckGif(EGifPutScreenDesc(m_gif, m_width, m_height, 8, 0, nullptr));
    // The application extension that makes the animation loop: a loop count of 0, for ever.
    static const GifByteType kLoopBlock[] = {1, 0, 0};
    CheckGif(EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE));
    CheckGif(EGifPutExtensionBlock(m_gif, 11, "NETSCAPE2.0"));
    CheckGif(EGifPutExtensionBlock(m_gif, sizeof kLoopBlock, kLoopBlock));
    CheckGif(EGifPutExtensionTrailer(m_gif));
}

GifEncoder::~GifEncoder()
{
    m_stop = true;
    m_abandoned = true;  // nothing more reaches the file
    if (m_gif) {
        int error = 0;
        EGifCloseFile(m_gif, &error);
    }
}

int GifEncoder::WriteToFile(GifFileType* gif, const std::uint8_t* data, int size)
{
    auto* self = static_cast<GifEncoder*>(gif->UserData);
    if (self->m_abandoned)
        return size;
    try {
        self->m_file.Write(data, static_cast<std::size_t>(size));
    } catch (...) {
        self->m_writeError = std::current_exception();
        return 0;
    }
    return size;
}

void GifEncoder::CheckGif(int result)
{
    if (m_writeError)
        std::rethrow_exception(std::exchange(m_writeError, nullptr));
    if (result == GIF_ERROR)
        throw AnimationError::EncoderFailed(AnimationFormat::Gif, GifErrorString(m_gif ? m_gif->Error : 0));
}

void GifEncoder::AddFrame(const TBitmap& frame24, int durationMs)
{
    auto frame = std::make_unique<Frame>();
    frame->number = m_frameCount++;
    frame->delayCs = m_delays.Next(durationMs);
    // A frame shown longer than the one before it (the hold of the last picture) shows its
    // error for longer: its slack shrinks by as much, so that its squared error times the
    // time it is seen stays what a frame before it may have.
    frame->pixelSlack = m_tuning.pixelSlack;
    if (m_frameCount > 1 && frame->delayCs > m_lastDelayCs)
        frame->pixelSlack *= static_cast<double>(m_lastDelayCs) / frame->delayCs;
    m_lastDelayCs = frame->delayCs;
    frame->pixels = frame24;
    Frame& added = *frame;
    m_frames.push_back(std::move(frame));
    try {
        m_pool.Async([this, &added] {
            try {
                Quantize(added);
                added.quantizedPromise.set_value();
            } catch (...) {
                added.quantizedPromise.set_exception(std::current_exception());
            }
            Signal();
        });
    } catch (...) {
        m_frames.pop_back();  // a palette that never comes would be waited for
        throw;
    }
    Drain(m_window);
}

void GifEncoder::Finish()
{
    Drain(0);
    int error = 0;
    GifFileType* gif = std::exchange(m_gif, nullptr);
    if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        if (m_writeError)
            std::rethrow_exception(std::exchange(m_writeError, nullptr));
        throw AnimationError::EncoderFailed(AnimationFormat::Gif, GifErrorString(error));
    }
    if (m_writeError)
        std::rethrow_exception(std::exchange(m_writeError, nullptr));
}

bool GifEncoder::DrawsAhead(const Frame& frame)
{
    return frame.number > 0 && frame.exactPalette && frame.pixelSlack > 0;
}

bool GifEncoder::ReadyToRemap(std::size_t index, bool finishing) const
{
    const Frame& frame = *m_frames[index];
    if (!IsReady(frame.quantized))
        return false;
    if (!DrawsAhead(frame))
        return true;
    // Drawing ahead works on the whole screen, so the frame before must be on it; and it
    // looks at the next frame's pixels, which its quantization copies (the last frame has none).
    if (index > 0 && !m_frames[index - 1]->remapped.load(std::memory_order_acquire))
        return false;
    return index + 1 < m_frames.size() ? IsReady(m_frames[index + 1]->quantized) : finishing;
}

void GifEncoder::Drain(std::size_t keep)
{
    const bool finishing = keep == 0;
    while (m_frames.size() > keep) {
        const std::uint64_t seen = Progress();
        // The remap runs in frame order, so every frame whose palette is ready is started
        // before the writer is waited for.
        while (m_started < m_frames.size() && ReadyToRemap(m_started, finishing))
            StartRemap(m_started);
        if (m_started > 0 && IsReady(m_frames.front()->compressed)) {
            WriteFront();
            continue;
        }
        WaitForProgress(seen);
    }
}

std::uint64_t GifEncoder::Progress()
{
    const std::lock_guard lock(m_progressMutex);
    return m_progress;
}

void GifEncoder::WaitForProgress(std::uint64_t seen)
{
    std::unique_lock lock(m_progressMutex);
    m_progressMade.wait(lock, [&] { return m_progress != seen; });
}

void GifEncoder::Signal()
{
    {
        const std::lock_guard lock(m_progressMutex);
        ++m_progress;
    }
    m_progressMade.notify_one();
}

int GifEncoder::KeepGoing(float, void* encoder)
{
    const auto* self = static_cast<const GifEncoder*>(encoder);
    return self->m_stop.load() || (self->m_stopRequested && self->m_stopRequested()) ? 0 : 1;
}

void GifEncoder::Quantize(Frame& frame)
{
    const std::size_t pixelCount = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    frame.rgba.resize(pixelCount);
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* in = std::as_const(frame.pixels).ScanLine(y);
        liq_color* out = frame.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
        for (int x = 0; x < m_width; ++x, in += 3)
            out[x] = liq_color{in[2], in[1], in[0], 255};
    }
    frame.pixels = TBitmap();  // the RGBA copy is all that is needed from here on
    // Sized here, off the remap's path, which runs one frame at a time.
    frame.indexes.resize(pixelCount);
    frame.grainy = m_tuning.TellsGrain() && IsGrainy(frame.rgba, m_width, m_height);

    // Every frame after the first keeps one entry for the transparent colour.
    const unsigned maxColours = frame.number == 0 ? 256 : 255;
    if (ExactPalette(frame.rgba, maxColours, frame.palette)) {
        frame.exactPalette = true;
        return;
    }
#if defined(_OPENMP)
    // libimagequant spreads its work over a team of OpenMP threads, by default one a
    // processor, for each thread that calls it: with a frame on every worker, 15 processors
    // ran 240 threads, and waking them cost more than they did (photo-like pair, 1280 x 720:
    // 1.2 s of system time against 0.5, 0.1 s longer). The first palette, which every other
    // frame waits for, keeps a team as large as the pool.
    omp_set_num_threads(frame.number == 0 ? m_pool.ThreadCount() : 1);
#endif
    const LiqAttr attr(CheckLiq(liq_attr_create()));
    const bool slowPalette = frame.number == 0 && (m_tuning.maxQuality >= kFastFirstPaletteQuality ||
                                                   !MoreColoursThan(frame.rgba, kManyColours));
    CheckLiq(liq_set_speed(attr.get(), slowPalette ? kFirstPaletteSpeed : kPaletteSpeed));
    CheckLiq(liq_set_max_colors(attr.get(), static_cast<int>(maxColours)));
    // The first frame's palette is as good as libimagequant makes it, whatever the quality:
    // every later frame is drawn on it and keeps what is close enough, and picture 1 is
    // shown for the hold. Measured (bench/animation_peers.py, 1280 x 720): the photo-like
    // pair at Q 22 became smaller and 0.1 dB better (0.2 dB on its worst frame), the gradients
    // at Q 24 0.5% larger and 0.3 dB better (3 dB on the worst frame), the screenshots at Q 50
    // 1% smaller and 0.4 dB better; at Q 90 and up nothing changed.
    CheckLiq(liq_set_quality(attr.get(), 0, frame.number == 0 ? 100 : m_tuning.maxQuality));
    // Abandoned or cancelled: the quantization in progress stops at its next report.
    liq_attr_set_progress_callback(attr.get(), &GifEncoder::KeepGoing, this);
    const LiqImage image(CheckLiq(liq_image_create_rgba(attr.get(), frame.rgba.data(), m_width, m_height, 0)));
    liq_result* result = nullptr;
    CheckLiq(liq_image_quantize(image.get(), attr.get(), &result));
    const LiqResult owned(result);
    frame.palette = *liq_get_palette(result);
}

void GifEncoder::StartRemap(std::size_t index)
{
    Frame& frame = *m_frames[index];
    frame.quantized.get();  // rethrows what its quantization threw
    frame.bandChanges.assign(m_bands.size(), Rect{});
    ++m_started;
    if (DrawsAhead(frame)) {
        DrawAhead(frame, index + 1 < m_frames.size() ? m_frames[index + 1].get() : nullptr);
        FinishRemap(frame);
        return;
    }
    if (frame.number > 0)
        frame.transparentIndex = static_cast<int>(frame.palette.count);
    frame.finders = std::make_unique<NearestColourPool>(frame.palette);
    frame.bandsLeft.store(static_cast<int>(m_bands.size()), std::memory_order_relaxed);
    // A band that is remapping an earlier frame takes this one next; an idle band starts.
    for (std::size_t band = 0; band < m_bands.size(); ++band) {
        {
            const std::lock_guard lock(m_bandMutex);
            if (m_bandBusy[band]) {
                m_bandQueues[band].push_back(&frame);
                continue;
            }
            m_bandBusy[band] = true;
        }
        // What this throws (out of memory) leaves the encoder to be abandoned, which drops
        // what is queued.
        m_pool.Async([this, band, &frame] { RemapBands(band, &frame); }, WorkerPool::Priority::Urgent);
    }
}

void GifEncoder::RemapBands(std::size_t band, Frame* frame)
{
    while (frame) {
        try {
            RemapBand(*frame, m_bands[band], *frame->finders);
        } catch (...) {
            const std::lock_guard lock(frame->errorMutex);
            if (!frame->error)
                frame->error = std::current_exception();
        }
        Frame* const done = frame;
        {
            const std::lock_guard lock(m_bandMutex);
            std::deque<Frame*>& queue = m_bandQueues[band];
            frame = queue.empty() ? nullptr : queue.front();
            if (frame)
                queue.pop_front();
            else
                m_bandBusy[band] = false;
        }
        if (done->bandsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
            FinishRemap(*done);  // the last band of the frame; `done` may be gone after it
    }
}

void GifEncoder::FinishRemap(Frame& frame) noexcept
{
    frame.finders.reset();
    frame.remapped.store(true, std::memory_order_release);
    Signal();
    // A task of its own: on the thread of the frame's last band, that band would fall behind
    // the others by a compression each frame, and stay the last.
    try {
        m_pool.Async([this, &frame] { CompressFrame(frame); }, WorkerPool::Priority::Urgent);
    } catch (...) {
        CompressFrame(frame);  // no memory for the task: here, rather than never
    }
}

void GifEncoder::CompressFrame(Frame& frame) noexcept
{
    try {
        if (frame.error)
            std::rethrow_exception(frame.error);
        for (const Rect& change : frame.bandChanges)
            frame.changed.Add(change);
        if (frame.number == 0)
            frame.changed = Rect{0, 0, m_width - 1, m_height - 1};
        const int colours = static_cast<int>(frame.palette.count) + (frame.number > 0 ? 1 : 0);
        frame.colours.assign(std::size_t{1} << TableBits(colours), GifColorType{0, 0, 0});
        for (unsigned i = 0; i < frame.palette.count; ++i)
            frame.colours[i] =
                GifColorType{frame.palette.entries[i].r, frame.palette.entries[i].g, frame.palette.entries[i].b};
        frame.compressedPromise.set_value(Compress(frame));
    } catch (...) {
        frame.compressedPromise.set_exception(std::current_exception());
    }
    Signal();
}

void GifEncoder::RemapBand(Frame& frame, const Band& band, NearestColourPool& finders)
{
    // Abandoned or cancelled: the frame in progress stops at its next band.
    if (!KeepGoing(0, this))
        throw AnimationError::EncoderFailed(AnimationFormat::Gif, "stopped");
    const bool onScreen = frame.number > 0;
    const auto transparentIndex = static_cast<std::uint8_t>(frame.transparentIndex);
    const std::size_t offset = static_cast<std::size_t>(band.firstRow) * static_cast<std::size_t>(m_width);

    // Frames without grain, the first too, are dithered at least the smooth level; grainy
    // frames after the first at least the grain level.
    const float leastLevel = !frame.grainy ? m_tuning.smoothDitheringLevel
                             : onScreen    ? m_tuning.grainDitheringLevel
                                           : 0.0f;
    const float ditheringLevel =
        std::max(onScreen ? m_tuning.ditheringLevel : m_tuning.firstDitheringLevel, leastLevel);
    // First, each pixel onto the frame's palette, or left as the screen shows it.
    const NearestColourPool::Lease nearest = finders.Borrow();
    RemapOntoScreen(*nearest, RemapSettings{ditheringLevel, transparentIndex}, frame.rgba.data() + offset,
                    onScreen ? m_screen.data() + offset : nullptr, frame.indexes.data() + offset, m_width, band.rows);

    // Then, block by block, what stays as the screen shows it, and the screen as the frame leaves it.
    BandOnScreen blocks(frame.rgba, frame.palette, onScreen, transparentIndex, frame.indexes, m_screen, m_width,
                        m_tuning.blockSlack);
    Rect& changed = frame.bandChanges[static_cast<std::size_t>(&band - m_bands.data())];
    const int wantedSide =
        !frame.grainy && m_tuning.smoothBlockSide > 0 ? m_tuning.smoothBlockSide : m_tuning.blockSide;
    const int side = std::clamp(wantedSide, 1, kBandRows);
    for (int blockTop = 0; blockTop < band.rows; blockTop += side) {
        for (int blockLeft = 0; blockLeft < m_width; blockLeft += side) {
            const Block block{blockLeft, band.firstRow + blockTop, std::min(side, m_width - blockLeft),
                              std::min(side, band.rows - blockTop)};
            blocks.DrawBlock(block, onScreen && blocks.KeepScreenInBlock(block), changed);
        }
    }
}

void GifEncoder::DrawAhead(Frame& frame, const Frame* next)
{
    const double slack = frame.pixelSlack;
    // Drawn ahead by the whole slack: on the flat artwork, less (0.85, 0.7) or more (1.2)
    // gave a lower PSNR at the same size.
    const double reach = std::sqrt(slack);
    const std::size_t width = static_cast<std::size_t>(m_width);
    const auto bandPixels = [&](const Band& band) {
        return std::pair{static_cast<std::size_t>(band.firstRow) * width,
                         static_cast<std::size_t>(band.firstRow + band.rows) * width};
    };
    // The colour a pixel is drawn in. Flat artwork comes in runs of one colour going to one
    // colour, so each band remembers the last it worked out.
    struct LastAhead {
        std::uint32_t now = 0;
        std::uint32_t next = 0;
        liq_color drawn{0, 0, 0, 0};  // alpha 0: none yet (the frames' pixels are opaque)
    };
    const auto drawn = [&](std::size_t pixel, LastAhead& last) {
        const liq_color& now = frame.rgba[pixel];
        if (!next)
            return now;
        const liq_color& then = next->rgba[pixel];
        const std::uint32_t nowPacked = Packed(now);
        const std::uint32_t nextPacked = Packed(then);
        if (last.drawn.a == 0 || nowPacked != last.now || nextPacked != last.next)
            last = LastAhead{nowPacked, nextPacked, Ahead(now, then, reach)};
        return last.drawn;
    };
    // First, which pixels are drawn (1) and which stay (0), and the colours drawn.
    constexpr unsigned kMaxColours = 255;  // and the transparent one
    std::vector<ColourSet> bandColours(m_bands.size(), ColourSet(kMaxColours));
    m_pool.ParallelFor(static_cast<int>(m_bands.size()), [&](int bandIndex) {
        const auto [first, last] = bandPixels(m_bands[static_cast<std::size_t>(bandIndex)]);
        ColourSet& colours = bandColours[static_cast<std::size_t>(bandIndex)];
        LastAhead lastAhead;
        for (std::size_t pixel = first; pixel < last; ++pixel) {
            const bool draw = SquaredDistance(m_screen[pixel], frame.rgba[pixel]) > slack;
            frame.indexes[pixel] = draw ? 1 : 0;
            if (draw && !colours.Full())
                colours.Add(drawn(pixel, lastAhead));
        }
    });
    ColourSet colours(kMaxColours);
    for (const ColourSet& band : bandColours)
        colours.Add(band);
    // The table holds only the colours drawn: a frame that draws few takes fewer bits a
    // pixel. More colours ahead than a table holds (rare: each is one of the frame's colours
    // moved towards one of the next frame's): the frame's own colours, exact.
    const bool ahead = !colours.Full();
    if (ahead) {
        const std::vector<std::uint32_t> sorted = colours.Sorted();
        frame.palette.count = static_cast<unsigned>(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            frame.palette.entries[i] = Unpacked(sorted[i]);
    }
    std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
    for (unsigned i = 0; i < frame.palette.count; ++i)
        indexOf.emplace(Packed(frame.palette.entries[i]), static_cast<std::uint8_t>(i));
    frame.transparentIndex = static_cast<int>(frame.palette.count);
    const auto transparent = static_cast<std::uint8_t>(frame.transparentIndex);

    // Then the indexes, and the screen as the frame leaves it.
    m_pool.ParallelFor(static_cast<int>(m_bands.size()), [&](int bandIndex) {
        const Band& band = m_bands[static_cast<std::size_t>(bandIndex)];
        const auto [first, last] = bandPixels(band);
        Rect& changed = frame.bandChanges[static_cast<std::size_t>(bandIndex)];
        std::uint32_t lastColour = 0;
        std::uint8_t lastIndex = transparent;
        LastAhead lastAhead;
        for (std::size_t pixel = first; pixel < last; ++pixel) {
            std::uint8_t& index = frame.indexes[pixel];
            if (index == 0) {
                index = transparent;
                continue;
            }
            const liq_color colour = ahead ? drawn(pixel, lastAhead) : frame.rgba[pixel];
            const std::uint32_t packed = Packed(colour);
            if (packed != lastColour || lastIndex == transparent) {
                lastColour = packed;
                lastIndex = indexOf.at(packed);
            }
            index = lastIndex;
            m_screen[pixel] = colour;
            changed.Add(static_cast<int>(pixel % width), static_cast<int>(pixel / width));
        }
    });
}

std::vector<std::uint8_t> GifEncoder::Compress(Frame& frame)
{
    // Its pixels are let go here rather than by the remap, which the next frame waits for.
    frame.rgba = {};
    // A frame that changes nothing still needs an image: one transparent pixel.
    if (frame.changed.Empty()) {
        frame.changed = Rect{0, 0, 0, 0};
        frame.indexes.assign(1, static_cast<std::uint8_t>(frame.transparentIndex));
    }
    const Rect& rect = frame.changed;
    const int rectWidth = rect.right - rect.left + 1;
    const std::size_t stride = frame.indexes.size() == 1 ? 1 : static_cast<std::size_t>(m_width);

    // giflib compresses the frame into a GIF of its own in memory; what follows its image
    // descriptor, colour table and code size, up to the terminator and the trailer, are the
    // LZW sub-blocks, which the real file takes as they are (EGifPutCode).
    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, WriteToVector, &error);
    if (!gif)
        throw AnimationError::EncoderFailed(AnimationFormat::Gif, GifErrorString(error));
    const GifMap map(GifMakeMapObject(static_cast<int>(frame.colours.size()), frame.colours.data()));
    bool written = map && EGifPutScreenDesc(gif, m_width, m_height, 8, 0, nullptr) == GIF_OK &&
                   EGifPutImageDesc(gif, rect.left, rect.top, rectWidth, rect.bottom - rect.top + 1, false,
                                    map.get()) == GIF_OK;
    const std::size_t start = bytes.size();
    for (int y = rect.top; written && y <= rect.bottom; ++y) {
        std::uint8_t* row = frame.indexes.data() + (frame.indexes.size() == 1 ? 0 : static_cast<std::size_t>(y) * stride +
                                                                                       static_cast<std::size_t>(rect.left));
        written = EGifPutLine(gif, row, rectWidth) == GIF_OK;
    }
    const int failure = gif->Error;
    if (EGifCloseFile(gif, &error) == GIF_ERROR || !written)
        throw AnimationError::EncoderFailed(AnimationFormat::Gif, GifErrorString(written ? error : failure));
    frame.indexes = {};
    if (bytes.size() < start + 2 || bytes[bytes.size() - 1] != ';' || bytes[bytes.size() - 2] != 0)
        throw AnimationError::EncoderFailed(AnimationFormat::Gif, "giflib wrote an image of unexpected layout");
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end() - 2);
}

void GifEncoder::WriteFront()
{
    Frame& frame = *m_frames.front();
    const std::vector<std::uint8_t> blocks = frame.compressed.get();

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // each frame is drawn on what the previous left
    control.UserInputFlag = false;
    control.DelayTime = frame.delayCs;
    control.TransparentColor = frame.transparentIndex;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    CheckGif(EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension));

    const Rect& rect = frame.changed;
    const GifMap map(GifMakeMapObject(static_cast<int>(frame.colours.size()), frame.colours.data()));
    if (!map)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    CheckGif(EGifPutImageDesc(m_gif, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1,
                              false, map.get()));
    // Each sub-block starts with its length; EGifPutImageDesc wrote the code size already.
    for (std::size_t at = 0; at < blocks.size(); at += std::size_t{blocks[at]} + 1) {
        if (at + blocks[at] >= blocks.size())
            throw AnimationError::EncoderFailed(AnimationFormat::Gif, "giflib wrote a cut sub-block");
        CheckGif(at == 0 ? EGifPutCode(m_gif, std::max(2, TableBits(static_cast<int>(frame.colours.size()))), &blocks[at])
                         : EGifPutCodeNext(m_gif, &blocks[at]));
    }
    CheckGif(EGifPutCodeNext(m_gif, nullptr));

    m_frames.pop_front();
    --m_started;
}

}  // namespace crossfade
