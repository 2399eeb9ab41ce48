#include "webp_encoder.h"

#include "animation_error.h"
#include "byte_writer.h"
#include "platform_error.h"

#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <string>

namespace crossfade {

namespace {

// libwebp's lossless presets run from 0 (fastest) to 9 (smallest). Level 6 (method 4, quality
// 75) is what img2webp -lossless uses; the lower levels lose most on text and sharp edges.
// Measured with bench/animation_peers.py on 1280 x 720 pairs, level 6 against level 2 and
// img2webp: a screenshot with text 3.63 MB against 11.27 MB (img2webp 3.63 MB), gradients
// 13.03 MB against 14.43 MB (14.50 MB), photo-like grain 149.27 MB against 157.45 MB
// (149.18 MB), flat artwork 629 KB against 613 KB (628 KB); for 1.3 to 1.6 times level 2's
// time, still about a seventh of img2webp's on 15 cores (level 5 left the text at 8.57 MB).
constexpr int kLosslessLevel = 6;
// The first frame, the whole canvas, at level 7 (quality 90, a longer search for back
// references; the same working memory): on the pairs of bench/animation_peers.py 1 683 810 B
// against 1 684 446 B at level 6 for photo-like grain, 11 464 against 11 762 for gradients,
// 9 658 against 9 914 for the screenshot, the same for flat artwork, for up to an eighth more
// of one frame's time. Level 8 gave no more and takes more memory.
constexpr int kFirstFrameLevel = 7;
// The share of unchanged pixels in a frame's rectangle from which drawing it with those pixels
// transparent may pay, and from which it surely does; in between, both are encoded and the
// smaller kept. The alpha channel costs bits of its own, so few unchanged pixels do not pay
// when they are scattered, but do in long runs (flat areas both pictures share), so from a mean
// run of kBlendMayPayInRuns both are tried too. Measured with bench/animation_peers.py: flat
// artwork has 1 to 12 % of its pixels unchanged in runs of 47 to 150, and its blended frames
// came out 1.6 % smaller (629 422 B, now 627 056 B; img2webp 627 926 B); on gradients the runs
// are mostly under 15 pixels (13.03 MB, now 13.01 MB, at 1.02 times the time).
constexpr double kBlendMayPay = 0.2;
constexpr double kBlendMayPayInRuns = 32.0;
constexpr double kBlendSurelyPays = 0.8;
// A rough size of both ways of storing a lossless frame (RectCensus) says which to try first;
// it is believed, and the other way not tried, when the two differ by kEstimateMargin or more
// and the way tried came out at least kEstimateTrusted of its own estimate: libwebp did not do
// much better than the estimate's model, as on photo-like grain, where an unchanged pixel
// costs about what a changed one does. On sharp content (flat artwork, the screenshot)
// libwebp's predictors and back references make files under a fifth of the estimate, which
// then says little, so the rules above decide. Measured per frame with libwebp on the pairs of
// bench/animation_peers.py: on photo-like grain the estimate and the files agreed on every
// frame (drawn over the canvas, 2 to 27 % smaller; files at 0.80 to 0.89 of the estimate), so
// its frames are encoded once where both ways were tried (frames 2 and 99, 19.5 % unchanged in
// short runs, had been stored opaque and are now 2.5 % smaller); on gradients, of the frames
// whose files reached 0.7 of the estimate, the other way was 4 % larger or more. The
// photo-like pair's file went from 149 268 644 B to 149 184 102 B, img2webp -lossless's size
// to the byte, and its CPU time on two cores from 94 to 57 s (the first frame at level 7 then
// took 636 B more off); gradients, flat artwork and the screenshot kept their choices and
// their time. Small rectangles are cheap to encode both ways, and their files are mostly
// headers: they follow the rules above.
constexpr double kEstimateMargin = 0.02;
constexpr double kEstimateTrusted = 0.7;
constexpr std::size_t kEstimateLeastPixels = 65536;
// What the pipeline holds a pixel (worker_pool.h): a frame in flight, its pixels (the previous
// frame's are the frame before's); a task, the ARGB picture and libwebp's working memory.
// Lossless at level 6, libwebp's own peak (resident memory while WebPEncode ran, less that
// before it, one frame at 3840 x 2160) was 30 bytes a pixel for photo-like grain, 26 for a
// frame of it drawn over the canvas, 28 for its blends with a gradient, 15 for a screenshot
// and 31, the most, for uniform noise of 24 bits; 29 for the 1280 x 720 screenshot's frames.
// A task also keeps the other way's bitstream while it tries the second (at most about 3 bytes
// a pixel), and copies its own once libwebp has freed its working memory. So 36 beside the
// picture, which at 3840 x 2160 gives five threads within 2 GiB where 88 gave two; the whole
// process then peaked (/usr/bin/time %M) at 1603 MiB for a cross-fade of photo-like grain and
// 1595 MiB for one of uniform noise. The lossy frames keep the bound of 88 they had, not
// measured apart. Within the budget a large picture runs on fewer threads, and one too large
// for a single thread is refused before anything is allocated.
constexpr std::size_t kFrameBytesPerPixel = 3;
constexpr std::size_t kLosslessTaskBytesPerPixel = 4 + 36;
constexpr std::size_t kLossyTaskBytesPerPixel = 4 + 88;
// The largest duration a frame's 24-bit field holds.
constexpr int kMaxDurationMs = 0xFFFFFF;

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

bool SamePixel(const std::uint8_t* a, const std::uint8_t* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The smallest rectangle holding every pixel that differs between the two frames, its left
// and top edges moved to even columns and rows (the container stores offsets halved); null
// when nothing differs.
std::optional<Rect> ChangedRect(const TBitmap& previous, const TBitmap& current)
{
    int left = current.Width(), right = -1, top = current.Height(), bottom = -1;
    for (int y = 0; y < current.Height(); ++y) {
        const std::uint8_t* a = previous.ScanLine(y);
        const std::uint8_t* b = current.ScanLine(y);
        const std::size_t bytes = current.RowPixelBytes();
        if (std::memcmp(a, b, bytes) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        int first = 0;
        while (SamePixel(a + 3 * static_cast<std::size_t>(first), b + 3 * static_cast<std::size_t>(first)))
            ++first;
        int last = current.Width() - 1;
        while (SamePixel(a + 3 * static_cast<std::size_t>(last), b + 3 * static_cast<std::size_t>(last)))
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (right < 0)
        return std::nullopt;
    left &= ~1;
    top &= ~1;
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// What a frame's rectangle holds against the previous frame: its unchanged pixels and their
// runs along the rows, and a rough size in bits of the frame stored opaque and drawn over the
// canvas with the unchanged pixels transparent. The size is a model of libwebp's simplest
// coding: each pixel predicted by its left neighbour after green is taken from red and blue,
// the differences counted per channel and costed at their entropy over the rectangle. A
// transparent pixel costs only its alpha (libwebp may give it any colour, so it takes the
// predicted one), and the next opaque pixel is predicted from the last opaque one.
struct RectCensus {
    std::size_t unchanged = 0;
    std::size_t unchangedRuns = 0;
    double opaqueBits = 0;
    double blendedBits = 0;
};

// The bits of the symbols counted in `histogram` at their entropy: n log2 n less the sum of
// c log2 c over the counts c, n being their sum.
double EntropyBits(const std::array<std::size_t, 256>& histogram)
{
    double total = 0;
    double sum = 0;
    for (const std::size_t count : histogram) {
        if (count == 0)
            continue;
        const double c = static_cast<double>(count);
        total += c;
        sum += c * std::log2(c);
    }
    return total == 0 ? 0.0 : total * std::log2(total) - sum;
}

RectCensus TakeCensus(const TBitmap& previous, const TBitmap& current, const Rect& rect)
{
    // Green, red less green and blue less green; the blended frame's alpha, then the same.
    std::array<std::array<std::size_t, 256>, 3> opaque{};
    std::array<std::array<std::size_t, 256>, 4> blended{};
    RectCensus census;
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const std::uint8_t* a = previous.ScanLine(y) + 3 * static_cast<std::size_t>(rect.left);
        const std::uint8_t* b = current.ScanLine(y) + 3 * static_cast<std::size_t>(rect.left);
        bool inRun = false;
        std::array<std::uint8_t, 3> left{};        // the pixel before, opaque
        std::array<std::uint8_t, 3> leftOpaque{};  // the last opaque pixel, drawn over the canvas
        std::uint8_t leftAlpha = 0;
        for (std::size_t x = 0; x < static_cast<std::size_t>(rect.width); ++x) {
            const std::uint8_t* pixel = b + 3 * x;
            const bool same = SamePixel(a + 3 * x, pixel);
            census.unchanged += same ? 1u : 0u;
            census.unchangedRuns += same && !inRun ? 1u : 0u;
            inRun = same;
            // Bytes wrap as libwebp's residuals do.
            const std::array<std::uint8_t, 3> value{pixel[1], static_cast<std::uint8_t>(pixel[2] - pixel[1]),
                                                    static_cast<std::uint8_t>(pixel[0] - pixel[1])};
            for (std::size_t c = 0; c < 3; ++c)
                ++opaque[c][static_cast<std::uint8_t>(value[c] - left[c])];
            left = value;
            const std::uint8_t alpha = same ? 0 : 255;
            ++blended[0][static_cast<std::uint8_t>(alpha - leftAlpha)];
            leftAlpha = alpha;
            for (std::size_t c = 0; c < 3; ++c)
                ++blended[c + 1][same ? 0 : static_cast<std::uint8_t>(value[c] - leftOpaque[c])];
            if (!same)
                leftOpaque = value;
        }
    }
    for (const auto& histogram : opaque)
        census.opaqueBits += EntropyBits(histogram);
    for (const auto& histogram : blended)
        census.blendedBits += EntropyBits(histogram);
    return census;
}

struct Picture {
    WebPPicture picture;
    Picture(int width, int height)
    {
        if (!WebPPictureInit(&picture))
            throw AnimationError::EncoderFailed(AnimationFormat::WebP, "libwebp version mismatch");
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        if (!WebPPictureAlloc(&picture))
            throw PlatformError::Of(ErrorKind::OutOfMemory);
    }
    ~Picture() { WebPPictureFree(&picture); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

std::string EncodeErrorText(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture size";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "frame too big";
    default: return "error " + std::to_string(static_cast<int>(error));
    }
}

// libwebp's lossy method, 0 (fastest) to 6. Measured with bench/animation_peers.py on the five
// kinds of pairs: at the size of img2webp -lossy -q 75's, 4 gives 0.1 to 0.9 dB more mean PSNR
// than 2 (files 4 to 10 % smaller at a given Q up to 98, half the size at 100), for 1.5 to 2
// times the time: on 15 cores the screenshot's took 0.21 of img2webp's time at Q 92 (2: 0.13),
// on two cores the gradients' 0.27 at Q 84 (2: 0.13). So 2, which keeps within a fifth of
// img2webp's time on either; 6 gave no more than 4.
constexpr int kLossyMethod = 2;

// The chunks of a still WebP file that hold its picture, as a frame of an animation takes them:
// everything after "RIFF", size, "WEBP" but the extended header ("VP8X"), which a frame has
// none of. A lossless file is its "VP8L" chunk; a lossy one "VP8 ", after "ALPH" when it has
// transparent pixels. Null when the file is not laid out so.
std::optional<std::vector<std::uint8_t>> FrameChunks(const std::vector<std::uint8_t>& file)
{
    if (file.size() < 20 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBP", 4) != 0)
        return std::nullopt;
    std::vector<std::uint8_t> chunks;
    bool picture = false;
    for (std::size_t at = 12; at < file.size();) {
        if (file.size() - at < 8)
            return std::nullopt;
        const std::uint32_t size = static_cast<std::uint32_t>(file[at + 4]) | static_cast<std::uint32_t>(file[at + 5]) << 8 |
                                   static_cast<std::uint32_t>(file[at + 6]) << 16 |
                                   static_cast<std::uint32_t>(file[at + 7]) << 24;
        const std::size_t whole = 8 + static_cast<std::size_t>(size) + (size & 1);
        if (file.size() - at < whole)
            return std::nullopt;
        const bool extendedHeader = std::memcmp(file.data() + at, "VP8X", 4) == 0;
        picture = picture || std::memcmp(file.data() + at, "VP8 ", 4) == 0 || std::memcmp(file.data() + at, "VP8L", 4) == 0;
        if (!extendedHeader)
            chunks.insert(chunks.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + whole));
        at += whole;
    }
    if (!picture)
        return std::nullopt;
    return chunks;
}

// The frame's rectangle as a frame's bitstream chunks: lossless, or lossy at `quality` when
// one is given. With `previous`, the pixels the previous frame already shows are transparent.
std::vector<std::uint8_t> EncodeRect(const TBitmap& current, const TBitmap* previous, const Rect& rect,
                                     std::optional<int> quality, const StopRequest& stopRequested,
                                     int losslessLevel = kLosslessLevel)
{
    Picture picture(rect.width, rect.height);
    for (int y = 0; y < rect.height; ++y) {
        const std::uint8_t* in = current.ScanLine(rect.top + y) + 3 * static_cast<std::size_t>(rect.left);
        const std::uint8_t* before =
            previous ? previous->ScanLine(rect.top + y) + 3 * static_cast<std::size_t>(rect.left) : nullptr;
        std::uint32_t* out = picture.picture.argb + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.picture.argb_stride);
        for (int x = 0; x < rect.width; ++x, in += 3) {
            if (before && SamePixel(in, before + 3 * static_cast<std::size_t>(x)))
                out[x] = 0;  // transparent: the canvas shows through
            else
                out[x] = 0xFF000000u | static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[0];
        }
    }
    WebPConfig config;
    const bool configured = quality ? WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(*quality)) != 0
                                    : WebPConfigInit(&config) && WebPConfigLosslessPreset(&config, losslessLevel);
    if (!configured)
        throw AnimationError::EncoderFailed(AnimationFormat::WebP, "libwebp version mismatch");
    if (quality)
        config.method = kLossyMethod;
    // The colour under a transparent pixel is never seen; libwebp may change it to save bits.
    config.exact = 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.picture.writer = WebPMemoryWrite;
    picture.picture.custom_ptr = &writer;
    // A cancel stops the frame in progress at libwebp's next report.
    if (stopRequested) {
        picture.picture.user_data = const_cast<StopRequest*>(&stopRequested);
        picture.picture.progress_hook = [](int, const WebPPicture* encoded) {
            return (*static_cast<const StopRequest*>(encoded->user_data))() ? 0 : 1;
        };
    }
    const int encoded = WebPEncode(&config, &picture.picture);
    std::vector<std::uint8_t> output(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded) {
        if (picture.picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY)
            throw PlatformError::Of(ErrorKind::OutOfMemory);
        throw AnimationError::EncoderFailed(AnimationFormat::WebP, "libwebp: " + EncodeErrorText(picture.picture.error_code));
    }
    // WebPEncode writes a whole still file; a frame takes its picture's chunks.
    std::optional<std::vector<std::uint8_t>> chunks = FrameChunks(output);
    if (!chunks)
        throw AnimationError::EncoderFailed(AnimationFormat::WebP, "libwebp wrote a file of unexpected layout");
    return std::move(*chunks);
}

}  // namespace

namespace {

// A lossy encoder holds up to three frames of its own besides those in flight: the latest,
// and the first and the shown frame of the run it is merging (webp_encoder.h).
constexpr std::size_t kLossyHeldFrames = 3;

PipelinePlan PlanFor(int width, int height, std::size_t budgetBytes, bool lossy)
{
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t held = lossy ? kLossyHeldFrames * pixels * 3 : 0;
    const std::size_t taskBytesPerPixel = lossy ? kLossyTaskBytesPerPixel : kLosslessTaskBytesPerPixel;
    const PipelineCosts costs{held, pixels * kFrameBytesPerPixel, pixels * taskBytesPerPixel};
    return PlanPipeline(budgetBytes, costs, WorkerPool::DefaultThreadCount());
}

}  // namespace

WebPEncoder::WebPEncoder(AnimationFile& file, int width, int height, std::size_t budgetBytes,
                         std::optional<int> quality, StopRequest stopRequested)
    : WebPEncoder(file, width, height, PlanFor(width, height, budgetBytes, quality.has_value()), quality,
                  std::move(stopRequested))
{
}

WebPEncoder::WebPEncoder(AnimationFile& file, int width, int height, const PipelinePlan& plan,
                         std::optional<int> quality, StopRequest stopRequested)
    : m_file(file),
      m_width(width),
      m_height(height),
      m_quality(quality),
      m_tuning(LossyTuningFor(quality.value_or(100))),
      m_webpQuality(quality ? std::optional<int>(m_tuning.webpQuality) : std::nullopt),
      m_stopRequested(std::move(stopRequested)),
      m_window(plan.framesInFlight),
      m_pool(plan.threads)
{

    // The file's start: the RIFF header (its size is set at the end), the extended header
    // with the animation flag and the canvas size, and the animation's parameters.
    ByteWriter header;
    header.PutFourCc("RIFF");
    header.PutU32Le(0);
    header.PutFourCc("WEBP");
    header.PutFourCc("VP8X");
    header.PutU32Le(10);
    header.PutU8(0x02);  // animation; the alpha flag is set at the end if a frame has alpha
    header.PutU24Le(0);
    header.PutU24Le(static_cast<std::uint32_t>(width - 1));
    header.PutU24Le(static_cast<std::uint32_t>(height - 1));
    header.PutFourCc("ANIM");
    header.PutU32Le(6);
    header.PutU32Le(0xFFFFFFFF);  // background: opaque white, in B, G, R, A order
    header.PutU16Le(0);           // loop count: 0 is for ever
    m_file.Write(header.Bytes().data(), header.Size());
}

WebPEncoder::~WebPEncoder() = default;

LossyTuning LossyTuningFor(int quality)
{
    // A frame is shown in the time of another while the two are within 30 + 0.15 Q dB of PSNR
    // (31.5 dB at Q 10, 40.5 at Q 70, 45 at 100), the stored frames at libwebp's quality Q.
    // Measured with bench/animation_peers.py on the five kinds of pairs, as the mean PSNR our
    // files reach at the size of img2webp -lossy -q 75's (our Q 10 to 90, interpolated), at
    // libwebp's method 2: this against 24 + 0.2 Q (fewer frames stored, each better) gave 45.1
    // against 44.5 dB for gradients, 32.7 against 32.4 photo-like, 35.7 against 35.7 flat
    // artwork, 36.9 against 36.6 scaled (the screenshot stays under img2webp's size up to Q 90
    // with either); 20 + 0.2 Q lost 0.3 dB more; 34 + 0.12 Q and 38 + 0.08 Q (more frames)
    // were no better and took more time; a libwebp quality of 20 + 0.8 Q was no better. The
    // more frames stored, the smoother the fade, too.
    const int q = std::clamp(quality, 1, 100);
    const double heldPsnr = 30.0 + 0.15 * q;
    return LossyTuning{q, 255.0 * 255.0 / std::pow(10.0, heldPsnr / 10.0)};
}

void WebPEncoder::AddFrame(const TBitmap& frame24, int durationMs)
{
    durationMs = std::clamp(durationMs, 0, kMaxDurationMs);
    if (!m_quality || !m_storedFirst) {
        m_storedFirst = true;
        Store(frame24, durationMs);
        return;
    }
    if (!m_latest.Empty())
        TakeIntoRun(m_latest, m_latestMs);
    m_latest = frame24;
    m_latestMs = durationMs;
}

bool WebPEncoder::CloseEnough(const TBitmap& a, const TBitmap& b)
{
    // The error is the mean over the rectangle that holds the differences, so a change in a
    // small part of the picture is judged by how it looks there and not thinned out by the
    // rest. It is summed in bands of rows on every thread: on the writing thread alone this
    // took longer than everything else it does (54 % of a run's time on 1280 x 720 frames).
    struct Band {
        std::uint64_t sum = 0;
        int top = -1, bottom = -1;
        std::size_t left = 0, right = 0;  // in bytes
    };
    const std::size_t rowBytes = a.RowPixelBytes();
    constexpr int kBandRows = 16;
    std::vector<Band> bands(static_cast<std::size_t>((a.Height() + kBandRows - 1) / kBandRows));
    m_pool.ParallelFor(static_cast<int>(bands.size()), [&](int index) {
        Band& band = bands[static_cast<std::size_t>(index)];
        band.left = rowBytes;
        const int end = std::min(a.Height(), (index + 1) * kBandRows);
        for (int y = index * kBandRows; y < end; ++y) {
            const std::uint8_t* p = a.ScanLine(y);
            const std::uint8_t* r = b.ScanLine(y);
            if (std::memcmp(p, r, rowBytes) == 0)
                continue;
            std::size_t first = 0, last = rowBytes - 1;
            while (p[first] == r[first])
                ++first;
            while (p[last] == r[last])
                --last;
            // 32 bits hold a sum of up to 66 051 bytes' squares (65 025 each): wide rows go in parts.
            for (std::size_t start = first; start <= last; start += 65536) {
                const std::size_t stop = std::min(last + 1, start + 65536);
                std::uint32_t part = 0;
                for (std::size_t i = start; i < stop; ++i) {
                    const int d = static_cast<int>(p[i]) - static_cast<int>(r[i]);
                    part += static_cast<std::uint32_t>(d * d);
                }
                band.sum += part;
            }
            band.top = band.top < 0 ? y : band.top;
            band.bottom = y;
            band.left = std::min(band.left, first);
            band.right = std::max(band.right, last);
        }
    });
    std::uint64_t sum = 0;
    int top = -1, bottom = -1;
    std::size_t left = rowBytes, right = 0;
    for (const Band& band : bands) {
        if (band.top < 0)
            continue;
        sum += band.sum;
        top = top < 0 ? band.top : top;
        bottom = band.bottom;
        left = std::min(left, band.left);
        right = std::max(right, band.right);
    }
    if (top < 0)
        return true;
    // Whole pixels: the bytes from the first differing pixel's first to the last one's last.
    const double bytes = static_cast<double>(bottom - top + 1) * static_cast<double>(right / 3 * 3 + 3 - left / 3 * 3);
    return static_cast<double>(sum) <= m_tuning.heldMse * bytes;
}

void WebPEncoder::TakeIntoRun(const TBitmap& frame24, int durationMs)
{
    if (m_runShown.Empty()) {
        m_runFirst = frame24;
        m_runShown = frame24;
        m_runMs = durationMs;
        m_runShownSettled = false;
        return;
    }
    if (m_runMs + durationMs <= kMaxDurationMs) {
        // While the frames stay close to the run's first, the shown frame moves on to the
        // latest of them, so it lies within the run and not at its start; once one is not,
        // the shown frame is settled and the run goes on while the frames stay close to it.
        if (!m_runShownSettled) {
            if (CloseEnough(m_runFirst, frame24)) {
                m_runShown = frame24;
                m_runMs += durationMs;
                return;
            }
            m_runShownSettled = true;
            m_runFirst = TBitmap();
        }
        if (CloseEnough(m_runShown, frame24)) {
            m_runMs += durationMs;
            return;
        }
    }
    StoreRun();
    TakeIntoRun(frame24, durationMs);
}

void WebPEncoder::StoreRun()
{
    if (m_runShown.Empty())
        return;
    m_runFirst = TBitmap();
    Store(std::exchange(m_runShown, TBitmap()), m_runMs);
}

void WebPEncoder::Store(const TBitmap& frame24, int durationMs)
{
    auto frame = std::make_unique<Frame>();
    frame->pixels = frame24;
    frame->previous = std::exchange(m_previous, frame24);
    frame->durationMs = durationMs;
    StartHeld(false);
    m_held = frame.get();
    m_frames.push_back(std::move(frame));
    // A lossy frame is started at once: the last one is known when it is stored (Finish).
    if (m_quality)
        StartHeld(false);
    while (m_frames.size() > m_window)
        WriteFront();
}

void WebPEncoder::StartHeld(bool last)
{
    if (m_held == nullptr)
        return;
    Frame& frame = *std::exchange(m_held, nullptr);
    frame.last = last;
    frame.encoded = m_pool.Async([this, &frame] { return Encode(frame); });
}

void WebPEncoder::Finish()
{
    StoreRun();
    if (!m_latest.Empty())
        Store(std::exchange(m_latest, TBitmap()), m_latestMs);
    StartHeld(true);
    while (!m_frames.empty())
        WriteFront();
    m_previous = TBitmap();
    // The RIFF size counts everything after its own field; every chunk has an even size.
    const std::uint64_t riffSize = m_file.Size() - 8;
    if (riffSize > 0xFFFFFFFEu)
        throw AnimationError::EncoderFailed(AnimationFormat::WebP, "the animation is larger than 4 GiB");
    ByteWriter size;
    size.PutU32Le(static_cast<std::uint32_t>(riffSize));
    m_file.WriteAt(4, size.Bytes().data(), size.Size());
    if (m_anyBlend) {
        const std::uint8_t flags = 0x02 | 0x10;  // animation and alpha
        m_file.WriteAt(20, &flags, 1);
    }
}

WebPEncoder::EncodedFrame WebPEncoder::Encode(Frame& frame) const
{
    const TBitmap& current = frame.pixels;
    const TBitmap& previous = frame.previous;
    EncodedFrame encoded;
    if (previous.Empty()) {
        encoded.width = m_width;
        encoded.height = m_height;
        encoded.chunk =
            EncodeRect(current, nullptr, Rect{0, 0, m_width, m_height}, m_webpQuality, m_stopRequested, kFirstFrameLevel);
    } else {
        // A frame that changes nothing is one unchanged pixel, drawn opaque.
        const Rect rect = ChangedRect(previous, current).value_or(Rect{0, 0, 1, 1});
        const RectCensus census = TakeCensus(previous, current, rect);
        const double pixels = static_cast<double>(rect.width) * rect.height;
        const double share = static_cast<double>(census.unchanged) / pixels;
        const double meanRun =
            census.unchangedRuns == 0 ? 0.0 : static_cast<double>(census.unchanged) / static_cast<double>(census.unchangedRuns);
        const bool blendMayPay = share >= kBlendMayPay || (census.unchanged > 0 && meanRun >= kBlendMayPayInRuns);
        encoded.left = rect.left;
        encoded.top = rect.top;
        encoded.width = rect.width;
        encoded.height = rect.height;
        // The ways the rules try. A lossy frame is drawn over the canvas only where that surely
        // pays: in between, the opaque frame was the smaller of the two on every frame of the
        // screenshot pair of bench/animation_peers.py (2.69 MB against 3.18 MB for all blended
        // at Q 91, 59 % of each rectangle unchanged), and encoding both had taken twice the time.
        bool tryOpaque = share < kBlendSurelyPays;
        bool tryBlended = m_quality ? share >= kBlendSurelyPays : blendMayPay;
        // The last frame of a cross-fade is picture 2 itself, cleaner than the blends before it,
        // so opaque it may be far smaller where most of it is unchanged: the screenshot pair's
        // was 6 878 B opaque against 22 962 B drawn over the canvas, 80 % of it unchanged.
        if (frame.last && !m_quality) {
            tryOpaque = true;
            tryBlended = census.unchanged > 0;
        }
        const auto keep = [&](std::vector<std::uint8_t> chunk, bool blend) {
            if (encoded.chunk.empty() || chunk.size() < encoded.chunk.size()) {
                encoded.chunk = std::move(chunk);
                encoded.blend = blend;
            }
        };
        // A lossless frame whose estimate tells the two ways apart is tried the way it favours
        // first, and that alone when libwebp's file bears the estimate out.
        const double ratio = census.opaqueBits > 0 ? census.blendedBits / census.opaqueBits : 1.0;
        if (!m_quality && census.unchanged > 0 && pixels >= static_cast<double>(kEstimateLeastPixels) && std::abs(ratio - 1.0) >= kEstimateMargin) {
            const bool blend = ratio < 1.0;
            keep(EncodeRect(current, blend ? &previous : nullptr, rect, m_webpQuality, m_stopRequested), blend);
            const double estimate = blend ? census.blendedBits : census.opaqueBits;
            if (8.0 * static_cast<double>(encoded.chunk.size()) >= kEstimateTrusted * estimate)
                tryOpaque = tryBlended = false;
            else
                (blend ? tryBlended : tryOpaque) = false;
        }
        if (tryOpaque)
            keep(EncodeRect(current, nullptr, rect, m_webpQuality, m_stopRequested), false);
        if (tryBlended)
            keep(EncodeRect(current, &previous, rect, m_webpQuality, m_stopRequested), true);
    }
    frame.pixels = TBitmap();
    frame.previous = TBitmap();
    return encoded;
}

void WebPEncoder::WriteFront()
{
    const EncodedFrame encoded = m_frames.front()->encoded.get();
    const int durationMs = m_frames.front()->durationMs;
    m_frames.pop_front();
    m_anyBlend = m_anyBlend || encoded.blend;

    // A frame chunk: its offset halved, its size less one, its duration, how it is drawn
    // (bit 1: do not blend; bit 0 clear: nothing is disposed), then the bitstream chunk.
    ByteWriter header;
    header.PutFourCc("ANMF");
    header.PutU32Le(static_cast<std::uint32_t>(16 + encoded.chunk.size()));
    header.PutU24Le(static_cast<std::uint32_t>(encoded.left / 2));
    header.PutU24Le(static_cast<std::uint32_t>(encoded.top / 2));
    header.PutU24Le(static_cast<std::uint32_t>(encoded.width - 1));
    header.PutU24Le(static_cast<std::uint32_t>(encoded.height - 1));
    header.PutU24Le(static_cast<std::uint32_t>(durationMs));
    header.PutU8(encoded.blend ? 0x00 : 0x02);
    m_file.Write(header.Bytes().data(), header.Size());
    m_file.Write(encoded.chunk.data(), encoded.chunk.size());
}

}  // namespace crossfade
