// The metafile reader, fed as the thumbnail's loader feeds it: the bytes go to
// ReadWmfPicture, which checks the headers and the records (ReadWmfLayout), puts the frame's
// mark before the records (WithFrameMark), runs the converter program over that in a child
// process with its limits, and then the program's renderer over the SVG it writes, in the
// same kind of child. Only our code in this process is instrumented: the converter is a
// system program, and the renderer is built without sanitizers (they do not fit its memory
// limit). The reader must survive their crashes and hangs.
//
// Besides crashes, the target checks what the reader promises: a refusal is a MetafileError
// with its cause's message; a file the checks pass has a picture size of 1 to
// kMaxMetafilePixels a side when it has a frame; the marked file passes the same checks, with
// the same frame and picture size, and its mark sets the window to the frame; and a picture of
// a file with a frame has that size, in the format the renderer promises.

#include "file_io.h"
#include "metafile_converter.h"
#include "metafile_picture.h"
#include "wmf_frame_mark.h"
#include "wmf_layout.h"

#include <QGuiApplication>
#include <QMessageLogContext>
#include <QString>
#include <QImage>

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

void Check(bool holds, const char* broken)
{
    if (!holds) {
        std::fprintf(stderr, "wmf_reader_fuzzer: %s\n", broken);
        std::abort();
    }
}

bool WithinPictureLimits(PixelSize size)
{
    return size.width >= 1 && size.width <= kMaxMetafilePixels && size.height >= 1 &&
           size.height <= kMaxMetafilePixels;
}

void CheckMarkedFile(std::span<const std::uint8_t> bytes, const WmfLayout& layout)
{
    const std::vector<std::uint8_t> marked = WithFrameMark(bytes, layout);
    std::optional<WmfLayout> again;
    try {
        again = ReadWmfLayout(marked);
    } catch (const MetafileError&) {
        Check(false, "the marked file fails the checks its original passed");
    }
    Check(again->placeable == layout.placeable && again->hasFrame == layout.hasFrame,
          "the marked file has another kind of frame");
    if (layout.hasFrame) {
        Check(again->frameLeft == layout.frameLeft && again->frameTop == layout.frameTop &&
                  again->frameRight == layout.frameRight && again->frameBottom == layout.frameBottom,
              "the marked file has another frame");
        Check(again->pictureSize == layout.pictureSize, "the marked file has another picture size");
    }
    // The mark sets the window to the frame, and its records come first, so the window the
    // marked file sets first is the frame.
    if (marked.size() > layout.recordsEnd) {
        Check(again->windowLeft == layout.frameLeft && again->windowTop == layout.frameTop &&
                  again->windowWidth == layout.frameRight - layout.frameLeft &&
                  again->windowHeight == layout.frameBottom - layout.frameTop,
              "the mark sets another window than the frame");
    }
}

// The first look the program takes at a file's start refuses it only with the fault the whole
// read finds first, or not at all.
void CheckStartAgrees(std::span<const std::uint8_t> bytes, std::optional<MetafileFault> wholeReadFault)
{
    try {
        CheckWmfStart(bytes.first(std::min(bytes.size(), kFileStartBytes)), bytes.size());
    } catch (const MetafileError& error) {
        Check(wholeReadFault == error.Fault(), "the start is refused where the whole read says otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QGuiApplication application(*argc, *argv);
    // Qt warns about every broken picture it is given (libpng's complaints among them); a
    // fuzzer gives it little else, so the warnings would only bury the report.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    SetRendererOverride(RendererOverride{CROSSFADE_METAFILE_RENDERER, std::nullopt});
    const char* path = std::getenv("PATH");
    if (FindExecutable(ConverterName(MetafileFormat::Wmf), path ? path : "").empty())
        std::fprintf(stderr, "wmf_reader_fuzzer: warning: no %s, so only the checks before it are fuzzed\n",
                     ConverterName(MetafileFormat::Wmf).data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<WmfLayout> layout;
    std::optional<MetafileFault> layoutFault;
    try {
        layout = ReadWmfLayout(bytes);
    } catch (const MetafileError& error) {
        Check(error.Kind() == MetafileFaultKind(error.Fault()), "a refusal with another cause's message");
        layoutFault = error.Fault();
    }
    CheckStartAgrees(bytes, layoutFault);
    if (layout) {
        Check(layout->recordsEnd <= size && layout->recordsOffset <= layout->recordsEnd,
              "records outside the bytes");
        Check(!layout->hasFrame || WithinPictureLimits(layout->pictureSize),
              "a picture size outside 1 to kMaxMetafilePixels");
        CheckMarkedFile(bytes, *layout);
    }

    try {
        const QImage picture = ReadWmfPicture(bytes);
        Check(layout.has_value(), "a picture from a file its checks refuse");
        if (layout->hasFrame)
            Check(picture.width() == layout->pictureSize.width && picture.height() == layout->pictureSize.height,
                  "a picture of another size than its frame's");
        else
            Check(WithinPictureLimits({picture.width(), picture.height()}),
                  "a picture outside 1 to kMaxMetafilePixels");
        Check(picture.format() == QImage::Format_ARGB32_Premultiplied, "a picture in another format");
    } catch (const MetafileError& error) {
        Check(error.Kind() == MetafileFaultKind(error.Fault()), "a refusal with another cause's message");
    }
    return 0;
}
