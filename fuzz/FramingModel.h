// SPDX-License-Identifier: MIT
#pragma once

// What both framing fuzz targets share: the input's shape (segment sizes, a run of one byte,
// the bytes), a plain model of the framing rules that reads the bytes in one piece, and the
// conversation both the client and the model go through. Segmentation must never change what
// the client reads.
#include "core/KivoError.h"
#include "core/StreamRecord.h"
#include "core/TStrings.h"
#include "core/TcpClient.h"

#include <algorithm>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <vector>

namespace FramingFuzz {

struct TInput
{
    std::vector<std::size_t> Segments; // sizes of the pieces the server's bytes arrive in
    std::string Bytes;
};

inline TInput Decode(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    TInput input;
    const auto segmentCount = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
    for (std::size_t i = 0; i < segmentCount; ++i)
        input.Segments.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 20000));
    // A run of one byte, placed anywhere, lets short inputs reach the line-length limit.
    const auto runLength = provider.ConsumeIntegralInRange<std::size_t>(0, 20000);
    const auto runByte = provider.ConsumeIntegral<char>();
    const auto runAt = provider.ConsumeIntegral<std::uint16_t>();
    // Taken in one piece, not byte by byte: most of an input's time would go there otherwise.
    input.Bytes = provider.ConsumeRemainingBytesAsString();
    input.Bytes.insert(std::min<std::size_t>(runAt, input.Bytes.size()), runLength, runByte);
    return input;
}

constexpr std::size_t MaxLine = TTcpClient::MaxLineLength;
constexpr int MaxRecords = 2000;

// What a conversation read, in order, as one byte string: each line, the count, the error
// text. Every entry carries its kind and length, so two transcripts are equal exactly when the
// reads were. Kept in reused strings: allocation would otherwise cost more than the reads.
class TTranscript final
{
public:
    void Clear() noexcept { FText.clear(); }
    void Line(std::string_view text) { Add('L', text); }
    void Count(std::int32_t count)
    {
        Add('C', std::string_view(reinterpret_cast<const char*>(&count), sizeof count));
    }
    void Error(std::string_view text) { Add('E', text); }
    bool operator==(const TTranscript& other) const noexcept { return FText == other.FText; }

private:
    void Add(char kind, std::string_view bytes)
    {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        FText += kind;
        FText.append(reinterpret_cast<const char*>(&size), sizeof size);
        FText.append(bytes);
    }
    std::string FText;
};

// The framing rules read straight off the whole byte string, without exceptions.
struct TModel
{
    std::string_view Bytes;
    std::size_t Pos = 0;
    std::string_view Failure;

    std::optional<std::string_view> ReadLn()
    {
        const auto lf = Bytes.find('\n', Pos);
        if (lf == std::string_view::npos) {
            const std::size_t rest = Bytes.size() - Pos;
            if (rest > MaxLine)
                return Fail("Max line length exceeded.");
            if (rest == 0)
                return Fail("Connection Closed Gracefully.");
            Pos = Bytes.size();
            return std::string_view();
        }
        if (lf - Pos > MaxLine)
            return Fail("Max line length exceeded.");
        std::string_view line = Bytes.substr(Pos, lf - Pos);
        Pos = lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }

    std::optional<std::int32_t> ReadInteger()
    {
        if (Bytes.size() - Pos < 4) {
            Pos = Bytes.size();
            Failure = "Connection Closed Gracefully.";
            return std::nullopt;
        }
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 8) | static_cast<unsigned char>(Bytes[Pos++]);
        return static_cast<std::int32_t>(bits);
    }

private:
    std::nullopt_t Fail(std::string_view text)
    {
        Failure = text;
        return std::nullopt;
    }
};

inline void CheckRecord(std::string_view line)
{
    if (line.size() > MaxLine || line.find('\n') != std::string::npos)
        std::abort();
    const auto record = SplitStreamRecord(line);
    if (record.Name.find('\t') != std::string_view::npos
        || record.Viewers.find('\t') != std::string_view::npos
        || record.Available.find('\t') != std::string_view::npos
        || record.IsAvailable() != (record.Available == "1"))
        std::abort();
}

// The client reads the records the way the admin thread does, all in one call.
inline void Converse(TTcpClient& client, TTranscript& transcript)
{
    static TStrings list;
    list.Clear();
    std::string failure;
    try {
        transcript.Line(client.ReadLnView());
        const std::int32_t count = client.ReadInteger();
        transcript.Count(count);
        client.ReadLines(list, std::min(count, MaxRecords));
    } catch (const EKivoError& error) {
        failure = error.what();
    }
    for (std::size_t i = 0; i < list.Count(); ++i) {
        CheckRecord(list[i]);
        transcript.Line(list[i]);
    }
    if (!failure.empty())
        transcript.Error(failure);
}

// The model reads one line at a time: reply line, count, then the counted records.
inline void Converse(TModel& reader, TTranscript& transcript)
{
    const auto reply = reader.ReadLn();
    const auto count = reply ? reader.ReadInteger() : std::nullopt;
    if (reply)
        transcript.Line(*reply);
    if (count) {
        transcript.Count(*count);
        for (std::int32_t i = 0; i < *count && i < MaxRecords; ++i) {
            const auto line = reader.ReadLn();
            if (!line)
                break;
            transcript.Line(*line);
        }
    }
    if (!reader.Failure.empty())
        transcript.Error(reader.Failure);
}

// Aborts when the client read anything other than the model does from the same bytes.
inline void CheckAgainstModel(const std::string& bytes, const TTranscript& actual)
{
    static TTranscript expected;
    expected.Clear();
    TModel model;
    model.Bytes = bytes;
    Converse(model, expected);
    if (!(expected == actual))
        std::abort();
}

} // namespace FramingFuzz
