/*
 * Words the errors the user reads and wraps them in exceptions. Kinds with a fixed text go from
 * MessageText through Of, while the other factories set a path, extension or library name into a
 * pattern. Error numbers pass through SystemErrorText, which strips final periods, and DisplayText
 * puts one back when the finished message is worded for display.
 */
#include "platform_error.h"

#include <cstring>
#include <utility>

namespace crossfade {

PlatformError::PlatformError(ErrorKind kind, std::string message)
    : m_kind(kind), m_message(std::move(message))
{
}

std::string_view MessageText(ErrorKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // left without an entry.
    switch (kind) {
    case ErrorKind::StreamRead: return "Stream read error";
    case ErrorKind::StreamWrite: return "Stream write error";
    case ErrorKind::InvalidBitmap: return "Bitmap image is not valid";
    case ErrorKind::OutOfMemory: return "Out of memory";
    case ErrorKind::InvalidIcon: return "Icon image is not valid";
    case ErrorKind::InvalidMetafile: return "Metafile is not valid";
    case ErrorKind::FileOpen:
    case ErrorKind::FileCreate:
    case ErrorKind::FileWrite:
    case ErrorKind::UnknownExtension:
    case ErrorKind::InvalidPicture:
    case ErrorKind::LibraryLoad: return {};
    }
    // Reached only by a value that matches no enumerator, such as one made by a cast.
    return {};
}

// A kind whose MessageText is empty gives an exception with an empty message.
PlatformError PlatformError::Of(ErrorKind kind)
{
    return PlatformError(kind, std::string(MessageText(kind)));
}

std::string SystemErrorText(int errorNumber)
{
    // Copied at once, because a later strerror call may overwrite the buffer it returned.
    std::string text = std::strerror(errorNumber);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

PlatformError PlatformError::FileOpen(std::string_view path, int errorNumber)
{
    return PlatformError(ErrorKind::FileOpen, "Cannot open file \"" + std::string(path) + "\". " +
                                                  SystemErrorText(errorNumber));
}

PlatformError PlatformError::FileCreate(std::string_view path, int errorNumber)
{
    return FileCreate(path, SystemErrorText(errorNumber));
}

PlatformError PlatformError::FileCreate(std::string_view path, std::string_view reason)
{
    return PlatformError(ErrorKind::FileCreate,
                         "Cannot create file \"" + std::string(path) + "\". " + std::string(reason));
}

PlatformError PlatformError::FileWrite(std::string_view path, int errorNumber)
{
    return FileWrite(path, SystemErrorText(errorNumber));
}

PlatformError PlatformError::FileWrite(std::string_view path, std::string_view reason)
{
    return PlatformError(ErrorKind::FileWrite,
                         "Cannot write file \"" + std::string(path) + "\". " + std::string(reason));
}

PlatformError PlatformError::UnknownExtension(std::string_view extension)
{
    // The dot is added here, so "xyz" gives "(.xyz)"; the closing bracket keeps DisplayText from
    // adding a period.
    return PlatformError(ErrorKind::UnknownExtension,
                         "Unknown picture file extension (." + std::string(extension) + ")");
}

PlatformError PlatformError::LibraryLoad(std::string_view soname, std::string_view reason)
{
    std::string text = "Cannot load library \"";
    text += soname;
    text += "\". ";
    text += reason;
    return PlatformError(ErrorKind::LibraryLoad, std::move(text));
}

// The unsigned casts matter for UTF-8: a non-ASCII character ends in a byte of 0x80 or more, which
// a signed char would sort below the period.
std::string DisplayText(std::string_view message)
{
    std::string text(message);
    // Compared as bytes: a message ending in a letter or a digit gets a period; one ending
    // in ")", "." or a quote does not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

}  // namespace crossfade
