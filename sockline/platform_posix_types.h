// The POSIX backend's part of a socket: an eventfd as its event, and its
// registration with the epoll wait.
#pragma once

#include <cstdint>

namespace sockline::platform
{

using Handle = int;
inline constexpr Handle invalidHandle = -1;

// A socket's event, and its registration with the loop's wait. Everything
// but `fd` belongs to the loop thread.
struct Event
{
    int fd = -1;                       // set from any thread, reset by the loop
    int pollerFd = -1;                 // the wait this event is watched by, if any
    void* owner = nullptr;             // handed back by the wait
    Handle registered = invalidHandle; // the handle the wait also watches
    std::uint32_t interest = 0;        // what the wait watches on `registered`
    std::uint32_t recorded = 0;        // Readiness bits not yet taken
    bool listening = false;            // readiness means "accept", not "receive"
};

struct Poller
{
    int fd = -1;
};

} // namespace sockline::platform
