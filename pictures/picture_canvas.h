#pragma once

// What every reader of picture_reader.cpp's table shares: the size check before anything is
// allocated, the rows it decodes into, and what turns them into the picture a viewer shows
// (the ICC profile to sRGB, alpha over the background, the orientation). Internal to pictures/.

#include "bitmap.h"
#include "picture_error.h"
#include "picture_memory.h"
#include "picture_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace crossfade {

// The samples a reader hands over for one pixel, one byte each.
enum class SampleLayout {
    Bgr,                // blue, green, red: straight into the bitmap's own rows
    Bgra,               // and alpha, not premultiplied
    BgraPremultiplied,  // and alpha, the colours already multiplied by it
    Cmyk,               // cyan, magenta, yellow, black; 255 is full ink
    CmykInverted,       // the same with 0 as full ink, as Adobe's JPEG files store it
};

// Whether the colour samples repeat one grey value: a grey ICC profile fits only those.
enum class SampleColour { Colour, Grey };

// Whether rows arrive in order, one at a time (each finished before the next), or in any
// order (interlaced pictures): then every row is held until FinishRows.
enum class RowOrder { InOrder, AnyOrder };

// The largest side a picture may have: a 24-bit row of it still fits kMaxPixelBytes, and it
// fits an int. Libraries with a limit of their own are given it.
inline constexpr std::uint32_t kMaxPictureSide = static_cast<std::uint32_t>(kMaxPixelBytes / 3 - 1);

// Throws TooLarge for a picture whose 24-bit bitmap (either way round, since an orientation
// may turn it) would exceed kMaxPixelBytes, and Corrupt for a zero side.
void CheckPictureSize(std::string_view format, std::uint64_t width, std::uint64_t height);

// Whether an ICC profile describes sRGB itself (colorants, white and curves, no tables), so that
// a picture carrying it is shown as its samples are, with no conversion.
bool ProfileDescribesSrgb(std::span<const std::uint8_t> profile);

using PictureBytes = std::vector<std::uint8_t, PictureMemoryAllocator<std::uint8_t>>;

class PictureCanvas {
public:
    PictureCanvas(std::string_view format, const PictureReadOptions& options);
    ~PictureCanvas();
    PictureCanvas(const PictureCanvas&) = delete;
    PictureCanvas& operator=(const PictureCanvas&) = delete;

    // Before Start: the embedded ICC profile (a copy is kept; one that cannot be read or does
    // not fit the samples is ignored, as viewers ignore it) and the EXIF orientation (1 to 8;
    // anything else is 1).
    void SetProfile(std::span<const std::uint8_t> profile);
    void SetOrientation(int orientation);

    // Checks the size (CheckPictureSize), then makes the bitmap and the rows. Throws
    // TooLarge, or "Out of memory" when the memory cannot be had.
    void Start(std::uint64_t width, std::uint64_t height, SampleLayout layout,
               SampleColour colour = SampleColour::Colour, RowOrder order = RowOrder::InOrder);

    int Width() const noexcept { return m_bitmap.Width(); }
    int Height() const noexcept { return m_bitmap.Height(); }
    // Where row y's samples go: Width() pixels of the layout's bytes. For Bgr that is the
    // bitmap's own row; in order, the other layouts share one row.
    std::uint8_t* Row(int y);
    // The same rows as one block, `RowStep()` bytes apart, for libraries that decode a whole
    // picture into memory they are given (Bgr, or any layout in AnyOrder).
    std::uint8_t* Block() noexcept { return Row(0); }
    std::size_t RowStep() const noexcept;

    // Row y is written: converts it into the bitmap (profile, alpha). In order, call it after
    // each row; in any order, FinishRows converts them all once every pass is done.
    void FinishRow(int y);
    void FinishRows();

    // The picture as it is shown: the orientation applied. The canvas is spent.
    TBitmap Finish();

private:
    void MakeTransform();
    bool Converts() const noexcept { return m_transform != nullptr || m_greyTable != nullptr; }
    void Convert(const std::uint8_t* samples, std::uint8_t* row) const;
    void Composite(const std::uint8_t* samples, std::uint8_t* row) const;

    std::string_view m_format;
    RgbColour m_background;
    std::vector<std::uint8_t> m_profile;
    int m_orientation = 1;
    SampleLayout m_layout = SampleLayout::Bgr;
    SampleColour m_colour = SampleColour::Colour;
    RowOrder m_order = RowOrder::InOrder;
    std::size_t m_sampleBytes = 3;
    TBitmap m_bitmap;
    PictureBytes m_rows;  // the samples of the layouts other than Bgr
    void* m_transform = nullptr;  // the lcms transform to sRGB, or none
    // A grey profile's 256 values in sRGB, blue, green, red: exact where lcms's optimised grey
    // transform loses the shadows (a straight curve's 3 comes out 19, not 28), and faster.
    std::unique_ptr<std::uint8_t[]> m_greyTable;
};

}  // namespace crossfade
