// SPDX-License-Identifier: MIT
#include "support/AllocCounter.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Replaces the program's global operator new and delete so that tests can watch heap use. The
// plain, array, nothrow and sized forms all end in Allocate or Release, which keep Live as the
// balance of blocks handed out and not yet freed. Allocate also counts requests of at least
// Threshold bytes, which start only once CountAllocationsFrom lowers it from the largest size.
std::atomic<long> Live { 0 };
std::atomic<std::size_t> Threshold { std::numeric_limits<std::size_t>::max() };
std::atomic<long> Counted { 0 };

void* Allocate(std::size_t size)
{
    // A request for 0 bytes becomes 1, since malloc(0) may return null and operator new must not.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    Live.fetch_add(1, std::memory_order_relaxed);
    if (size >= Threshold.load(std::memory_order_relaxed))
        Counted.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void Release(void* p) noexcept
{
    // Deleting null is legal and was never counted, so Live must stay as it is.
    if (!p)
        return;
    Live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

long LiveHeapBlocks()
{
    return Live.load(std::memory_order_relaxed);
}

void CountAllocationsFrom(std::size_t size)
{
    Threshold.store(size, std::memory_order_relaxed);
    Counted.store(0, std::memory_order_relaxed);
}

long CountedAllocations()
{
    return Counted.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void* p) noexcept
{
    Release(p);
}

void operator delete[](void* p) noexcept
{
    Release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}
