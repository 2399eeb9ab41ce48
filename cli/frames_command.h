#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace crossfade {

// The headless renderer's driver:
//
//     crossfade-frames PICTURE1 PICTURE2 [OUTDIR] [--every K] [--effect]
//                      [--animation FILE] [--delay MS] [--hold MS]
//
// Reads the options (frames_options.h: OUTDIR, --animation or both), runs the same
// preparation and 99 frames as the window, writes the frames its export would save (1, 99
// and every K-th) into OUTDIR, which must exist, and with --animation the whole cross-fade
// as one animation file (write_animation.h). What it says goes through frames_report.h.
//
// Returns the exit status: 0 on success; 1 on a run-time error (the message goes to `err`,
// worded as the window shows it and naming the file it is about), including a frame that
// would overwrite one of the pictures (refused before anything is written) and output that
// cannot be written to `out`; 2 on a usage error (one line naming the problem and a pointer
// to --help). Every path and argument in a message or the summary goes through
// EscapeControlCharacters. `out` stands for standard output: it is flushed, and a failure
// to write it is an error. `progress` draws a progress bar on `err` (for a terminal).
//
// The options are read with getopt_long, whose state is global: calls may follow one
// another, but must not overlap.
int RunFramesCommand(std::span<const std::string> arguments, std::ostream& out,
                     std::ostream& err, bool progress);

}  // namespace crossfade
