// The POSIX backend: an eventfd is a socket's event, epoll is the wait, and
// sends never raise SIGPIPE. Everything is level-triggered, so readiness that
// the loop does not serve in one pass is reported again in the next.
#include "sockline/platform.h"

#include "sockline/address_conversion.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockline::platform
{

namespace
{

// The low bit of an epoll entry's data tells the event's eventfd (1) from the
// socket handle (0) that the same Event watches.
constexpr std::uint64_t eventTag = 1;

// Each watched socket has two epoll entries that lead back to the same Event, and the tag tells
// them apart when `wait` unpacks them. An Event at 0x1000 gives 0x1001 for its eventfd and 0x1000
// for its handle.
std::uint64_t entryData(Event& event, bool isEventFd)
{
    return reinterpret_cast<std::uintptr_t>(&event) | (isEventFd ? eventTag : 0);
}

std::uint32_t handleMask(const Event& event, bool read, bool write)
{
    // EPOLLRDHUP is asked for even with no read or write wanted, so an idle connection still
    // reports its peer's close. A listener has no peer, so with both flags false its mask is 0 and
    // new clients do not wake the loop.
    std::uint32_t mask = event.listening ? 0u : static_cast<std::uint32_t>(EPOLLRDHUP);
    if (read)
    {
        mask |= EPOLLIN;
    }
    if (write)
    {
        mask |= EPOLLOUT;
    }
    return mask;
}

} // namespace

int lastError()
{
    return errno;
}

bool createEvent(Event& event)
{
    // Non-blocking, so that `resetEvent` on a zero counter returns at once instead of stalling the
    // loop thread. On failure `fd` is negative, which `isValid` and `watch` test for.
    event.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return event.fd >= 0;
}

bool isValid(const Event& event)
{
    return event.fd >= 0;
}

void closeEvent(Event& event)
{
    // Must come before the close, since `unwatch` needs the descriptor still open to take it out
    // of epoll.
    unwatch(event);
    if (event.fd >= 0)
    {
        ::close(event.fd);
        event.fd = -1;
    }
}

void setEvent(Event& event)
{
    std::uint64_t one = 1;
    // A full counter (never reached in practice) is still signalled.
    [[maybe_unused]] auto written = ::write(event.fd, &one, sizeof one);
}

void resetEvent(Event& event)
{
    // One read takes the whole count: three `setEvent` calls leave 3, and this brings it back to
    // 0. Until then the level-triggered wait would return at once on every pass.
    std::uint64_t count = 0;
    [[maybe_unused]] auto got = ::read(event.fd, &count, sizeof count);
}

Handle openStream(const Address& address)
{
    return ::socket(address.family, address.type | SOCK_CLOEXEC, address.protocol);
}

bool setNonBlocking(Handle handle)
{
    // The current flags are read first because F_SETFL replaces the whole set.
    int flags = ::fcntl(handle, F_GETFL);
    return flags >= 0 && ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setReuseAddress(Handle handle)
{
    int on = 1;
    return ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool bindTo(Handle handle, const Address& address)
{
    return ::bind(handle, reinterpret_cast<const sockaddr*>(address.bytes.data()), address.length) == 0;
}

bool startListening(Handle handle)
{
    return ::listen(handle, SOMAXCONN) == 0;
}

Handle acceptOne(Handle listener)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    Handle accepted;
    do
    {
        // An interrupted accept is repeated here. Other failures return a negative handle and
        // leave errno for `lastError`. The new handle is non-blocking from the start and needs no
        // `setNonBlocking`.
        accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    return accepted;
}

void shutdownBoth(Handle handle)
{
    ::shutdown(handle, SHUT_RDWR);
}

void closeHandle(Handle handle)
{
    ::close(handle);
}

int pendingError(Event&, Handle handle)
{
    // Reading SO_ERROR also clears it, so a second call for the same failure gives 0. If the query
    // itself fails, its own error is returned instead.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    {
        return errno;
    }
    return error;
}

std::uint16_t localPort(Handle handle)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    {
        return 0;
    }
    return portOf(local);
}

Transfer sendSome(Event&, Handle handle, const std::uint8_t* data, std::size_t size)
{
    for (;;)
    {
        // MSG_NOSIGNAL: a peer that has gone yields EPIPE here instead of a
        // signal that ends the process.
        ssize_t sent = ::send(handle, data, size, MSG_NOSIGNAL);
        if (sent >= 0)
        {
            // May be less than `size`; the caller has to advance by `count` and send the rest
            // later.
            return {Outcome::Moved, static_cast<std::size_t>(sent), 0};
        }
        if (errno == EINTR)
        {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            return {Outcome::WouldBlock, 0, 0};
        }
        return {Outcome::Failed, 0, errno};
    }
}

Transfer receiveSome(Event&, Handle handle, std::uint8_t* data, std::size_t size)
{
    for (;;)
    {
        ssize_t got = ::recv(handle, data, size, 0);
        if (got > 0)
        {
            return {Outcome::Moved, static_cast<std::size_t>(got), 0};
        }
        // A read of zero bytes returns 0 as well, so `size` must be above 0 for this to mean that
        // the peer closed.
        if (got == 0)
        {
            return {Outcome::EndOfStream, 0, 0};
        }
        if (errno == EINTR)
        {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            return {Outcome::WouldBlock, 0, 0};
        }
        return {Outcome::Failed, 0, errno};
    }
}

bool openPoller(Poller& poller)
{
    poller.fd = ::epoll_create1(EPOLL_CLOEXEC);
    return poller.fd >= 0;
}

void closePoller(Poller& poller)
{
    if (poller.fd >= 0)
    {
        ::close(poller.fd);
        poller.fd = -1;
    }
}

bool watch(Poller& poller, Event& event, Handle handle, void* owner)
{
    if (event.fd < 0)
    {
        // No system call has failed here, so errno is set by hand to give `lastError` a reason.
        errno = EBADF;
        return false;
    }
    epoll_event entry{};
    entry.events = EPOLLIN;
    entry.data.u64 = entryData(event, true);
    if (::epoll_ctl(poller.fd, EPOLL_CTL_ADD, event.fd, &entry) != 0)
    {
        return false;
    }
    if (handle != invalidHandle)
    {
        // A connection starts without read or write interest, as an idle one is nearly always
        // writable and would wake every wait. `setInterest` adds what a transfer needs; a listener
        // reads from the start.
        entry.events = handleMask(event, event.listening, false);
        entry.data.u64 = entryData(event, false);
        if (::epoll_ctl(poller.fd, EPOLL_CTL_ADD, handle, &entry) != 0)
        {
            // The clean-up call below may overwrite errno, so the first error is kept for the
            // caller.
            int error = errno;
            ::epoll_ctl(poller.fd, EPOLL_CTL_DEL, event.fd, nullptr);
            errno = error;
            return false;
        }
        event.registered = handle;
        event.interest = entry.events;
    }
    // Set only once both entries are in place, so a newly created event whose watch failed still
    // counts as unwatched.
    event.pollerFd = poller.fd;
    event.owner = owner;
    event.recorded = 0;
    return true;
}

void unwatchHandle(Event& event)
{
    if (event.pollerFd >= 0 && event.registered != invalidHandle)
    {
        ::epoll_ctl(event.pollerFd, EPOLL_CTL_DEL, event.registered, nullptr);
    }
    // From here `setInterest` does nothing, so it cannot touch a later handle that reuses the
    // number. The eventfd stays watched and can still signal.
    event.registered = invalidHandle;
    event.interest = 0;
}

void unwatch(Event& event)
{
    unwatchHandle(event);
    if (event.pollerFd >= 0 && event.fd >= 0)
    {
        ::epoll_ctl(event.pollerFd, EPOLL_CTL_DEL, event.fd, nullptr);
    }
    event.pollerFd = -1;
    event.owner = nullptr;
    event.recorded = 0;
}

void setInterest(Event& event, bool read, bool write, std::size_t)
{
    if (event.pollerFd < 0 || event.registered == invalidHandle)
    {
        return;
    }
    std::uint32_t mask = handleMask(event, read, write);
    if (mask == event.interest)
    {
        return;
    }
    epoll_event entry{};
    entry.events = mask;
    entry.data.u64 = entryData(event, false);
    if (::epoll_ctl(event.pollerFd, EPOLL_CTL_MOD, event.registered, &entry) == 0)
    {
        event.interest = mask;
    }
}

bool isExhaustion(int error)
{
    // The first two are the process's and the system's descriptor limits, the others a lack of
    // memory.
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int wait(Poller& poller, Ready* ready, int capacity, int timeoutMs)
{
    // The loop serves at most `capacity` entries per pass; the rest stay
    // ready and come back at the next wait.
    constexpr int batch = 256;
    epoll_event entries[batch];
    int count = ::epoll_wait(poller.fd, entries, capacity < batch ? capacity : batch, timeoutMs);
    if (count < 0)
    {
        // A signal is no failure: 0 entries let the caller simply make another pass.
        return errno == EINTR ? 0 : -1;
    }
    for (int i = 0; i < count; ++i)
    {
        std::uint64_t data = entries[i].data.u64;
        // The entry holds the event's own address with the tag in its low bit,
        // which an Event's alignment leaves free.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        ready[i].event = reinterpret_cast<Event*>(static_cast<std::uintptr_t>(data & ~eventTag));
        // The handle's readiness comes as a separate entry, so one Event may appear twice in a
        // batch.
        if ((data & eventTag) != 0)
        {
            ready[i].bits = Signalled;
            continue;
        }
        std::uint32_t bits = 0;
        std::uint32_t got = entries[i].events;
        if ((got & EPOLLIN) != 0)
        {
            bits |= Readable;
        }
        if ((got & EPOLLOUT) != 0)
        {
            bits |= Writable;
        }
        // Bits add up rather than exclude each other. A peer that sends its last bytes and closes
        // gives EPOLLIN with EPOLLRDHUP, hence Readable | Hangup = 5, and those bytes are still
        // there to be read.
        if ((got & (EPOLLRDHUP | EPOLLHUP)) != 0)
        {
            bits |= Hangup;
        }
        if ((got & EPOLLERR) != 0)
        {
            bits |= Failed;
        }
        ready[i].bits = bits;
    }
    return count;
}

bool peerAddress(Handle handle, PeerAddress& out)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    {
        return false;
    }
    return toPeerAddress(peer, out);
}

bool setNoDelay(Handle handle)
{
    int on = 1;
    return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

std::uint64_t quietFor(Handle handle)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(handle, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
    {
        // Callers cannot tell this from a peer heard from just now.
        return 0;
    }
    // The kernel already gives this in milliseconds, so it needs no conversion.
    return info.tcpi_last_data_recv;
}

} // namespace sockline::platform
