// Memory for frames and for the engine's copies of them. A large block is
// asked for on huge pages where the system offers them: orbit points land
// in random order, and on small pages most writes to a large frame would
// first miss the processor's cache of page addresses. A small one has
// whole cache lines of its own: a block from the ordinary heap shares its
// lines with its neighbours, and where what one thread writes all the time
// shares a line with another thread's, every write takes the line from the
// other core.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

void* AllocateFrameMemory(std::size_t bytes);
void FreeFrameMemory(void* memory, std::size_t bytes) noexcept;

template <typename T>
struct FrameAllocator {
    using value_type = T;
    FrameAllocator() = default;
    template <typename U>
    constexpr FrameAllocator(const FrameAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateFrameMemory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeFrameMemory(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const FrameAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using FrameVector = std::vector<T, FrameAllocator<T>>;

}  // namespace platform
