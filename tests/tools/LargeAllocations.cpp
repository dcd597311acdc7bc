/*
 * Replaces the global operator new and delete, so allocations made through the forms below pass
 * one size check that counts the large ones. A test sets the threshold, which restarts the count,
 * does its work and reads the count. Threads share both values as relaxed atomics.
 */
#include "LargeAllocations.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// At the maximum, counting is in effect off until a test sets a threshold.
std::atomic<std::size_t> Threshold { std::numeric_limits<std::size_t>::max() };
std::atomic<long> Counted { 0 };

void* Allocate(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    if (size >= Threshold.load(std::memory_order_relaxed))
        Counted.fetch_add(1, std::memory_order_relaxed);
    return block;
}

} // namespace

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

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
