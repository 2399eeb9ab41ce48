// The checks of an icon file that run before Qt decodes its image, without Qt: the bytes go to
// FindFirstIconImage, and to the first look at a file's start the loader takes before it
// reads a file whole. Far faster than icon_reader, which goes on to decode.
//
// Besides crashes, the target checks what the checks promise: a refusal is an IconError with
// its cause's message; the image found lies within the bytes and within kMaxIconImageBytes;
// and the first look at the start refuses only with the fault the whole check finds.

#include "file_io.h"
#include "icon_header.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

namespace {

using namespace crossfade;

void Check(bool holds, const char* broken)
{
    if (!holds) {
        std::fprintf(stderr, "icon_header_fuzzer: %s\n", broken);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<IconFault> fault;
    try {
        const FirstIconImage first = FindFirstIconImage(bytes);
        Check(first.image.data() >= bytes.data() && first.image.data() + first.image.size() <= bytes.data() + size,
              "an image outside the bytes");
        Check(!first.image.empty() && first.image.size() <= kMaxIconImageBytes, "an image of a size not allowed");
    } catch (const IconError& error) {
        Check(error.Kind() == IconFaultKind(error.Fault()), "a refusal with another cause's message");
        fault = error.Fault();
    }
    try {
        CheckIconStart(bytes.first(std::min(size, kFileStartBytes)), size);
    } catch (const IconError& error) {
        // The start is judged without the image's own header, which comes later.
        Check(fault == error.Fault(), "the start is refused where the whole check says otherwise");
    }
    return 0;
}
