#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

// An ordered list of byte strings (the stream records of one connection). All bytes live in one
// buffer and the ends of the strings in another, so appending a record is a copy, not an
// allocation, and copying the whole list is two block copies: both matter for lists of a
// million streams. Bytes are never re-encoded. The buffers grow with realloc, which moves large
// blocks by remapping pages instead of copying them.
class TStrings final
{
public:
    TStrings() = default;
    TStrings(std::initializer_list<std::string_view> texts)
    {
        for (const std::string_view text : texts)
            Add(text);
    }
    TStrings(const TStrings& other) { CopyFrom(other); }
    TStrings(TStrings&& other) noexcept { Swap(other); }
    TStrings& operator=(const TStrings& other)
    {
        if (this != &other) {
            TStrings copy(other);
            Swap(copy);
        }
        return *this;
    }
    TStrings& operator=(TStrings&& other) noexcept
    {
        TStrings moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~TStrings()
    {
        std::free(FData);
        std::free(FEnds);
    }

    void Clear() noexcept
    {
        FSize = 0;
        FCount = 0;
    }
    void Add(std::string_view text)
    {
        if (FSize + text.size() > FCapacity)
            Grow(FData, FCapacity, FSize + text.size(), 1);
        if (FCount == FEndsCapacity)
            Grow(FEnds, FEndsCapacity, FCount + 1, sizeof(std::size_t));
        if (!text.empty())
            std::memcpy(FData + FSize, text.data(), text.size());
        FSize += text.size();
        FEnds[FCount++] = FSize;
    }
    std::size_t Count() const noexcept { return FCount; }
    bool Empty() const noexcept { return FCount == 0; }
    std::string_view operator[](std::size_t index) const noexcept
    {
        const std::size_t begin = index == 0 ? 0 : FEnds[index - 1];
        return std::string_view(FData + begin, FEnds[index] - begin);
    }
    // The records' bytes together, without separators.
    std::size_t ByteSize() const noexcept { return FSize; }

    void Swap(TStrings& other) noexcept
    {
        std::swap(FData, other.FData);
        std::swap(FSize, other.FSize);
        std::swap(FCapacity, other.FCapacity);
        std::swap(FEnds, other.FEnds);
        std::swap(FCount, other.FCount);
        std::swap(FEndsCapacity, other.FEndsCapacity);
    }

private:
    template <typename T>
    static void Grow(T*& block, std::size_t& capacity, std::size_t needed, std::size_t unit)
    {
        std::size_t wanted = capacity < 64 ? 64 : capacity;
        while (wanted < needed)
            wanted *= 2;
        void* grown = std::realloc(block, wanted * unit);
        if (!grown)
            throw std::bad_alloc();
        block = static_cast<T*>(grown);
        capacity = wanted;
    }

    void CopyFrom(const TStrings& other)
    {
        if (other.FCount == 0)
            return;
        // A copy is taken whole, so it gets exactly the room it needs.
        FData = static_cast<char*>(std::malloc(other.FSize + 1));
        FEnds = static_cast<std::size_t*>(std::malloc(other.FCount * sizeof(std::size_t)));
        if (!FData || !FEnds) {
            std::free(FData);
            std::free(FEnds);
            FData = nullptr;
            FEnds = nullptr;
            throw std::bad_alloc();
        }
        std::memcpy(FData, other.FData, other.FSize);
        std::memcpy(FEnds, other.FEnds, other.FCount * sizeof(std::size_t));
        FSize = FCapacity = other.FSize;
        FCount = FEndsCapacity = other.FCount;
    }

    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    std::size_t* FEnds = nullptr;
    std::size_t FCount = 0;
    std::size_t FEndsCapacity = 0;
};
