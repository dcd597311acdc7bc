#include "support/AllocCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> Live { 0 };

void* Allocate(std::size_t Size)
{
    void* P = std::malloc(Size ? Size : 1);
    if (!P)
        throw std::bad_alloc();
    Live.fetch_add(1, std::memory_order_relaxed);
    return P;
}

void Release(void* P) noexcept
{
    if (!P)
        return;
    Live.fetch_sub(1, std::memory_order_relaxed);
    std::free(P);
}

} // namespace

long LiveHeapBlocks()
{
    return Live.load(std::memory_order_relaxed);
}

void* operator new(std::size_t Size)
{
    return Allocate(Size);
}

void* operator new[](std::size_t Size)
{
    return Allocate(Size);
}

void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(Size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    return operator new(Size, std::nothrow);
}

void operator delete(void* P) noexcept
{
    Release(P);
}

void operator delete[](void* P) noexcept
{
    Release(P);
}

void operator delete(void* P, std::size_t) noexcept
{
    Release(P);
}

void operator delete[](void* P, std::size_t) noexcept
{
    Release(P);
}
