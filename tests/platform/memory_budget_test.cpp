/*
 * Checks a memory budget computed as three quarters of the available memory, capped at a ceiling
 * that also serves when the amount is unknown, and the parser that takes that amount from meminfo
 * text.
 */
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <optional>

namespace crossfade {
namespace {

constexpr std::size_t kGiB = std::size_t{1} << 30;

TEST(MemoryBudget, IsTwoGibibytesOrThreeQuartersOfWhatIsAvailable)
{
    EXPECT_EQ(MemoryBudgetFor(std::nullopt), kMemoryBudgetCeiling) << "nothing known";
    // Three quarters of 24 GiB is 18 GiB, so the ceiling decides.
    EXPECT_EQ(MemoryBudgetFor(24 * kGiB), kMemoryBudgetCeiling);
    EXPECT_EQ(MemoryBudgetFor(2 * kGiB), 3 * kGiB / 2) << "a small machine";
    EXPECT_EQ(MemoryBudgetFor(0), 0u);
    EXPECT_LE(MemoryBudgetBytes(), kMemoryBudgetCeiling);
}

TEST(MemoryBudget, ReadsMemAvailableInKibibytes)
{
    const char* meminfo = "MemTotal:       24583564 kB\nMemFree:        23035148 kB\nMemAvailable:   23456780 kB\n";
    EXPECT_EQ(ParseMemAvailable(meminfo), std::size_t{23456780} * 1024);
    EXPECT_EQ(ParseMemAvailable("MemTotal: 100 kB\n"), std::nullopt) << "an old kernel without the line";
    EXPECT_EQ(ParseMemAvailable("MemAvailable: lots\n"), std::nullopt);
    // The number exceeds 64 bits; it must give no value, not a wrapped one.
    EXPECT_EQ(ParseMemAvailable("MemAvailable: 99999999999999999999 kB\n"), std::nullopt);
    EXPECT_TRUE(AvailableMemoryBytes().has_value()) << "this system says what it has";
}

}  // namespace
}  // namespace crossfade
