// The Winsock backend's part of a socket: the signal that a set of its event
// posts to the loop's completion port, the overlapped transfers of its handle,
// and its place on the list of sockets the next wait reports. Windows headers
// stay in platform_windows.cpp; the handles are kept as plain values.
#pragma once

#include <cstdint>
#include <deque>

namespace sockline::platform
{

using Handle = std::uintptr_t; // a SOCKET
inline constexpr Handle invalidHandle = ~Handle{0};

struct Channel;
struct Signal;
struct Poller;

// Everything but `signal` belongs to the loop thread.
struct Event
{
    Signal* signal = nullptr;          // set from any thread
    Poller* poller = nullptr;          // the wait this event is watched by, if any
    void* owner = nullptr;             // handed back by the wait
    Handle registered = invalidHandle; // the handle whose transfers complete into the poller's port
    Channel* channel = nullptr;        // the handle's overlapped transfers
    std::uint32_t recorded = 0;        // Readiness bits not yet taken
    bool listening = false;            // readiness means "accept", not "receive"
    bool read = false;                 // what the loop wants to hear of
    bool write = false;
    bool listed = false; // on the poller's `ready` list
};

// One completion port: every watched handle's receives, sends and accepts
// complete into it, and a set event posts a packet to it, so the loop
// thread sleeps in one wait whatever the number of sockets.
struct Poller
{
    void* port = nullptr;
    std::deque<Event*> ready; // to be looked at by the next wait, in the order they became ready
    int passesUnread = 0;     // waits that served `ready` without reading the port
};

} // namespace sockline::platform
