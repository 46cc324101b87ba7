// A blocking TCP client through the host's own sockets
// (blocking_client_posix.cpp or blocking_client_windows.cpp), for whatever
// plays a peer of a server: a program, a test, a benchmark or a fuzz target.
// No part of it depends on the socket library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hostsupport
{

class BlockingClient
{
public:
#if defined(_WIN32)
    using Handle = std::uintptr_t; // a SOCKET
    static constexpr Handle none = ~Handle{0};
#else
    using Handle = int;
    static constexpr Handle none = -1;
#endif

    BlockingClient() = default;
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    // Resolves `host` and `service` and connects to the first address that
    // answers; false with a one-line reason in `error`.
    bool connect(const char* host, const char* service, std::string& error);
    // A fresh IPv4 stream socket, not connected yet (any earlier one is
    // closed); false when none can be made.
    bool open();
    // One attempt at the numeric IPv4 `address`:`port` with the socket that
    // `open` made, or a new one, bound to the numeric `source` first when
    // given; false, and no handle, when it fails.
    bool connectTo(const char* address, std::uint16_t port, const char* source = nullptr);
    // Starts connecting the non-blocking socket that `open` made to the numeric
    // IPv4 `address`:`port`; waitWritable tells when it has connected or failed.
    void startConnect(const char* address, std::uint16_t port);
    // Takes over a connected handle made elsewhere.
    void adopt(Handle connected);
    // Hands the handle over to the caller, who closes it; nothing is held after.
    Handle release()
    {
        const Handle held = handle;
        handle = none;
        return held;
    }
    bool connected() const
    {
        return handle != none;
    }
    Handle nativeHandle() const
    {
        return handle;
    }

    // Gives up a blocked send or receive after `limit`.
    void setTimeouts(std::chrono::milliseconds limit);
    // Sends small writes at once instead of holding them for the peer's ACK.
    void setNoDelay();
    // Non-blocking, a send or receive that cannot move a byte at once fails
    // instead of waiting.
    void setBlocking(bool blocking);

    // False with the reason in `error` when given. A peer that has gone gives
    // a failure, never a signal.
    bool sendAll(const void* data, std::size_t size, std::string* error = nullptr);
    // Bytes sent (at most `size`), 0 when a non-blocking socket takes none
    // now, -1 on a failure.
    long sendSome(const void* data, std::size_t size);
    // Bytes received (at most `size`), 0 at the end of the stream, -1 on a failure.
    long receiveSome(void* data, std::size_t size);
    // Blocking receives back to back, with no readiness wait between them,
    // until `size` bytes came; false when the stream ends, a receive fails or
    // a time-out passes first.
    bool receiveAll(void* data, std::size_t size);
    // Exactly `size` bytes, or fewer when the stream ends, a receive fails or
    // `limit` passes first; returns the count received.
    std::size_t receiveExactly(void* data, std::size_t size, std::chrono::milliseconds limit);
    // Whether a byte or the end of the stream can be received within `limit`.
    bool waitReadable(std::chrono::milliseconds limit) const;
    // Whether a send can take a byte within `limit`.
    bool waitWritable(std::chrono::milliseconds limit) const;

    void close();
    // Closes with a reset instead of an orderly close.
    void reset();

private:
    Handle handle = none;
};

} // namespace hostsupport
