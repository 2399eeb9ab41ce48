// The HEIF and AVIF reader of pictures/ (its library's glue), fed as the headless renderer feeds
// it; see picture_fuzzing.h for what is checked.

#include "picture_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    crossfade::fuzzing::ReadAs(crossfade::PictureKind::Heif, std::span<const std::uint8_t>(data, size));
    return 0;
}

// Debian 12's dav1d (1.0.0), through libheif's decoder plugin, keeps two blocks of 40 bytes when
// a broken AV1 stream stops it (corpus/heif_reader/dav1d-keeps-blocks.avif): not ours to free,
// and a renderer run reads two pictures and ends. The leak checker is told of that library only.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdav1d.so\n";
}
