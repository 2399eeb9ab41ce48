#pragma once

#include "frames_options.h"

#include <optional>
#include <string>

namespace crossfade {

// What a run would overwrite that it must not, found before anything is written.
struct Overwrite {
    std::string file;     // the frame file or the animation the message is about
    std::string message;  // without the file's name
};

// A frame file that is one of the pictures (saving it truncates it first, so the picture would
// be destroyed before or while it is read), an animation that is one of the frame files (it
// would take the frame's place, and the summary would count a frame that is not there), or an
// animation that is one of the pictures. Files are compared, not names: another spelling, a
// hard link or a symbolic link reaches the same file, and a file not made yet is the same when
// its name is in the same folder.
std::optional<Overwrite> FindOverwrite(const Options& options);

}  // namespace crossfade
