/*
 * Serves blocks under 2 MiB from aligned operator new and larger ones from aligned_alloc; the size
 * alone decides which, so a block must be freed with the same byte count it was allocated with.
 */
#include "platform/frame_memory.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace platform {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kCacheLine = 64;

}  // namespace

void* AllocateFrameMemory(std::size_t bytes)
{
    if (bytes < kHugePage)
        return ::operator new((bytes + kCacheLine - 1) / kCacheLine * kCacheLine, std::align_val_t{kCacheLine});
    // aligned_alloc is given a whole multiple of its alignment: 5 MiB becomes 6 MiB.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory == nullptr)
        throw std::bad_alloc();
    // Only a hint: where huge pages are off, ordinary ones serve as before.
    madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

void FreeFrameMemory(void* memory, std::size_t bytes) noexcept
{
    if (bytes < kHugePage)
        ::operator delete(memory, std::align_val_t{kCacheLine});
    else
        std::free(memory);
}

}  // namespace platform
