#include "bitmap_image.h"

#include "cpu_features.h"
#include "platform_error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace crossfade {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// One 24-bit pixel (blue, green, red) as 0xFFRRGGBB.
void ConvertRow24Scalar(const std::uint8_t* in, std::uint32_t* out, int count)
{
    for (int x = 0; x < count; ++x, in += 3)
        out[x] = kOpaque | in[0] | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16;
}

// One 5-6-5 word as 0xFFRRGGBB, each channel widened by repeating its high bits below it.
void ConvertRow16(const std::uint8_t* in, std::uint32_t* out, int count)
{
    for (int x = 0; x < count; ++x, in += 2) {
        const std::uint32_t word = in[0] | std::uint32_t{in[1]} << 8;
        const std::uint32_t red = word >> 11;
        const std::uint32_t green = (word >> 5) & 0x3F;
        const std::uint32_t blue = word & 0x1F;
        out[x] = kOpaque | ((red << 3) | (red >> 2)) << 16 | ((green << 2) | (green >> 4)) << 8 |
                 ((blue << 3) | (blue >> 2));
    }
}

#if defined(__x86_64__)

// Four pixels a step: 16 bytes loaded, the first 12 spread to four words with the opaque
// byte. A load reaches 4 bytes past the 12 it uses, so the steps stop while six pixels are
// still left, no load leaves the row's pixels, and the scalar loop converts the last 2 to 5.
__attribute__((target("ssse3"))) int ConvertRow24Ssse3(const std::uint8_t* in, std::uint32_t* out, int count)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    int x = 0;
    for (; x + 6 <= count; x += 4, in += 12) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_shuffle_epi8(pixels, spread), opaque));
    }
    return x;
}

#endif

void ConvertRow24(const std::uint8_t* in, std::uint32_t* out, int count)
{
    int done = 0;
#if defined(__x86_64__)
    if (GetCpuFeatures().ssse3)
        done = ConvertRow24Ssse3(in, out, count);
#endif
    ConvertRow24Scalar(in + 3 * static_cast<std::size_t>(done), out + done, count - done);
}

ScreenConversionSwitches g_switches;

// The benchmark's yardstick: Qt's own conversion of the part, over the bitmap's rows without a
// copy, and its rows copied into `screen`.
void ConvertWithQt(const TBitmap& bitmap, QImage& screen, QSize part)
{
    const QImage view = WrapBitmap(bitmap);
    const QImage shown(view.constBits(), part.width(), part.height(), view.bytesPerLine(), view.format());
    const QImage converted = shown.convertToFormat(QImage::Format_RGB32);
    if (converted.isNull())
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    const std::size_t rowBytes = static_cast<std::size_t>(part.width()) * sizeof(std::uint32_t);
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(screen.scanLine(y), converted.constScanLine(y), rowBytes);
}

}  // namespace

void SetScreenConversionSwitches(ScreenConversionSwitches switches) noexcept
{
    g_switches = switches;
}

QImage ImageOwningBitmap(TBitmap bitmap)
{
    if (bitmap.Empty())
        return {};
    auto* owned = new TBitmap(std::move(bitmap));
    const QImage wrapped = WrapBitmap(*owned);
    const auto release = [](void* info) { delete static_cast<TBitmap*>(info); };
    QImage image(owned->Bits(), owned->Width(), owned->Height(), wrapped.bytesPerLine(), wrapped.format(),
                 release, owned);
    if (image.isNull()) {
        delete owned;
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    }
    return image;
}

void ConvertForScreen(const TBitmap& bitmap, QImage& screen, QSize part)
{
    Q_ASSERT(screen.format() == QImage::Format_RGB32);
    Q_ASSERT(part.width() <= bitmap.Width() && part.height() <= bitmap.Height());
    Q_ASSERT(part.width() <= screen.width() && part.height() <= screen.height());
    if (part.isEmpty())
        return;  // nothing to convert, and Qt makes no image of no pixels
    if (!g_switches.ownConversion) {
        ConvertWithQt(bitmap, screen, part);
        return;
    }
    const int width = part.width();
    const int height = part.height();
    const bool rowPrefetch = g_switches.rowPrefetch;
    const bool sixteenBits = bitmap.PixelFormat() == TPixelFormat::pf16bit;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (sixteenBits ? 2 : 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bitmap.ScanLine(y);
        // The rows shown are short pieces of long rows, each a new stream for the hardware
        // prefetcher: ask for the one after next.
        if (rowPrefetch && y + 2 < height) {
            const std::uint8_t* ahead = bitmap.ScanLine(y + 2);
            for (std::size_t i = 0; i < rowBytes; i += 64)
                __builtin_prefetch(ahead + i);
        }
        auto* out = reinterpret_cast<std::uint32_t*>(screen.scanLine(y));
        if (sixteenBits)
            ConvertRow16(in, out, width);
        else
            ConvertRow24(in, out, width);
    }
}

}  // namespace crossfade
