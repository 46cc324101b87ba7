// A stand-in for the operating-system layer under the socket library, for
// driving real sockets in-process: each handle is a connection whose bytes
// the caller supplies and whose sent bytes it reads back. No system call.
#pragma once

#include "sockline/platform.h"
#include "sockline/socket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fake_platform
{

struct Connection
{
    std::vector<std::uint8_t> incoming; // every byte the peer has sent so far
    std::size_t taken = 0;              // of incoming, by the socket
    bool peerClosed = false;            // once `incoming` is taken, the stream ends
    int error = 0;                      // non-zero: every transfer fails with it
    bool sendsBlocked = false;          // the peer reads nothing for now
    std::vector<std::uint8_t> sent;     // every byte the socket has sent
    bool open = true;
};

// A new connected handle.
sockline::platform::Handle openConnection();
Connection& connection(sockline::platform::Handle handle);
// Forgets every connection.
void reset();

// Records readiness for the socket as a wait would, for the next `settle`.
void report(sockline::Socket& socket, std::uint32_t readiness);
// Runs the socket as the loop would, reporting what a level-triggered wait
// would report, until nothing more is ready. False if it is still busy after
// `rounds` reports: a loop that never settles.
bool settle(sockline::Socket& socket, sockline::platform::Handle handle, int rounds = 10000);

} // namespace fake_platform
