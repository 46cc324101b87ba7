// The system's socket addresses in the library's form, written once for both
// backends: Winsock and the POSIX sockets share these types, their layout and
// the resolver's calls, so `resolve` itself is here too. Only the backends
// include this header.
#pragma once

#include "sockline/platform.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <vector>

namespace sockline::platform
{

// The numeric address of a getpeername result; false for a family other than
// IPv4 and IPv6.
bool toPeerAddress(const sockaddr_storage& peer, PeerAddress& out);
// The port of a getsockname result, 0 for a family other than IPv4 and IPv6.
std::uint16_t portOf(const sockaddr_storage& local);

} // namespace sockline::platform
