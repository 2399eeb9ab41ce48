// The JPEG reader of pictures/ (its library's glue), fed as the headless renderer feeds
// it; see picture_fuzzing.h for what is checked.

#include "picture_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    crossfade::fuzzing::ReadAs(crossfade::PictureKind::Jpeg, std::span<const std::uint8_t>(data, size));
    return 0;
}
