#pragma once

#include "mapped_file.h"
#include "picture_rows.h"

#include <optional>
#include <string>

namespace crossfade {

// The two pictures of a run used where they lie in their files, for a run that needs nothing
// of them but their rows at 24 bits a pixel (frame files without the effect): each a BMP file
// of 24 bits a pixel, mapped from the system's file cache instead of read into fresh memory,
// and cut to the common size as LoadPictures cuts them. The rows are the bytes LoadPictures
// would give. Right after another program has used much memory, fresh memory is what a run
// of large pictures waits for most (docs/speed.md).
class MappedPictures {
public:
    // Both pictures mapped, or nothing when either is anything else (another kind of picture,
    // another bit count, a file with a fault, a file that cannot be mapped): LoadPictures
    // then reads them and says what is wrong. Never throws for the files' sake.
    static std::optional<MappedPictures> Map(const std::string& picture1Path, const std::string& picture2Path);

    const PictureRows& Picture1() const noexcept { return m_picture1; }
    const PictureRows& Picture2() const noexcept { return m_picture2; }

    // After the rows were used: throws PictureLoadError ("Stream read error") for a picture
    // whose file shrank meanwhile, so that what was read is not the file.
    void CheckStillWhole() const;

private:
    MappedPictures(MappedFile file1, MappedFile file2, PictureRows picture1, PictureRows picture2) noexcept
        : m_file1(std::move(file1)), m_file2(std::move(file2)), m_picture1(picture1), m_picture2(picture2)
    {
    }

    MappedFile m_file1;
    MappedFile m_file2;
    PictureRows m_picture1;
    PictureRows m_picture2;
};

}  // namespace crossfade
