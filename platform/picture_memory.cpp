#include "picture_memory.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CROSSFADE_MAPPED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define CROSSFADE_MAPPED_BLOCKS 0
#endif
#endif
#if !defined(CROSSFADE_MAPPED_BLOCKS)
#if defined(__linux__)
#define CROSSFADE_MAPPED_BLOCKS 1
#else
#define CROSSFADE_MAPPED_BLOCKS 0
#endif
#endif

namespace crossfade {

namespace {

#if CROSSFADE_MAPPED_BLOCKS

// The switch as the environment sets it for the whole process, else the program's way; read
// at the first block, before any setting of the switch.
PictureBlocks BlocksFromEnvironment() noexcept
{
    const char* const name = std::getenv("CROSSFADE_PICTURE_BLOCKS");
    const std::string_view blocks = name ? name : "";
    if (blocks == "heap")
        return PictureBlocks::OrdinaryHeap;
    if (blocks == "huge-pages")
        return PictureBlocks::MappedHugePages;
    return PictureBlocks::MappedAndKept;
}

// Relaxed: a block made either way is freed correctly, so no order with other memory matters.
std::atomic<PictureBlocks>& Blocks() noexcept
{
    static std::atomic<PictureBlocks> blocks{BlocksFromEnvironment()};
    return blocks;
}

// Read once: the setting is the system's, and the first block comes before any measurement.
// POSIX calls into a buffer, since this runs inside an allocation.
bool HugePagesWithoutStall() noexcept
{
    static const bool withoutStall = [] {
        const int file = ::open("/sys/kernel/mm/transparent_hugepage/defrag", O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return false;
        char text[128];
        ssize_t length = 0;
        do
            length = ::read(file, text, sizeof text);
        while (length < 0 && errno == EINTR);
        ::close(file);
        return length > 0 && HugePagesCannotStall(std::string_view(text, static_cast<std::size_t>(length)));
    }();
    return withoutStall;
}

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t PageBytes() noexcept
{
    static const std::size_t bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t RoundUp(std::size_t value, std::size_t multiple) noexcept
{
    return (value + multiple - 1) / multiple * multiple;
}

bool IsMapped(std::size_t bytes) noexcept
{
    return bytes >= kLargeBlockBytes;
}

// What a mapped block of `bytes` takes: whole pages, and the spare page after them that a
// read past the end lands in (see kReadableSlackBytes).
std::size_t MappedLength(std::size_t bytes) noexcept
{
    return RoundUp(bytes, PageBytes()) + PageBytes();
}

// Maps MappedLength(bytes), starting on a 2 MiB boundary: a little more is mapped and the
// ends cut off, so that every full 2 MiB of the block can be one huge page (where the system
// gives them unasked, as with transparent_hugepage/enabled at "always", or where asked).
void* MapBlock(std::size_t bytes, bool askForHugePages)
{
    const std::size_t length = MappedLength(bytes);
    const std::size_t mapped = length + kHugePageBytes;
    void* const start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = RoundUp(address, kHugePageBytes);
    const std::size_t head = aligned - address;
    const std::size_t tail = mapped - head - length;
    if (head != 0)
        ::munmap(start, head);
    if (tail != 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* const block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    if (askForHugePages)
        ::madvise(block, length, MADV_HUGEPAGE);  // only a hint: without huge pages it is ordinary memory
#endif
    return block;
}

// Blocks given back are kept for the next request of about their size, a few of them and a
// bounded amount: a run frees the previous run's three bitmaps just before it reads two files
// and makes three new bitmaps of the same sizes, so with the kept blocks a repeated run
// touches no fresh memory at all.
constexpr std::size_t kKeptBlocks = 4;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

struct KeptBlock {
    void* start;
    std::size_t length;
};

class KeptBlocks {
public:
    // A kept block of at least `length` bytes and not much more, cut to `length`; or null.
    void* Take(std::size_t length) noexcept
    {
        const std::lock_guard lock(m_mutex);
        std::size_t best = m_count;
        for (std::size_t i = 0; i < m_count; ++i) {
            const std::size_t kept = m_blocks[i].length;
            const bool fits = kept >= length && kept - length <= length / 8;
            if (fits && (best == m_count || kept < m_blocks[best].length))
                best = i;
        }
        if (best == m_count)
            return nullptr;
        const KeptBlock block = m_blocks[best];
        RemoveAt(best);
        if (block.length > length)
            ::munmap(static_cast<std::uint8_t*>(block.start) + length, block.length - length);
        return block.start;
    }

    // Keeps the block, giving back the oldest ones beyond the bounds.
    void Keep(void* start, std::size_t length) noexcept
    {
        if (length > kKeptBytes) {
            ::munmap(start, length);
            return;
        }
        const std::lock_guard lock(m_mutex);
        m_blocks[m_count++] = {start, length};
        m_bytes += length;
        while (m_count > kKeptBlocks || m_bytes > kKeptBytes) {
            ::munmap(m_blocks[0].start, m_blocks[0].length);
            RemoveAt(0);
        }
    }

private:
    void RemoveAt(std::size_t index) noexcept
    {
        m_bytes -= m_blocks[index].length;
        for (std::size_t i = index + 1; i < m_count; ++i)
            m_blocks[i - 1] = m_blocks[i];
        --m_count;
    }

    std::mutex m_mutex;
    KeptBlock m_blocks[kKeptBlocks + 1] = {};  // one more: Keep adds before it trims
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
};

// Never destroyed, and not on the heap: bitmaps held by static objects are freed during exit.
KeptBlocks& Kept() noexcept
{
    alignas(KeptBlocks) static unsigned char storage[sizeof(KeptBlocks)];
    static KeptBlocks* const kept = ::new (static_cast<void*>(storage)) KeptBlocks;
    return *kept;
}

bool IsHugePageAligned(const void* block) noexcept
{
    return reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes == 0;
}

// A large block from the ordinary heap (the benchmark switch), placed 64 or 128 bytes into
// what the heap gave, whichever is not on a 2 MiB boundary; the byte before the block says
// which, for FreeFromHeap.
constexpr std::size_t kHeapBlockOffset = 64;

void* AllocateFromHeap(std::size_t bytes)
{
    auto* const start = static_cast<std::uint8_t*>(::operator new(bytes + 2 * kHeapBlockOffset + kReadableSlackBytes));
    std::uint8_t* block = start + kHeapBlockOffset;
    if (IsHugePageAligned(block))
        block += kHeapBlockOffset;
    block[-1] = static_cast<std::uint8_t>(block - start);
    return block;
}

void FreeFromHeap(void* block) noexcept
{
    auto* const bytes = static_cast<std::uint8_t*>(block);
    ::operator delete(bytes - bytes[-1]);
}

#endif

}  // namespace

void SetPictureBlocks([[maybe_unused]] PictureBlocks blocks) noexcept
{
#if CROSSFADE_MAPPED_BLOCKS
    Blocks().store(blocks, std::memory_order_relaxed);
#endif
}

bool HugePagesCannotStall(std::string_view defragSetting) noexcept
{
    const std::size_t open = defragSetting.find('[');
    const std::size_t close = defragSetting.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos)
        return false;
    const std::string_view setting = defragSetting.substr(open + 1, close - open - 1);
    return setting == "defer" || setting == "never";
}

void* AllocatePictureMemory(std::size_t bytes)
{
    // No rounding below can overflow, and no allocator is asked for what no system has.
    if (bytes > SIZE_MAX / 2)
        throw std::bad_alloc();
#if CROSSFADE_MAPPED_BLOCKS
    if (IsMapped(bytes)) {
        const PictureBlocks blocks = Blocks().load(std::memory_order_relaxed);
        if (blocks == PictureBlocks::OrdinaryHeap)
            return AllocateFromHeap(bytes);
        if (void* const kept = Kept().Take(MappedLength(bytes)))
            return kept;
        return MapBlock(bytes, blocks == PictureBlocks::MappedHugePages || HugePagesWithoutStall());
    }
#endif
    return ::operator new(bytes + kReadableSlackBytes);
}

void FreePictureMemory(void* block, [[maybe_unused]] std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;
#if CROSSFADE_MAPPED_BLOCKS
    if (IsMapped(bytes)) {
        if (IsHugePageAligned(block))
            Kept().Keep(block, MappedLength(bytes));
        else
            FreeFromHeap(block);
        return;
    }
#endif
    ::operator delete(block);
}

std::shared_ptr<std::uint8_t[]> AllocateSharedPictureMemory(std::size_t bytes)
{
    void* const block = AllocatePictureMemory(bytes);
    // If the shared count cannot be allocated, the constructor calls the deleter.
    const auto free = [bytes](std::uint8_t* pixels) { FreePictureMemory(pixels, bytes); };
    return std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(block), free);
}

}  // namespace crossfade
