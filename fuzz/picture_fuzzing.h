#pragma once

// What the photo readers' fuzz targets share (png_reader_fuzzer.cpp and its siblings): the
// bytes go to one format's reader, as ReadPicture hands them over, with the program's limits
// and options; a picture that loads must keep TBitmap's promises, and the first look at a
// file's start (CheckPictureStart) must refuse only what the whole read refuses.
//
// A crash, a sanitizer report, an exception other than the platform's error, or a broken
// promise checked below stops the run with the input.

#include "bitmap.h"
#include "picture_format.h"
#include "picture_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

namespace crossfade::fuzzing {

[[noreturn]] inline void Fail(const char* broken)
{
    std::fprintf(stderr, "picture fuzzer: %s\n", broken);
    std::abort();
}

inline void Check(bool holds, const char* broken)
{
    if (!holds)
        Fail(broken);
}

// A picture as the readers promise it: 24 bits a pixel, the stride its width asks for, zero
// row padding, a store within kMaxPixelBytes.
inline void CheckShape(const TBitmap& bitmap)
{
    Check(!bitmap.Empty(), "a photo reader returned an empty bitmap");
    Check(bitmap.PixelFormat() == TPixelFormat::pf24bit, "a photo that is not 24 bits a pixel");
    Check(bitmap.RowStride() == RowStrideFor(static_cast<std::uint64_t>(bitmap.Width()), TPixelFormat::pf24bit),
          "row stride is not the one the width asks for");
    Check(bitmap.RowStride() * static_cast<std::uint64_t>(bitmap.Height()) <= kMaxPixelBytes, "store beyond kMaxPixelBytes");
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = bitmap.RowPixelBytes(); i < bitmap.RowStride(); ++i)
            Check(row[i] == 0, "row padding is not zero");
    }
}

// The options vary with the input's last byte: the background is a read option.
inline PictureReadOptions OptionsFor(std::span<const std::uint8_t> bytes)
{
    PictureReadOptions options;
    if (!bytes.empty() && (bytes.back() & 1)) {
        options.background = {bytes.back(), static_cast<std::uint8_t>(bytes.back() * 3),
                              static_cast<std::uint8_t>(bytes.back() * 7)};
    }
    return options;
}

inline void ReadAs(PictureKind kind, std::span<const std::uint8_t> bytes)
{
    const PictureFormat& format = FormatOf(kind);
    // The first look, on the first 4 KiB as the file layer gives them.
    std::optional<std::string> refusedAtTheStart;
    try {
        CheckPictureStart(bytes.first(std::min<std::size_t>(bytes.size(), 4096)), bytes.size());
    } catch (const PlatformError& error) {
        refusedAtTheStart = error.Message();
    }
    // The reader itself, whatever the first bytes say: the library meets every input.
    try {
        CheckShape(format.read(bytes, OptionsFor(bytes)));
    } catch (const PictureError& error) {
        Check(error.Kind() == PictureFaultKind(error.Fault()), "a refusal with another cause's message");
    }
    // And the entry point, which must agree with its first look. A BMP file goes to the BMP
    // reader, which bmp_reader_fuzzer fuzzes with its own budget.
    const PictureFormat* recognised = RecognisePicture(bytes.first(std::min(bytes.size(), kRecogniseBytes)));
    if (recognised && recognised->kind == PictureKind::Bmp)
        return;
    try {
        const TBitmap picture = ReadPicture(bytes, OptionsFor(bytes));
        Check(!refusedAtTheStart, "the start is refused, the whole file loads");
        if (!bytes.empty())
            CheckShape(picture);
    } catch (const PlatformError& error) {
        Check(!refusedAtTheStart || *refusedAtTheStart == error.Message(), "the start is refused for another cause");
    }
}

}  // namespace crossfade::fuzzing
