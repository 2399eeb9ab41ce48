/*
 * Tells a picture's format from its first bytes and keeps the constant table that ties each format
 * to its recogniser and its reader. RecognisePicture asks the rows in order: the first whole match
 * wins, and failing that the first row whose signature the bytes merely begin. HEIF and AVIF open
 * with the same box, so HeifCodingOf reads its brands to tell them apart; the other formats need
 * only MatchSignature. Nothing here changes after start-up, so calls may come in any order.
 */
#include "picture_format.h"

#include "bmp_reader.h"
#include "decoders.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace crossfade {

namespace {

// A signature: its bytes, where '?' in `anyAt` marks a byte that may be anything (a size).
StartMatch MatchSignature(std::span<const std::uint8_t> start, std::string_view signature,
                          std::string_view anyAt = {})
{
    // Only the bytes present are compared: "GI" against "GIF87a" checks 2 of 6 and gives PrefixOf.
    // An empty start therefore gives PrefixOf for every signature.
    const std::size_t compared = std::min(start.size(), signature.size());
    for (std::size_t i = 0; i < compared; ++i) {
        // Positions past the end of `anyAt` are compared exactly, so the mask may be shorter than
        // the signature.
        if (i < anyAt.size() && anyAt[i] == '?')
            continue;
        if (start[i] != static_cast<std::uint8_t>(signature[i]))
            return StartMatch::No;
    }
    return compared == signature.size() ? StartMatch::Yes : StartMatch::PrefixOf;
}

StartMatch RecogniseBmp(std::span<const std::uint8_t> start) { return MatchSignature(start, "BM"); }

StartMatch RecognisePng(std::span<const std::uint8_t> start)
{
    return MatchSignature(start, "\x89PNG\r\n\x1a\n");
}

StartMatch RecogniseJpeg(std::span<const std::uint8_t> start) { return MatchSignature(start, "\xFF\xD8\xFF"); }

StartMatch RecogniseWebP(std::span<const std::uint8_t> start)
{
    return MatchSignature(start, "RIFF....WEBP", "....????");
}

StartMatch RecogniseTiff(std::span<const std::uint8_t> start)
{
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    for (const std::string_view signature : {std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
                                             std::string_view("II+\0", 4), std::string_view("MM\0+", 4)}) {
        // The four signatures are equally long, so a PrefixOf from an early one cannot hide a Yes
        // from a later one. Their explicit lengths keep the zero bytes, where a plain literal
        // would stop.
        if (const StartMatch match = MatchSignature(start, signature); match != StartMatch::No)
            return match;
    }
    return StartMatch::No;
}

StartMatch RecogniseGif(std::span<const std::uint8_t> start)
{
    const StartMatch old = MatchSignature(start, "GIF87a");
    return old != StartMatch::No ? old : MatchSignature(start, "GIF89a");
}

// A HEIF file starts with its "ftyp" box: size, "ftyp", the major brand, a minor version, then
// compatible brands to the box's end. The brands say the coding: HEVC (HEIC) or AV1 (AVIF).
enum class HeifCoding { None, Hevc, Av1, Cut };

bool IsBrand(std::span<const std::uint8_t> at, std::string_view brand)
{
    return at.size() >= 4 && std::equal(brand.begin(), brand.end(), at.begin());
}

HeifCoding HeifCodingOf(std::span<const std::uint8_t> start)
{
    // The box's size is big-endian and small (tens of bytes): its first two bytes are zero, so
    // that a short file of anything else ("hi\n") is not taken for a cut HEIF file.
    if (const StartMatch match = MatchSignature(start, std::string_view("\0\0..ftyp", 8), "..??"); match != StartMatch::Yes)
        return match == StartMatch::PrefixOf ? HeifCoding::Cut : HeifCoding::None;
    // The major brand takes bytes 8 to 11; without it the coding cannot be told yet.
    if (start.size() < 12)
        return HeifCoding::Cut;
    const std::uint32_t boxSize = static_cast<std::uint32_t>(start[0]) << 24 | static_cast<std::uint32_t>(start[1]) << 16 |
                                  static_cast<std::uint32_t>(start[2]) << 8 | start[3];
    // A box size below 12 leaves no room for a brand, so the loop does not run and the answer is
    // None.
    const std::size_t end = std::min<std::size_t>({boxSize, start.size(), kRecogniseBytes});
    bool hevc = false, av1 = false, image = false;
    // With a box of 24 bytes, the brands are read at 8, 16 and 20.
    for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // the minor version is no brand
        const auto brand = start.subspan(at, 4);
        for (const char* name : {"heic", "heix", "hevc", "hevx", "heim", "heis"})
            hevc = hevc || IsBrand(brand, name);
        for (const char* name : {"avif", "avis"})
            av1 = av1 || IsBrand(brand, name);
        image = image || IsBrand(brand, "mif1") || IsBrand(brand, "msf1");
    }
    // An AVIF file may also list mif1, so AV1 is settled before `image` counts. With brands of
    // both codings, HEVC wins.
    if (av1 && !hevc)
        return HeifCoding::Av1;
    if (hevc || image)
        return HeifCoding::Hevc;
    return HeifCoding::None;
}

StartMatch RecogniseHeif(std::span<const std::uint8_t> start)
{
    switch (HeifCodingOf(start)) {
    case HeifCoding::Hevc: return StartMatch::Yes;
    // Only this recogniser reports a cut box; RecogniseAvif answers No, so a file cut before its
    // brands is named HEIF.
    case HeifCoding::Cut: return StartMatch::PrefixOf;
    default: return StartMatch::No;
    }
}

StartMatch RecogniseAvif(std::span<const std::uint8_t> start)
{
    return HeifCodingOf(start) == HeifCoding::Av1 ? StartMatch::Yes : StartMatch::No;
}

TBitmap ReadBmpAsItIs(std::span<const std::uint8_t> bytes, const PictureReadOptions&) { return ReadBmp(bytes); }

// The order decides which format a cut start is named after. Fewer rows than the array's size
// would leave null function pointers, which RecognisePicture calls.
const std::array<PictureFormat, 8> kFormats = {{
    {PictureKind::Bmp, "BMP", "\"BM\"", &RecogniseBmp, &ReadBmpAsItIs},
    {PictureKind::Png, "PNG", "the 8 bytes 89 \"PNG\" 0D 0A 1A 0A", &RecognisePng, &ReadPng},
    {PictureKind::Jpeg, "JPEG", "FF D8 FF", &RecogniseJpeg, &ReadJpeg},
    {PictureKind::WebP, "WebP", "\"RIFF\", a size, \"WEBP\"", &RecogniseWebP, &ReadWebP},
    {PictureKind::Tiff, "TIFF", "\"II*\\0\" or \"MM\\0*\" (BigTIFF: \"II+\\0\", \"MM\\0+\")", &RecogniseTiff, &ReadTiff},
    {PictureKind::Gif, "GIF", "\"GIF87a\" or \"GIF89a\"", &RecogniseGif, &ReadGif},
    {PictureKind::Heif, "HEIF", "a first box \"ftyp\" (of fewer than 65,536 bytes) with a HEVC brand (heic, heix, ...) or mif1", &RecogniseHeif, &ReadHeif},
    {PictureKind::Avif, "AVIF", "a first box \"ftyp\" with the brand avif or avis", &RecogniseAvif, &ReadHeif},
}};

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

const PictureFormat* RecognisePicture(std::span<const std::uint8_t> start, StartMatch* match)
{
    const PictureFormat* cut = nullptr;
    for (const PictureFormat& format : kFormats) {
        const StartMatch found = format.recognise(start);
        if (found == StartMatch::Yes) {
            if (match)
                *match = StartMatch::Yes;
            return &format;
        }
        if (found == StartMatch::PrefixOf && !cut)
            cut = &format;
    }
    if (match)
        *match = cut ? StartMatch::PrefixOf : StartMatch::No;
    // Not null for a cut start either, so a caller that needs certainty must look at `match`.
    return cut;
}

const PictureFormat& FormatOf(PictureKind kind)
{
    for (const PictureFormat& format : kFormats)
        if (format.kind == kind)
            return format;
    // Reached when a kind has no row in the table, such as a new enumerator added without one.
    throw std::invalid_argument("FormatOf: no such kind");
}

const char* HeifFormatName(std::span<const std::uint8_t> bytes)
{
    // Whatever is not AV1 is called HEIC, even bytes with no "ftyp" box.
    return HeifCodingOf(bytes.first(std::min(bytes.size(), kRecogniseBytes))) == HeifCoding::Av1 ? "AVIF" : "HEIC";
}

}  // namespace crossfade
