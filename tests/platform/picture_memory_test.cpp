#include "picture_memory.h"

#include "bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace crossfade {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Every behaviour holds whichever way the benchmark switch stands; the program's own setting
// is put back after each test.
class PictureMemoryTest : public testing::TestWithParam<PictureBlocks> {
protected:
    void SetUp() override { SetPictureBlocks(GetParam()); }
    void TearDown() override { SetPictureBlocks(PictureBlocks::MappedAndKept); }
};

// Every byte of a block is writable and keeps what was written, small or large, whatever
// block was handed back before it.
TEST_P(PictureMemoryTest, EveryByteOfEveryBlockIsUsable)
{
    const std::size_t sizes[] = {1, 4095, kLargeBlockBytes - 1, kLargeBlockBytes, 6 * kMiB + 55,
                                 6 * kMiB, 25 * kMiB + 1, 5 * kMiB, 300 * kMiB};
    for (const std::size_t bytes : sizes) {
        auto* block = static_cast<std::uint8_t*>(AllocatePictureMemory(bytes));
        std::memset(block, 0xA5, bytes);
        EXPECT_EQ(block[0], 0xA5) << bytes;
        EXPECT_EQ(block[bytes - 1], 0xA5) << bytes;
        FreePictureMemory(block, bytes);
    }
}

// Libraries that read our rows with vector loads read a few bytes past the last one: those
// bytes must be readable. A mapped block that ended exactly on a page boundary made the MP4
// export of a 2048 x 1536 picture fault in libswscale. Sizes that are whole pages are the
// ones that show it; the sanitizer builds take every block from the heap, so this test is
// the one that sees it in the other builds.
TEST_P(PictureMemoryTest, TheSlackPastEveryBlockCanBeRead)
{
    const std::size_t sizes[] = {64, 4096, kLargeBlockBytes, 2048 * 1536 * 3, 3840 * 2160 * 3, 16 * kMiB};
    for (const std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        for (int round = 0; round < 2; ++round) {  // a fresh block, then a kept one
            auto* block = static_cast<volatile std::uint8_t*>(AllocatePictureMemory(bytes));
            block[bytes - 1] = 1;
            unsigned sum = 0;
            for (std::size_t i = 0; i < kReadableSlackBytes; ++i)
                sum += block[bytes + i];  // faults if the slack is not there
            (void)sum;
            FreePictureMemory(const_cast<std::uint8_t*>(block), bytes);
        }
    }
}

TEST_P(PictureMemoryTest, AnImpossibleSizeIsRefusedNotWrapped)
{
    EXPECT_THROW(AllocatePictureMemory(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(AllocatePictureMemory(SIZE_MAX - 4096), std::bad_alloc);
}

// A run frees three picture-sized blocks and asks for the same sizes again (a file read whole
// is a little larger than its pixels). Blocks that are alive stay apart whatever was reused.
TEST_P(PictureMemoryTest, BlocksAliveAtOnceNeverOverlap)
{
    const std::size_t pixels = 3840 * 2160 * 3;
    std::vector<TBitmap> previous;
    for (int i = 0; i < 3; ++i)
        previous.emplace_back(3840, 2160, TPixelFormat::pf24bit, static_cast<std::uint8_t>(i));
    previous.clear();

    std::vector<std::pair<std::uint8_t*, std::size_t>> alive;
    for (const std::size_t bytes : {pixels + 55, pixels, pixels, pixels + 55, pixels}) {
        auto* block = static_cast<std::uint8_t*>(AllocatePictureMemory(bytes));
        std::memset(block, static_cast<int>(alive.size()), bytes);
        alive.emplace_back(block, bytes);
    }
    for (std::size_t i = 0; i < alive.size(); ++i) {
        EXPECT_EQ(alive[i].first[0], i);
        EXPECT_EQ(alive[i].first[alive[i].second - 1], i);
    }
    for (const auto& [block, bytes] : alive)
        FreePictureMemory(block, bytes);
}

TEST_P(PictureMemoryTest, SharedBlocksAreFreedWithTheirLastOwner)
{
    auto pixels = AllocateSharedPictureMemory(8 * kMiB);
    std::memset(pixels.get(), 7, 8 * kMiB);
    auto copy = pixels;
    pixels.reset();
    EXPECT_EQ(copy[8 * kMiB - 1], 7);
}

TEST_P(PictureMemoryTest, ContainersReadIntoUninitialisedPictureMemory)
{
    std::vector<std::uint8_t, PictureMemoryAllocator<std::uint8_t>> bytes(5 * kMiB);
    bytes.back() = 1;
    bytes.resize(12 * kMiB);  // moves into a new block
    EXPECT_EQ(bytes[5 * kMiB - 1], 1);
    bytes.back() = 2;
    EXPECT_EQ(bytes[12 * kMiB - 1], 2);
}

// The switch may change while blocks made the other way are alive: each goes back where it
// came from, and what is kept is never a heap block (its next owner would then free it wrongly).
TEST_P(PictureMemoryTest, BlocksMadeTheOtherWayAreFreedWhereTheyCameFrom)
{
    const PictureBlocks other =
        GetParam() == PictureBlocks::OrdinaryHeap ? PictureBlocks::MappedAndKept : PictureBlocks::OrdinaryHeap;
    for (const std::size_t bytes : {6 * kMiB, 6 * kMiB + 55, 25 * kMiB}) {
        SCOPED_TRACE(bytes);
        std::vector<std::uint8_t*> blocks;
        for (int i = 0; i < 3; ++i) {
            blocks.push_back(static_cast<std::uint8_t*>(AllocatePictureMemory(bytes)));
            std::memset(blocks.back(), i, bytes);
        }
        SetPictureBlocks(other);
        for (std::uint8_t* block : blocks)
            FreePictureMemory(block, bytes);
        // Made again both ways from whatever was kept: usable, and freed without a fault.
        for (const PictureBlocks blocksNow : {GetParam(), other}) {
            SetPictureBlocks(blocksNow);
            auto* block = static_cast<std::uint8_t*>(AllocatePictureMemory(bytes));
            std::memset(block, 0x5A, bytes);
            EXPECT_EQ(block[bytes - 1], 0x5A);
            SetPictureBlocks(blocksNow == GetParam() ? other : GetParam());
            FreePictureMemory(block, bytes);
        }
        SetPictureBlocks(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, PictureMemoryTest,
                         testing::Values(PictureBlocks::MappedAndKept, PictureBlocks::MappedHugePages,
                                         PictureBlocks::OrdinaryHeap),
                         [](const testing::TestParamInfo<PictureBlocks>& info) {
                             return std::string(info.param == PictureBlocks::MappedAndKept     ? "MappedAndKept"
                                                : info.param == PictureBlocks::MappedHugePages ? "MappedHugePages"
                                                                                               : "OrdinaryHeap");
                         });

struct DefragCase {
    const char* name;
    const char* text;
    bool cannotStall;
};

// Right after another program has used much memory, an advised fault that may compact or
// reclaim made the renderer's 4K run twice as slow: only the settings that never wait ask.
TEST(HugePagesCannotStall, OnlyDeferAndNeverAskForHugePages)
{
    const DefragCase kCases[] = {
        {"Madvise", "always defer defer+madvise [madvise] never\n", false},
        {"Always", "[always] defer defer+madvise madvise never\n", false},
        {"DeferPlusMadvise", "always defer [defer+madvise] madvise never\n", false},
        {"Defer", "always [defer] defer+madvise madvise never\n", true},
        {"Never", "always defer defer+madvise madvise [never]\n", true},
        {"NothingInBrackets", "always defer never\n", false},
        {"Empty", "", false},
        {"BracketNeverClosed", "always [defer", false},
    };
    for (const DefragCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HugePagesCannotStall(row.text), row.cannotStall);
    }
}

// The environment's setting holds for a whole process, as a measurement of the renderer needs:
// a block of the heap is never on a 2 MiB boundary, a mapped one always is. A child started
// afresh reads the variable at its first block.
TEST(PictureBlocks, TheEnvironmentChoosesForAWholeProcess)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address sanitizer builds use the heap whatever the setting";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [setting, expected] : {std::pair{"heap", "heap"}, std::pair{"huge-pages", "mapped"},
                                            std::pair{"", "mapped"}}) {
        SCOPED_TRACE(setting);
        ::setenv("CROSSFADE_PICTURE_BLOCKS", setting, 1);
        EXPECT_EXIT(
            {
                void* const block = AllocatePictureMemory(6 * kMiB);
                const bool aligned = reinterpret_cast<std::uintptr_t>(block) % (2 * kMiB) == 0;
                std::fprintf(stderr, "block %s\n", aligned ? "mapped" : "heap");
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), std::string("block ") + expected);
    }
    ::unsetenv("CROSSFADE_PICTURE_BLOCKS");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace crossfade
