#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace crossfade {

// What went wrong, in the words the user sees. Each kind has one message text (or one
// pattern), so a check anywhere in the program cannot invent a new wording.
enum class ErrorKind {
    FileOpen,          // "Cannot open file "%s". %s"
    FileCreate,        // "Cannot create file "%s". %s"
    StreamRead,        // "Stream read error"
    StreamWrite,       // "Stream write error"
    FileWrite,         // "Cannot write file "%s". %s"
    InvalidBitmap,     // "Bitmap image is not valid"
    OutOfMemory,       // "Out of memory"
    InvalidIcon,       // "Icon image is not valid"
    InvalidMetafile,   // "Metafile is not valid"
    UnknownExtension,  // "Unknown picture file extension (.%s)"
    InvalidPicture,    // the photo readers' texts (pictures/picture_error.h), each naming the format
    LibraryLoad,       // "Cannot load library "%s". %s": a codec library loaded on first use
};

// The platform's exception: every error the program shows to the user is one of these.
class PlatformError : public std::exception {
public:
    PlatformError(ErrorKind kind, std::string message);

    ErrorKind Kind() const noexcept { return m_kind; }
    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

    // The fixed-text kinds; FileOpen, FileCreate, FileWrite, UnknownExtension, InvalidPicture and
    // LibraryLoad need their own factory.
    static PlatformError Of(ErrorKind kind);
    static PlatformError FileOpen(std::string_view path, int errorNumber);
    static PlatformError FileCreate(std::string_view path, int errorNumber);
    // The same with the reason given as text, where no error number of the system says it.
    static PlatformError FileCreate(std::string_view path, std::string_view reason);
    // A write to a named file that failed (a full disk among others). Where the file has a
    // name the user gave, its write error says it; "Stream write error" stays for the
    // writes that have none (standard output, a frame whose name the caller reports).
    static PlatformError FileWrite(std::string_view path, int errorNumber);
    static PlatformError FileWrite(std::string_view path, std::string_view reason);
    static PlatformError UnknownExtension(std::string_view extension);
    // A shared library that could not be loaded, or lacks a function: its soname and why
    // (the dynamic loader's words, shared_library.h).
    static PlatformError LibraryLoad(std::string_view soname, std::string_view reason);

private:
    ErrorKind m_kind;
    std::string m_message;
};

// The fixed message text of a kind; empty for the kinds whose text has placeholders.
std::string_view MessageText(ErrorKind kind);

// The system's text for an error number, as a message embeds it: strerror's text with
// trailing blanks and periods removed.
std::string SystemErrorText(int errorNumber);

// The message as the default error display words it: one "." appended when the message is
// not empty and its last character sorts after ".".
std::string DisplayText(std::string_view message);

}  // namespace crossfade
