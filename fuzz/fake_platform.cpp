// The platform interface of sockline/platform.h over in-memory connections.
// Listening, resolving and connecting are not offered: sockets here are
// always made from a handle that openConnection gave.
#include "fuzz/fake_platform.h"

#include "cpu-probe-server/relay_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

// The socket's readiness record, which the loop alone writes in a real build.
struct sockline::LoopStandIn
{
    // Returned by reference, so that settle writes to the socket's own record and not to a copy.
    static platform::Event& event(Socket& socket) { return socket.event; }
};

namespace fake_platform
{
namespace
{

// A handle is an index into this vector. Closing only marks an entry, so handles keep their
// meaning until reset, but a reference to an entry may dangle after the next openConnection.
std::vector<Connection> connections;

} // namespace

sockline::platform::Handle openConnection()
{
    connections.emplace_back();
    return static_cast<sockline::platform::Handle>(connections.size() - 1);
}

Connection& connection(sockline::platform::Handle handle)
{
    // at() throws std::out_of_range for a handle past the end, such as one kept across reset. Once
    // enough new connections are open, that old handle names one of them instead.
    return connections.at(static_cast<std::size_t>(handle));
}

void reset()
{
    connections.clear();
}

bool settle(sockline::Socket& socket, sockline::platform::Handle handle, int rounds)
{
    namespace platform = sockline::platform;
    platform::Event& event = sockline::LoopStandIn::event(socket);
    for (int round = 0; round < rounds; ++round)
    {
        Connection& peer = connection(handle);
        std::uint32_t bits = event.recorded | std::exchange(peer.reported, 0);
        if (socket.nativeHandle() != platform::invalidHandle)
        {
            // End of stream and errors count as readable too, since the socket learns of them by
            // receiving. Bytes left untaken are reported again in the next round.
            const bool bytesWaiting = peer.taken < peer.incoming.size() || peer.peerClosed || peer.error != 0;
            if ((event.interest & platform::Readable) != 0 && bytesWaiting)
            {
                bits |= platform::Readable;
            }
            // An error makes even a blocked connection writable, so that a waiting sender gets to
            // see the failure.
            if ((event.interest & platform::Writable) != 0 && (!peer.sendsBlocked || peer.error != 0))
            {
                bits |= platform::Writable;
            }
        }
        if (bits == 0)
        {
            return true;
        }
        // Nothing in this loop clears the record, so settling depends on processEvents consuming
        // these bits.
        event.recorded = bits;
        socket.processEvents();
    }
    // Also reached when the last permitted round finished the work: with rounds = 1, any activity
    // gives false.
    return false;
}

} // namespace fake_platform

namespace sockline::platform
{

using fake_platform::connection;

int lastError()
{
    return errno;
}

bool createEvent(Event& event)
{
    // No descriptor is opened; 0 merely satisfies isValid until closeEvent sets -1.
    event.fd = 0;
    return true;
}

bool isValid(const Event& event)
{
    return event.fd >= 0;
}

void closeEvent(Event& event)
{
    event.fd = -1;
}

void setEvent(Event& event)
{
    // Added to the recorded bits, so readiness already noted survives and the next settle round
    // delivers both.
    event.recorded |= Signalled;
}

void resetEvent(Event&) {}

bool resolve(const std::string&, const std::string&, std::vector<Address>&)
{
    errno = EAFNOSUPPORT;
    return false;
}

Handle openStream(const Address&)
{
    errno = EAFNOSUPPORT;
    return invalidHandle;
}

bool setNonBlocking(Handle)
{
    return true;
}

bool setReuseAddress(Handle)
{
    return true;
}

bool bindTo(Handle, const Address&)
{
    errno = EAFNOSUPPORT;
    return false;
}

bool startListening(Handle)
{
    errno = EAFNOSUPPORT;
    return false;
}

Handle acceptOne(Handle)
{
    // Unlike the refusals above, EAGAIN says that no connection is waiting, not that the call
    // failed for good.
    errno = EAGAIN;
    return invalidHandle;
}

void shutdownBoth(Handle) {}

void closeHandle(Handle handle)
{
    // The entry stays, so what the socket sent can still be read after it closes.
    connection(handle).open = false;
}

int pendingError(Event&, Handle handle)
{
    // The error is not cleared by reading it, so later transfers keep failing with it.
    return connection(handle).error;
}

std::uint16_t localPort(Handle)
{
    return defaultRelayPort;
}

Transfer sendSome(Event&, Handle handle, const std::uint8_t* data, std::size_t size)
{
    fake_platform::Connection& peer = connection(handle);
    if (peer.error != 0)
    {
        return {Outcome::Failed, 0, peer.error};
    }
    if (peer.sendsBlocked)
    {
        return {Outcome::WouldBlock, 0, 0};
    }
    // A send takes all the bytes or none; partial sends do not occur here.
    peer.sent.insert(peer.sent.end(), data, data + size);
    return {Outcome::Moved, size, 0};
}

Transfer receiveSome(Event&, Handle handle, std::uint8_t* data, std::size_t size)
{
    fake_platform::Connection& peer = connection(handle);
    // An error wins over bytes still waiting, which then are not delivered.
    if (peer.error != 0)
    {
        return {Outcome::Failed, 0, peer.error};
    }
    // Relies on taken not exceeding the size of incoming, or the subtraction would wrap. With 10
    // bytes incoming, 4 taken and size 4, this call moves 4 and the next one 2; only then can the
    // end of the stream show.
    const std::size_t available = peer.incoming.size() - peer.taken;
    if (available == 0)
    {
        return {peer.peerClosed ? Outcome::EndOfStream : Outcome::WouldBlock, 0, 0};
    }
    const std::size_t count = std::min(available, size);
    std::memcpy(data, peer.incoming.data() + peer.taken, count);
    peer.taken += count;
    return {Outcome::Moved, count, 0};
}

void unwatchHandle(Event& event)
{
    event.registered = invalidHandle;
    // With no interest left, settle stops reporting readable and writable, though bits already
    // recorded still go through.
    event.interest = 0;
}

void setInterest(Event& event, bool read, bool write, std::size_t)
{
    event.interest = (read ? Readable : 0) | (write ? Writable : 0);
}

bool isExhaustion(int)
{
    return false;
}

bool peerAddress(Handle, PeerAddress& out)
{
    out = PeerAddress{};
    out.bytes[0] = 127;
    out.bytes[3] = 1;
    out.text = "127.0.0.1";
    return true;
}

bool setNoDelay(Handle)
{
    return true;
}

std::uint64_t quietFor(Handle)
{
    return 0;
}

} // namespace sockline::platform
