// console-stand-in: a simulated console test client for trying the server
// without a console. It speaks the relay protocol over TCP and answers every
// test with the test's own input registers; nothing is executed, so its
// results are copies of the inputs.
//   console-stand-in [HOST [PORT]]    (127.0.0.1 and the relay port by default)
//   console-stand-in --help | --version
#include "common/tool_arguments.h"
#include "cpu-probe-server/message_codec.h"
#include "cpu-probe-server/packet.h"
#include "cpu-probe-server/relay_port.h"
#include "host-support/blocking_client.h"

#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr std::uint32_t clientVersion = 1;

constexpr std::string_view usage =
    "Usage: console-stand-in [HOST [PORT]]\n"
    "       console-stand-in --help | --version\n"
    "\n"
    "A simulated console test client: connects to the server at HOST (127.0.0.1 by\n"
    "default, or a name such as localhost) port PORT (" RELAY_DEFAULT_PORT " by default), sends its\n"
    "version and answers every test with the test's own input registers until\n"
    "TestsFinished. Nothing is executed, so the result files hold copies of the\n"
    "inputs.\n"
    "\n"
    "Exit status: 0 after TestsFinished; 1 when it cannot connect or the connection\n"
    "ends before TestsFinished; 2 for a wrong command line.\n";

void say(const std::string& line)
{
    std::printf("Stand-in console: %s\n", line.c_str());
    std::fflush(stdout);
}

// Whole messages from the server, cut by the server's own codec from what
// one receive brings, so that a message costs one receive rather than two.
class MessageReader
{
public:
    explicit MessageReader(hostsupport::BlockingClient& socket) : client(socket) {}

    // The next message, valid until the next call; none when the stream ends
    // or a receive fails first.
    std::optional<Message> next()
    {
        for (;;)
        {
            if (pending.empty())
            {
                const long got = client.receiveSome(buffer.data(), buffer.size());
                if (got <= 0)
                {
                    return std::nullopt;
                }
                pending = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got));
            }
            if (std::optional<Message> message = codec.take(pending))
            {
                return message;
            }
        }
    }

private:
    hostsupport::BlockingClient& client;
    MessageCodec codec;
    std::array<std::uint8_t, 4096> buffer{};
    std::span<const std::uint8_t> pending;
};

// Decimal digits only, 1 to 65535: the text goes to the resolver, which
// would take a service name or a port of 0 as well.
bool isPort(std::string_view text)
{
    unsigned long value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9' || value > 65535)
        {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return !text.empty() && text.front() != '0' && value <= 65535;
}

// The exit status when the command line ends the run before it connects:
// --help, --version, or an option it does not know, which is refused rather
// than tried as a host name. Sets `host` and `port` when they are given.
std::optional<int> parseArguments(int argc, char** argv, std::string& host, std::string& port)
{
    const std::vector<std::string_view> arguments = toolargs::arguments(argc, argv);
    toolargs::Scanner scanner(arguments, {"--help", "--version"}, {});
    std::vector<toolargs::Argument> read;
    for (toolargs::Argument argument; scanner.next(argument);)
    {
        read.push_back(argument);
    }
    if (read.size() == 1 && read[0].known)
    {
        return toolargs::answer("console-stand-in", usage, read[0].name);
    }
    if (!read.empty() && read[0].known)
    {
        return toolargs::refuse("console-stand-in", "unexpected argument " + std::string(read[1].text));
    }
    for (const toolargs::Argument& argument : read)
    {
        if (argument.text.starts_with('-'))
        {
            return toolargs::refuse("console-stand-in", toolargs::refusal(argument));
        }
    }
    if (read.size() > 2)
    {
        return toolargs::refuse("console-stand-in", "unexpected argument " + std::string(read[2].text));
    }
    if (read.size() == 2 && !isPort(read[1].text))
    {
        return toolargs::refuse("console-stand-in",
                                "PORT takes a number from 1 to 65535, not \"" + std::string(read[1].text) + "\"");
    }
    if (!read.empty())
    {
        host = read[0].text;
    }
    if (read.size() == 2)
    {
        port = read[1].text;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    std::string port = RELAY_DEFAULT_PORT;
    if (const std::optional<int> status = parseArguments(argc, argv, host, port))
    {
        return *status;
    }
    hostsupport::BlockingClient client;
    std::string error;
    if (!client.connect(host.c_str(), port.c_str(), error))
    {
        say(error);
        return 1;
    }
    // A server that stops answering ends the run instead of hanging it.
    client.setTimeouts(std::chrono::minutes(1));
    MessageReader reader(client);
    VersionPacket server;
    std::optional<Message> message = reader.next();
    if (!message || decodeHeader(message->bytes.data()).command != Version ||
        !decodeVersion(message->bytes.data(), message->bytes.size(), server))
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
        message = reader.next();
        if (!message)
        {
            say("the connection ended after " + std::to_string(answered) + " tests, before the server finished");
            return 1;
        }
        const PacketHeader header = decodeHeader(message->bytes.data());
        if (header.command == TestsFinished)
        {
            finished = true;
        }
        else if (header.command == ExecuteTest && message->bytes.size() == executeTestPacketSize)
        {
            // The answer is the test itself: its input registers stand in for
            // the state a console would have produced.
            if (!client.sendAll(message->bytes.data(), executeTestPacketSize, &error))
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
