#pragma once

#include "picture_reader.h"
#include "write_animation.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace crossfade {

// What crossfade-frames is asked to do, read from its arguments.

inline constexpr std::string_view kProgram = "crossfade-frames";

// The --help text.
extern const char* const kUsage;

inline constexpr int kDefaultInterval = 10;
// The largest side --width and --height take: the largest any animation format holds.
inline constexpr int kMaxAnimationSide = 65535;

struct Options {
    std::string picture1;
    std::string picture2;
    bool writeFrames = false;  // whether OUTDIR was given
    std::string folder;        // OUTDIR without its final "/" ("" for the root)
    std::string animation;     // empty: no animation
    AnimationTiming timing;
    std::optional<int> width;    // the animation's, when given
    std::optional<int> height;
    std::optional<int> quality;  // 1 to 100; none: each format's default
    RgbColour background = kWhite;  // what transparent parts of the pictures are laid over
    int interval = kDefaultInterval;
    bool effect = false;
    bool help = false;
    bool version = false;
};

// A usage error: one line naming the problem (exit status 2).
struct UsageError {
    std::string message;
};

// The options and operands, which may stand in any order; "--" ends the options. Throws
// UsageError. The options are read with getopt_long, whose state is global: calls may follow
// one another, but must not overlap.
Options ParseOptions(std::span<const std::string> arguments);

}  // namespace crossfade
