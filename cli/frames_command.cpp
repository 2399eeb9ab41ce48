#include "frames_command.h"

#include "frames_options.h"
#include "frames_report.h"
#include "overwrite_checks.h"

#include "animation_format.h"
#include "crossfade_frames.h"
#include "picture_reader.h"
#include "picture_scale.h"
#include "write_animation.h"
#include "frame_export.h"
#include "frame_file_writer.h"
#include "mapped_pictures.h"
#include "platform_error.h"
#include "printable_text.h"
#include "prepare.h"

#include <exception>
#include <new>
#include <optional>
#include <vector>

#ifndef CROSSFADE_VERSION
#error "CROSSFADE_VERSION is the project's version, passed in by cli/CMakeLists.txt"
#endif

namespace crossfade {

namespace {

// The frames the window's export would save (1, 99 and every K-th), computing only those: a
// frame the export does not save is never blended, and each one is written as it is blended
// (FrameFileWriter). The bytes are BlendFrame's, so the files are the window's.
// `fileBeingWritten` names the frame file a failure is about.
void WriteFrames(const PictureRows& picture1, const PictureRows& picture2, const Options& options, ProgressBar& bar,
                 std::string& fileBeingWritten)
{
    FrameFileWriter frames(picture1, picture2);
    for (const int frameNumber : SavedFrameNumbers(options.interval)) {
        fileBeingWritten = FrameFileName(options.folder, frameNumber);
        frames.Write(frameNumber, fileBeingWritten);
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

    if (const std::optional<Overwrite> overwrite = FindOverwrite(options)) {
        ReportRunError(err, overwrite->file, overwrite->message);
        return kRunError;
    }

    ProgressBar bar(err, progress);
    std::string failedFile;  // the file a failure is about: a picture, a frame, the animation
    int width = 0;
    int height = 0;
    PictureSize animationSize;
    std::optional<std::string> failure;
    try {
        // Frame files alone of two BMP files of 24 bits a pixel: blended from the files in place.
        std::optional<MappedPictures> mapped;
        if (options.writeFrames && options.animation.empty() && !options.effect)
            mapped = MappedPictures::Map(options.picture1, options.picture2);
        if (mapped) {
            width = mapped->Picture1().width;
            height = mapped->Picture1().height;
            WriteFrames(mapped->Picture1(), mapped->Picture2(), options, bar, failedFile);
            mapped->CheckStillWhole();
        }
        // Photos of every kind in the picture table, BMP files as the window reads them.
        const PictureReader readPhoto = [&options](const std::string& path, TBitmap& picture, const CancelToken*) {
            picture = ReadPictureFile(path, PictureReadOptions{options.background});
        };
        if (!mapped) {
            PreparedPictures pictures =
                PreparePictures(options.picture1, options.picture2, options.effect, nullptr, readPhoto);
            width = pictures.picture1.Width();
            height = pictures.picture1.Height();
            if (options.writeFrames)
                WriteFrames(PictureRows::Of(pictures.picture1), PictureRows::Of(pictures.picture2), options, bar,
                            failedFile);
            if (!options.animation.empty())
                animationSize = WriteAnimationOf(std::move(pictures), options, bar, failedFile);
        }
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
