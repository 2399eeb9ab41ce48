#pragma once

// The readers of picture_format.cpp's table, one a format, each a thin layer over Debian's
// reference library. Internal to pictures/: callers go through ReadPicture.

#include "bitmap.h"
#include "picture_reader.h"

#include <cstdint>
#include <span>

namespace crossfade {

TBitmap ReadPng(std::span<const std::uint8_t> bytes, const PictureReadOptions& options);    // libpng
TBitmap ReadJpeg(std::span<const std::uint8_t> bytes, const PictureReadOptions& options);   // libjpeg-turbo
TBitmap ReadWebP(std::span<const std::uint8_t> bytes, const PictureReadOptions& options);   // libwebp
TBitmap ReadTiff(std::span<const std::uint8_t> bytes, const PictureReadOptions& options);   // libtiff
TBitmap ReadGif(std::span<const std::uint8_t> bytes, const PictureReadOptions& options);    // giflib
TBitmap ReadHeif(std::span<const std::uint8_t> bytes, const PictureReadOptions& options);   // libheif: HEIF and AVIF

// HEIC or AVIF, as a HEIF file's brands say, for its messages.
const char* HeifFormatName(std::span<const std::uint8_t> bytes);

}  // namespace crossfade
