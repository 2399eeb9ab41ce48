#pragma once

#include <string>

namespace crossfade {

// A shared library opened while the program runs, by its soname, for the codec libraries only
// some runs need (FFmpeg for MP4 files and scaling, libheif for HEIF and AVIF pictures). Linked
// at build time, they and the hundred-odd libraries they need would be mapped and bound at every
// start, which took most of a frames-only run's start-up (docs/speed.md); loaded here, a run
// pays for them only when it uses them.
//
// A library once opened is never closed: the functions taken from it stay valid for the rest of
// the process, whatever still runs at its exit (the encoder's threads, static destructors).
// Opening one that is already loaded (the tests link FFmpeg) gives that same library.
class SharedLibrary {
public:
    // Opens the library by its soname ("libavcodec.so.59"), with every symbol bound at once
    // (RTLD_NOW: a missing function of a dependency fails here, not in the middle of a run) and
    // none made visible to libraries opened later (RTLD_LOCAL). Throws the platform's
    // LibraryLoad error naming it, with the dynamic loader's reason, when it cannot be loaded.
    explicit SharedLibrary(std::string soname);

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    const std::string& Soname() const noexcept { return m_soname; }

    // The address of the symbol `name`; throws the LibraryLoad error naming the library and the
    // symbol when the library has none (an older build of it than the program's headers).
    void* Symbol(const char* name) const;

    // The function `name` as a pointer of the type its declaration gives:
    // library.Function<decltype(&::avcodec_open2)>("avcodec_open2").
    template <typename Pointer>
    Pointer Function(const char* name) const
    {
        return reinterpret_cast<Pointer>(Symbol(name));
    }

private:
    std::string m_soname;
    void* m_handle = nullptr;
};

}  // namespace crossfade
