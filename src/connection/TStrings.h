#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of byte strings (the stream records of one connection). All bytes live in one
// buffer, so appending a record is a copy, not an allocation, and copying the whole list is two
// block copies: both matter for lists of a million streams. Bytes are never re-encoded.
class TStrings final
{
public:
    void Clear() noexcept
    {
        FData.clear();
        FEnds.clear();
    }
    void Add(std::string_view text)
    {
        FData.append(text);
        FEnds.push_back(FData.size());
    }
    std::size_t Count() const noexcept { return FEnds.size(); }
    bool Empty() const noexcept { return FEnds.empty(); }
    std::string_view operator[](std::size_t index) const noexcept
    {
        const std::size_t begin = index == 0 ? 0 : FEnds[index - 1];
        return std::string_view(FData).substr(begin, FEnds[index] - begin);
    }
    // The records' bytes together, without separators.
    std::size_t ByteSize() const noexcept { return FData.size(); }
    void Reserve(std::size_t records, std::size_t bytes)
    {
        FEnds.reserve(records);
        FData.reserve(bytes);
    }

private:
    std::string FData;
    std::vector<std::size_t> FEnds;
};
