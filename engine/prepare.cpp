#include "prepare.h"

#include <memory>
#include <stdexcept>

namespace crossfade {

TBitmap LoadBmpFile(const std::string& path)
{
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    return bitmap;
}

bool PrepareRun(WorkingBitmaps& slots, const std::string& picture1Path,
                const std::string& picture2Path, bool effect, RunHost& host, const PictureLoader& load)
{
    if (picture1Path.empty() || picture2Path.empty())
        return false;

    // New bitmaps go into the slots first, so a failure below leaves them there as they are.
    slots.BlendBitmap = std::make_shared<TBitmap>();
    slots.Picture1Bitmap = std::make_shared<TBitmap>();
    slots.Picture2Bitmap = std::make_shared<TBitmap>();
    TBitmap& blend = *slots.BlendBitmap;
    TBitmap& picture1 = *slots.Picture1Bitmap;
    TBitmap& picture2 = *slots.Picture2Bitmap;

    picture1 = load(picture1Path);
    picture2 = load(picture2Path);

    // The smaller height, then the smaller width; the empty blend bitmap gets its size
    // here and so starts all white.
    if (picture1.Height() < picture2.Height()) {
        blend.SetHeight(picture1.Height());
        picture2.SetHeight(picture1.Height());
    } else {
        blend.SetHeight(picture2.Height());
        picture1.SetHeight(picture2.Height());
    }
    if (picture1.Width() < picture2.Width()) {
        blend.SetWidth(picture1.Width());
        picture2.SetWidth(picture1.Width());
    } else {
        blend.SetWidth(picture2.Width());
        picture1.SetWidth(picture2.Width());
    }

    const TPixelFormat format = effect ? TPixelFormat::pf16bit : TPixelFormat::pf24bit;
    blend.SetPixelFormat(format);
    picture1.SetPixelFormat(format);
    picture2.SetPixelFormat(format);

    host.DrawBitmap(picture1);
    return true;
}

namespace {

// A host that shows nothing: preparation draws picture 1, and nothing is on screen here.
class NoScreen final : public RunHost {
public:
    void DrawBitmap(const TBitmap&) override {}
    void SetTitle(const std::string&) override {}
    void SetProgress(int) override {}
    void ProcessMessages() override {}
    bool Terminated() override { return false; }
    std::uint32_t TickCount() override { return 0; }
    int Pace() override { return 0; }
    bool ExportEnabled() override { return false; }
    int ExportInterval() override { return 0; }
    std::string ExportFolder() override { return {}; }
};

}  // namespace

PreparedPictures PreparePictures(const std::string& picture1Path, const std::string& picture2Path, bool effect,
                                 const PictureLoader& load)
{
    WorkingBitmaps slots;
    NoScreen host;
    if (!PrepareRun(slots, picture1Path, picture2Path, effect, host, load))
        throw std::invalid_argument("PreparePictures: a picture's path is empty");
    return {*slots.Picture1Bitmap, *slots.Picture2Bitmap};
}

}  // namespace crossfade
