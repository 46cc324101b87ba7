// The system's socket addresses in the library's form, written once for both
// backends: Winsock and the POSIX sockets share these types and their layout.
// Only the backends include this header.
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

// Every entry of a getaddrinfo list that fits an Address, in the list's order.
void appendAddresses(const addrinfo* list, std::vector<Address>& out);
// The numeric address of a getpeername result; false for a family other than
// IPv4 and IPv6.
bool toPeerAddress(const sockaddr_storage& peer, PeerAddress& out);

} // namespace sockline::platform
