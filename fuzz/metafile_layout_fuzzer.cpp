// The checks of both metafile formats that run before any converter, without Qt: the bytes go
// to ReadEmfLayout and ReadWmfLayout (and the frame mark the converter is given), and to the
// first look at a file's start the loader takes before it reads a file whole. Being free of
// child processes, this target runs far faster than emf_reader and wmf_reader, which go on to
// convert and draw.
//
// Besides crashes, the target checks what the checks promise: a refusal is a MetafileError
// with its cause's message; a file the checks pass has sizes within its bytes and a picture
// size of 1 to kMaxMetafilePixels a side (or none, for a metafile without a frame); the first
// look at the start refuses only with the fault the whole check finds; and the frame mark
// leaves a metafile that the checks pass again with the same frame.

#include "emf_layout.h"
#include "file_io.h"
#include "wmf_frame_mark.h"
#include "wmf_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

using namespace crossfade;

[[noreturn]] void Fail(const char* broken)
{
    std::fprintf(stderr, "metafile_layout_fuzzer: %s\n", broken);
    std::abort();
}

void Check(bool holds, const char* broken)
{
    if (!holds)
        Fail(broken);
}

bool WithinPictureLimits(PixelSize size)
{
    return size.width >= 1 && size.width <= kMaxMetafilePixels && size.height >= 1 && size.height <= kMaxMetafilePixels;
}

template <typename Layout, typename Read, typename CheckStart>
std::optional<Layout> ReadAndLookAtTheStart(std::span<const std::uint8_t> bytes, Read read, CheckStart checkStart)
{
    std::optional<Layout> layout;
    std::optional<MetafileFault> fault;
    try {
        layout = read(bytes);
    } catch (const MetafileError& error) {
        Check(error.Kind() == MetafileFaultKind(error.Fault()), "a refusal with another cause's message");
        fault = error.Fault();
    }
    try {
        checkStart(bytes.first(std::min(bytes.size(), kFileStartBytes)), bytes.size());
    } catch (const MetafileError& error) {
        Check(fault == error.Fault(), "the start is refused where the whole check says otherwise");
    }
    return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto emf = ReadAndLookAtTheStart<EmfLayout>(bytes, ReadEmfLayout, CheckEmfStart)) {
        Check(emf->fileBytes <= size, "a file size past the bytes");
        Check(WithinPictureLimits(emf->pictureSize), "a picture size outside 1 to kMaxMetafilePixels");
    }
    if (const auto wmf = ReadAndLookAtTheStart<WmfLayout>(bytes, ReadWmfLayout, CheckWmfStart)) {
        Check(wmf->recordsEnd <= size, "records past the bytes");
        Check(!wmf->hasFrame || WithinPictureLimits(wmf->pictureSize), "a picture size outside 1 to kMaxMetafilePixels");
        const std::vector<std::uint8_t> marked = WithFrameMark(bytes, *wmf);
        try {
            const WmfLayout again = ReadWmfLayout(marked);
            Check(again.hasFrame == wmf->hasFrame && again.pictureSize == wmf->pictureSize,
                  "the frame mark changes the frame");
        } catch (const MetafileError&) {
            Fail("the frame mark leaves a metafile the checks refuse");
        }
    }
    return 0;
}
