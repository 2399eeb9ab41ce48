#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace crossfade {

// Memory for picture-sized buffers (pixel stores, files read whole).
//
// A block of kLargeBlockBytes or more is mapped on its own, its start aligned to 2 MiB. A few
// blocks given back (at most 256 MiB) are kept for the next request of about their size, so
// a repeated run touches no fresh memory at all. Smaller blocks, other systems and address
// sanitizer builds (which must see every block to check it) use the ordinary heap.
//
// The range is marked for transparent huge pages only where a fault can get one without
// waiting for it (HugePagesCannotStall). Touching a fresh 25 MB frame a 4 KiB page at a time
// costs one fault per page; with 2 MiB pages at hand, that first touch and handing the block
// back cost a small fraction. But where the kernel's defrag setting makes an advised fault
// compact or reclaim memory when no huge page is free, and right after another program has
// used much memory (a video tool, a browser), the advised blocks cost far more than 4 KiB
// pages: on a virtual machine whose host takes back free 2 MiB blocks, fresh huge pages are
// slow whatever the setting says. docs/speed.md has the figures.
//
// The bytes are not initialised.
//
// Every block may be read a little past its end: libraries that read our rows with vector
// loads (libswscale among them) fetch whole registers and so a few bytes beyond the last row,
// which off the end of a mapping is a fault. A mapped block is followed by one spare page,
// never touched, so it costs no memory; a block from the heap gets kReadableSlackBytes more.
// The slack is only ever read, never holds data, and is not part of the block's size.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;
inline constexpr std::size_t kReadableSlackBytes = 64;

// Throws std::bad_alloc when the memory cannot be had.
void* AllocatePictureMemory(std::size_t bytes);

// Gives back a block of AllocatePictureMemory, with the size it was asked for.
void FreePictureMemory(void* block, std::size_t bytes) noexcept;

// Benchmark switch: where blocks of kLargeBlockBytes or more come from, so that the window
// benchmark can show what mapped and kept blocks buy (docs/speed.md). The program never sets
// it; for a measurement of a whole process, the environment variable CROSSFADE_PICTURE_BLOCKS
// sets it at the first block ("heap", "huge-pages"; anything else is the program's way). A
// block may be freed whichever way the switch stands: mapped blocks start on a 2 MiB boundary
// and blocks from the heap are placed so that they never do. Where blocks are never mapped
// (see above), every setting is the ordinary heap.
enum class PictureBlocks {
    MappedAndKept,    // the program's: huge pages asked for where a fault cannot stall for them
    MappedHugePages,  // mapped and kept, huge pages asked for whatever the defrag setting
    OrdinaryHeap,
};
void SetPictureBlocks(PictureBlocks blocks) noexcept;

// Whether a fault in a range marked for huge pages gets one only if one is free, without
// compacting or reclaiming memory first, by the text of
// /sys/kernel/mm/transparent_hugepage/defrag ("always defer defer+madvise [madvise] never":
// the setting in brackets). Only "defer" and "never" are so; a missing file (no transparent
// huge pages) gives false too, since the mark would do nothing.
bool HugePagesCannotStall(std::string_view defragSetting) noexcept;

// A pixel store shared between copies of a bitmap, freed through FreePictureMemory.
std::shared_ptr<std::uint8_t[]> AllocateSharedPictureMemory(std::size_t bytes);

// The same memory for a standard container: bytes a vector grows by are left uninitialised,
// since a file is read straight into them and zeroing a picture-sized buffer first would
// cost a pass over memory.
template <class T>
struct PictureMemoryAllocator {
    using value_type = T;

    PictureMemoryAllocator() = default;
    template <class U>
    PictureMemoryAllocator(const PictureMemoryAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocatePictureMemory(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { FreePictureMemory(block, count * sizeof(T)); }

    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(place)) U;  // default-initialised: no value for bytes
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const PictureMemoryAllocator<U>&) const noexcept
    {
        return true;
    }
};

}  // namespace crossfade
