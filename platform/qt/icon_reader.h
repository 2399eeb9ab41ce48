#pragma once

#include "icon_header.h"

#include <QImage>

#include <cstdint>
#include <span>

namespace crossfade {

// Decodes an icon file's first image (the one its directory lists first) with Qt's icon
// reader, once FindFirstIconImage has checked the directory and the image's own header; Qt
// is handed a one-image icon holding only that image. The picture is shown at its own size. The reader
// is hermetic: bytes in, picture out. Throws IconError.
QImage ReadIconPicture(std::span<const std::uint8_t> bytes);

}  // namespace crossfade
