#include "frames_command.h"

#include "frames_options.h"
#include "frames_report.h"
#include "path_parts.h"

#include "animation_format.h"
#include "crossfade_frames.h"
#include "picture_reader.h"
#include "picture_scale.h"
#include "write_animation.h"
#include "frame_export.h"
#include "frame_sequence.h"
#include "platform_error.h"
#include "printable_text.h"
#include "prepare.h"

#include <exception>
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

// The frames the window's export would save (1, 99 and every K-th), computing only those: a
// frame the export does not save is never blended, and each one is blended on every core.
// The bytes are the run's (FrameSequence is BlendFrame's), so the files are the window's.
// `fileBeingWritten` names the frame file a failure is about.
void WriteFrames(const PreparedPictures& pictures, const Options& options, ProgressBar& bar,
                 std::string& fileBeingWritten)
{
    FrameSequence frames(pictures.picture1, pictures.picture2);
    TBitmap frame;
    for (const int frameNumber : SavedFrameNumbers(options.interval)) {
        frames.BlendInto(frameNumber, frame);
        fileBeingWritten = FrameFileName(options.folder, frameNumber);
        frame.SaveToFile(fileBeingWritten);
        fileBeingWritten.clear();
        bar.Show(frameNumber);
    }
    bar.Show(100);
}

// The two pictures at the animation's size (--width, --height), scaled once before anything is
// blended, so that every frame is the exact blend of the scaled pictures. The effect's 16-bit
// pictures are scaled as the window shows them and blended at 16 bits again.
PreparedPictures ScaledPictures(PreparedPictures pictures, PictureSize size)
{
    const TPixelFormat format = pictures.picture1.PixelFormat();
    for (TBitmap* picture : {&pictures.picture1, &pictures.picture2}) {
        *picture = ScalePicture(Frame24(*picture), size);
        picture->SetPixelFormat(format);
    }
    return pictures;
}

// The whole cross-fade as one animation file: picture 1, the 99 frames, picture 2. Returns the
// animation's size.
PictureSize WriteAnimationOf(PreparedPictures pictures, const Options& options, ProgressBar& bar,
                             std::string& fileBeingWritten)
{
    const PictureSize size =
        ScaledSize({pictures.picture1.Width(), pictures.picture1.Height()}, options.width, options.height);
    if (size.width != pictures.picture1.Width() || size.height != pictures.picture1.Height()) {
        // A size the format cannot hold is refused before a picture of that size is made.
        CheckPictureSize(AnimationFormatForPath(options.animation), size.width, size.height);
        pictures = ScaledPictures(std::move(pictures), size);
    }
    CrossfadeFrames frames(std::move(pictures.picture1), std::move(pictures.picture2));
    AnimationBar animationBar(bar);
    fileBeingWritten = options.animation;
    WriteAnimation(options.animation, frames, AnimationSettings{options.timing, options.quality}, animationBar);
    fileBeingWritten.clear();
    bar.Show(100);
    return size;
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
    std::string failedFile;  // the file a failure is about: a picture, a frame, the animation
    int width = 0;
    int height = 0;
    PictureSize animationSize;
    std::optional<std::string> failure;
    try {
        // Photos of every kind in the picture table, BMP files as the window reads them.
        const PictureReader readPhoto = [&options](const std::string& path, TBitmap& picture, const CancelToken*) {
            picture = ReadPictureFile(path, PictureReadOptions{options.background});
        };
        PreparedPictures pictures =
            PreparePictures(options.picture1, options.picture2, options.effect, nullptr, readPhoto);
        width = pictures.picture1.Width();
        height = pictures.picture1.Height();
        if (options.writeFrames)
            WriteFrames(pictures, options, bar, failedFile);
        if (!options.animation.empty())
            animationSize = WriteAnimationOf(std::move(pictures), options, bar, failedFile);
    } catch (const PictureLoadError& error) {
        failure = error.Message();
        failedFile = error.PictureNumber() == 1 ? options.picture1 : options.picture2;
    } catch (const PlatformError& error) {
        failure = error.Message();
    } catch (const std::bad_alloc&) {
        // The window shows the platform's message for memory that cannot be had.
        failure = MessageText(ErrorKind::OutOfMemory);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The pictures are gone by now: the message needs memory, they no longer.
    if (failure) {
        bar.EndLine();
        ReportRunError(err, failedFile, *failure);
        return kRunError;
    }

    if (!options.animation.empty())
        out << "Wrote an animation of " << CrossfadeFrames::kCount << " frames of " << animationSize.width << " x "
            << animationSize.height << " pixels to " << EscapeControlCharacters(options.animation) << '\n';
    if (options.writeFrames) {
        out << "Wrote " << SavedFrameNumbers(options.interval).size() << " frames of " << width << " x " << height
            << " pixels to " << EscapeControlCharacters(options.folder.empty() ? "/" : options.folder) << '\n';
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
