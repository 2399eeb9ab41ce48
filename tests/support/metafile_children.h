#pragma once

// Stand-ins for the contained children that convert metafiles: small shell scripts the
// tests point the readers at, and what the tests need to see what such a script did.

#include "metafile_converter.h"
#include "temp_dir.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace crossfade::test {

// Runs `program` as the converter for `format`, within `limits`, and then the system's again.
class ScopedConverter {
public:
    ScopedConverter(MetafileFormat format, const std::string& program, ConverterLimits limits = {})
        : m_format(format)
    {
        SetConverterOverride(format, ConverterOverride{program, limits});
    }
    ~ScopedConverter() { SetConverterOverride(m_format, std::nullopt); }
    ScopedConverter(const ScopedConverter&) = delete;
    ScopedConverter& operator=(const ScopedConverter&) = delete;

private:
    MetafileFormat m_format;
};

// A shell script named `name` in `folder`, with `body` after its first line, that may be run.
inline std::string WriteScript(const testing::TempDir& folder, const std::string& name, const std::string& body)
{
    const std::string path = folder.File(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether a process is gone: no such process, or one that has ended and waits to be reaped.
inline bool ProcessHasEnded(int pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z';
}

// A killed process ends when the system next runs it, not when the signal is sent: this
// waits for that, long enough for any machine and far shorter than the 30 s the stand-in
// converters sleep, so a process nobody killed is still told apart.
inline bool ProcessEndsSoon(int pid)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (ProcessHasEnded(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace crossfade::test
