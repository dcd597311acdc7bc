// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

// An ordered list of byte strings (the stream records of one connection). All bytes live in one
// buffer and the ends of the strings in another, so appending a record is a copy, not an
// allocation, and copying the whole list is two block copies: both matter for lists of a
// million streams. Bytes are never re-encoded. The buffers grow with realloc, which moves large
// blocks by remapping pages instead of copying them. The ends are 32-bit: at a million records
// they are a sixth of the list's memory, and the first touch of each fresh page of them costs as
// much as the bytes' own. A list holds at most 4 GiB of bytes.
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
    static constexpr std::size_t MaxBytes = UINT32_MAX;

    // Throws std::length_error beyond MaxBytes in all.
    void Add(std::string_view text)
    {
        if (text.size() > MaxBytes - FSize)
            throw std::length_error("The stream list is larger than 4 GiB");
        if (FSize + text.size() > FCapacity)
            Grow(FData, FCapacity, FSize + text.size(), 1);
        if (FCount == FEndsCapacity)
            Grow(FEnds, FEndsCapacity, FCount + 1, sizeof(std::uint32_t));
        if (!text.empty())
            std::memcpy(FData + FSize, text.data(), text.size());
        FSize += text.size();
        FEnds[FCount++] = static_cast<std::uint32_t>(FSize);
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
        FEnds = static_cast<std::uint32_t*>(std::malloc(other.FCount * sizeof(std::uint32_t)));
        if (!FData || !FEnds) {
            std::free(FData);
            std::free(FEnds);
            FData = nullptr;
            FEnds = nullptr;
            throw std::bad_alloc();
        }
        std::memcpy(FData, other.FData, other.FSize);
        std::memcpy(FEnds, other.FEnds, other.FCount * sizeof(std::uint32_t));
        FSize = FCapacity = other.FSize;
        FCount = FEndsCapacity = other.FCount;
    }

    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    std::uint32_t* FEnds = nullptr;
    std::size_t FCount = 0;
    std::size_t FEndsCapacity = 0;
};
