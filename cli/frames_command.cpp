#include "frames_command.h"

#include "frames_options.h"
#include "frames_report.h"
#include "path_parts.h"

#include "crossfade_frames.h"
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
    for (const int frameNumber : SavedFrameNumbers(options.interval)) {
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

// True when both paths name one file: the same existing file under any name, or the same name
// in the same folder (reached by any spelling) for a file not made yet.
bool SameFileOrPlace(const std::string& a, const std::string& b)
{
    const std::optional<FileIdentity> fileA = RegularFileIdentity(a);
    if (fileA && fileA == RegularFileIdentity(b))
        return true;
    if (PathFileName(a) != PathFileName(b))
        return false;
    const std::string folderA(PathFolder(a));
    const std::string folderB(PathFolder(b));
    struct stat statA {};
    struct stat statB {};
    return ::stat(folderA.c_str(), &statA) == 0 && ::stat(folderB.c_str(), &statB) == 0 &&
           statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

// The frame file the animation would be, if any: the animation replaces its file at the end,
// so it would take the frame's place (and the summary would count a frame that is not there).
std::optional<int> FrameTheAnimationWouldReplace(const Options& options)
{
    if (!options.writeFrames || options.animation.empty())
        return std::nullopt;
    for (const int frameNumber : SavedFrameNumbers(options.interval)) {
        if (SameFileOrPlace(options.animation, FrameFileName(options.folder, frameNumber)))
            return frameNumber;
    }
    return std::nullopt;
}

// The run's host on a terminal: nothing to draw, no messages, no pause; the gauge becomes
// a progress bar when one is wanted.
class CommandLineHost final : public RunHost {
public:
    CommandLineHost(const Options& options, ProgressBar& bar) : m_options(options), m_bar(bar) {}

    void DrawBitmap(const TBitmap&) override {}
    void SetTitle(const std::string&) override {}
    void SetProgress(int percent) override { m_bar.Show(percent); }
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
    ProgressBar& Bar() noexcept { return m_bar; }

private:
    const Options& m_options;
    ProgressBar& m_bar;
    std::string m_frameBeingSaved;
};

// The frames the window's export would save (1, 99 and every K-th), computing only those: a
// frame the export does not save is never blended, and each one is blended on every core.
// The bytes are the run's (FrameSequence is BlendFrame's), so the files are the window's.
void WriteFrames(const WorkingBitmaps& slots, const Options& options, CommandLineHost& host)
{
    FrameSequence frames(*slots.Picture1Bitmap, *slots.Picture2Bitmap);
    TBitmap frame;
    for (const int frameNumber : SavedFrameNumbers(options.interval)) {
        frames.BlendInto(frameNumber, frame);
        host.SetFrameBeingSaved(FrameFileName(options.folder, frameNumber));
        frame.SaveToFile(host.FrameBeingSaved());
        host.SetFrameBeingSaved({});
        host.SetProgress(frameNumber);
    }
    host.SetProgress(100);
}

// The whole cross-fade as one animation file: picture 1, the 99 frames, picture 2.
void WriteAnimationOf(const WorkingBitmaps& slots, const Options& options, CommandLineHost& host)
{
    CrossfadeFrames frames(*slots.Picture1Bitmap, *slots.Picture2Bitmap);
    AnimationBar bar(host.Bar());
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
    if (const std::optional<int> frameNumber = FrameTheAnimationWouldReplace(options)) {
        ReportRunError(err, options.animation,
                       "The animation would overwrite frame " + std::to_string(*frameNumber) + "; nothing was written");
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

    ProgressBar bar(err, progress);
    CommandLineHost host(options, bar);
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
        bar.EndLine();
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
        out << "Wrote an animation of " << CrossfadeFrames::kCount << " frames of " << slots.BlendBitmap->Width()
            << " x " << slots.BlendBitmap->Height() << " pixels to " << EscapeControlCharacters(options.animation)
            << '\n';
    if (options.writeFrames) {
        out << "Wrote " << SavedFrameNumbers(options.interval).size() << " frames of " << slots.BlendBitmap->Width() << " x "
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
