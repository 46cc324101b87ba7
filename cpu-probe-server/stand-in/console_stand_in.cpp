// console-stand-in: a simulated console test client for trying the server
// without a console. It speaks the relay protocol over TCP and answers every
// test with the test's own input registers; nothing is executed, so its
// results are copies of the inputs.
//   console-stand-in [HOST]    (port 8008, HOST defaults to 127.0.0.1)
#include "cpu-probe-server/packet.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* service = "8008";
constexpr std::uint32_t clientVersion = 1;

void say(const std::string& line)
{
    std::printf("Stand-in console: %s\n", line.c_str());
    std::fflush(stdout);
}

int connectTo(const char* host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int resolved = ::getaddrinfo(host, service, &hints, &list);
    if (resolved != 0)
    {
        say(std::string("cannot resolve ") + host + ": " + ::gai_strerror(resolved));
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (addrinfo* entry = list; entry != nullptr && fd < 0; entry = entry->ai_next)
    {
        fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0)
        {
            error = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0)
    {
        say(std::string("cannot connect to ") + host + ":" + service + ": " + std::strerror(error));
        return -1;
    }
    // A server that stops answering ends the run instead of hanging it.
    timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Takes what the socket has in one call and hands out exact byte counts
// from it, so that a message costs one receive rather than two.
class Reader
{
public:
    explicit Reader(int socket) : fd(socket) {}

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
        for (;;)
        {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got > 0)
            {
                start = 0;
                end = static_cast<std::size_t>(got);
                return true;
            }
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            return false;
        }
    }

    int fd;
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t start = 0;
    std::size_t end = 0;
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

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

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2)
    {
        say("usage: console-stand-in [HOST]");
        return 1;
    }
    const char* host = argc == 2 ? argv[1] : "127.0.0.1";
    const int fd = connectTo(host);
    if (fd < 0)
    {
        return 1;
    }
    Reader reader(fd);
    std::vector<std::uint8_t> message;
    VersionPacket server;
    if (!readMessage(reader, message) || decodeHeader(message.data()).command != Version ||
        !decodeVersion(message.data(), message.size(), server))
    {
        say("the server did not open with its version");
        ::close(fd);
        return 1;
    }
    const VersionBytes version = encodeVersion({.version = clientVersion});
    if (!writeAll(fd, version.data(), version.size()))
    {
        say(std::string("cannot send the version: ") + std::strerror(errno));
        ::close(fd);
        return 1;
    }
    std::uint64_t answered = 0;
    bool finished = false;
    while (!finished)
    {
        if (!readMessage(reader, message))
        {
            say("the connection ended after " + std::to_string(answered) + " tests, before the server finished");
            ::close(fd);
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
            if (!writeAll(fd, message.data(), executeTestPacketSize))
            {
                say(std::string("cannot send a result: ") + std::strerror(errno));
                ::close(fd);
                return 1;
            }
            ++answered;
        }
    }
    ::close(fd);
    say("answered " + std::to_string(answered) + " tests with their own inputs (server version " +
        std::to_string(server.version) + "); nothing was executed, so the results are copies of the inputs");
    return 0;
}
