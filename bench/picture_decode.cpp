// Reads one picture the way crossfade-frames reads its two, and nothing else: the whole process
// that bench/picture_peers.py times against the libraries' own tools (djpeg, dwebp, pngtopnm).
//   picture_decode FILE

#include "picture_reader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_decode FILE\n");
        return 2;
    }
    try {
        const crossfade::TBitmap picture = crossfade::ReadPictureFile(argv[1]);
        std::printf("%d x %d\n", picture.Width(), picture.Height());
    } catch (const crossfade::PlatformError& error) {
        std::fprintf(stderr, "picture_decode: %s\n", error.Message().c_str());
        return 1;
    }
    return 0;
}
