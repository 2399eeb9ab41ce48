#include "shared_library.h"

#include "platform_error.h"

#include <dlfcn.h>

#include <string_view>
#include <utility>

namespace crossfade {

namespace {

// The dynamic loader's last error as a message's reason. It starts with the name it was given
// ("libx.so.1: cannot open shared object file: No such file or directory"), which the message
// already names, so that is dropped and the rest begins with a capital; a path (the file that
// was found but is broken, the library that lacks a symbol) stays, since it says which file.
std::string LoaderReason(std::string_view soname)
{
    const char* error = ::dlerror();
    std::string reason = error ? error : "Unknown error";
    const std::string prefix = std::string(soname) + ": ";
    if (reason.starts_with(prefix))
        reason.erase(0, prefix.size());
    if (!reason.empty() && reason.front() >= 'a' && reason.front() <= 'z')
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    return reason;
}

}  // namespace

SharedLibrary::SharedLibrary(std::string soname) : m_soname(std::move(soname))
{
    m_handle = ::dlopen(m_soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw PlatformError::LibraryLoad(m_soname, LoaderReason(m_soname));
}

void* SharedLibrary::Symbol(const char* name) const
{
    // A symbol's address may be null in principle, so the error, not the address, says that it
    // is missing; the earlier error is cleared first.
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (::dlerror() != nullptr || !address)
        throw PlatformError::LibraryLoad(m_soname, std::string("It has no function ") + name);
    return address;
}

}  // namespace crossfade
