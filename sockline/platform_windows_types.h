// The Winsock backend's part of a socket: its event object, the thread-pool
// wait that watches it, and the overlapped transfers of its handle. Windows
// headers stay in platform_windows.cpp; the handles are kept as plain values.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace sockline::platform
{

using Handle = std::uintptr_t; // a SOCKET
inline constexpr Handle invalidHandle = ~Handle{0};

struct Channel;
struct Poller;

// Everything but `object` belongs to the loop thread (and `wait`'s callback,
// which only reads `poller` and links `readyLink`).
struct Event
{
    void* object = nullptr;            // the WSAEVENT; set from any thread
    Poller* poller = nullptr;          // the wait this event is watched by, if any
    void* owner = nullptr;             // handed back by the wait
    void* wait = nullptr;              // the PTP_WAIT that reports `object` to `poller`
    Event* readyLink = nullptr;        // next on the poller's ready list
    Handle registered = invalidHandle; // the handle whose network events set `object`
    Channel* channel = nullptr;        // the handle's overlapped transfers
    std::uint32_t recorded = 0;        // Readiness bits not yet taken
    bool listening = false;            // readiness means "accept", not "receive"
    bool read = false;                 // what the loop wants to hear of
    bool write = false;
    bool acceptSeen = false; // FD_ACCEPT recorded and not yet reported
    bool closeSeen = false;  // FD_CLOSE recorded
    int acceptError = 0;
    int closeError = 0;
};

// Each watched event has a thread-pool wait, so there is no limit of 64
// events per wait; a signalled event is pushed onto `ready` and `wake` is
// set. The loop thread sleeps on `wake` alone.
struct Poller
{
    void* wake = nullptr;
    std::atomic<Event*> ready{nullptr};
    std::deque<Event*> taken;  // off `ready`, not yet handed out, in the order they were signalled
    std::vector<Event*> rearm; // handed out by the last wait, armed again by the next
};

} // namespace sockline::platform
