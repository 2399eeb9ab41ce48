#include "picture_error.h"

#include "picture_format.h"

namespace crossfade {

ErrorKind PictureFaultKind(PictureFault fault)
{
    switch (fault) {
    case PictureFault::TooLarge:
    case PictureFault::OutOfMemory: return ErrorKind::OutOfMemory;
    default: return ErrorKind::InvalidPicture;
    }
}

namespace {

// The library's words, kept to one line of reasonable length: some libraries end theirs in a
// newline or a period, and a hostile file can make them quote its own bytes.
std::string Detail(std::string_view detail)
{
    constexpr std::size_t kMaxDetail = 200;
    std::string text(detail.substr(0, kMaxDetail));
    while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? text : ": " + text;
}

// "BMP, PNG, ... or AVIF", from the table, so that a new format is named at once.
std::string KnownKinds()
{
    std::string names;
    const auto formats = PictureFormats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0)
            names += i + 1 == formats.size() ? " or " : ", ";
        names += formats[i].name;
    }
    return names;
}

}  // namespace

std::string PictureMessage(PictureFault fault, std::string_view format, std::string_view detail)
{
    const std::string name(format);
    switch (fault) {
    case PictureFault::UnknownKind: return "Not a picture of a known kind (" + KnownKinds() + ")";
    case PictureFault::NotRegularFile: return "Not a regular file";
    case PictureFault::Truncated: return name + " image is cut short";
    case PictureFault::Corrupt: return name + " image is not valid" + Detail(detail);
    case PictureFault::Unsupported: return name + " image of a kind that cannot be read" + Detail(detail);
    case PictureFault::NoDecoder: return "No decoder for " + name + " is installed";
    case PictureFault::TooLarge:
    case PictureFault::OutOfMemory: return std::string(MessageText(ErrorKind::OutOfMemory));
    }
    return {};
}

PictureError::PictureError(PictureFault fault, std::string_view format, std::string_view detail)
    : PlatformError(PictureFaultKind(fault), PictureMessage(fault, format, detail)), m_fault(fault)
{
}

}  // namespace crossfade
