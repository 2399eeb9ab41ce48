// GIF through giflib: the first frame, as a player shows it on the logical screen; what the
// frame does not cover and its transparent colour are transparent (then the background).

#include "decoders.h"
#include "picture_canvas.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace crossfade {

namespace {

constexpr std::string_view kGif = "GIF";

struct GifSource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool ranOut = false;  // giflib asked for bytes past the end: the file is cut
};

int ReadFromBytes(GifFileType* gif, GifByteType* out, int count)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)),
                                                     source->bytes.size() - source->position);
    std::memcpy(out, source->bytes.data() + source->position, wanted);
    source->position += wanted;
    if (wanted < static_cast<std::size_t>(std::max(count, 0)))
        source->ranOut = true;  // giflib words it by what it was reading ("No screen descriptor")
    return static_cast<int>(wanted);
}

[[noreturn]] void Refuse(const GifSource& source, int error)
{
    if (source.ranOut || error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON)
        throw PictureError(PictureFault::Truncated, kGif);
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
        throw PictureError(PictureFault::OutOfMemory, kGif);
    const char* text = GifErrorString(error);
    throw PictureError(PictureFault::Corrupt, kGif, text ? text : "");
}

struct GifHandle {
    GifFileType* gif = nullptr;
    ~GifHandle()
    {
        if (gif)
            DGifCloseFile(gif, nullptr);
    }
};

constexpr int kGraphicsControl = 0xF9;
constexpr int kNoTransparency = -1;

// The rows an interlaced frame sends, in the order it sends them: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> InterlacedRows(int height)
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int y = first; y < height; y += step)
            rows.push_back(y);
    return rows;
}

}  // namespace

TBitmap ReadGif(std::span<const std::uint8_t> bytes, const PictureReadOptions& options)
{
    GifSource source{bytes};
    PictureCanvas canvas(kGif, options);
    GifHandle handle;
    int error = 0;
    handle.gif = DGifOpen(&source, &ReadFromBytes, &error);
    if (!handle.gif)
        Refuse(source, error);
    GifFileType* gif = handle.gif;
    int transparent = kNoTransparency;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            Refuse(source, gif->Error);
        if (record == TERMINATE_RECORD_TYPE)
            throw PictureError(PictureFault::Corrupt, kGif, "no frame");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                Refuse(source, gif->Error);
            // Graphic control: size 4, flags (bit 0: a transparent colour), delay, index.
            if (code == kGraphicsControl && block && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : kNoTransparency;
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    Refuse(source, gif->Error);
            }
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        Refuse(source, gif->Error);
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0)
        throw PictureError(PictureFault::Corrupt, kGif, "a frame of no size");
    // The logical screen, grown to hold the frame where a file puts it outside (as players do).
    const std::uint64_t width = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                                                        std::uint64_t(frame.Left) + std::uint64_t(frame.Width));
    const std::uint64_t height = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(gif->SHeight, 0)),
                                                         std::uint64_t(frame.Top) + std::uint64_t(frame.Height));
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors)
        throw PictureError(PictureFault::Corrupt, kGif, "no colour table");
    canvas.Start(width, height, SampleLayout::Bgra, SampleColour::Colour, RowOrder::AnyOrder);
    // Every index a byte holds has a colour: those past the table are black, opaque.
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
    for (auto& entry : palette)
        entry = {0, 0, 0, 255};
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        palette[static_cast<std::size_t>(i)] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 255};
    if (transparent != kNoTransparency)
        palette[static_cast<std::size_t>(transparent)][3] = 0;

    std::memset(canvas.Block(), 0, canvas.RowStep() * static_cast<std::size_t>(canvas.Height()));  // transparent
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    std::vector<int> order;
    if (frame.Interlace)
        order = InterlacedRows(frame.Height);
    for (int i = 0; i < frame.Height; ++i) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
            Refuse(source, gif->Error);
        const int y = frame.Top + (frame.Interlace ? order[static_cast<std::size_t>(i)] : i);
        std::uint8_t* out = canvas.Row(y) + std::size_t(frame.Left) * 4;
        for (const GifPixelType index : line) {
            std::memcpy(out, palette[index].data(), 4);
            out += 4;
        }
    }
    canvas.FinishRows();
    return canvas.Finish();
}

}  // namespace crossfade
