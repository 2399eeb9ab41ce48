// The BMP reader, fed as a run feeds it: the bytes of a picture file go to ReadBmp with the
// program's own limits, and a picture that loads goes through what a run does with it: crop
// to a smaller size, conversion to 24 and to 16 bits a pixel, and saving. The file's start
// also goes through the first look the program takes before reading a whole file, which must
// refuse nothing that the whole read accepts.
//
// A crash, a sanitizer report, an exception other than the platform's error, or a broken
// promise of TBitmap, the reader or the writer (checked below) stops the run with the input.

#include "bitmap.h"
#include "bmp_reader.h"
#include "file_io.h"
#include "platform_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {

using namespace crossfade;

[[noreturn]] void Fail(const char* broken)
{
    std::fprintf(stderr, "bmp_reader_fuzzer: %s\n", broken);
    std::abort();
}

void Check(bool holds, const char* broken)
{
    if (!holds)
        Fail(broken);
}

// The work one input may ask for. The reader is always called, with the program's limit
// (kMaxPixelBytes, 1 GiB); but a run-length file of 64 bytes can legitimately ask for a
// picture of that size (corpus/bmp_reader/rle8-largest-picture.bmp), which takes seconds to
// decode under the sanitizers, and libFuzzer would keep such files and mutate them into more:
// a few of them in the corpus bring the run down from hundreds of inputs a second to tens.
// So, while fuzzing, a run-length picture that the limit allows but whose work (its pixel
// bytes, and 16 for every row, since each row costs a few calls) exceeds this budget is passed
// over before it is decoded; one beyond the limit is still decoded (and must be refused).
// With CROSSFADE_FUZZ_FULL_SIZE=1 in the environment nothing is passed over: the seed pass of
// scripts/fuzz.sh --smoke runs so, and shows that a maximum picture loads within the memory
// the run is given (README.md, "Limits"). Whatever loads is cropped to this budget before it
// is converted and saved, so a maximum picture and its copies stay well inside that memory.
constexpr std::uint64_t kWorkBudget = kMaxPixelBytes / 1024;
constexpr std::uint64_t kWorkOfARow = 16;

bool FullSizeRun()
{
    static const bool fullSize = [] {
        const char* value = std::getenv("CROSSFADE_FUZZ_FULL_SIZE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return fullSize;
}

std::uint64_t StoreBytes(int width, int height, TPixelFormat format)
{
    return RowStrideFor(static_cast<std::uint64_t>(width), format) * static_cast<std::uint64_t>(height);
}

std::uint64_t Work(int width, int height, TPixelFormat format)
{
    return StoreBytes(width, height, format) + kWorkOfARow * static_cast<std::uint64_t>(height);
}

// What every bitmap promises: its stride is the one its width asks for, the store is within
// the limit, there are pixels exactly when both sides are non-zero, and the row padding is zero.
void CheckShape(const TBitmap& bitmap)
{
    Check(bitmap.Width() >= 0 && bitmap.Height() >= 0, "negative side");
    if (bitmap.Empty()) {
        Check(bitmap.Bits() == nullptr, "an empty bitmap holds pixels");
        return;
    }
    Check(bitmap.Bits() != nullptr, "a bitmap with both sides non-zero holds no pixels");
    Check(bitmap.RowStride() == RowStrideFor(static_cast<std::uint64_t>(bitmap.Width()), bitmap.PixelFormat()),
          "row stride is not the one the width asks for");
    Check(StoreBytes(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat()) <= kMaxPixelBytes,
          "pixel store exceeds kMaxPixelBytes");
    const std::size_t pixelBytes = bitmap.RowPixelBytes();
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = pixelBytes; i < bitmap.RowStride(); ++i)
            Check(row[i] == 0, "row padding is not zero");
    }
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    if (a.Empty())
        return true;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowPixelBytes()) != 0)
            return false;
    return true;
}

// The top-left width x height of `original` is what `cropped` holds.
bool KeepsTopLeft(const TBitmap& original, const TBitmap& cropped)
{
    if (cropped.Empty())
        return true;
    for (int y = 0; y < cropped.Height(); ++y)
        if (std::memcmp(original.ScanLine(y), cropped.ScanLine(y), cropped.RowPixelBytes()) != 0)
            return false;
    return true;
}

// The file SaveToFile writes, in a file that lives in memory: saving goes through the
// program's own writer and file code, without touching a disk.
FileBytes SavedBytes(const TBitmap& bitmap)
{
    static const int memoryFile = ::memfd_create("bmp_reader_fuzzer", MFD_CLOEXEC);
    if (memoryFile < 0)
        Fail("no memory file");
    static const std::string path = "/proc/self/fd/" + std::to_string(memoryFile);
    bitmap.SaveToFile(path);
    return ReadFileBytes(path);
}

// Saving and loading again gives the very same bitmap: size, format and pixels.
void CheckSaveAndLoad(const TBitmap& bitmap)
{
    const FileBytes file = SavedBytes(bitmap);
    if (bitmap.Empty()) {
        Check(file.empty(), "an empty bitmap saves bytes");
        return;
    }
    const std::size_t headerBytes = bitmap.PixelFormat() == TPixelFormat::pf16bit ? 66 : 54;
    Check(file.size() == headerBytes + bitmap.RowStride() * static_cast<std::size_t>(bitmap.Height()),
          "saved file is not headers plus rows");
    std::optional<TBitmap> loaded;
    try {
        loaded = ReadBmp(file);
    } catch (const PlatformError&) {
        Fail("a saved bitmap does not load");
    }
    Check(SamePixels(bitmap, *loaded), "a saved bitmap loads different");
}

// The conversions a run makes, and their round trips: 24 bits to 16 and back to 16 changes
// nothing (a 5- or 6-bit channel survives 8 bits), and a 16-bit bitmap survives 24 bits.
void ConvertAndSave(const TBitmap& bitmap)
{
    TBitmap as24 = bitmap;
    as24.SetPixelFormat(TPixelFormat::pf24bit);
    TBitmap as16 = bitmap;
    as16.SetPixelFormat(TPixelFormat::pf16bit);
    for (const TBitmap* converted : {&as24, &as16}) {
        Check(converted->Width() == bitmap.Width() && converted->Height() == bitmap.Height(),
              "conversion changed the size");
        CheckShape(*converted);
    }
    Check(as24.PixelFormat() == TPixelFormat::pf24bit && as16.PixelFormat() == TPixelFormat::pf16bit,
          "conversion to the wrong format");

    TBitmap again = as16;
    again.SetPixelFormat(TPixelFormat::pf24bit);
    again.SetPixelFormat(TPixelFormat::pf16bit);
    Check(SamePixels(as16, again), "16 bits through 24 and back changed");
    if (bitmap.PixelFormat() == TPixelFormat::pf16bit) {
        TBitmap back = as24;
        back.SetPixelFormat(TPixelFormat::pf16bit);
        Check(SamePixels(bitmap, back), "a 16-bit picture through 24 bits changed");
    }
    CheckSaveAndLoad(as24);
    CheckSaveAndLoad(as16);
}

// The crop of a run: to the smaller height, then the smaller width. The bytes' last two
// decide by how much (by one pixel for a file that ends in zeros), and the crop is made
// smaller still while it exceeds the budget.
std::pair<int, int> CropSize(const TBitmap& bitmap, std::span<const std::uint8_t> bytes)
{
    const unsigned widthCut = bytes.size() >= 1 ? bytes[bytes.size() - 1] : 0;
    const unsigned heightCut = bytes.size() >= 2 ? bytes[bytes.size() - 2] : 0;
    int width = bitmap.Width() == 0 ? 0 : bitmap.Width() - 1 - static_cast<int>(widthCut % static_cast<unsigned>(bitmap.Width()));
    int height = bitmap.Height() == 0 ? 0 : bitmap.Height() - 1 - static_cast<int>(heightCut % static_cast<unsigned>(bitmap.Height()));
    while (Work(width, height, bitmap.PixelFormat()) > kWorkBudget) {
        if (width > height)
            width /= 2;
        else
            height /= 2;
    }
    return {width, height};
}

void Exercise(TBitmap picture, std::span<const std::uint8_t> bytes)
{
    CheckShape(picture);
    Check(picture.Empty() || picture.PixelFormat() == TPixelFormat::pf24bit ||
              picture.PixelFormat() == TPixelFormat::pf16bit,
          "unknown pixel format");
    if (Work(picture.Width(), picture.Height(), picture.PixelFormat()) <= kWorkBudget)
        ConvertAndSave(picture);

    const auto [width, height] = CropSize(picture, bytes);
    TBitmap cropped = picture;  // shares the pixels until the crop rebuilds it
    cropped.SetHeight(height);
    cropped.SetWidth(width);
    Check(cropped.Width() == width && cropped.Height() == height, "crop to the wrong size");
    Check(cropped.PixelFormat() == picture.PixelFormat(), "crop changed the format");
    CheckShape(cropped);
    Check(KeepsTopLeft(picture, cropped), "crop lost the top-left corner");
    picture = TBitmap();  // the loaded picture may be 1 GiB: let it go before the copies below
    ConvertAndSave(cropped);
}

std::uint32_t Field(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// Whether the header asks for a run-length picture within the limit but beyond the work
// budget. Read as the reader reads it: the information header after the 14-byte file header,
// width at 4, height at 8, compression at 16; a run-length picture is 24 bits a
// pixel and stored bottom-up. Such a header is passed over even when another of its fields
// would be refused; each refusal is reached by smaller pictures too.
bool PassedOver(std::span<const std::uint8_t> bytes)
{
    if (FullSizeRun())
        return false;
    const std::size_t start = 14;
    if (bytes.size() < start + 20 || Field(bytes, start, 4) < 40)
        return false;
    const auto width = static_cast<std::int32_t>(Field(bytes, start + 4, 4));
    const auto height = static_cast<std::int32_t>(Field(bytes, start + 8, 4));
    const std::uint32_t compression = Field(bytes, start + 16, 4);
    if ((compression != 1 && compression != 2) || width <= 0 || height <= 0)
        return false;
    const std::uint64_t pictureBytes = StoreBytes(width, height, TPixelFormat::pf24bit);
    return Work(width, height, TPixelFormat::pf24bit) > kWorkBudget && pictureBytes <= kMaxPixelBytes;
}

// Loads as the program does. Only the platform's error is an answer; any other exception
// leaves this function and libFuzzer reports it.
void LoadAndExercise(std::span<const std::uint8_t> bytes)
{
    // The first look at the file's start refuses only with the fault the whole read finds.
    std::optional<BmpFault> refusedAtTheStart;
    try {
        CheckBmpStart(bytes.first(std::min(bytes.size(), kFileStartBytes)), bytes.size());
    } catch (const BitmapError& error) {
        refusedAtTheStart = error.Fault();
    }
    if (PassedOver(bytes))
        return;  // the whole read is not made, so there is nothing to hold the start against
    std::optional<TBitmap> picture;
    try {
        picture = ReadBmp(bytes);
    } catch (const BitmapError& error) {
        Check(error.Kind() == BmpFaultKind(error.Fault()), "a refusal with another cause's message");
        Check(!refusedAtTheStart || *refusedAtTheStart == error.Fault(), "the start is refused for another cause");
        return;
    }
    Check(!refusedAtTheStart, "the start is refused, the whole file loads");
    Exercise(std::move(*picture), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    LoadAndExercise(bytes);
    return 0;
}
