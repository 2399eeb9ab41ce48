#include "frames_command.h"

#include "blend.h"
#include "frame_export.h"
#include "platform_error.h"
#include "prepare.h"
#include "run_loop.h"
#include "tick_count.h"

#include <charconv>
#include <optional>
#include <vector>

namespace crossfade {

namespace {

constexpr int kDefaultInterval = 10;
constexpr int kMinInterval = 1;
constexpr int kMaxInterval = 100;

constexpr const char* kUsage =
    "Usage: crossfade-frames PICTURE1 PICTURE2 OUTDIR [--every K] [--effect]\n"
    "\n"
    "Cross-fades PICTURE1 into PICTURE2 (BMP files) in 99 frames and writes frame 1,\n"
    "frame 99 and every K-th frame into the existing folder OUTDIR as BMP files named\n"
    "after the frame number (1.gif, 10.gif, ..., 99.gif), as the window's export does.\n"
    "\n"
    "  --every K   save every K-th frame besides 1 and 99; K from 1 to 100, default 10\n"
    "  --effect    blend 16-bit pixels byte by byte, which breaks the colours up\n"
    "  --help      show this text\n";

struct Options {
    std::string picture1;
    std::string picture2;
    std::string folder;
    int interval = kDefaultInterval;
    bool effect = false;
    bool help = false;
};

struct UsageError {
    std::string message;
};

std::optional<int> ParseInterval(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value < kMinInterval || value > kMaxInterval)
        return std::nullopt;
    return value;
}

Options ParseOptions(std::span<const std::string> arguments)
{
    Options options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--effect") {
            options.effect = true;
        } else if (argument == "--every" || argument.starts_with("--every=")) {
            std::string value;
            if (argument == "--every") {
                if (i + 1 == arguments.size())
                    throw UsageError{"--every needs a number from 1 to 100"};
                value = arguments[++i];
            } else {
                value = argument.substr(sizeof("--every=") - 1);
            }
            const std::optional<int> interval = ParseInterval(value);
            if (!interval)
                throw UsageError{"--every takes a whole number from 1 to 100, not \"" + value + "\""};
            options.interval = *interval;
        } else if (argument.starts_with("-") && argument != "-") {
            throw UsageError{"unknown option \"" + argument + "\""};
        } else {
            positional.push_back(argument);
        }
    }
    if (options.help)
        return options;
    if (positional.size() != 3)
        throw UsageError{"expected PICTURE1 PICTURE2 OUTDIR"};
    options.picture1 = positional[0];
    options.picture2 = positional[1];
    options.folder = positional[2];
    if (options.picture1.empty() || options.picture2.empty() || options.folder.empty())
        throw UsageError{"PICTURE1, PICTURE2 and OUTDIR must not be empty"};
    // Frame names are folder + "/" + number: drop trailing slashes, but keep "/" itself.
    while (options.folder.size() > 1 && options.folder.back() == '/')
        options.folder.pop_back();
    if (options.folder == "/")
        options.folder.clear();
    return options;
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

private:
    const Options& m_options;
    std::ostream& m_err;
    bool m_progress;
};

}  // namespace

int RunFramesCommand(std::span<const std::string> arguments, std::ostream& out,
                     std::ostream& err, bool progress)
{
    Options options;
    try {
        options = ParseOptions(arguments);
    } catch (const UsageError& usage) {
        err << "crossfade-frames: " << usage.message << "\n\n" << kUsage;
        return 1;
    }
    if (options.help) {
        out << kUsage;
        return 0;
    }

    CommandLineHost host(options, err, progress);
    WorkingBitmaps slots;
    try {
        PrepareRun(slots, options.picture1, options.picture2, options.effect, host);
        RunFrames(slots, host);
    } catch (const PlatformError& error) {
        if (progress)
            err << '\n';
        err << DisplayText(error.Message()) << '\n';
        return 1;
    }
    int framesWritten = 0;
    for (int frameNumber = kFirstFrame; frameNumber <= kLastFrame; ++frameNumber)
        framesWritten += ShouldSaveFrame(frameNumber, options.interval) ? 1 : 0;
    out << "Wrote " << framesWritten << " frames of " << slots.BlendBitmap->Width() << " x "
        << slots.BlendBitmap->Height() << " pixels to " << (options.folder.empty() ? "/" : options.folder)
        << '\n';
    return 0;
}

}  // namespace crossfade
