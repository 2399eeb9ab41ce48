// The enhanced metafile reader, fed as the thumbnail's loader feeds it: the bytes go to
// ReadEmfPicture, which checks the header and the records (ReadEmfLayout), runs the
// converter program over the file in a child process with its limits, and then the
// program's renderer over the SVG it writes, in the same kind of child. Only our code in this
// process is instrumented: the converter is a system program, and the renderer is built
// without sanitizers (they do not fit its memory limit). The reader must survive their
// crashes and hangs (they are its ConverterFailed and ConverterTimedOut).
//
// Besides crashes, the target checks what the reader promises: a refusal is a MetafileError
// with its cause's message; a file the checks pass has a picture size of 1 to
// kMaxMetafilePixels a side and a file size within the bytes; and a picture has exactly that
// size, in the format the renderer promises.

#include "emf_layout.h"
#include "file_io.h"
#include "metafile_converter.h"
#include "metafile_picture.h"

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

namespace {

using namespace crossfade;

void Check(bool holds, const char* broken)
{
    if (!holds) {
        std::fprintf(stderr, "emf_reader_fuzzer: %s\n", broken);
        std::abort();
    }
}

// The first look the program takes at a file's start refuses it only with the fault the whole
// read finds first, or not at all.
void CheckStartAgrees(std::span<const std::uint8_t> bytes, std::optional<MetafileFault> wholeReadFault)
{
    try {
        CheckEmfStart(bytes.first(std::min(bytes.size(), kFileStartBytes)), bytes.size());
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
    if (FindExecutable(ConverterName(MetafileFormat::Emf), path ? path : "").empty())
        std::fprintf(stderr, "emf_reader_fuzzer: warning: no %s, so only the checks before it are fuzzed\n",
                     ConverterName(MetafileFormat::Emf).data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<EmfLayout> layout;
    std::optional<MetafileFault> layoutFault;
    try {
        layout = ReadEmfLayout(bytes);
    } catch (const MetafileError& error) {
        Check(error.Kind() == MetafileFaultKind(error.Fault()), "a refusal with another cause's message");
        layoutFault = error.Fault();
    }
    CheckStartAgrees(bytes, layoutFault);
    if (layout) {
        Check(layout->fileBytes <= size, "a file size past the bytes");
        Check(layout->pictureSize.width >= 1 && layout->pictureSize.width <= kMaxMetafilePixels &&
                  layout->pictureSize.height >= 1 && layout->pictureSize.height <= kMaxMetafilePixels,
              "a picture size outside 1 to kMaxMetafilePixels");
    }

    try {
        const QImage picture = ReadEmfPicture(bytes);
        Check(layout.has_value(), "a picture from a file its checks refuse");
        Check(picture.width() == layout->pictureSize.width && picture.height() == layout->pictureSize.height,
              "a picture of another size than its frame's");
        Check(picture.format() == QImage::Format_ARGB32_Premultiplied, "a picture in another format");
    } catch (const MetafileError& error) {
        Check(error.Kind() == MetafileFaultKind(error.Fault()), "a refusal with another cause's message");
    }
    return 0;
}
