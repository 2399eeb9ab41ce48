#pragma once

// What the photo readers' tests share: reading and expecting faults.

#include "memory_limit.h"
#include "picture_files.h"
#include "picture_reader.h"
#include "reader_faults.h"

#include <gtest/gtest.h>

#include <functional>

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
    return testing::InChildUnderMemoryLimit(headroom, [&]() -> std::string {
        try {
            action();
            return "ok";
        } catch (const PictureError& error) {
            return error.Message() + (error.Fault() == PictureFault::TooLarge ? " (too large)" : "");
        } catch (const PlatformError& error) {
            return error.Message();
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
    });
}

}  // namespace crossfade::test
