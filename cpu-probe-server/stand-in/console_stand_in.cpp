// console-stand-in: a simulated console test client for trying the server
// without a console. It speaks the relay protocol over TCP and answers every
// test with the test's own input registers; nothing is executed, so its
// results are copies of the inputs.
//   console-stand-in [HOST]    (port 8008, HOST defaults to 127.0.0.1)
//   console-stand-in --help | --version
#include "cpu-probe-server/packet.h"
#include "host-support/blocking_client.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr const char* service = "8008";
constexpr std::uint32_t clientVersion = 1;

constexpr std::string_view usage = "Usage: console-stand-in [HOST]\n"
                                   "       console-stand-in --help | --version\n"
                                   "\n"
                                   "A simulated console test client: connects to the server at HOST (127.0.0.1 by\n"
                                   "default) port 8008, sends its version and answers every test with the test's\n"
                                   "own input registers until TestsFinished. Nothing is executed, so the result\n"
                                   "files hold copies of the inputs.\n"
                                   "\n"
                                   "Exit status: 0 after TestsFinished; 1 when it cannot connect or the connection\n"
                                   "ends before TestsFinished; 2 for a wrong command line.\n";

void say(const std::string& line)
{
    std::printf("Stand-in console: %s\n", line.c_str());
    std::fflush(stdout);
}

// Takes what the socket has in one call and hands out exact byte counts
// from it, so that a message costs one receive rather than two.
class Reader
{
public:
    explicit Reader(hostsupport::BlockingClient& socket) : client(socket) {}

    bool readExactly(std::uint8_t* data, std::size_t size)
    {
        while (size > 0)
        {
            if (start == end && !fill())
            {
                return false;
            }
            const std::size_t count = std::min(size, end - start);
            std::memcpy(data, buffer.data() + start, count);
            start += count;
            data += count;
            size -= count;
        }
        return true;
    }

private:
    bool fill()
    {
        const long got = client.receiveSome(buffer.data(), buffer.size());
        if (got <= 0)
        {
            return false;
        }
        start = 0;
        end = static_cast<std::size_t>(got);
        return true;
    }

    hostsupport::BlockingClient& client;
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t start = 0;
    std::size_t end = 0;
};

// One whole message, framed as the server frames: header, then size - 4
// bytes as a 16-bit count.
bool readMessage(Reader& reader, std::vector<std::uint8_t>& message)
{
    message.resize(packetHeaderSize);
    if (!reader.readExactly(message.data(), packetHeaderSize))
    {
        return false;
    }
    const auto bodySize = static_cast<std::uint16_t>(decodeHeader(message.data()).size - packetHeaderSize);
    message.resize(packetHeaderSize + bodySize);
    return reader.readExactly(message.data() + packetHeaderSize, bodySize);
}

// The exit status when the command line ends the run before it connects:
// --help, --version, or an option it does not know, which is refused rather
// than tried as a host name.
std::optional<int> answerArguments(int argc, char** argv)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "--version"))
    {
        std::fputs(first == "--help" ? usage.data() : "console-stand-in " PROBE_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 2 || first.starts_with('-'))
    {
        std::fprintf(stderr, "console-stand-in: %s %s (console-stand-in --help shows the usage)\n",
                     argc > 2 ? "unexpected argument" : "unknown option", argc > 2 ? argv[2] : argv[1]);
        return 2;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> status = answerArguments(argc, argv))
    {
        return *status;
    }
    const char* host = argc == 2 ? argv[1] : "127.0.0.1";
    hostsupport::BlockingClient client;
    std::string error;
    if (!client.connect(host, service, error))
    {
        say(error);
        return 1;
    }
    // A server that stops answering ends the run instead of hanging it.
    client.setTimeouts(std::chrono::minutes(1));
    Reader reader(client);
    std::vector<std::uint8_t> message;
    VersionPacket server;
    if (!readMessage(reader, message) || decodeHeader(message.data()).command != Version ||
        !decodeVersion(message.data(), message.size(), server))
    {
        say("the server did not open with its version");
        return 1;
    }
    const VersionBytes version = encodeVersion({.version = clientVersion});
    if (!client.sendAll(version.data(), version.size(), &error))
    {
        say("cannot send the version: " + error);
        return 1;
    }
    std::uint64_t answered = 0;
    bool finished = false;
    while (!finished)
    {
        if (!readMessage(reader, message))
        {
            say("the connection ended after " + std::to_string(answered) + " tests, before the server finished");
            return 1;
        }
        const PacketHeader header = decodeHeader(message.data());
        if (header.command == TestsFinished)
        {
            finished = true;
        }
        else if (header.command == ExecuteTest && message.size() >= executeTestPacketSize)
        {
            // The answer is the test itself: its input registers stand in for
            // the state a console would have produced.
            if (!client.sendAll(message.data(), executeTestPacketSize, &error))
            {
                say("cannot send a result: " + error);
                return 1;
            }
            ++answered;
        }
    }
    client.close();
    say("answered " + std::to_string(answered) + " tests with their own inputs (server version " +
        std::to_string(server.version) + "); nothing was executed, so the results are copies of the inputs");
    return 0;
}
