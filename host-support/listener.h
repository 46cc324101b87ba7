// A plain listening TCP socket through the host's own sockets (the backends
// beside blocking_client.h), for the tests, benchmarks and fake peers that
// play a server or hold a port; no part of it depends on the socket library.
#pragma once

#include "host-support/blocking_client.h"

#include <cstdint>

namespace hostsupport
{

class Listener
{
public:
    using Handle = BlockingClient::Handle;
    static constexpr Handle none = BlockingClient::none;

    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens on the numeric IPv4 `address` and `port` (0 takes a free one),
    // with room for `backlog` connections waiting; with `reuseAddress`, a port
    // that a closed connection still holds can be taken. False, and nothing
    // held, when it cannot.
    bool open(const char* address, std::uint16_t port, int backlog = 1, bool reuseAddress = false);
    bool listening() const { return handle != none; }
    // The port held; 0 when none is.
    std::uint16_t port() const;
    // A non-blocking listener's accept fails at once when nobody waits.
    void setBlocking(bool blocking);
    // Whether a connection waits to be accepted within `limit`.
    bool waitAcceptable(std::chrono::milliseconds limit) const;
    // The next connection, waiting for one on a blocking listener; `none`
    // when the accept fails. The caller owns the handle (BlockingClient::adopt).
    Handle accept();
    Handle nativeHandle() const { return handle; }
    // Hands the handle over to the caller, who closes it; nothing is held after.
    Handle release()
    {
        const Handle held = handle;
        handle = none;
        return held;
    }
    void close();

private:
    Handle handle = none;
};

// Brings the loopback interface up, as it starts down in a fresh network
// namespace; true when it is up. Always true on a host without namespaces.
bool bringLoopbackUp();

} // namespace hostsupport
