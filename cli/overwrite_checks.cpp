#include "overwrite_checks.h"

#include "frame_export.h"
#include "path_parts.h"

#include <sys/stat.h>

#include <utility>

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
        for (const auto& [picture, operand] : {std::pair{&picture1, "PICTURE1"}, std::pair{&picture2, "PICTURE2"}}) {
            if (frame == *picture)
                return Overwrite{std::move(framePath), "Frame " + std::to_string(frameNumber) + " would overwrite " +
                                                           operand + "; nothing was written"};
        }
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

// The animation replaces its file whole at the end: one of the pictures is never it.
std::optional<Overwrite> FindPictureTheAnimationWouldReplace(const Options& options)
{
    const std::optional<FileIdentity> animation = RegularFileIdentity(options.animation);
    if (!animation)
        return std::nullopt;
    for (const auto& [picture, operand] : {std::pair{&options.picture1, "PICTURE1"}, std::pair{&options.picture2, "PICTURE2"}}) {
        if (animation == RegularFileIdentity(*picture))
            return Overwrite{options.animation, std::string("The animation would overwrite ") + operand + "; nothing was written"};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Overwrite> FindOverwrite(const Options& options)
{
    if (options.writeFrames) {
        if (std::optional<Overwrite> overwrite = FindOverwrittenPicture(options))
            return overwrite;
    }
    if (options.animation.empty())
        return std::nullopt;
    if (const std::optional<int> frameNumber = FrameTheAnimationWouldReplace(options))
        return Overwrite{options.animation,
                         "The animation would overwrite frame " + std::to_string(*frameNumber) + "; nothing was written"};
    return FindPictureTheAnimationWouldReplace(options);
}

}  // namespace crossfade
