#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace crossfade {

// Neither metafile format is drawn by Qt. Each is turned into SVG by a converter program
// from the system's packages, run as a child process: a hostile file that crashes or hangs
// the converter then takes down only the child, and the converter's code stays out of ours.
enum class MetafileFormat { Emf, Wmf };

// What one run of a converter may use. Past the time limit the child (and anything it
// started) is killed; the memory limit is its address space; the output limit bounds the
// SVG it may write (a larger file is refused, and the child cannot write much past it).
// The program's own runs get a time limit of 1 s + 1 s a MiB of metafile.
struct ConverterLimits {
    std::chrono::milliseconds timeLimit{5000};
    std::uint64_t memoryBytes = std::uint64_t{512} << 20;
    std::uint64_t outputBytes = std::uint64_t{64} << 20;
};

// The converter's program name, looked for on PATH and then in /usr/bin.
std::string_view ConverterName(MetafileFormat format);

// The executable file `name` in the first folder of `pathVariable` (folders separated by
// ":") that has one, else in /usr/bin, else empty. Only absolute folders are searched: an
// empty or relative entry would make the working folder decide which program runs.
std::string FindExecutable(std::string_view name, std::string_view pathVariable);

// Tests only: runs `program` instead of the converter for `format`, within `limits`. The
// program gets the converter's arguments. Not for use while a picture is being loaded.
struct ConverterOverride {
    std::string program;
    ConverterLimits limits;
};
void SetConverterOverride(MetafileFormat format, std::optional<ConverterOverride> override);

// Runs the converter over the metafile's bytes and returns the SVG it wrote. The child runs
// without a shell, from an argument vector, in a private temporary folder that holds the
// metafile and the drawing and is removed afterwards, with standard input from /dev/null and
// its other output thrown away, and a small fixed environment. Throws MetafileError:
// ConverterMissing, ConverterTimedOut, ConverterFailed (crash, limit, non-zero exit, or the
// child could not be started), BadOutput (no drawing, an empty one or one over the limit).
std::string ConvertMetafileToSvg(MetafileFormat format, std::span<const std::uint8_t> metafile);

}  // namespace crossfade
