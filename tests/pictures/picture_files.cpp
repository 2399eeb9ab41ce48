/*
 * Makes small pictures with known samples, writes them as PNG, JPEG, WebP, TIFF, GIF, HEIC or AVIF
 * bytes through the formats' own libraries, and works out independently what a reader should show.
 * Pattern and PalettePattern supply the input, an encoder turns it into a file in memory, and the
 * expected-pixel functions turn the same input into a Shown. A Shown holds 8-bit blue, green, red
 * rows from the top down without padding, so it can be compared byte for byte with what PixelsOf
 * takes from a bitmap. The calls share no state, and the failures they check for leave as
 * std::runtime_error.
 */
#include "picture_files.h"

#include <gif_lib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace crossfade::test {

namespace {

// Gives the position of a pixel's first sample in tightly packed interleaved rows. The factors are
// widened before they are multiplied, so large pictures do not overflow int. Called with x 0 and y
// equal to the height, it gives the length of the whole buffer, which is how callers size theirs.
std::size_t Index(int x, int y, int width, int channels)
{
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
           static_cast<std::size_t>(channels);
}

// Scales from 0..maximum to 0..255, rounding to nearest by adding half the divisor. With 16 bits,
// 32768 gives (8355840 + 32767) / 65535 = 128; with 4 bits, 7 gives 119; 8-bit values come out
// unchanged. The largest product, 65535 * 255, still fits in 32 bits.
std::uint8_t To8(std::uint16_t value, int bits)
{
    const unsigned maximum = (1u << bits) - 1;
    return static_cast<std::uint8_t>((value * 255u + maximum / 2) / maximum);
}

// Blends with rounding to nearest: colour 200 at alpha 100 over 50 is (20000 + 7750 + 127) / 255 =
// 109. Alpha 255 returns the colour exactly and alpha 0 the background exactly.
std::uint8_t Over(std::uint8_t colour, std::uint8_t alpha, std::uint8_t background)
{
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

}  // namespace

// Fills a picture with values that depend only on its arguments, so encoder and expectation can
// start from the same samples. Values stay within 0..2^bits - 1. With 8 bits, channel 1 at x 1, y
// 1 is 48 + 76 + 3 + 50 = 177. Needs at least one pixel, because the first sample is written at
// the end without a check.
Samples Pattern(int width, int height, int channels, int bits)
{
    Samples samples{width, height, channels, bits, {}};
    const unsigned maximum = (1u << bits) - 1;
    samples.values.resize(Index(0, height, width, channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                unsigned value;
                // Alpha is the last channel of two or four. Its ramp divides by width - 1 so that
                // the last column reaches the maximum; the lower bound of 1 avoids a division by
                // zero for a picture one pixel wide.
                const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                if (alpha)  // transparent at the left, opaque at the right, some rows all opaque
                    value = y % 3 == 0 ? maximum : static_cast<unsigned>(x) * maximum / static_cast<unsigned>(std::max(width - 1, 1));
                else  // depends on x and y differently in each channel: no mirror is the same
                    value = (static_cast<unsigned>(x * (37 + 11 * c) + y * (71 + 5 * c) + x * y * 3 + c * 50)) % (maximum + 1);
                samples.values[Index(x, y, width, channels) + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(value);
            }
        }
    }
    // The top-left pixel is unlike all others in its first channel, so that every turn shows.
    samples.values[0] = static_cast<std::uint16_t>(maximum);
    return samples;
}

// Turns pixels as stored in a file into pixels as shown. Where both steps apply, their order
// matters: 5 and 7 mirror first and then turn. Values outside 2 to 8 return the picture as it is.
Shown Orient(const Shown& stored, int orientation)
{
    // By EXIF's definitions: 2 mirror horizontal, 3 rotate 180, 4 mirror vertical, 5 mirror
    // horizontal and rotate 270 clockwise, 6 rotate 90 clockwise, 7 mirror horizontal and rotate
    // 90 clockwise, 8 rotate 270 clockwise. Built from the two steps, not from the table.
    auto mirror = [](const Shown& in) {
        Shown out = in;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                std::memcpy(&out.bgr[Index(x, y, in.width, 3)], &in.bgr[Index(in.width - 1 - x, y, in.width, 3)], 3);
        return out;
    };
    // Width and height swap. For a picture 2 wide and 3 high, the output's (0, 0) comes from the
    // input's (0, 2), its bottom-left pixel, and the output's (2, 0) from the input's (0, 0).
    auto clockwise = [](const Shown& in) {  // the left column becomes the top row
        Shown out{in.height, in.width, std::vector<std::uint8_t>(in.bgr.size())};
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                std::memcpy(&out.bgr[Index(x, y, out.width, 3)], &in.bgr[Index(y, in.height - 1 - x, in.width, 3)], 3);
        return out;
    };
    // Takes the picture by value and replaces it at each quarter turn, so the caller's copy stays
    // as it was; three turns make 270 degrees clockwise.
    auto turns = [&](Shown picture, int count) {
        for (int i = 0; i < count; ++i)
            picture = clockwise(picture);
        return picture;
    };
    switch (orientation) {
    case 2: return mirror(stored);
    case 3: return turns(stored, 2);
    case 4: return mirror(turns(stored, 2));
    case 5: return turns(mirror(stored), 3);
    case 6: return turns(stored, 1);
    case 7: return turns(mirror(stored), 1);
    case 8: return turns(stored, 3);
    default: return stored;
    }
}

// Computes what a reader should show for these samples: reduce to 8 bits, blend over the
// background, then orient. The blend works on the 8-bit values as stored, after the reduction, so
// a reader that blends at 16 bits may differ by a rounding step.
Shown ExpectedPixels(const Samples& samples, RgbColour background, int orientation)
{
    Shown shown{samples.width, samples.height, std::vector<std::uint8_t>(Index(0, samples.height, samples.width, 3))};
    const bool grey = samples.channels <= 2;
    const bool alpha = samples.channels == 2 || samples.channels == 4;
    const std::uint8_t backgroundBgr[3] = {background.blue, background.green, background.red};
    for (int y = 0; y < samples.height; ++y) {
        for (int x = 0; x < samples.width; ++x) {
            std::uint8_t* out = &shown.bgr[Index(x, y, samples.width, 3)];
            for (int c = 0; c < 3; ++c) {
                // Output runs blue, green, red while samples run red, green, blue, so output byte
                // 0 takes channel 2. Grey pictures repeat channel 0 in all three bytes, which
                // keeps the alpha in channel 1 out of the colour.
                const int channel = grey ? 0 : 2 - c;
                out[c] = To8(samples.At(x, y, channel), samples.bits);
                if (alpha)
                    out[c] = Over(out[c], To8(samples.At(x, y, samples.channels - 1), samples.bits), backgroundBgr[c]);
            }
        }
    }
    return Orient(shown, orientation);
}

// Copies only the pixel bytes of each scan line, so whatever may follow them in the bitmap's row
// does not enter the comparison. The result lines up with an expected Shown only when a row holds
// three bytes for each pixel.
Shown PixelsOf(const TBitmap& bitmap)
{
    Shown shown{bitmap.Width(), bitmap.Height(), {}};
    for (int y = 0; y < bitmap.Height(); ++y)
        shown.bgr.insert(shown.bgr.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.RowPixelBytes());
    return shown;
}

// Builds the smallest useful EXIF block by hand: an 8-byte header, a directory of two 12-byte
// entries and the offset of the next directory, 38 bytes in all or 44 with the prefix. Both byte
// orders go through put16 and put32, so the layout is written once.
Bytes ExifWithOrientation(int orientation, bool bigEndian, bool withPrefix)
{
    Bytes exif;
    if (withPrefix)
        exif = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](unsigned value) {
        if (bigEndian) {
            exif.push_back(static_cast<std::uint8_t>(value >> 8));
            exif.push_back(static_cast<std::uint8_t>(value));
        } else {
            exif.push_back(static_cast<std::uint8_t>(value));
            exif.push_back(static_cast<std::uint8_t>(value >> 8));
        }
    };
    auto put32 = [&](unsigned value) {
        if (bigEndian) {
            put16(value >> 16);
            put16(value & 0xFFFF);
        } else {
            put16(value & 0xFFFF);
            put16(value >> 16);
        }
    };
    exif.push_back(bigEndian ? 'M' : 'I');
    exif.push_back(bigEndian ? 'M' : 'I');
    put16(42);
    // The directory's offset counts from the byte order mark, not from the start of the prefix, so
    // it is 8 in both forms.
    put32(8);
    put16(2);  // two entries: an unrelated one (ImageDescription's tag with no data), then orientation
    put16(0x010E);
    put16(2);
    put32(0);
    put32(0);
    put16(0x0112);
    put16(3);
    put32(1);
    // A 16-bit value sits in the first two bytes of its 4-byte field. Orientation 6 in big-endian
    // must be 00 06 00 00; a single put32 would write 00 00 00 06, which reads as 0.
    put16(static_cast<unsigned>(orientation));
    put16(0);
    put32(0);  // no next directory
    return exif;
}

namespace {

// Takes over the profile and closes it. lcms is called twice: with no buffer it only reports the
// size, then it fills a buffer of that size.
Bytes SaveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace

// Describes sRGB's primaries and white point with a straight tone curve, so converting to sRGB
// changes the tones but not the colorants. LinearToSrgb gives the value to expect for each
// channel.
Bytes LinearRgbProfile()
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    const cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    // The three channels share one curve, so it is freed once. It may go before the profile is
    // saved because lcms keeps its own copy in the profile.
    cmsFreeToneCurve(linear);
    return SaveProfile(profile);
}

// The grey counterpart: samples proportional to light, with a single curve. cmsD50_xyY points at a
// constant inside lcms, so there is nothing to free for the white point.
Bytes LinearGreyProfile()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    const cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return SaveProfile(profile);
}

// Applies the sRGB encoding to an 8-bit linear value, rounding only at the end. 55 becomes 128 and
// 1 becomes 13. Of the 8-bit inputs only 0 falls in the straight part of the curve, since 1 / 255
// already exceeds 0.0031308.
std::uint8_t LinearToSrgb(std::uint8_t value)
{
    const double light = value / 255.0;
    const double encoded = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(encoded * 255));
}

// PNG ----------------------------------------------------------------------------------

namespace {

// libpng calls this many times for one file, so each piece is appended to the Bytes that WritePng
// registered as the io pointer.
void PngWrite(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// The output is memory, so nothing waits to be flushed; passing a function keeps libpng from using
// its default, which expects a FILE.
void PngFlush(png_structp) {}
// libpng requires that its error handler does not return. Throwing ends the write and carries
// libpng's own text to the test.
[[noreturn]] void PngFail(png_structp, png_const_charp message) { throw std::runtime_error(message); }

// Rows as libpng takes them: packed below 8 bits, big-endian at 16.
std::vector<Bytes> PngRows(const std::vector<std::uint16_t>& values, int width, int height, int channels, int bits)
{
    std::vector<Bytes> rows(static_cast<std::size_t>(height));
    const std::size_t perRow = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int y = 0; y < height; ++y) {
        Bytes& row = rows[static_cast<std::size_t>(y)];
        const std::uint16_t* in = values.data() + static_cast<std::size_t>(y) * perRow;
        if (bits == 16) {
            for (std::size_t i = 0; i < perRow; ++i) {
                row.push_back(static_cast<std::uint8_t>(in[i] >> 8));
                row.push_back(static_cast<std::uint8_t>(in[i]));
            }
        } else if (bits == 8) {
            for (std::size_t i = 0; i < perRow; ++i)
                row.push_back(static_cast<std::uint8_t>(in[i]));
        } else {
            // Rounds the row up to whole bytes and clears it, since samples are then merged in
            // with OR. Three 4-bit samples need (12 + 7) / 8 = 2 bytes, the last four bits staying
            // 0.
            row.assign((perRow * static_cast<std::size_t>(bits) + 7) / 8, 0);
            for (std::size_t i = 0; i < perRow; ++i) {
                const std::size_t bit = i * static_cast<std::size_t>(bits);
                // The first sample goes into the highest bits: 4-bit values 1, 2, 3 give 0x12
                // 0x30. Widths of 1, 2 and 4 bits never straddle a byte. A value wider than its
                // bits would spill into its neighbour, so inputs must be in range.
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | in[i] << (8 - bits - static_cast<int>(bit % 8)));
            }
        }
    }
    return rows;
}

// Writes a complete PNG to memory from rows already packed by PngRows. There must be as many rows
// as the height, because libpng takes only an array of pointers. The two callbacks decide where
// extra chunks land: those set by the first precede the pixels, those set by the second follow
// them.
Bytes WritePng(int width, int height, int colourType, int bits, const std::vector<Bytes>& rows, bool interlaced,
               const std::function<void(png_structp, png_infop)>& chunks,
               const std::function<void(png_structp, png_infop)>& chunksAfter = {})
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, &PngWrite, &PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (chunks)
        chunks(png, info);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const Bytes& row : rows)
        pointers.push_back(const_cast<png_bytep>(row.data()));
    // Does the Adam7 passes itself when the header asks for them, so the rows are handed over in
    // plain order either way. The const_cast above only meets the signature; the rows are read.
    png_write_image(png, pointers.data());
    if (chunksAfter)
        chunksAfter(png, info);
    // Writes the chunks that were set after the image, then the end marker, so chunksAfter has to
    // run before it.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

Bytes EncodePng(const Samples& samples, const PngOptions& options)
{
    // Indexed by the number of channels, 1 to 4; the leading 0 only fills the unused place.
    const int colourTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    auto exifChunk = [&](png_structp png, png_infop info) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(options.exif.size()), const_cast<png_bytep>(options.exif.data()));
    };
    // Both callbacks test exifAfterPixels, in opposite senses, so the EXIF chunk is written once,
    // either before or after the pixels, and not at all when it is empty.
    return WritePng(
        samples.width, samples.height, colourTypes[samples.channels], samples.bits,
        PngRows(samples.values, samples.width, samples.height, samples.channels, samples.bits), options.interlaced,
        [&](png_structp png, png_infop info) {
            if (!options.profile.empty())
                png_set_iCCP(png, info, "test", 0, options.profile.data(), static_cast<png_uint_32>(options.profile.size()));
            if (!options.exif.empty() && !options.exifAfterPixels)
                exifChunk(png, info);
        },
        [&](png_structp png, png_infop info) {
            if (!options.exif.empty() && options.exifAfterPixels)
                exifChunk(png, info);
        });
}

// Palette colours wrap modulo 256 on purpose: red of entry 5 is 272, stored as 16. Indices are
// taken modulo the number of entries, so each one has a colour: with 2 bits, x 2, y 1 gives 15 % 4
// = 3.
PalettePicture PalettePattern(int width, int height, int bits, bool transparent)
{
    PalettePicture picture{width, height, bits, {}, {}, {}};
    const int entries = 1 << bits;
    for (int i = 0; i < entries; ++i) {
        picture.rgb.push_back(static_cast<std::uint8_t>(i * 53 + 7));
        picture.rgb.push_back(static_cast<std::uint8_t>(i * 101 + 31));
        picture.rgb.push_back(static_cast<std::uint8_t>(255 - i * 29));
    }
    // The alpha list is shorter than the palette above 1 bit, which exercises the rule that
    // entries past its end are opaque. A 1-bit palette gets only 0 and 100.
    if (transparent)
        for (int i = 0; i < std::min(entries, 3); ++i)
            picture.alpha.push_back(static_cast<std::uint8_t>(i * 100));  // 0, 100, 200
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.indices.push_back(static_cast<std::uint8_t>((x * 3 + y * 7 + x * y) % entries));
    return picture;
}

// Widens the indices to 16 bits so that PngRows can pack them like a picture of one channel.
Bytes EncodePalettePng(const PalettePicture& picture, bool interlaced)
{
    const std::vector<std::uint16_t> values(picture.indices.begin(), picture.indices.end());
    return WritePng(picture.width, picture.height, PNG_COLOR_TYPE_PALETTE, picture.bits,
                    PngRows(values, picture.width, picture.height, 1, picture.bits), interlaced,
                    [&](png_structp png, png_infop info) {
                        // This vector dies when the callback returns, before the header is
                        // written; that works because libpng copies the palette it is given.
                        std::vector<png_color> palette;
                        for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
                            palette.push_back({picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]});
                        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
                        if (!picture.alpha.empty())
                            png_set_tRNS(png, info, picture.alpha.data(), static_cast<int>(picture.alpha.size()), nullptr);
                    });
}

// Resolves each index to a blended colour, in the order of the indices, so rows come out top down.
// The palette is red first and the output blue first: for index 1, output byte 0 reads rgb[5], its
// blue.
Shown ExpectedPalettePixels(const PalettePicture& picture, RgbColour background)
{
    Shown shown{picture.width, picture.height, {}};
    const std::uint8_t backgroundBgr[3] = {background.blue, background.green, background.red};
    for (const std::uint8_t index : picture.indices) {
        const std::uint8_t alpha = index < picture.alpha.size() ? picture.alpha[index] : 255;
        for (int c = 0; c < 3; ++c)
            shown.bgr.push_back(Over(picture.rgb[index * 3u + 2u - static_cast<unsigned>(c)], alpha, backgroundBgr[c]));
    }
    return shown;
}

// JPEG ---------------------------------------------------------------------------------

namespace {

// manager has to stay the first member: libjpeg hands back only a pointer to it, and JpegFail
// casts that pointer to the whole struct to find the jump buffer.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf leave;
};

// libjpeg requires error_exit not to return. The jump lands at the setjmp of the function that is
// running libjpeg, which cleans up and throws from there.
[[noreturn]] void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->leave, 1);
}

}  // namespace

Bytes EncodeJpeg(const Samples& samples, const JpegOptions& options)
{
    // Zeroed so that jpeg_destroy_compress on the failure path finds a null memory manager, and
    // does nothing, if creation itself failed.
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &JpegFail;
    // Starting from null makes libjpeg allocate the output. Destroying the compressor does not
    // release that memory, so both ways out free it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Must come before the first libjpeg call that can fail, or JpegFail would jump to a buffer
    // that was not set.
    if (setjmp(failure.leave)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("libjpeg could not write the test file");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(samples.width);
    info.image_height = static_cast<JDIMENSION>(samples.height);
    info.input_components = samples.channels;
    info.in_color_space = samples.channels == 1 ? JCS_GRAYSCALE : samples.channels == 3 ? JCS_RGB : JCS_CMYK;
    // Chooses its settings from the colour space, so that is assigned first, and it overwrites
    // other fields, so quality, the Adobe marker and the scan script come after it. For CMYK it
    // turns the Adobe marker on, which the line for four channels may undo.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (samples.channels == 4)
        info.write_Adobe_marker = options.adobeCmyk ? TRUE : FALSE;
    if (options.progressive)
        jpeg_simple_progression(&info);
    std::vector<jpeg_scan_info> script;
    // Asks for a file with very many progressive scans. options.scans is a threshold, not the
    // count written: 1 to 190 gives one DC scan plus 3 * 63 single-coefficient scans, 190 in all;
    // more than 190 gives 1 + 3 * 63 * 3 = 568. The script names components 0 to 2, so the picture
    // needs three channels.
    if (options.scans > 0) {
        script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
        const bool refined = options.scans > 190;
        for (int component = 0; component < 3; ++component) {
            for (int k = 1; k <= 63; ++k) {
                if (refined) {
                    // The last two numbers are the previous and the new lowest bit sent. The first
                    // scan leaves out two low bits, and the next two add one each; each scan's
                    // first number must equal the second number of the scan before it.
                    script.push_back({1, {component, 0, 0, 0}, k, k, 0, 2});
                    script.push_back({1, {component, 0, 0, 0}, k, k, 2, 1});
                    script.push_back({1, {component, 0, 0, 0}, k, k, 1, 0});
                } else {
                    script.push_back({1, {component, 0, 0, 0}, k, k, 0, 0});
                }
            }
        }
        // libjpeg keeps this pointer while compressing, so script must not grow afterwards. It
        // also replaces the script that jpeg_simple_progression may have set.
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    // Markers are accepted only between this call and the first scan line, which fixes where EXIF
    // and the profile are written. The EXIF block must fit in one marker, while
    // jpeg_write_icc_profile splits a long profile over several.
    jpeg_start_compress(&info, TRUE);
    if (!options.exif.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, options.exif.data(), static_cast<unsigned>(options.exif.size()));
    if (!options.profile.empty())
        jpeg_write_icc_profile(&info, options.profile.data(), static_cast<unsigned>(options.profile.size()));
    Bytes row(static_cast<std::size_t>(samples.width * samples.channels));
    for (int y = 0; y < samples.height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::uint16_t value = samples.values[static_cast<std::size_t>(y) * row.size() + i];
            // Adobe's CMYK is stored inverted (0 full ink); the plain kind as the ink itself.
            row[i] = static_cast<std::uint8_t>(samples.channels == 4 && options.adobeCmyk ? 255 - value : value);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // buffer and size are final only after this call, which writes out what is still pending, so
    // the bytes are copied below it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Gives libjpeg's own reading of a file as a reference for lossy pictures, where the original
// samples cannot be expected back. Orientation and colour profiles are not applied.
Shown DecodeWithLibjpeg(std::span<const std::uint8_t> jpeg)
{
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &JpegFail;
    if (setjmp(failure.leave)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error("libjpeg could not read the test file");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Has to sit between reading the header, which sets a default, and starting to decompress.
    // Grey is widened to RGB; libjpeg has no conversion from CMYK to RGB, so such a file ends in
    // the exception.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Shown shown{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    Bytes row(static_cast<std::size_t>(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW pointer = row.data();
        jpeg_read_scanlines(&info, &pointer, 1);
        for (std::size_t i = 0; i < row.size(); i += 3) {
            shown.bgr.push_back(row[i + 2]);
            shown.bgr.push_back(row[i + 1]);
            shown.bgr.push_back(row[i]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return shown;
}

// WebP ---------------------------------------------------------------------------------

namespace {

// Keeps the low byte of each sample, so it is meant for 8-bit pictures: a 16-bit 0x1234 would
// become 0x34.
Bytes Interleaved8(const Samples& samples)
{
    return Bytes(samples.values.begin(), samples.values.end());
}

// Adds EXIF and a profile to a finished WebP file. With neither, the file is returned untouched,
// which keeps the simple container that the encoder wrote.
Bytes WithChunks(Bytes picture, const WebPOptions& options)
{
    if (options.exif.empty() && options.profile.empty())
        return picture;
    const WebPData image{picture.data(), picture.size()};
    // The 1 here and in the calls below makes the mux copy the data, so the small WebPData structs
    // may go out of scope before it is assembled.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    if (!options.exif.empty()) {
        const WebPData exif{options.exif.data(), options.exif.size()};
        WebPMuxSetChunk(mux, "EXIF", &exif, 1);
    }
    if (!options.profile.empty()) {
        const WebPData profile{options.profile.data(), options.profile.size()};
        WebPMuxSetChunk(mux, "ICCP", &profile, 1);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
        throw std::runtime_error("libwebpmux could not write the test file");
    Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

}  // namespace

// Takes four channels as RGBA and anything else as RGB, in 8 bits. Even when lossless, libwebp may
// change the colour under fully transparent pixels; that does not show after blending, since alpha
// 0 leaves only the background.
Bytes EncodeWebP(const Samples& samples, const WebPOptions& options)
{
    const Bytes pixels = Interleaved8(samples);
    std::uint8_t* out = nullptr;
    std::size_t size = 0;
    const int stride = samples.width * samples.channels;
    if (samples.channels == 4)
        size = options.lossless ? WebPEncodeLosslessRGBA(pixels.data(), samples.width, samples.height, stride, &out)
                                : WebPEncodeRGBA(pixels.data(), samples.width, samples.height, stride, 90, &out);
    else
        size = options.lossless ? WebPEncodeLosslessRGB(pixels.data(), samples.width, samples.height, stride, &out)
                                : WebPEncodeRGB(pixels.data(), samples.width, samples.height, stride, 90, &out);
    // libwebp reports failure here as a size of 0, so this is tested before the output is read.
    if (size == 0)
        throw std::runtime_error("libwebp could not write the test file");
    Bytes bytes(out, out + size);
    WebPFree(out);
    return WithChunks(std::move(bytes), options);
}

// Writes two frames of 100 ms each without loss, so the first can be compared exactly with the
// picture passed in.
Bytes EncodeAnimatedWebP(const Samples& first)
{
    WebPAnimEncoderOptions animationOptions;
    WebPAnimEncoderOptionsInit(&animationOptions);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(first.width, first.height, &animationOptions);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // The second frame inverts each byte, alpha included, so a reader that takes the wrong frame
    // gets clearly different pixels.
    Bytes second = Interleaved8(first);
    for (auto& value : second)
        value = static_cast<std::uint8_t>(255 - value);
    int timestamp = 0;
    for (const Bytes& frame : {Interleaved8(first), second}) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Must be set before the import, which fills either the ARGB or the YUV planes according
        // to it.
        picture.use_argb = 1;
        picture.width = first.width;
        picture.height = first.height;
        if (first.channels == 4)
            WebPPictureImportRGBA(&picture, frame.data(), first.width * 4);
        else
            WebPPictureImportRGB(&picture, frame.data(), first.width * 3);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame closes the animation: its timestamp, 200, is where the second frame, begun at
    // 100, ends.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData assembled;
    WebPDataInit(&assembled);
    if (!WebPAnimEncoderAssemble(encoder, &assembled))
        throw std::runtime_error("libwebpmux could not write the test animation");
    Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

// TIFF ---------------------------------------------------------------------------------

namespace {

// A file that cannot be opened gives an empty result, not an exception.
Bytes ReadWhole(const std::string& path)
{
    Bytes bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        // An int, because EOF has to stay distinct from the byte 0xFF.
        int c;
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(file);
    }
    return bytes;
}

// Uses mkstemp for a unique name only. The file it creates is closed and removed, and the returned
// path, with its extension added, is left for the caller to create and delete.
std::string TemporaryPath(const char* extension)
{
    std::string path = (std::filesystem::temp_directory_path() / "crossfade-picture-XXXXXX").string();
    const int descriptor = ::mkstemp(path.data());
    if (descriptor < 0)
        throw std::runtime_error("no temporary file");
    ::close(descriptor);
    std::filesystem::remove(path);
    return path + extension;
}

}  // namespace

// Writes through a temporary file, since TIFFOpen works on a path, then reads the bytes back and
// removes the file. Tags go first because libtiff settles the layout from them when the first row
// or tile is written.
Bytes EncodeTiff(const Samples& samples, const TiffOptions& options)
{
    const std::string path = TemporaryPath(".tif");
    // In libtiff's mode string, b means big-endian and l little-endian; b is not fopen's binary
    // flag.
    TIFF* tiff = TIFFOpen(path.c_str(), options.bigEndian ? "wb" : "wl");
    if (!tiff)
        throw std::runtime_error("libtiff could not write the test file");
    const bool grey = samples.channels <= 2;
    // TIFFSetField takes variable arguments, so the compiler converts nothing to the type a tag
    // expects; the casts supply it.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(samples.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(samples.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(samples.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(samples.bits));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(options.orientation));
    if (samples.channels == 2 || samples.channels == 4) {
        // This only declares the kind of alpha. The samples are written as they stand and are not
        // multiplied by alpha here.
        const std::uint16_t kind = options.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    // Indexed by TiffCompression's value, so the two orders must stay the same.
    const int compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS,
                                COMPRESSION_JPEG};
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compressions[static_cast<int>(options.compression)]);
    if (options.compression == TiffCompression::Jpeg) {
        // Stored as YCbCr, handed over as RGB: as cameras and scanners write JPEG in TIFF.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        // The JPEG tags exist in libtiff only once that compression is chosen, so they follow it.
        // With this mode libtiff converts the RGB rows to YCbCr itself.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
    }
    if (!options.profile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.profile.size()), options.profile.data());
    const std::size_t perRow = static_cast<std::size_t>(samples.width * samples.channels);
    const std::size_t sampleBytes = samples.bits == 16 ? 2 : 1;
    // Returns a fresh buffer for each row, because libtiff may swap bytes in the one it is given
    // when file and machine order differ. Samples of 16 bits take two bytes, others one.
    auto rowBytes = [&](int y) {
        Bytes row(perRow * sampleBytes);
        for (std::size_t i = 0; i < perRow; ++i) {
            const std::uint16_t value = samples.values[static_cast<std::size_t>(y) * perRow + i];
            if (sampleBytes == 2)
                std::memcpy(&row[i * 2], &value, 2);  // libtiff takes the machine's order
            else
                row[i] = static_cast<std::uint8_t>(value);
        }
        return row;
    };
    if (options.tiled) {
        constexpr std::uint32_t kTile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
        const std::size_t pixelBytes = static_cast<std::size_t>(samples.channels) * sampleBytes;
        for (std::uint32_t top = 0; top < static_cast<std::uint32_t>(samples.height); top += kTile) {
            for (std::uint32_t left = 0; left < static_cast<std::uint32_t>(samples.width); left += kTile) {
                // Tiles are always full size, so those at the right and bottom edges keep zeros
                // outside the picture. A 20 by 20 picture makes four tiles, and the last holds
                // only 4 by 4 real pixels.
                Bytes tile(kTile * kTile * pixelBytes, 0);
                for (std::uint32_t y = 0; y < kTile && top + y < static_cast<std::uint32_t>(samples.height); ++y) {
                    const Bytes row = rowBytes(static_cast<int>(top + y));
                    for (std::uint32_t x = 0; x < kTile && left + x < static_cast<std::uint32_t>(samples.width); ++x)
                        std::memcpy(&tile[(y * kTile + x) * pixelBytes], &row[(left + x) * pixelBytes], pixelBytes);
                }
                TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
            }
        }
    } else {
        // JPEG's strips are whole blocks of 16 rows (with chroma halved).
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.compression == TiffCompression::Jpeg ? 16u : 4u);
        // Rows go in order from the top, as compressed strips can only be written in sequence.
        // With 4 rows to a strip, 10 rows make strips of 4, 4 and 2.
        for (int y = 0; y < samples.height; ++y) {
            Bytes row = rowBytes(y);
            TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
        }
    }
    // Closing writes the last strip and the directory, so the file can be read only after it.
    TIFFClose(tiff);
    Bytes bytes = ReadWhole(path);
    std::filesystem::remove(path);
    return bytes;
}

// GIF ----------------------------------------------------------------------------------

namespace {

// giflib treats any return other than the size it passed as a failed write.
int GifWrite(GifFileType* gif, const GifByteType* data, int size)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

}  // namespace

// A screen size of 0 stands for the picture's own, and a negative transparentIndex leaves out the
// control block. left and top place the picture on a larger screen, so tests can cover an image
// that does not fill it.
Bytes EncodeGif(const PalettePicture& picture, int transparentIndex, int screenWidth, int screenHeight, int left,
                int top, bool interlaced)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &GifWrite, &error);
    if (!gif)
        throw std::runtime_error("giflib could not write the test file");
    // Selects GIF89a, which the transparency block belongs to. It precedes the screen descriptor
    // because the version is written along with that.
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colours;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        colours.push_back({picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]});
    // giflib accepts only a power of two as the count, which PalettePattern's 1 << bits satisfies.
    // The screen descriptor takes a copy, so this map is freed separately at the end.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    EGifPutScreenDesc(gif, screenWidth ? screenWidth : picture.width, screenHeight ? screenHeight : picture.height, 8, 0, map);
    if (transparentIndex >= 0) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = transparentIndex;
        GifByteType block[4];
        // The control block applies to the image that follows it, so it is written before the
        // image descriptor.
        EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    EGifPutImageDesc(gif, left, top, picture.width, picture.height, interlaced, nullptr);
    // giflib only marks the image as interlaced and writes lines as they come, unlike libpng, so
    // the pass order is made here. For 10 rows it is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    std::vector<int> order;
    if (interlaced) {
        for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = first; y < picture.height; y += step)
                order.push_back(y);
    } else {
        for (int y = 0; y < picture.height; ++y)
            order.push_back(y);
    }
    for (const int y : order) {
        // A copy, because EGifPutLine wants a pointer it may write through and the picture is
        // const.
        std::vector<GifPixelType> line(picture.indices.begin() + y * picture.width,
                                       picture.indices.begin() + (y + 1) * picture.width);
        EGifPutLine(gif, line.data(), picture.width);
    }
    // Writes the trailer, so the output is complete only after this.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// HEIF ---------------------------------------------------------------------------------

namespace {

// Receives the finished file from heif_context_write, whose last argument arrives here as
// userdata.
heif_error HeifWrite(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* out = static_cast<Bytes*>(userdata);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// libheif returns its errors by value; this turns one into an exception with the library's own
// text, so a missing encoder is reported at the call that needed it.
void Expect(heif_error error)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("libheif could not write the test file: ") + error.message);
}

}  // namespace

// Encodes 8-bit RGB, or RGBA for four channels, as AV1 or HEVC. Quality 95 is still lossy, so
// decoded pixels are only close to the samples.
Bytes EncodeHeif(const Samples& samples, bool av1, int orientation)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Expect(heif_context_get_encoder_for_format(context, av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder));
    heif_encoder_set_lossy_quality(encoder, 95);
    const bool alpha = samples.channels == 4;
    heif_image* image = nullptr;
    Expect(heif_image_create(samples.width, samples.height, heif_colorspace_RGB,
                             alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image));
    Expect(heif_image_add_plane(image, heif_channel_interleaved, samples.width, samples.height, 8));
    // The plane's rows may be longer than the pixels in them, so the copy steps by the stride.
    // With 5 RGB pixels and a stride of 64, row 2 begins at byte 128, not 30.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const std::size_t perRow = static_cast<std::size_t>(samples.width * samples.channels);
    for (int y = 0; y < samples.height; ++y)
        for (std::size_t i = 0; i < perRow; ++i)
            plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + i] =
                static_cast<std::uint8_t>(samples.values[static_cast<std::size_t>(y) * perRow + i]);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // libheif numbers orientations as EXIF does, 1 to 8, so the cast is direct. The pixels are
    // encoded as given, and the turn is recorded for the reader to apply.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    Expect(heif_context_encode_image(context, image, encoder, options, nullptr));
    heif_encoding_options_free(options);
    Bytes out;
    // The 1 is the version of the writer interface, which tells libheif which fields the struct
    // has.
    heif_writer writer{1, &HeifWrite};
    Expect(heif_context_write(context, &writer, &out));
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

}  // namespace crossfade::test

// x265, which libheif encodes the tests' HEIC files with, keeps a few small blocks for the
// process's life (its global tables); the leak checker of the sanitize build is told so, and
// nothing else. The hook is LeakSanitizer's own; other builds never call it.
extern "C" const char* __lsan_default_suppressions()
{
    // One rule to a line: the text after the colon is matched against the functions, source files
    // and modules in a leak's stack, so it covers allocations made through that library. A string
    // literal outlives the call, as the returned pointer must.
    return "leak:libx265.so\n";
}
