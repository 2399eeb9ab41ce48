#pragma once

#include <ostream>
#include <span>
#include <string>

namespace crossfade {

// The headless renderer: crossfade-frames PICTURE1 PICTURE2 OUTDIR [--every K] [--effect].
// Runs the same preparation and 99 frames as the window and writes the frames its export
// would save (1, 99 and every K-th) into OUTDIR, which must exist. Returns the exit status:
// 0 on success, 1 on any error (the message goes to `err`, worded as the window shows it).
// `progress` draws a progress bar on `err` (for a terminal).
int RunFramesCommand(std::span<const std::string> arguments, std::ostream& out,
                     std::ostream& err, bool progress);

}  // namespace crossfade
