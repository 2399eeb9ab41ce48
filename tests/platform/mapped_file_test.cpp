/*
 * Checks files mapped into memory: the bytes they give, the paths and sizes for which Open gives
 * nothing, and what happens when a file shrinks under its mapping. Touching a page that no longer
 * has file behind it raises SIGBUS. Within a MappedFile that must turn into zeros and a false
 * Intact(), while in any other mapping it must still end the process, which is why that case runs
 * as a death test. Sizes are given in pages because the loss happens page by page.
 */
#include "mapped_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crossfade {
namespace {

using testing::TempDir;

// 2 to the power 40, far above the size of any file made here, so the limit plays no part.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 40;

// Byte i is i * 7 + 1, cut to eight bits: 1, 8, 15 and so on. It repeats every 256 bytes and is
// rarely zero, which lets the shrinking test tell lost bytes from kept ones.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

std::size_t PageSize()
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(MappedFile, GivesTheFilesBytes)
{
    const TempDir dir;
    // Five bytes into a fourth page: the bytes given must end with the file, not with the page
    // that was mapped.
    const std::vector<std::uint8_t> bytes = Pattern(3 * PageSize() + 5);
    testing::WriteFile(dir.File("a.bin"), bytes);
    const std::optional<MappedFile> mapped = MappedFile::Open(dir.File("a.bin"), kNoLimit);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(std::vector<std::uint8_t>(mapped->Bytes().begin(), mapped->Bytes().end()), bytes);
    EXPECT_TRUE(mapped->Intact());
}

TEST(MappedFile, MapsNothingItCannotMapWhole)
{
    const TempDir dir;
    testing::WriteFile(dir.File("empty.bin"), {});
    testing::WriteFile(dir.File("large.bin"), Pattern(100));
    std::filesystem::create_directory(dir.File("folder"));
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        std::uint64_t maxBytes;
    } cases[] = {
        {"missing file", dir.File("missing.bin"), kNoLimit},
        {"empty file", dir.File("empty.bin"), kNoLimit},
        {"over the limit", dir.File("large.bin"), 99},
        {"folder", dir.File("folder"), kNoLimit},
        {"pipe without a writer: not waited for", dir.File("pipe"), kNoLimit},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(MappedFile::Open(row.path, row.maxBytes));
    }
    // The same 100-byte file that a limit of 99 refused: the limit itself is still allowed.
    EXPECT_TRUE(MappedFile::Open(dir.File("large.bin"), 100));
}

// Another program cuts the file short while it is mapped: reading past the new end would
// end the process; the pages lost read as zeros and the mapping says so.
TEST(MappedFile, ReadsZerosWhereTheFileShrankAndSaysSo)
{
    const TempDir dir;
    const std::size_t page = PageSize();
    testing::WriteFile(dir.File("cut.bin"), Pattern(4 * page));
    testing::WriteFile(dir.File("kept.bin"), Pattern(4 * page));
    const std::optional<MappedFile> cut = MappedFile::Open(dir.File("cut.bin"), kNoLimit);
    const std::optional<MappedFile> kept = MappedFile::Open(dir.File("kept.bin"), kNoLimit);
    ASSERT_TRUE(cut && kept);

    // One page is left, so page 0 still has file behind it and pages 1 to 3 do not.
    ASSERT_EQ(::truncate(dir.File("cut.bin").c_str(), static_cast<off_t>(page)), 0);
    // Volatile makes each read below a real load in the order written. Otherwise the compiler
    // could move or merge them, and the fault might not fall between the two Intact() checks.
    const volatile std::uint8_t* bytes = cut->Bytes().data();
    EXPECT_EQ(bytes[0], Pattern(1)[0]);
    EXPECT_TRUE(cut->Intact()) << "nothing lost is read yet";
    // Before the cut these two places held 22 and 250, as page sizes are multiples of 256, so a
    // zero cannot be the old content.
    EXPECT_EQ(bytes[2 * page + 3], 0);
    EXPECT_EQ(bytes[4 * page - 1], 0);
    EXPECT_FALSE(cut->Intact());
    // The loss is recorded for the one mapping it happened in; a second one, open at the same
    // time, stays intact.
    EXPECT_TRUE(kept->Intact());
}

// The guard takes only faults in its own mappings: one in any other mapping keeps the
// signal's earlier action: the default one (killed by SIGBUS), or under a sanitizer its
// handler, which reports the fault and exits with status 1 or aborts (abort_on_error).
bool EndedByTheEarlierAction(int status)
{
    return (WIFSIGNALED(status) && (WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT)) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(MappedFileDeathTest, LeavesOtherBusErrorsAsTheyWere)
{
    const TempDir dir;
    const std::size_t page = PageSize();
    testing::WriteFile(dir.File("guarded.bin"), Pattern(2 * page));
    testing::WriteFile(dir.File("other.bin"), Pattern(2 * page));
    const std::string other = dir.File("other.bin");
    // Runs in a child process. The guarded mapping is opened first, so the guard is in place when
    // the plain one faults. With other.bin cut to nothing, reading bytes[page] raises SIGBUS. The
    // exit codes 2 (setup failed), 3 (read as zero) and 4 (read as something else) are all outside
    // what EndedByTheEarlierAction accepts.
    EXPECT_EXIT(
        {
            const std::optional<MappedFile> guarded = MappedFile::Open(dir.File("guarded.bin"), kNoLimit);
            const int descriptor = ::open(other.c_str(), O_RDONLY);
            void* raw = ::mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (!guarded || raw == MAP_FAILED || ::truncate(other.c_str(), 0) != 0)
                std::_Exit(2);
            const volatile std::uint8_t* bytes = static_cast<const std::uint8_t*>(raw);
            std::_Exit(bytes[page] == 0 ? 3 : 4);
        },
        EndedByTheEarlierAction, "");
}

TEST(MappedFile, GivesItsPlaceToTheNextMappingWhenItEnds)
{
    // More mappings one after another than the guard has places for at once.
    const TempDir dir;
    testing::WriteFile(dir.File("a.bin"), Pattern(10));
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        std::optional<MappedFile> mapped = MappedFile::Open(dir.File("a.bin"), kNoLimit);
        ASSERT_TRUE(mapped);
        // Both objects end with each round, but only `moved` still holds the mapping: it must be
        // released once, and its place with it, or later rounds would find none free.
        MappedFile moved = std::move(*mapped);
        EXPECT_EQ(moved.Bytes().size(), 10u);
    }
}

}  // namespace
}  // namespace crossfade
