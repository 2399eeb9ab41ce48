#pragma once

// What the photo readers' tests share: reading and expecting faults.

#include "picture_files.h"
#include "picture_reader.h"
#include "reader_faults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define CROSSFADE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CROSSFADE_SANITIZED 1
#endif
#endif

#include <cstdlib>
#include <string>

namespace crossfade::test {

inline TBitmap Read(const Bytes& bytes, const PictureReadOptions& options = {})
{
    return ReadPicture(bytes, options);
}

inline void ExpectPictureFault(const Bytes& bytes, PictureFault fault)
{
    ExpectFault<PictureError>([&] { ReadPicture(bytes); }, fault);
}

// Every pixel within `tolerance` of the expected one, each channel.
inline void ExpectNear(const Shown& actual, const Shown& expected, int tolerance)
{
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.bgr.size(), expected.bgr.size());
    int worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < actual.bgr.size(); ++i) {
        const int difference = std::abs(int(actual.bgr[i]) - int(expected.bgr[i]));
        if (difference > worst) {
            worst = difference;
            at = i;
        }
    }
    EXPECT_LE(worst, tolerance) << "at byte " << at << " (pixel " << at / 3 << ")";
}

inline void ExpectSame(const Shown& actual, const Shown& expected) { ExpectNear(actual, expected, 0); }

// The file cut to `length` bytes.
inline Bytes Cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)); }

// Runs `action` in a child process whose address space may grow by `headroom` bytes only,
// and returns what it ended with: "ok", the message of the PlatformError it threw (with
// " (too large)" after a picture refused for its size), or "other: ..." for anything else (a raw
// std::bad_alloc among them).
inline std::string OutcomeUnderMemoryLimit(std::uint64_t headroom, const std::function<void()>& action)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome = "ok";
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const std::uint64_t used = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{static_cast<rlim_t>(used + headroom), static_cast<rlim_t>(used + headroom)};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            action();
        } catch (const PictureError& error) {
            outcome = error.Message() + (error.Fault() == PictureFault::TooLarge ? " (too large)" : "");
        } catch (const PlatformError& error) {
            outcome = error.Message();
        } catch (const std::exception& error) {
            outcome = std::string("other: ") + error.what();
        }
        if (::write(channel[1], outcome.data(), outcome.size()) < 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? outcome : "child failed";
}

}  // namespace crossfade::test
