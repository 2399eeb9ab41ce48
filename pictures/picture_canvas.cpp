#include "picture_canvas.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace crossfade {

void CheckPictureSize(std::string_view format, std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        throw PictureError(PictureFault::Corrupt, format, "a side of 0 pixels");
    // Both ways round: an orientation of 5 to 8 turns the picture, and the turned bitmap has
    // other rows, so other padding.
    for (const auto& [across, down] : {std::pair{width, height}, std::pair{height, width}}) {
        if (across > kMaxPictureSide || down > kMaxPictureSide)
            throw PictureError(PictureFault::TooLarge, format);
        if (RowStrideFor(across, TPixelFormat::pf24bit) * down > kMaxPixelBytes)  // < 2^60: no overflow
            throw PictureError(PictureFault::TooLarge, format);
    }
}

PictureCanvas::PictureCanvas(std::string_view format, const PictureReadOptions& options)
    : m_format(format), m_background(options.background)
{
}

PictureCanvas::~PictureCanvas()
{
    if (m_transform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
}

void PictureCanvas::SetProfile(std::span<const std::uint8_t> profile)
{
    m_profile.assign(profile.begin(), profile.end());
}

void PictureCanvas::SetOrientation(int orientation)
{
    m_orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
}

namespace {

std::size_t SampleBytes(SampleLayout layout)
{
    return layout == SampleLayout::Bgr ? 3 : 4;
}

bool HasAlpha(SampleLayout layout)
{
    return layout == SampleLayout::Bgra || layout == SampleLayout::BgraPremultiplied;
}

// The lcms pixel type of the samples, for a profile of the colour space `space`; 0 when the
// profile does not describe such samples. A grey profile reads the first of the repeated
// samples and skips the others.
// The space is the profile's field as a number: a profile may hold a value that is none of
// lcms's enumerators, and such a value may not be held in the enumeration's type.
cmsUInt32Number InputType(SampleLayout layout, SampleColour colour, std::uint32_t space)
{
    constexpr auto cmsSigRgbData = static_cast<std::uint32_t>(::cmsSigRgbData);
    constexpr auto cmsSigGrayData = static_cast<std::uint32_t>(::cmsSigGrayData);
    constexpr auto cmsSigCmykData = static_cast<std::uint32_t>(::cmsSigCmykData);
    constexpr cmsUInt32Number kGreyInBgr = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);
    constexpr cmsUInt32Number kGreyInBgra = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
    switch (layout) {
    case SampleLayout::Bgr:
        if (space == cmsSigRgbData)
            return TYPE_BGR_8;
        return space == cmsSigGrayData && colour == SampleColour::Grey ? kGreyInBgr : 0;
    case SampleLayout::Bgra:
    case SampleLayout::BgraPremultiplied:
        if (space == cmsSigRgbData)
            return TYPE_BGRA_8;
        return space == cmsSigGrayData && colour == SampleColour::Grey ? kGreyInBgra : 0;
    case SampleLayout::Cmyk: return space == cmsSigCmykData ? TYPE_CMYK_8 : 0;
    case SampleLayout::CmykInverted: return space == cmsSigCmykData ? TYPE_CMYK_8_REV : 0;
    }
    return 0;
}

// Whether a profile describes sRGB itself, so that converting would give back (within
// rounding) the samples as they are: the same colorants and the same three curves,
// with no tables that perceptual rendering would take instead. Most photos that carry a
// profile carry sRGB's; converting a picture of 24 million pixels costs lcms half a second,
// seven times the decoding (bench/picture_peers.py).
bool DescribesSrgb(cmsHPROFILE profile)
{
    if (static_cast<std::uint32_t>(cmsGetColorSpace(profile)) != static_cast<std::uint32_t>(cmsSigRgbData) ||
        cmsIsTag(profile, cmsSigAToB0Tag) || cmsIsTag(profile, cmsSigAToB1Tag) || cmsIsTag(profile, cmsSigAToB2Tag))
        return false;
    const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    bool same = srgb != nullptr;
    // The colorants, adapted to D50 in every profile, are what the conversion uses; the media
    // white point is not compared: version 2 profiles of sRGB store D65 there, version 4 D50.
    for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        const auto* theirs = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
        const auto* ours = same ? static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, tag)) : nullptr;
        constexpr double kClose = 0.0005;  // the s15Fixed16 numbers profiles store differ by about 1e-5
        same = same && theirs && ours && std::abs(theirs->X - ours->X) < kClose &&
               std::abs(theirs->Y - ours->Y) < kClose && std::abs(theirs->Z - ours->Z) < kClose;
    }
    for (const cmsTagSignature tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        const auto* theirs = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
        const auto* ours = same ? static_cast<const cmsToneCurve*>(cmsReadTag(srgb, tag)) : nullptr;
        same = same && theirs && ours;
        for (int i = 0; same && i <= 255; ++i) {  // every 8-bit input, to within a quarter step
            const auto x = static_cast<cmsFloat32Number>(i / 255.0);
            same = std::abs(cmsEvalToneCurveFloat(theirs, x) - cmsEvalToneCurveFloat(ours, x)) < 0.25 / 255;
        }
    }
    if (srgb)
        cmsCloseProfile(srgb);
    return same;
}

}  // namespace

bool ProfileDescribesSrgb(std::span<const std::uint8_t> profile)
{
    if (profile.size() > std::numeric_limits<cmsUInt32Number>::max())
        return false;
    const cmsHPROFILE opened = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!opened)
        return false;
    const bool srgb = DescribesSrgb(opened);
    cmsCloseProfile(opened);
    return srgb;
}

void PictureCanvas::MakeTransform()
{
    if (m_profile.empty() || m_profile.size() > std::numeric_limits<cmsUInt32Number>::max())
        return;
    // A profile lcms cannot read, or one of another colour space than the samples (an RGB
    // profile on a CMYK picture), is ignored: the picture is taken as sRGB, as viewers take it.
    const cmsHPROFILE source = cmsOpenProfileFromMem(m_profile.data(), static_cast<cmsUInt32Number>(m_profile.size()));
    if (!source)
        return;
    if (DescribesSrgb(source)) {
        cmsCloseProfile(source);
        return;
    }
    const cmsUInt32Number inputType = InputType(m_layout, m_colour, static_cast<std::uint32_t>(cmsGetColorSpace(source)));
    if (inputType != 0 && T_COLORSPACE(inputType) == PT_GRAY) {
        const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const cmsHTRANSFORM grey = cmsCreateTransform(source, TYPE_GRAY_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(srgb);
        if (grey) {
            std::uint8_t values[256];
            for (int i = 0; i < 256; ++i)
                values[i] = static_cast<std::uint8_t>(i);
            m_greyTable = std::make_unique<std::uint8_t[]>(256 * 3);
            cmsDoTransform(grey, values, m_greyTable.get(), 256);
            cmsDeleteTransform(grey);
        }
    } else if (inputType != 0) {
        const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        m_transform = cmsCreateTransform(source, inputType, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(source);
}

void PictureCanvas::Start(std::uint64_t width, std::uint64_t height, SampleLayout layout, SampleColour colour,
                          RowOrder order)
{
    CheckPictureSize(m_format, width, height);
    m_layout = layout;
    m_colour = colour;
    m_order = order;
    m_sampleBytes = SampleBytes(layout);
    // Every pixel byte is written: by the reader for Bgr, by FinishRow for the others.
    m_bitmap = TBitmap::WithUnsetPixels(static_cast<int>(width), static_cast<int>(height), TPixelFormat::pf24bit);
    if (layout != SampleLayout::Bgr) {
        const std::uint64_t rows = order == RowOrder::InOrder ? 1 : height;
        try {
            // At most 4/3 of the bitmap, itself within kMaxPixelBytes.
            m_rows.resize(static_cast<std::size_t>(width * m_sampleBytes * rows));
        } catch (const std::bad_alloc&) {
            throw PictureError(PictureFault::OutOfMemory, m_format);
        } catch (const std::length_error&) {
            throw PictureError(PictureFault::OutOfMemory, m_format);
        }
    }
    MakeTransform();
}

std::size_t PictureCanvas::RowStep() const noexcept
{
    return m_layout == SampleLayout::Bgr ? m_bitmap.RowStride()
                                         : static_cast<std::size_t>(m_bitmap.Width()) * m_sampleBytes;
}

std::uint8_t* PictureCanvas::Row(int y)
{
    if (m_layout == SampleLayout::Bgr)
        return m_bitmap.ScanLine(y);
    const std::size_t index = m_order == RowOrder::InOrder ? 0 : static_cast<std::size_t>(y);
    return m_rows.data() + index * RowStep();
}

// Alpha over the background, per channel, straight alpha a in 0..255:
//   out = (colour * a + background * (255 - a) + 127) / 255   (fits 16 bits, rounds to nearest)
// Premultiplied colours already hold colour * a / 255:
//   out = colour + (background * (255 - a) + 127) / 255
// `samples` holds the alpha of each pixel at byte 3; `row` the colours to lay (3 bytes a pixel;
// the transformed colours, or the samples' own when row == samples' colours are read from them).
void PictureCanvas::Composite(const std::uint8_t* samples, std::uint8_t* row) const
{
    const int width = m_bitmap.Width();
    const unsigned background[3] = {m_background.blue, m_background.green, m_background.red};
    const bool transformed = Converts();
    const bool premultiplied = m_layout == SampleLayout::BgraPremultiplied;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* sample = samples + static_cast<std::size_t>(x) * 4;
        std::uint8_t* out = row + static_cast<std::size_t>(x) * 3;
        const unsigned alpha = sample[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned colour = transformed ? out[c] : sample[c];
            unsigned value;
            if (premultiplied && !transformed)
                value = colour + (background[c] * (255 - alpha) + 127) / 255;
            else
                value = (colour * alpha + background[c] * (255 - alpha) + 127) / 255;
            out[c] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
        }
    }
}

// The samples' colours in sRGB, into `row` (which may be the samples themselves, for Bgr:
// lcms converts in place when both sides have 3 bytes a pixel).
void PictureCanvas::Convert(const std::uint8_t* samples, std::uint8_t* row) const
{
    const int width = m_bitmap.Width();
    if (m_greyTable) {
        for (int x = 0; x < width; ++x)
            std::memcpy(row + static_cast<std::size_t>(x) * 3, &m_greyTable[samples[static_cast<std::size_t>(x) * m_sampleBytes] * 3u], 3);
        return;
    }
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), samples, row, static_cast<cmsUInt32Number>(width));
}

void PictureCanvas::FinishRow(int y)
{
    std::uint8_t* const row = m_bitmap.ScanLine(y);
    const int width = m_bitmap.Width();
    if (m_layout == SampleLayout::Bgr) {
        if (Converts())
            Convert(row, row);
        return;
    }
    const std::uint8_t* const samples = Row(y);
    if (Converts())
        Convert(samples, row);
    if (HasAlpha(m_layout)) {
        Composite(samples, row);
        return;
    }
    if (Converts())
        return;
    // CMYK without a profile: each colour is what its ink and the black leave of white,
    //   red = (255 - C) * (255 - K) / 255, rounded; Adobe's inverted samples hold 255 - C.
    const bool inverted = m_layout == SampleLayout::CmykInverted;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* sample = samples + static_cast<std::size_t>(x) * 4;
        const unsigned key = inverted ? sample[3] : 255u - sample[3];
        std::uint8_t* out = row + static_cast<std::size_t>(x) * 3;
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? sample[2 - c] : 255u - sample[2 - c];  // blue from yellow
            out[c] = static_cast<std::uint8_t>((ink * key + 127) / 255);
        }
    }
}

void PictureCanvas::FinishRows()
{
    for (int y = 0; y < m_bitmap.Height(); ++y)
        FinishRow(y);
}

TBitmap PictureCanvas::Finish()
{
    m_rows = {};
    if (m_orientation == 1)
        return std::move(m_bitmap);
    const int width = m_bitmap.Width();
    const int height = m_bitmap.Height();
    const bool turned = m_orientation >= 5;
    TBitmap shown = TBitmap::WithUnsetPixels(turned ? height : width, turned ? width : height, TPixelFormat::pf24bit);
    // The stored pixel that output pixel (x, y) shows is origin + x * stepX + y * stepY, in
    // bytes: EXIF's eight orientations are the eight ways to walk the stored picture.
    const auto stride = static_cast<std::ptrdiff_t>(m_bitmap.RowStride());
    const std::ptrdiff_t lastColumn = static_cast<std::ptrdiff_t>(width - 1) * 3;
    const std::ptrdiff_t lastRow = static_cast<std::ptrdiff_t>(height - 1) * stride;
    std::ptrdiff_t origin = 0, stepX = 3, stepY = stride;
    switch (m_orientation) {
    case 2: origin = lastColumn; stepX = -3; stepY = stride; break;             // mirrored
    case 3: origin = lastColumn + lastRow; stepX = -3; stepY = -stride; break;  // turned 180
    case 4: origin = lastRow; stepX = 3; stepY = -stride; break;                // upside down
    case 5: origin = 0; stepX = stride; stepY = 3; break;                       // transposed
    case 6: origin = lastRow; stepX = -stride; stepY = 3; break;                // turned 90 clockwise
    case 7: origin = lastColumn + lastRow; stepX = -stride; stepY = -3; break;  // transversed
    case 8: origin = lastColumn; stepX = stride; stepY = -3; break;             // turned 90 anticlockwise
    default: break;
    }
    const std::uint8_t* const stored = m_bitmap.Bits();
    for (int y = 0; y < shown.Height(); ++y) {
        std::uint8_t* out = shown.ScanLine(y);
        std::ptrdiff_t in = origin + y * stepY;  // an offset: a pointer may not step past the store
        for (int x = 0; x < shown.Width(); ++x, out += 3, in += stepX) {
            out[0] = stored[in];
            out[1] = stored[in + 1];
            out[2] = stored[in + 2];
        }
    }
    m_bitmap = TBitmap();
    return shown;
}

}  // namespace crossfade
