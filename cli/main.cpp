#include "frames_command.h"
#include "platform_error.h"
#include "printable_text.h"
#include "signal_cleanup.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes what standard output still buffers and closes it; returns 0 or the error number of
// the failure. The command has flushed its own output already; closing is where some file
// systems report a write that failed late. Closing the descriptor rather than the stream
// leaves std::cout a valid stream to flush at exit.
int CloseStandardOutput()
{
    std::cout.flush();
    if (std::fflush(stdout) != 0)
        return errno;
    if (!std::cout || std::ferror(stdout))
        return EIO;
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        return errno;
    return 0;
}

void Report(std::string_view message)
{
    std::cerr << "crossfade-frames: " << crossfade::EscapeControlCharacters(crossfade::DisplayText(message))
              << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    // Ctrl+C, a closed terminal or a shutdown during an animation leaves nothing behind.
    crossfade::InstallSignalCleanup();
    int status = 1;
    // The command reports its own errors; these are the last resort, so that nothing leaves
    // main as an exception (which would abort with the library's words, not ours).
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        status = crossfade::RunFramesCommand(arguments, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    } catch (const std::bad_alloc&) {
        // Written piece by piece, since building the line could run out of memory again; the
        // period is the one the error display appends.
        std::cerr << "crossfade-frames: " << crossfade::MessageText(crossfade::ErrorKind::OutOfMemory) << ".\n";
        return 1;
    } catch (const std::exception& error) {
        Report(error.what());
        return 1;
    }
    // A failure the command has reported already is not reported twice.
    const int closeError = CloseStandardOutput();
    if (closeError != 0 && status == 0) {
        Report("standard output: " + crossfade::SystemErrorText(closeError));
        return 1;
    }
    return status;
}
