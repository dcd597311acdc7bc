// SPDX-License-Identifier: MIT
// Feeds arbitrary server bytes, cut into arbitrary segments, through the client's framing and
// record splitting over a real socket, and checks every result against the model. Slow (a
// socket pair and a thread per input) but it covers the real system calls; fuzz_framing_memory
// covers the same rules at speed.
#include "FramingModel.h"

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace FramingFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TInput input = Decode(data, size);
    const std::string& bytes = input.Bytes;
    const auto& segments = input.Segments;

    // A packet socket keeps each write apart, so the client receives exactly these segments.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    std::thread writer([&] {
        std::size_t pos = 0;
        for (std::size_t i = 0; pos < bytes.size(); ++i) {
            std::size_t n = segments.empty() ? bytes.size() : segments[i % segments.size()];
            n = std::min({ n, bytes.size() - pos, std::size_t(60000) });
            if (send(fds[1], bytes.data() + pos, n, MSG_NOSIGNAL) < 0)
                break; // the client has stopped reading and closed
            pos += n;
        }
        shutdown(fds[1], SHUT_WR);
    });

    static TTranscript actual;
    actual.Clear();
    {
        TTcpClient client;
        client.Attach(fds[0]);
        Converse(client, actual);
    } // closes the client's end, so a writer still sending gives up
    writer.join();
    close(fds[1]);

    CheckAgainstModel(bytes, actual);
    return 0;
}
