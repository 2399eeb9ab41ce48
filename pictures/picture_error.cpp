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
    if (!text.empty())
        text.insert(0, ": ");
    return text;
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
    // Appended piece by piece: GCC 12 warns (-Wrestrict) about its own operator+ on strings.
    std::string text;
    switch (fault) {
    case PictureFault::UnknownKind:
        text = "Not a picture of a known kind (";
        text += KnownKinds();
        text += ")";
        return text;
    case PictureFault::NotRegularFile: return "Not a regular file";
    case PictureFault::Truncated:
        text = format;
        text += " image is cut short";
        return text;
    case PictureFault::Corrupt:
        text = format;
        text += " image is not valid";
        text += Detail(detail);
        return text;
    case PictureFault::Unsupported:
        text = format;
        text += " image of a kind that cannot be read";
        text += Detail(detail);
        return text;
    case PictureFault::NoDecoder:
        text = "No decoder for ";
        text += format;
        text += " is installed";
        return text;
    case PictureFault::TooLarge:
    case PictureFault::OutOfMemory: return std::string(MessageText(ErrorKind::OutOfMemory));
    }
    return text;
}

PictureError::PictureError(PictureFault fault, std::string_view format, std::string_view detail)
    : PlatformError(PictureFaultKind(fault), PictureMessage(fault, format, detail)), m_fault(fault)
{
}

}  // namespace crossfade
