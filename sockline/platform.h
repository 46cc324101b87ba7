// The operating-system layer under the socket library: non-blocking TCP
// handles, one signalling event per socket, and the wait that the event loop
// sleeps in. Only the backend talks to the system: platform_posix.cpp (epoll)
// or platform_windows.cpp (Winsock), chosen by the build, with
// address_conversion.cpp that both share; each has a header of its own for
// the types it keeps in a socket.
#pragma once

#if defined(_WIN32)
#include "sockline/platform_windows_types.h"
#else
#include "sockline/platform_posix_types.h"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sockline::platform
{

// Readiness bits that a wait records for a socket and processEvents takes.
enum Readiness : std::uint32_t
{
    Readable = 1,
    Writable = 2,
    Hangup = 4,    // the peer closed or reset the connection
    Failed = 8,    // an error is pending on the handle
    Signalled = 16 // the socket's event was set: a transfer was started
};

struct Address
{
    int family = 0;
    int type = 0;
    int protocol = 0;
    unsigned length = 0;
    std::array<std::uint8_t, 128> bytes{};
};

enum class Outcome
{
    Moved,       // `count` bytes went across
    WouldBlock,  // nothing can move until the handle is ready again
    EndOfStream, // the peer closed its side: no more bytes will come
    Failed       // `error` holds the system's error code
};

struct Transfer
{
    Outcome outcome = Outcome::Moved;
    std::size_t count = 0;
    int error = 0;
};

struct Ready
{
    Event* event = nullptr;
    std::uint32_t bits = 0;
};

int lastError();

bool createEvent(Event& event);
// False for an event that could not be created.
bool isValid(const Event& event);
void closeEvent(Event& event);
void setEvent(Event& event);
void resetEvent(Event& event);

bool resolve(const std::string& host, const std::string& service, std::vector<Address>& out);
Handle openStream(const Address& address);
bool setNonBlocking(Handle handle);
bool setReuseAddress(Handle handle);
bool bindTo(Handle handle, const Address& address);
// With the system's largest backlog, so that clients connecting all at once
// are queued rather than turned away.
bool startListening(Handle handle);
Handle acceptOne(Handle listener);
void shutdownBoth(Handle handle);
void closeHandle(Handle handle);
// The error a wait reported for the handle (Failed), 0 if none.
int pendingError(Event& event, Handle handle);
std::uint16_t localPort(Handle handle);

// `event` is the one the handle is watched with: a backend may keep the
// handle's transfer state there.
Transfer sendSome(Event& event, Handle handle, const std::uint8_t* data, std::size_t size);
Transfer receiveSome(Event& event, Handle handle, std::uint8_t* data, std::size_t size);

bool openPoller(Poller& poller);
void closePoller(Poller& poller);
// Starts watching `event` and, if it has one, `handle`. On failure nothing
// is watched and `lastError` tells why.
bool watch(Poller& poller, Event& event, Handle handle, void* owner);
// Stops watching the handle only (before it is closed).
void unwatchHandle(Event& event);
// Stops watching both.
void unwatch(Event& event);
// Changes what the wait looks for on the watched handle; no call when unchanged.
// `wanted` is what the oldest receive still asks for, so that a backend that
// must stage received bytes stages no more.
void setInterest(Event& event, bool read, bool write, std::size_t wanted);
// Sleeps until something is ready or `timeoutMs` has passed (-1: no limit).
// Returns the entries filled, 0 on a time-out or an interrupted wait, -1
// when it failed.
int wait(Poller& poller, Ready* ready, int capacity, int timeoutMs);

// Errors after which an accept can succeed only once descriptors or memory
// are freed: retrying at once would spin.
bool isExhaustion(int error);

// The numeric address of a connected handle's peer. An IPv4 address in IPv6
// form is given as IPv4, so that callers meet every IPv4 peer one way only.
struct PeerAddress
{
    bool ipv6 = false;
    std::array<std::uint8_t, 16> bytes{}; // the first 4 for IPv4
    std::string text;                     // without the port
};

bool peerAddress(Handle handle, PeerAddress& out);
// Sends small writes at once instead of holding them for the peer's ACK.
bool setNoDelay(Handle handle);
// Milliseconds since the connection was made, or since the peer's last
// bytes if it sent any, as the system tells; 0 when it does not. For a peer
// that has sent nothing this counts its wait in the listener's backlog too.
std::uint64_t quietFor(Handle handle);

} // namespace sockline::platform
