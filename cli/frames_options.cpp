#include "frames_options.h"

#include "printable_text.h"

#include <charconv>
#include <getopt.h>
#include <optional>
#include <vector>

namespace crossfade {

const char* const kUsage =
    "Usage: crossfade-frames PICTURE1 PICTURE2 [OUTDIR] [--every K] [--effect]\n"
    "                        [--animation FILE] [--delay MS] [--hold MS]\n"
    "                        [--width W] [--height H] [--quality Q] [--background COLOR]\n"
    "\n"
    "Cross-fades PICTURE1 into PICTURE2 (BMP, PNG, JPEG, WebP, TIFF, GIF, HEIF or AVIF\n"
    "files, shown as a viewer shows them) in 99 frames and writes frame 1,\n"
    "frame 99 and every K-th frame into the existing folder OUTDIR as BMP files named\n"
    "after the frame number (1.gif, 10.gif, ..., 99.gif), as the window's export does;\n"
    "with --animation, the whole cross-fade as one animation file. OUTDIR, --animation\n"
    "or both.\n"
    "\n"
    "  --every K, --every=K  save every K-th frame besides 1 and 99; K from 1 to 100,\n"
    "                        default 10\n"
    "  --effect              blend 16-bit pixels byte by byte, which breaks the colours up\n"
    "  --background COLOR    what transparent parts of a picture are laid over, as RRGGBB\n"
    "                        or #RRGGBB; default FFFFFF (white)\n"
    "  --animation FILE      write picture 1, the 99 frames and picture 2 as an animation:\n"
    "                        FILE.gif, FILE.webp (lossless) or FILE.mp4 (H.264)\n"
    "  --delay MS            how long each of the 99 frames is shown, default 40\n"
    "  --hold MS             how long picture 1 and picture 2 are shown, default 1000\n"
    "  --width W, --height H the animation's size: one of them keeps the pictures' aspect\n"
    "                        and never enlarges them, both give exactly W x H; the frame\n"
    "                        files keep the pictures' size\n"
    "  --quality Q           1 to 100, smaller files at lower Q: GIF palettes and\n"
    "                        dithering, WebP lossy at Q (lossless without it), the MP4's\n"
    "                        rate factor (Q 80, crf 18, is its default)\n"
    "  -h, --help            show this text and exit\n"
    "  --version             show the version and exit\n"
    "  --                    end the options: all that follows is PICTURE1, PICTURE2, OUTDIR\n"
    "\n"
    "Options may stand before, between or after the operands. A frame that would overwrite\n"
    "PICTURE1 or PICTURE2 stops the run before anything is written.\n"
    "\n"
    "Exit status: 0 when every frame was written, 1 on an error while running (frames\n"
    "already written stay), 2 on a usage error.\n";

namespace {

constexpr int kMinInterval = 1;
constexpr int kMaxInterval = 100;




// How long a frame of an animation may be shown: a millisecond to ten minutes.
constexpr int kMinDurationMs = 1;
constexpr int kMaxDurationMs = 600'000;



// "-": every operand comes back in order as code 1, so options may follow operands, and
// "--" still ends the options (POSIXLY_CORRECT changes neither). ":": getopt_long prints
// nothing itself, and a missing argument comes back as ':'.
constexpr const char* kShortOptions = "-:h";

// The codes of the long options without a short form lie above every character, so that
// none of them can be taken for a short option.
enum OptionCode : int {
    kEveryCode = 256,
    kEffectCode,
    kVersionCode,
    kAnimationCode,
    kDelayCode,
    kHoldCode,
    kWidthCode,
    kHeightCode,
    kQualityCode,
    kBackgroundCode,
};

const option kLongOptions[] = {
    {"every", required_argument, nullptr, kEveryCode},
    {"effect", no_argument, nullptr, kEffectCode},
    {"animation", required_argument, nullptr, kAnimationCode},
    {"delay", required_argument, nullptr, kDelayCode},
    {"hold", required_argument, nullptr, kHoldCode},
    {"width", required_argument, nullptr, kWidthCode},
    {"height", required_argument, nullptr, kHeightCode},
    {"quality", required_argument, nullptr, kQualityCode},
    {"background", required_argument, nullptr, kBackgroundCode},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionCode},
    {nullptr, 0, nullptr, 0},
};


std::optional<int> ParseWholeNumber(const std::string& text, int least, int most)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < least || value > most)
        return std::nullopt;
    return value;
}

int DurationOption(const char* name, const std::string& value)
{
    const std::optional<int> duration = ParseWholeNumber(value, kMinDurationMs, kMaxDurationMs);
    if (!duration)
        throw UsageError{std::string(name) + " takes milliseconds from 1 to 600000, not " + Quoted(value)};
    return *duration;
}

// A side of the animation: a pixel to the largest side any format holds.
int SideOption(const char* name, const std::string& value)
{
    const std::optional<int> side = ParseWholeNumber(value, 1, kMaxAnimationSide);
    if (!side)
        throw UsageError{std::string(name) + " takes pixels from 1 to 65535, not " + Quoted(value)};
    return *side;
}

// "RRGGBB" or "#RRGGBB", six hexadecimal digits in either case.
std::optional<RgbColour> ParseColour(std::string_view text)
{
    if (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    std::uint8_t channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        const char* first = text.data() + 2 * i;
        const auto [stop, error] = std::from_chars(first, first + 2, channels[i], 16);
        if (error != std::errc() || stop != first + 2)
            return std::nullopt;
    }
    return RgbColour{channels[0], channels[1], channels[2]};
}

const option* LongOptionWithCode(int code)
{
    for (const option* candidate = kLongOptions; candidate->name != nullptr; ++candidate) {
        if (candidate->val == code)
            return candidate;
    }
    return nullptr;
}

// What getopt_long's '?' was about. It leaves the offending option in `optopt` when it knows
// it (a short option it does not know, or a long one given a value it takes none of) and
// 0 for a long option it could not match, which is then the argument it stepped past.
std::string DescribeRejectedOption(int rejected, const char* argument)
{
    if (const option* known = LongOptionWithCode(rejected))
        return "option \"--" + std::string(known->name) + "\" takes no value";
    if (rejected != 0)
        return "unknown option " + Quoted(std::string{'-', static_cast<char>(rejected)});

    // The argument starts with "--"; a value after "=" is no part of the name.
    const std::string_view given(argument);
    const std::size_t equals = given.find('=');
    const std::string_view name = given.substr(2, equals == std::string_view::npos ? equals : equals - 2);
    // getopt_long takes a unique prefix for the whole name, so an unmatched one is either
    // unknown or the prefix of several.
    std::vector<std::string> matches;
    for (const option* candidate = kLongOptions; candidate->name != nullptr; ++candidate) {
        if (std::string_view(candidate->name).starts_with(name))
            matches.push_back("--" + std::string(candidate->name));
    }
    const std::string shown = Quoted("--" + std::string(name));
    if (matches.size() < 2)
        return "unknown option " + shown;
    std::string message = "option " + shown + " is ambiguous: it could be " + matches[0];
    for (std::size_t i = 1; i < matches.size(); ++i)
        message += (i + 1 == matches.size() ? " or " : ", ") + matches[i];
    return message;
}

}  // namespace

Options ParseOptions(std::span<const std::string> arguments)
{
    // getopt_long reads argv as main receives it: writable strings, the program's name
    // first, a null pointer last.
    std::vector<std::string> words{std::string(kProgram)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Options options;
    std::vector<std::string> operands;
    // 0, not 1: glibc, musl and the BSDs then start afresh, rather than resume inside a
    // cluster of short options whose text belonged to the previous call.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        switch (code) {
        case 1:
            operands.emplace_back(optarg);
            break;
        case 'h':
            options.help = true;
            break;
        case kEffectCode:
            options.effect = true;
            break;
        case kVersionCode:
            options.version = true;
            break;
        case kEveryCode: {
            const std::string value = optarg;
            const std::optional<int> interval = ParseWholeNumber(value, kMinInterval, kMaxInterval);
            if (!interval)
                throw UsageError{"--every takes a whole number from 1 to 100, not " + Quoted(value)};
            options.interval = *interval;
            break;
        }
        case kAnimationCode:
            options.animation = optarg;
            if (options.animation.empty())
                throw UsageError{"--animation needs a file name"};
            break;
        case kDelayCode:
            options.timing.delayMs = DurationOption("--delay", optarg);
            break;
        case kHoldCode:
            options.timing.holdMs = DurationOption("--hold", optarg);
            break;
        case kWidthCode:
            options.width = SideOption("--width", optarg);
            break;
        case kHeightCode:
            options.height = SideOption("--height", optarg);
            break;
        case kBackgroundCode: {
            const std::string value = optarg;
            const std::optional<RgbColour> colour = ParseColour(value);
            if (!colour)
                throw UsageError{"--background takes a colour as RRGGBB or #RRGGBB, not " + Quoted(value)};
            options.background = *colour;
            break;
        }
        case kQualityCode: {
            const std::string value = optarg;
            const std::optional<int> quality = ParseWholeNumber(value, 1, 100);
            if (!quality)
                throw UsageError{"--quality takes a whole number from 1 to 100, not " + Quoted(value)};
            options.quality = *quality;
            break;
        }
        case ':': {
            const option* missing = LongOptionWithCode(optopt);
            if (missing && missing->val == kEveryCode)
                throw UsageError{"--every needs a number from 1 to 100"};
            if (missing && missing->val == kAnimationCode)
                throw UsageError{"--animation needs a file name"};
            if (missing && (missing->val == kWidthCode || missing->val == kHeightCode))
                throw UsageError{"--" + std::string(missing->name) + " needs pixels from 1 to 65535"};
            if (missing && missing->val == kQualityCode)
                throw UsageError{"--quality needs a number from 1 to 100"};
            if (missing && missing->val == kBackgroundCode)
                throw UsageError{"--background needs a colour as RRGGBB or #RRGGBB"};
            throw UsageError{"--" + std::string(missing ? missing->name : "?") + " needs milliseconds from 1 to 600000"};
        }
        default:
            throw UsageError{DescribeRejectedOption(optopt, argv[static_cast<std::size_t>(optind - 1)])};
        }
    }
    // Whatever follows "--" is an operand, even when it starts with "-".
    for (int i = optind; i < argc; ++i)
        operands.emplace_back(argv[static_cast<std::size_t>(i)]);

    if (options.help || options.version)
        return options;
    // OUTDIR may be left out when an animation is asked for instead.
    const char* const wanted = options.animation.empty() ? " and OUTDIR" : "";
    if (operands.size() == 0)
        throw UsageError{std::string("missing PICTURE1, PICTURE2") + wanted};
    if (operands.size() == 1)
        throw UsageError{std::string("missing PICTURE2") + wanted};
    if (operands.size() == 2 && options.animation.empty())
        throw UsageError{"missing OUTDIR (or --animation FILE)"};
    if (operands.size() > 3)
        throw UsageError{"extra operand " + Quoted(operands[3])};
    options.picture1 = operands[0];
    options.picture2 = operands[1];
    if (operands.size() == 3) {
        options.writeFrames = true;
        options.folder = operands[2];
        if (options.folder.empty())
            throw UsageError{"OUTDIR must not be empty"};
    }
    if (options.picture1.empty() || options.picture2.empty())
        throw UsageError{"PICTURE1 and PICTURE2 must not be empty"};
    // The size and quality are the animation's: without one they would do nothing.
    if (options.animation.empty() && (options.width || options.height || options.quality))
        throw UsageError{"--width, --height and --quality are for --animation FILE"};
    // Frame names are folder + "/" + number: drop trailing slashes, but keep "/" itself.
    while (options.folder.size() > 1 && options.folder.back() == '/')
        options.folder.pop_back();
    if (options.folder == "/")
        options.folder.clear();
    return options;
}

}  // namespace crossfade
