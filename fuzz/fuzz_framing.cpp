// Feeds arbitrary server bytes, cut into arbitrary segments, through the client's framing and
// record splitting, and checks every result against a plain model of the framing rules that
// reads the same bytes in one piece: segmentation must never change what the client reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "KivoError.h"
#include "StreamRecord.h"
#include "TStrings.h"
#include "TcpClient.h"

namespace {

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

void CheckRecord(std::string_view line)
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
TOutcomes Converse(TTcpClient& client)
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
TOutcomes Converse(TModel& reader)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::vector<std::size_t> segments;
    const auto segmentCount = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
    for (std::size_t i = 0; i < segmentCount; ++i)
        segments.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 20000));
    // A run of one byte lets short inputs reach the line-length limit.
    const auto runLength = provider.ConsumeIntegralInRange<std::size_t>(0, 20000);
    const auto runByte = provider.ConsumeIntegral<char>();
    std::string bytes = provider.ConsumeRandomLengthString(size);
    bytes.insert(bytes.size() / 2, runLength, runByte);
    bytes += provider.ConsumeRemainingBytesAsString();

    // A packet socket keeps each write apart, so the client receives exactly these segments.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    std::thread writer([&] {
        std::size_t pos = 0;
        for (std::size_t i = 0; pos < bytes.size(); ++i) {
            std::size_t n = segments.empty() ? bytes.size() : segments[i % segments.size()];
            n = std::min({n, bytes.size() - pos, std::size_t(60000)});
            if (send(fds[1], bytes.data() + pos, n, MSG_NOSIGNAL) < 0)
                break; // the client has stopped reading and closed
            pos += n;
        }
        shutdown(fds[1], SHUT_WR);
    });

    TOutcomes actual;
    {
        TTcpClient client;
        client.Attach(fds[0]);
        actual = Converse(client);
    } // closes the client's end, so a writer still sending gives up
    writer.join();
    close(fds[1]);

    TModel model {bytes};
    if (Converse(model) != actual)
        std::abort();
    return 0;
}
