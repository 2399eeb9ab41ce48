#pragma once

// What the tests of the icon and metafile readers expect of a file they refuse: the cause
// the reader's error carries, and a first look at the file's start that agrees with it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace crossfade::test {

template <class Error, class Fault, class Read>
void ExpectFault(Read read, Fault fault)
{
    try {
        read();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.Fault(), fault) << error.what();
    }
}

// The first look a reader takes at a file's start, before the rest is read, refuses a start
// of the file only with the fault the whole read finds (`fault`, or none), whatever its length.
template <class Error, class Fault>
void ExpectStartAgrees(void (*checkStart)(std::span<const std::uint8_t>, std::uint64_t),
                       const std::vector<std::uint8_t>& file, std::optional<Fault> fault)
{
    for (std::size_t length = 0; length <= file.size(); ++length) {
        try {
            checkStart(std::span(file).first(length), file.size());
        } catch (const Error& error) {
            ASSERT_EQ(std::optional(error.Fault()), fault) << "start of " << length << " bytes";
        }
    }
}

}  // namespace crossfade::test
