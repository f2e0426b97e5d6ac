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
#include <new>
#include <utility>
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

// The same memory, but resize() leaves the new elements as they come: for a
// large picture that its makers write whole, on several threads, so that
// each thread is the first to touch its own part's pages instead of one
// thread clearing them all first.
template <typename T>
struct UnclearedFrameAllocator : FrameAllocator<T> {
    using value_type = T;
    UnclearedFrameAllocator() = default;
    template <typename U>
    constexpr UnclearedFrameAllocator(const UnclearedFrameAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using UnclearedFrameVector = std::vector<T, UnclearedFrameAllocator<T>>;

}  // namespace platform
