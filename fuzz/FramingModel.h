#pragma once

// What both framing fuzz targets share: the input's shape (segment sizes, a run of one byte,
// the bytes), a plain model of the framing rules that reads the bytes in one piece, and the
// conversation both the client and the model go through. Segmentation must never change what
// the client reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "KivoError.h"
#include "StreamRecord.h"
#include "TStrings.h"
#include "TcpClient.h"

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
    // A run of one byte lets short inputs reach the line-length limit.
    const auto runLength = provider.ConsumeIntegralInRange<std::size_t>(0, 20000);
    const auto runByte = provider.ConsumeIntegral<char>();
    input.Bytes = provider.ConsumeRandomLengthString(size);
    input.Bytes.insert(input.Bytes.size() / 2, runLength, runByte);
    input.Bytes += provider.ConsumeRemainingBytesAsString();
    return input;
}

constexpr std::size_t MaxLine = TTcpClient::MaxLineLength;
constexpr int MaxRecords = 2000;

// One read's outcome: a line or integer as text, or an error text.
using TOutcomes = std::vector<std::string>;

struct TModel
{
    std::string_view Bytes;
    std::size_t Pos = 0;

    std::string ReadLn()
    {
        const auto lf = Bytes.find('\n', Pos);
        if (lf == std::string_view::npos) {
            const std::size_t rest = Bytes.size() - Pos;
            if (rest > MaxLine)
                throw EKivoError("Max line length exceeded.");
            if (rest == 0)
                throw EKivoError("Connection Closed Gracefully.");
            Pos = Bytes.size();
            return {};
        }
        if (lf - Pos > MaxLine)
            throw EKivoError("Max line length exceeded.");
        std::string line(Bytes.substr(Pos, lf - Pos));
        Pos = lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    std::int32_t ReadInteger()
    {
        if (Bytes.size() - Pos < 4) {
            Pos = Bytes.size();
            throw EKivoError("Connection Closed Gracefully.");
        }
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = (bits << 8) | static_cast<unsigned char>(Bytes[Pos++]);
        return static_cast<std::int32_t>(bits);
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
inline TOutcomes Converse(TTcpClient& client)
{
    TOutcomes outcomes;
    TStrings list;
    std::string failure;
    try {
        outcomes.push_back("line:" + std::string(client.ReadLnView()));
        const std::int32_t count = client.ReadInteger();
        outcomes.push_back("count:" + std::to_string(count));
        client.ReadLines(list, std::min(count, MaxRecords));
    } catch (const EKivoError& error) {
        failure = std::string("error:") + error.what();
    }
    for (std::size_t i = 0; i < list.Count(); ++i) {
        CheckRecord(list[i]);
        outcomes.push_back("line:" + std::string(list[i]));
    }
    if (!failure.empty())
        outcomes.push_back(failure);
    return outcomes;
}

// The model reads one line at a time: reply line, count, then the counted records.
inline TOutcomes Converse(TModel& reader)
{
    TOutcomes outcomes;
    try {
        outcomes.push_back("line:" + std::string(reader.ReadLn()));
        const std::int32_t count = reader.ReadInteger();
        outcomes.push_back("count:" + std::to_string(count));
        for (std::int32_t i = 0; i < count && i < MaxRecords; ++i) {
            outcomes.push_back("line:" + reader.ReadLn());
        }
    } catch (const EKivoError& error) {
        outcomes.push_back(std::string("error:") + error.what());
    }
    return outcomes;
}

// Aborts when the client read anything other than the model does from the same bytes.
inline void CheckAgainstModel(const std::string& bytes, const TOutcomes& actual)
{
    TModel model {bytes};
    if (Converse(model) != actual)
        std::abort();
}

} // namespace FramingFuzz
