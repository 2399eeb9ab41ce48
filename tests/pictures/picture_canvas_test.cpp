#include "picture_canvas.h"

#include "picture_files.h"
#include "reader_faults.h"

#include <lcms2.h>

#include <gtest/gtest.h>

namespace crossfade::test {
namespace {

void ExpectSizeFault(std::uint64_t width, std::uint64_t height, PictureFault fault)
{
    ExpectFault<PictureError>([&] { CheckPictureSize("PNG", width, height); }, fault);
}

TEST(PictureCanvas, AllowsThePicturesTheBmpReaderAllows)
{
    // The BMP reader's limit: 24-bit rows, padded to 4 bytes, within kMaxPixelBytes (1 GiB).
    const std::uint64_t side = 18918;  // 18918 x 18918: a row of 56,756 bytes, 1,073,710,008 in all
    static_assert(((side * 3 + 3) / 4 * 4) * side <= kMaxPixelBytes);
    EXPECT_NO_THROW(CheckPictureSize("PNG", side, side));
    EXPECT_NO_THROW(CheckPictureSize("PNG", kMaxPixelBytes / 4, 1));  // a row of exactly kMaxPixelBytes * 3 / 4
    ExpectSizeFault(side + 1, side, PictureFault::TooLarge);
}

TEST(PictureCanvas, RefusesAPictureTooLargeEitherWayRound)
{
    // 1 x N: one-pixel rows pad to 4 bytes, so a column takes more than it would turned.
    const std::uint64_t rows = kMaxPixelBytes / 3;  // 3 bytes a row turned: fits; 4 bytes a row: does not
    ExpectSizeFault(1, rows, PictureFault::TooLarge);
    ExpectSizeFault(rows, 1, PictureFault::TooLarge);
    ExpectSizeFault(std::uint64_t{1} << 40, std::uint64_t{1} << 40, PictureFault::TooLarge);  // no overflow
    ExpectSizeFault(UINT64_MAX, 1, PictureFault::TooLarge);
}

TEST(PictureCanvas, RefusesASideOfZeroAsCorrupt)
{
    ExpectSizeFault(0, 10, PictureFault::Corrupt);
    ExpectSizeFault(10, 0, PictureFault::Corrupt);
}

Bytes Saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// sRGB's primaries and white with another curve.
Bytes SrgbPrimariesWithGamma(double gamma)
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    return Saved(profile);
}

// sRGB as a camera's version 2 profile describes it: its primaries, D65, its curve given by
// parameters rather than taken from lcms.
Bytes SrgbVersion2()
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsSetProfileVersion(profile, 2.1);
    cmsFreeToneCurve(curve);
    return Saved(profile);
}

TEST(PictureCanvas, LeavesOnlySrgbItselfUnconverted)
{
    struct Case {
        const char* name;
        Bytes profile;
        bool srgb;
    };
    const Case cases[] = {
        {"LcmsSrgb", Saved(cmsCreate_sRGBProfile()), true},
        {"SrgbVersion2", SrgbVersion2(), true},
        {"Gamma22", SrgbPrimariesWithGamma(2.2), false},  // close to sRGB's curve, not it
        {"Linear", LinearRgbProfile(), false},
        {"Grey", LinearGreyProfile(), false},
        {"Lab", Saved(cmsCreateLab4Profile(nullptr)), false},
        {"NoProfile", Bytes{1, 2, 3}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProfileDescribesSrgb(row.profile), row.srgb);
    }
}

}  // namespace
}  // namespace crossfade::test
