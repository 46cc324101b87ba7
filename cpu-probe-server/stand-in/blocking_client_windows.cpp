/*
 * Carries a blocking TCP connection over Winsock. connect starts the library if needed, tries the
 * resolved addresses in order and keeps the first socket that connects in handle, which the reads,
 * writes and close use. Failures are turned into one-line texts by describe, and a handle of all
 * ones marks the client as unconnected.
 */
#include "cpu-probe-server/stand-in/blocking_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace
{

constexpr std::uintptr_t none = ~std::uintptr_t{0};

SOCKET socketOf(std::uintptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

std::string describe(int error)
{
    char* text = nullptr;
    // The system allocates the text, hence the LocalFree below. Inserts are ignored because a
    // message with placeholders such as %1 would need arguments that are not passed.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string line = text != nullptr ? text : "";
    LocalFree(text);
    // System messages usually end in a full stop and CR LF, which would break the caller's
    // one-line reason.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '.'))
    {
        line.pop_back();
    }
    return line.empty() ? "Winsock error " + std::to_string(error) : line;
}

bool startWinsock()
{
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

} // namespace

BlockingClient::~BlockingClient()
{
    close();
}

bool BlockingClient::connect(const char* host, const char* service, std::string& error)
{
    // Runs WSAStartup once per process, at the first connect; later calls reuse the outcome, even
    // a failed one.
    static const bool started = startWinsock();
    if (!started)
    {
        error = "cannot start Winsock";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int resolved = getaddrinfo(host, service, &hints, &list);
    if (resolved != 0)
    {
        error = std::string("cannot resolve ") + host + ": " + describe(resolved);
        return false;
    }
    SOCKET fd = INVALID_SOCKET;
    int failure = 0;
    for (addrinfo* entry = list; entry != nullptr && fd == INVALID_SOCKET; entry = entry->ai_next)
    {
        // The send and receive timeouts set below need an overlapped socket. The other flag keeps
        // child processes from inheriting the handle.
        fd = WSASocketW(entry->ai_family, entry->ai_socktype, entry->ai_protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (fd != INVALID_SOCKET && ::connect(fd, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0)
        {
            // Read before closesocket, which may replace the thread's last error.
            failure = WSAGetLastError();
            closesocket(fd);
            fd = INVALID_SOCKET;
        }
    }
    freeaddrinfo(list);
    if (fd == INVALID_SOCKET)
    {
        error = std::string("cannot connect to ") + host + ":" + service + ": " + describe(failure);
        return false;
    }
    // Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval.
    DWORD timeout = 60000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    handle = static_cast<std::uintptr_t>(fd);
    return true;
}

long BlockingClient::receiveSome(std::uint8_t* data, std::size_t size)
{
    const int got = recv(socketOf(handle), reinterpret_cast<char*>(data), static_cast<int>(size), 0);
    return got == SOCKET_ERROR ? -1 : got;
}

bool BlockingClient::sendAll(const std::uint8_t* data, std::size_t size, std::string& error)
{
    while (size > 0)
    {
        const int sent = send(socketOf(handle), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
        if (sent == SOCKET_ERROR)
        {
            error = describe(WSAGetLastError());
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void BlockingClient::close()
{
    if (handle != none)
    {
        closesocket(socketOf(handle));
        handle = none;
    }
}
