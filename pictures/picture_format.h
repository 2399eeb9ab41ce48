#pragma once

#include "bitmap.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace crossfade {

struct PictureReadOptions;

// The picture formats the headless renderer reads, known once: the CLI's help, the messages
// and the reader take them from this table.
enum class PictureKind { Bmp, Png, Jpeg, WebP, Tiff, Gif, Heif, Avif };

// How much of a file's start tells its kind: enough for every signature below, and for the
// brands of a HEIF file's first box.
inline constexpr std::size_t kRecogniseBytes = 64;

// What a start of a file says about one format.
enum class StartMatch {
    No,        // not this format
    Yes,       // this format
    PrefixOf,  // too short to tell, and every byte so far is this format's (a cut file)
};

struct PictureFormat {
    PictureKind kind;
    std::string_view name;          // as messages name it: "PNG"
    std::string_view recognisedBy;  // how, in words, for the documentation and the help
    StartMatch (*recognise)(std::span<const std::uint8_t> start);
    // Decodes a whole file of this format (the BMP row: ReadBmp as it is).
    TBitmap (*read)(std::span<const std::uint8_t> bytes, const PictureReadOptions& options);
};

// Every format, in the order they are tried.
std::span<const PictureFormat> PictureFormats();

// The format the start of a file (kRecogniseBytes are enough; fewer for a short file) belongs
// to, or null. `match` says whether it was a whole signature or a cut one.
const PictureFormat* RecognisePicture(std::span<const std::uint8_t> start, StartMatch* match = nullptr);

const PictureFormat& FormatOf(PictureKind kind);

}  // namespace crossfade
