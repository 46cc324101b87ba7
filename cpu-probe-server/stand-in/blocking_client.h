// The stand-in's one connection: a blocking TCP client through the host's own
// sockets (blocking_client_posix.cpp or blocking_client_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A server that stops answering ends the run instead of hanging it: every
// read and write gives up after a minute.
class BlockingClient
{
public:
    BlockingClient() = default;
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    // False with a one-line reason in `error`.
    bool connect(const char* host, const char* service, std::string& error);
    // Bytes received (at most `size`), 0 at the end of the stream, -1 on a failure.
    long receiveSome(std::uint8_t* data, std::size_t size);
    // False with the reason in `error`.
    bool sendAll(const std::uint8_t* data, std::size_t size, std::string& error);
    void close();

private:
    std::uintptr_t handle = ~std::uintptr_t{0};
};
