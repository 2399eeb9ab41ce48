#include "frames_command.h"

#include "crossfade_frame_source.h"
#include "write_animation.h"
#include "blend.h"
#include "frame_export.h"
#include "frame_sequence.h"
#include "platform_error.h"
#include "printable_text.h"
#include "prepare.h"
#include "tick_count.h"

#include <charconv>
#include <exception>
#include <getopt.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <vector>

#ifndef CROSSFADE_VERSION
#error "CROSSFADE_VERSION is the project's version, passed in by cli/CMakeLists.txt"
#endif

namespace crossfade {

namespace {

constexpr int kRunError = 1;
constexpr int kUsageError = 2;

constexpr int kDefaultInterval = 10;
constexpr int kMinInterval = 1;
constexpr int kMaxInterval = 100;

constexpr std::string_view kProgram = "crossfade-frames";
constexpr std::string_view kStandardOutput = "standard output";

constexpr const char* kUsage =
    "Usage: crossfade-frames PICTURE1 PICTURE2 [OUTDIR] [--every K] [--effect]\n"
    "                        [--animation FILE] [--delay MS] [--hold MS]\n"
    "\n"
    "Cross-fades PICTURE1 into PICTURE2 (BMP files) in 99 frames and writes frame 1,\n"
    "frame 99 and every K-th frame into the existing folder OUTDIR as BMP files named\n"
    "after the frame number (1.gif, 10.gif, ..., 99.gif), as the window's export does;\n"
    "with --animation, the whole cross-fade as one animation file. OUTDIR, --animation\n"
    "or both.\n"
    "\n"
    "  --every K, --every=K  save every K-th frame besides 1 and 99; K from 1 to 100,\n"
    "                        default 10\n"
    "  --effect              blend 16-bit pixels byte by byte, which breaks the colours up\n"
    "  --animation FILE      write picture 1, the 99 frames and picture 2 as an animation:\n"
    "                        FILE.gif, FILE.webp (lossless) or FILE.mp4 (H.264)\n"
    "  --delay MS            how long each of the 99 frames is shown, default 40\n"
    "  --hold MS             how long picture 1 and picture 2 are shown, default 1000\n"
    "  -h, --help            show this text and exit\n"
    "  --version             show the version and exit\n"
    "  --                    end the options: all that follows is PICTURE1, PICTURE2, OUTDIR\n"
    "\n"
    "Options may stand before, between or after the operands. A frame that would overwrite\n"
    "PICTURE1 or PICTURE2 stops the run before anything is written.\n"
    "\n"
    "Exit status: 0 when every frame was written, 1 on an error while running (frames\n"
    "already written stay), 2 on a usage error.\n";

constexpr const char* kTryHelp = "Try 'crossfade-frames --help' for more information.\n";

// How long a frame of an animation may be shown: a millisecond to ten minutes.
constexpr int kMinDurationMs = 1;
constexpr int kMaxDurationMs = 600'000;

struct Options {
    std::string picture1;
    std::string picture2;
    bool writeFrames = false;  // whether OUTDIR was given
    std::string folder;        // OUTDIR without its final "/" ("" for the root)
    std::string animation;     // empty: no animation
    AnimationTiming timing;
    int interval = kDefaultInterval;
    bool effect = false;
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string message;
};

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
};

const option kLongOptions[] = {
    {"every", required_argument, nullptr, kEveryCode},
    {"effect", no_argument, nullptr, kEffectCode},
    {"animation", required_argument, nullptr, kAnimationCode},
    {"delay", required_argument, nullptr, kDelayCode},
    {"hold", required_argument, nullptr, kHoldCode},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionCode},
    {nullptr, 0, nullptr, 0},
};

std::string Quoted(std::string_view text)
{
    // Appended in place: GCC 12 takes the concatenation of temporaries for an overlapping
    // copy (-Wrestrict) at -O2 and above.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    return quoted;
}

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
        case ':': {
            const option* missing = LongOptionWithCode(optopt);
            if (missing && missing->val == kEveryCode)
                throw UsageError{"--every needs a number from 1 to 100"};
            if (missing && missing->val == kAnimationCode)
                throw UsageError{"--animation needs a file name"};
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
    // Frame names are folder + "/" + number: drop trailing slashes, but keep "/" itself.
    while (options.folder.size() > 1 && options.folder.back() == '/')
        options.folder.pop_back();
    if (options.folder == "/")
        options.folder.clear();
    return options;
}

// "crossfade-frames: FILE: MESSAGE." as one line. FILE is left out when there is none and
// when the message quotes it already ("Cannot open file "x". ..."); the message is worded as
// the window's error display words it.
void ReportRunError(std::ostream& err, std::string_view file, std::string_view message)
{
    std::string line(kProgram);
    line += ": ";
    if (!file.empty() && message.find(Quoted(file)) == std::string_view::npos) {
        line += file;
        line += ": ";
    }
    line += DisplayText(message);
    err << EscapeControlCharacters(line) << '\n';
}

void ReportUsageError(std::ostream& err, std::string_view message)
{
    err << EscapeControlCharacters(std::string(kProgram) + ": " + std::string(message)) << '\n'
        << kTryHelp;
}

// `out` is flushed here, so that output the system refuses (a full disk, a closed
// descriptor) is an error and not a silent success.
int FinishOutput(std::ostream& out, std::ostream& err)
{
    out.flush();
    if (out)
        return 0;
    ReportRunError(err, kStandardOutput, MessageText(ErrorKind::StreamWrite));
    return kRunError;
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// Only a regular file can be overwritten by a frame; anything else (a missing file, a
// folder) fails in its own words when it is read.
std::optional<FileIdentity> RegularFileIdentity(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

struct Overwrite {
    int frameNumber;
    std::string_view operand;
    std::string framePath;
};

// Saving a frame truncates its file first, so a frame that is one of the pictures would
// destroy that picture before, or while, it is read. The files themselves are compared, not
// their names: another spelling, a hard link or a symbolic link reaches the same file.
std::optional<Overwrite> FindOverwrittenPicture(const Options& options)
{
    const std::optional<FileIdentity> picture1 = RegularFileIdentity(options.picture1);
    const std::optional<FileIdentity> picture2 = RegularFileIdentity(options.picture2);
    if (!picture1 && !picture2)
        return std::nullopt;
    for (int frameNumber = kFirstFrame; frameNumber <= kLastFrame; ++frameNumber) {
        if (!ShouldSaveFrame(frameNumber, options.interval))
            continue;
        std::string framePath = FrameFileName(options.folder, frameNumber);
        const std::optional<FileIdentity> frame = RegularFileIdentity(framePath);
        if (!frame)
            continue;
        if (frame == picture1)
            return Overwrite{frameNumber, "PICTURE1", std::move(framePath)};
        if (frame == picture2)
            return Overwrite{frameNumber, "PICTURE2", std::move(framePath)};
    }
    return std::nullopt;
}

// The run's host on a terminal: nothing to draw, no messages, no pause; the gauge becomes
// a progress bar when one is wanted.
class CommandLineHost final : public RunHost {
public:
    CommandLineHost(const Options& options, std::ostream& err, bool progress)
        : m_options(options), m_err(err), m_progress(progress)
    {
    }

    void DrawBitmap(const TBitmap&) override {}
    void SetTitle(const std::string&) override {}
    void SetProgress(int percent) override
    {
        if (!m_progress)
            return;
        constexpr int kBarWidth = 40;
        const int filled = percent * kBarWidth / 100;
        m_err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] " << percent << '%';
        m_barShown = percent != 100;
        if (percent == 100)
            m_err << '\n';
        m_err.flush();
    }
    void ProcessMessages() override {}
    bool Terminated() override { return false; }
    std::uint32_t TickCount() override { return GetTickCount(); }
    int Pace() override { return 0; }
    bool ExportEnabled() override { return true; }
    int ExportInterval() override { return m_options.interval; }
    std::string ExportFolder() override { return m_options.folder; }

    // The frame file being written, which a failure is about; empty while none is.
    void SetFrameBeingSaved(std::string path) { m_frameBeingSaved = std::move(path); }
    const std::string& FrameBeingSaved() const noexcept { return m_frameBeingSaved; }

    // Ends a progress bar that is still on its line, so that a message starts a line of its
    // own; with no bar drawn (an error before the first frame) there is nothing to end.
    void EndProgressLine()
    {
        if (m_barShown)
            m_err << '\n';
        m_barShown = false;
    }

private:
    const Options& m_options;
    std::ostream& m_err;
    bool m_progress;
    std::string m_frameBeingSaved;
    bool m_barShown = false;  // a progress bar is drawn and its line not ended
};

// The frames the window's export would save (1, 99 and every K-th), computing only those: a
// frame the export does not save is never blended, and each one is blended on every core.
// The bytes are the run's (FrameSequence is BlendFrame's), so the files are the window's.
void WriteFrames(const WorkingBitmaps& slots, const Options& options, CommandLineHost& host)
{
    FrameSequence frames(*slots.Picture1Bitmap, *slots.Picture2Bitmap);
    TBitmap frame;
    for (int frameNumber = kFirstFrame; frameNumber <= kLastFrame; ++frameNumber) {
        if (!ShouldSaveFrame(frameNumber, options.interval))
            continue;
        frames.BlendInto(frameNumber, frame);
        host.SetFrameBeingSaved(FrameFileName(options.folder, frameNumber));
        frame.SaveToFile(host.FrameBeingSaved());
        host.SetFrameBeingSaved({});
        host.SetProgress(frameNumber);
    }
    host.SetProgress(100);
}

// The progress of an animation on the bar: frames taken by the encoder, as a share of them.
class AnimationBar final : public AnimationProgress {
public:
    explicit AnimationBar(CommandLineHost& host) : m_host(host) {}
    bool FramesDone(int framesDone, int frameCount) override
    {
        if (frameCount > 0 && framesDone > 0 && framesDone < frameCount)
            m_host.SetProgress(framesDone * 100 / frameCount);
        return true;
    }

private:
    CommandLineHost& m_host;
};

// The whole cross-fade as one animation file: picture 1, the 99 frames, picture 2.
void WriteAnimationOf(const WorkingBitmaps& slots, const Options& options, CommandLineHost& host)
{
    CrossfadeFrameSource frames(*slots.Picture1Bitmap, *slots.Picture2Bitmap);
    AnimationBar bar(host);
    host.SetFrameBeingSaved(options.animation);
    WriteAnimation(options.animation, frames, options.timing, bar);
    host.SetFrameBeingSaved({});
    host.SetProgress(100);
}

// The picture that a failure of PrepareRun is about, or none. PrepareRun puts empty bitmaps
// into the slots before anything can fail and then reads each picture into its own (see
// prepare.h), so a picture still empty afterwards is the one that failed, and two loaded
// pictures mean that the failure came later, when neither file was being read. Both empty
// is ambiguous only for a picture 1 that is empty in its file (an empty file, a BMP 0
// pixels wide): picture 1 is then read once more, on its own, to tell. Only an empty result
// clears it: reading it afresh may succeed where the first reading ran out of memory.
// Gives the slots' memory back first, since that reading and the message need some.
std::string PictureThatFailed(WorkingBitmaps& slots, const Options& options)
{
    const bool loaded1 = slots.Picture1Bitmap && !slots.Picture1Bitmap->Empty();
    const bool loaded2 = slots.Picture2Bitmap && !slots.Picture2Bitmap->Empty();
    slots = {};
    if (loaded1 && loaded2)
        return {};
    if (loaded1)
        return options.picture2;
    if (loaded2)
        return options.picture1;
    // Reading anything but a regular file again could wait for ever (a named pipe).
    if (!RegularFileIdentity(options.picture1))
        return options.picture1;
    try {
        TBitmap picture1;
        picture1.LoadFromFile(options.picture1);
        return picture1.Empty() ? options.picture2 : options.picture1;
    } catch (...) {
        return options.picture1;
    }
}

int RunCommand(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
               bool progress)
{
    Options options;
    try {
        options = ParseOptions(arguments);
    } catch (const UsageError& usage) {
        ReportUsageError(err, usage.message);
        return kUsageError;
    }
    if (options.help) {
        out << kUsage;
        return FinishOutput(out, err);
    }
    if (options.version) {
        out << kProgram << ' ' << CROSSFADE_VERSION << '\n';
        return FinishOutput(out, err);
    }

    if (const std::optional<Overwrite> overwrite = options.writeFrames ? FindOverwrittenPicture(options) : std::nullopt) {
        ReportRunError(err, overwrite->framePath,
                       "Frame " + std::to_string(overwrite->frameNumber) + " would overwrite " +
                           std::string(overwrite->operand) + "; nothing was written");
        return kRunError;
    }
    // The animation replaces its file whole at the end: one of the pictures is never it.
    if (!options.animation.empty()) {
        const std::optional<FileIdentity> animation = RegularFileIdentity(options.animation);
        for (const auto& [picture, operand] : {std::pair{&options.picture1, "PICTURE1"}, std::pair{&options.picture2, "PICTURE2"}}) {
            if (animation && animation == RegularFileIdentity(*picture)) {
                ReportRunError(err, options.animation,
                               std::string("The animation would overwrite ") + operand + "; nothing was written");
                return kRunError;
            }
        }
    }

    CommandLineHost host(options, err, progress);
    WorkingBitmaps slots;
    bool prepared = false;
    std::optional<std::string> failure;
    try {
        PrepareRun(slots, options.picture1, options.picture2, options.effect, host);
        prepared = true;
        if (options.writeFrames)
            WriteFrames(slots, options, host);
        if (!options.animation.empty())
            WriteAnimationOf(slots, options, host);
    } catch (const PlatformError& error) {
        failure = error.Message();
    } catch (const std::bad_alloc&) {
        // The window shows the platform's message for memory that cannot be had.
        failure = MessageText(ErrorKind::OutOfMemory);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        host.EndProgressLine();
        std::string file;
        if (prepared) {
            slots = {};  // the message needs memory, the bitmaps no longer
            file = host.FrameBeingSaved();
        } else {
            file = PictureThatFailed(slots, options);
        }
        ReportRunError(err, file, *failure);
        return kRunError;
    }

    if (!options.animation.empty())
        out << "Wrote an animation of " << AnimationFrames::kCount << " frames of " << slots.BlendBitmap->Width()
            << " x " << slots.BlendBitmap->Height() << " pixels to " << EscapeControlCharacters(options.animation)
            << '\n';
    if (options.writeFrames) {
        int framesWritten = 0;
        for (int frameNumber = kFirstFrame; frameNumber <= kLastFrame; ++frameNumber)
            framesWritten += ShouldSaveFrame(frameNumber, options.interval) ? 1 : 0;
        out << "Wrote " << framesWritten << " frames of " << slots.BlendBitmap->Width() << " x "
            << slots.BlendBitmap->Height() << " pixels to "
            << EscapeControlCharacters(options.folder.empty() ? "/" : options.folder) << '\n';
    }
    return FinishOutput(out, err);
}

}  // namespace

int RunFramesCommand(std::span<const std::string> arguments, std::ostream& out,
                     std::ostream& err, bool progress)
{
    try {
        return RunCommand(arguments, out, err, progress);
    } catch (const std::bad_alloc&) {
        // Outside the run itself: reading the options, the checks before it, the summary.
        ReportRunError(err, {}, MessageText(ErrorKind::OutOfMemory));
        return kRunError;
    }
}

}  // namespace crossfade
