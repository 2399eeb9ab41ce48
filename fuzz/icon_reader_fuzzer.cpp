// The icon reader, fed as the thumbnail's loader feeds it: the bytes of an icon file go to
// ReadIconPicture, which checks the directory and the first image's own header and hands a
// one-image icon to Qt's reader. Qt's code is not instrumented for coverage; the checks
// before it are, and the sanitizers watch Qt's reads of our buffers. Besides crashes, the
// target checks what the reader promises: a refusal is an IconError with its cause's message,
// and a picture is never null nor larger than an icon may be (kMaxIconSide a side).

#include "file_io.h"
#include "icon_reader.h"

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
        std::fprintf(stderr, "icon_reader_fuzzer: %s\n", broken);
        std::abort();
    }
}

// The first look the program takes at a file's start refuses it only with the fault the whole
// read finds first, or not at all.
void CheckStartAgrees(std::span<const std::uint8_t> bytes, std::optional<IconFault> wholeReadFault)
{
    try {
        CheckIconStart(bytes.first(std::min(bytes.size(), kFileStartBytes)), bytes.size());
    } catch (const IconError& error) {
        Check(wholeReadFault == error.Fault(), "the start is refused where the whole read says otherwise");
    }
}

}  // namespace

// Qt's image readers are plugins, found through the application object; the offscreen
// platform needs no display (scripts/fuzz.sh sets QT_QPA_PLATFORM=offscreen).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QGuiApplication application(*argc, *argv);
    // Qt warns about every broken picture it is given (libpng's complaints among them); a
    // fuzzer gives it little else, so the warnings would only bury the report.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<IconFault> wholeReadFault;
    try {
        const QImage picture = ReadIconPicture(bytes);
        Check(!picture.isNull(), "a null picture without an error");
        Check(picture.width() >= 1 && picture.width() <= kMaxIconSide && picture.height() >= 1 &&
                  picture.height() <= kMaxIconSide,
              "a picture larger than an icon may be");
    } catch (const IconError& error) {
        Check(error.Kind() == IconFaultKind(error.Fault()), "a refusal with another cause's message");
        wholeReadFault = error.Fault();
    }
    CheckStartAgrees(bytes, wholeReadFault);
    return 0;
}
