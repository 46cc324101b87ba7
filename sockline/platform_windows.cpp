// The Winsock backend, on one I/O completion port per loop. Every watched
// handle keeps one overlapped receive posted (which is also how the peer's
// close is seen), at most one overlapped send, and a listener one AcceptEx;
// all of them complete into the port. A small receive is staged in a room
// of the longest message's size inside the channel; a larger one, and one
// that nobody asked for, is a zero-byte receive that only says bytes are
// there, and the bytes then go straight into the library's request, so that
// an idle connection holds no buffer and none grows with what a peer sends.
// Setting a socket's event posts a packet to the same port, so the loop
// sleeps in a single GetQueuedCompletionStatusEx and no other thread takes
// part. Transfers that finish at once are taken where they were started,
// without a packet.
//
// Winsock writes into an overlapped block and its buffer until the operation
// completes, even after closesocket. Those blocks and buffers therefore
// belong to a Channel of this file, never to the library's requests: the
// library copies bytes in and out, and a channel whose handle was closed is
// freed when the port reports its last operation. A handle is bound to one
// port for good, so ports are never closed: a poller takes one from a list of
// spare ports and gives it back, and a loop that runs again gets the port its
// sockets are bound to.
#include "sockline/platform.h"

#include "sockline/address_conversion.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include <winsock2.h>

#include <mswsock.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace sockline::platform
{

// What a set of an event needs on any thread: whether it is set, and where
// a set is posted. Packets name the signal, not the event, so that one still
// queued when its event is closed finds the signal and frees it.
struct Signal
{
    SRWLOCK lock = SRWLOCK_INIT;
    std::atomic<bool> set{false};
    HANDLE port = nullptr;     // while the event is watched
    HANDLE postedTo = nullptr; // the port that holds an unread packet of it, if any
    int packets = 0;           // unread packets, in any port
    Event* event = nullptr;    // null once the event is closed
};

struct Channel;

struct Operation
{
    WSAOVERLAPPED block{}; // first, so that a completion's block is its operation
    Channel* channel = nullptr;
    bool posted = false;
};

// Transfers of one handle: one receive and one send in flight at most, or a
// listener's accept. Loop thread only.
struct Channel
{
    // Receives and sends up to this size are staged in the channel itself:
    // the relay protocol's longest message, so that serving it allocates
    // nothing and a message comes in one receive.
    static constexpr std::size_t roomSize = 80;
    // The most that one send stages (on the heap, until it has gone).
    static constexpr std::size_t largestSend = 64 * 1024;

    SOCKET handle = INVALID_SOCKET;
    HANDLE port = nullptr;
    Event* event = nullptr; // null once abandoned
    bool skipOnSuccess = false;

    Operation receiving;
    bool probing = false;  // the receive in flight is a zero-byte one
    bool readable = false; // a zero-byte receive came back: bytes or the close wait in the system
    std::array<std::uint8_t, roomSize> received{};
    std::size_t receivedStart = 0;
    std::size_t receivedEnd = 0;
    bool endOfStream = false;
    int receiveError = 0;

    Operation sending;
    std::array<std::uint8_t, roomSize> sendRoom{};
    std::vector<std::uint8_t> sendHeap; // a send larger than the room, freed once it has gone
    std::uint8_t* sendData = nullptr;
    std::size_t sendingSize = 0;
    std::size_t sendingDone = 0;
    int sendError = 0;

    Operation accepting;
    SOCKET acceptSocket = INVALID_SOCKET; // the handle AcceptEx connects
    SOCKET accepted = INVALID_SOCKET;     // connected, for the next acceptOne
    int acceptError = 0;                  // for the next acceptOne
    int family = AF_INET;
    int protocol = IPPROTO_TCP;
    // AcceptEx's room for both addresses, each 16 bytes over its largest
    // size; a listener's only.
    std::vector<char> addresses;

    Channel()
    {
        receiving.channel = this;
        sending.channel = this;
        accepting.channel = this;
    }

    bool buffered() const { return receivedEnd > receivedStart; }
    bool receiveEnded() const { return endOfStream || receiveError != 0; }
    bool busy() const { return receiving.posted || sending.posted || accepting.posted; }
};

namespace
{

bool startWinsock()
{
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// Before any other Winsock call of the process; the counterpart WSACleanup
// is left to the process's end, like every other process-wide object.
const bool winsockStarted = startWinsock();

// The completion key of a set event's packet; transfers complete with 0.
constexpr ULONG_PTR signalKey = 1;

SRWLOCK sparePortsLock = SRWLOCK_INIT;
std::vector<HANDLE> sparePorts;

// Listening channels by handle, for acceptOne, which is given the handle only.
SRWLOCK listenersLock = SRWLOCK_INIT;
std::vector<Channel*> listeners;

struct Exclusive
{
    explicit Exclusive(SRWLOCK& held) : lock(held) { AcquireSRWLockExclusive(&lock); }
    ~Exclusive() { ReleaseSRWLockExclusive(&lock); }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    SRWLOCK& lock;
};

LPFN_ACCEPTEX acceptEx(SOCKET listener)
{
    static LPFN_ACCEPTEX function = nullptr;
    if (function == nullptr)
    {
        GUID id = WSAID_ACCEPTEX;
        LPFN_ACCEPTEX found = nullptr;
        DWORD size = 0;
        if (WSAIoctl(listener, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &found, sizeof found, &size, nullptr,
                     nullptr) == 0)
        {
            function = found;
        }
    }
    return function;
}

bool isReset(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET;
}

void list(Poller& poller, Event& event)
{
    if (!event.listed)
    {
        event.listed = true;
        poller.ready.push_back(&event);
    }
}

// Lists the channel's event if its poller is the one that took the news.
void tell(Poller& poller, Channel& channel)
{
    if (channel.event != nullptr && channel.event->poller == &poller)
    {
        list(poller, *channel.event);
    }
}

void closeIfOpen(SOCKET& handle)
{
    if (handle != INVALID_SOCKET)
    {
        closesocket(handle);
        handle = INVALID_SOCKET;
    }
}

void freeChannel(Channel* channel)
{
    closeIfOpen(channel->acceptSocket);
    closeIfOpen(channel->accepted);
    delete channel;
}

// The handle is about to be closed: what is in flight completes (aborted)
// into the port, and the last completion frees the channel.
void abandon(Event& event)
{
    Channel* channel = event.channel;
    if (channel == nullptr)
    {
        return;
    }
    event.channel = nullptr;
    if (event.listening)
    {
        Exclusive held(listenersLock);
        std::erase(listeners, channel);
    }
    channel->event = nullptr;
    if (!channel->busy())
    {
        freeChannel(channel);
    }
}

// The error a finished operation ended with, 0 if none.
int resultOf(Operation& operation, DWORD& count)
{
    DWORD flags = 0;
    if (WSAGetOverlappedResult(operation.channel->handle, &operation.block, &count, FALSE, &flags))
    {
        return 0;
    }
    return WSAGetLastError();
}

void postReceive(Channel& channel, std::size_t wanted);
bool postSend(Channel& channel);
void postAccept(Channel& channel);

void receiveDone(Channel& channel, DWORD count, int error)
{
    channel.receiving.posted = false;
    const bool probe = channel.probing;
    channel.probing = false;
    if (error != 0)
    {
        channel.receiveError = error;
        return;
    }
    if (probe)
    {
        channel.readable = true; // the bytes, or the close, are for the next read to find
        return;
    }
    channel.receivedEnd += count;
    channel.endOfStream = count == 0;
}

// A send that has gone gives back its heap room at once: only a send in
// flight holds one.
void sendDone(Channel& channel, DWORD count, int error)
{
    channel.sending.posted = false;
    if (error != 0)
    {
        channel.sendError = error;
        channel.sendHeap = {};
        return;
    }
    channel.sendingDone += count;
    if (channel.sendingDone < channel.sendingSize)
    {
        postSend(channel); // a part went: the rest follows from the same buffer
        return;
    }
    channel.sendHeap = {};
}

void acceptDone(Channel& channel, int error)
{
    channel.accepting.posted = false;
    if (error == 0)
    {
        channel.accepted = channel.acceptSocket;
        channel.acceptSocket = INVALID_SOCKET;
        return;
    }
    closeIfOpen(channel.acceptSocket);
    if (isReset(error))
    {
        postAccept(channel); // the peer gave up before it was accepted: nobody to tell
        return;
    }
    channel.acceptError = error;
}

// One receive at a time. When the library's next `wanted` bytes fit the room,
// the receive takes up to the room's size: a header and the body after it
// come in one system call (a call per part made a run of tests under Wine
// half as many calls again), and no more than the longest message is ever
// staged. Anything else (nothing wanted, or more than the room) is a
// zero-byte receive, which holds no buffer while the peer is quiet and
// still sees its close. One that finishes at once is taken there and not
// followed by another: the next waits until the loop has answered these
// bytes.
void postReceive(Channel& channel, std::size_t wanted)
{
    if (channel.receiving.posted || channel.receiveEnded() || channel.readable || channel.buffered())
    {
        return;
    }
    channel.receivedStart = 0;
    channel.receivedEnd = 0;
    const std::size_t size = wanted > 0 && wanted <= Channel::roomSize ? Channel::roomSize : 0;
    channel.probing = size == 0;
    channel.receiving.block = {};
    WSABUF buffer{static_cast<ULONG>(size), reinterpret_cast<char*>(channel.received.data())};
    DWORD count = 0;
    DWORD flags = 0;
    if (WSARecv(channel.handle, &buffer, 1, &count, &flags, &channel.receiving.block, nullptr) == 0)
    {
        if (channel.skipOnSuccess)
        {
            receiveDone(channel, count, 0);
        }
        else
        {
            channel.receiving.posted = true; // the port reports it all the same
        }
        return;
    }
    int error = WSAGetLastError();
    if (error == WSA_IO_PENDING)
    {
        channel.receiving.posted = true;
        return;
    }
    receiveDone(channel, 0, error);
}

bool postSend(Channel& channel)
{
    for (;;)
    {
        channel.sending.block = {};
        WSABUF buffer{static_cast<ULONG>(channel.sendingSize - channel.sendingDone),
                      reinterpret_cast<char*>(channel.sendData + channel.sendingDone)};
        DWORD count = 0;
        if (WSASend(channel.handle, &buffer, 1, &count, 0, &channel.sending.block, nullptr) == 0)
        {
            if (!channel.skipOnSuccess)
            {
                channel.sending.posted = true;
                return true;
            }
            channel.sendingDone += count;
            if (channel.sendingDone >= channel.sendingSize)
            {
                channel.sendHeap = {};
                return true;
            }
            if (count == 0)
            {
                return true;
            }
            continue;
        }
        int error = WSAGetLastError();
        if (error == WSA_IO_PENDING)
        {
            channel.sending.posted = true;
            return true;
        }
        channel.sendError = error;
        channel.sendHeap = {};
        return false;
    }
}

void postAccept(Channel& channel)
{
    while (!channel.accepting.posted && channel.accepted == INVALID_SOCKET && channel.acceptError == 0)
    {
        LPFN_ACCEPTEX function = acceptEx(channel.handle);
        if (function == nullptr)
        {
            channel.acceptError = WSAGetLastError();
            return;
        }
        channel.acceptSocket = WSASocketW(channel.family, SOCK_STREAM, channel.protocol, nullptr, 0,
                                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (channel.acceptSocket == INVALID_SOCKET)
        {
            channel.acceptError = WSAGetLastError();
            return;
        }
        channel.accepting.block = {};
        DWORD count = 0;
        const DWORD room = sizeof(sockaddr_storage) + 16;
        if (function(channel.handle, channel.acceptSocket, channel.addresses.data(), 0, room, room, &count,
                     &channel.accepting.block))
        {
            if (!channel.skipOnSuccess)
            {
                channel.accepting.posted = true;
                return;
            }
            acceptDone(channel, 0);
            return;
        }
        int error = WSAGetLastError();
        if (error == WSA_IO_PENDING)
        {
            channel.accepting.posted = true;
            return;
        }
        acceptDone(channel, error);
    }
}

// A zero-byte receive that came back while the library reads nothing says
// bytes wait or the peer closed; a look tells which, so that a close is
// reported at once as it would be with bytes staged. Waiting bytes stay in
// the system until they are asked for.
void seeClose(Channel& channel)
{
    if (!channel.readable)
    {
        return;
    }
    char byte = 0;
    const int got = recv(channel.handle, &byte, 1, MSG_PEEK);
    if (got > 0)
    {
        return;
    }
    channel.readable = false;
    const int error = got == 0 ? 0 : WSAGetLastError();
    if (got == 0)
    {
        channel.endOfStream = true;
    }
    else if (error == WSAEWOULDBLOCK)
    {
        postReceive(channel, 0); // nothing after all: wait again
    }
    else
    {
        channel.receiveError = error;
    }
}

// A packet of the port: a set event, or a finished transfer.
void take(Poller& poller, const OVERLAPPED_ENTRY& entry)
{
    if (entry.lpCompletionKey == signalKey)
    {
        auto* signal = reinterpret_cast<Signal*>(entry.lpOverlapped);
        Event* event = nullptr;
        bool orphan = false;
        {
            Exclusive held(signal->lock);
            --signal->packets;
            if (signal->postedTo == poller.port)
            {
                signal->postedTo = nullptr;
            }
            event = signal->event;
            orphan = event == nullptr && signal->packets == 0;
        }
        if (orphan)
        {
            delete signal;
        }
        else if (event != nullptr && event->poller == &poller && signal->set.load())
        {
            list(poller, *event);
        }
        return;
    }
    auto* operation = reinterpret_cast<Operation*>(entry.lpOverlapped);
    Channel& channel = *operation->channel;
    if (channel.event == nullptr)
    {
        operation->posted = false;
        if (!channel.busy())
        {
            freeChannel(&channel);
        }
        return;
    }
    DWORD count = entry.dwNumberOfBytesTransferred;
    int error = operation->block.Internal == 0 ? 0 : resultOf(*operation, count);
    if (operation == &channel.receiving)
    {
        receiveDone(channel, count, error);
        if (!channel.event->read)
        {
            seeClose(channel);
        }
    }
    else if (operation == &channel.sending)
    {
        sendDone(channel, count, error);
    }
    else
    {
        acceptDone(channel, error);
    }
    tell(poller, channel);
}

// What a listed event stands for now.
std::uint32_t inspect(Event& event)
{
    std::uint32_t bits = event.signal->set.load() ? std::uint32_t{Signalled} : 0u;
    Channel* channel = event.channel;
    if (event.registered == invalidHandle || channel == nullptr)
    {
        return bits;
    }
    if (event.listening)
    {
        if (event.read && (channel->accepted != INVALID_SOCKET || channel->acceptError != 0))
        {
            bits |= Readable;
        }
        return bits;
    }
    if (isReset(channel->receiveError))
    {
        bits |= Hangup | Failed; // a reset: nothing more will come
    }
    if (event.read && (channel->buffered() || channel->readable || channel->receiveEnded()))
    {
        bits |= Readable;
    }
    if (channel->endOfStream)
    {
        bits |= Hangup;
    }
    if (channel->receiveError != 0 && !isReset(channel->receiveError) && !event.read)
    {
        bits |= Failed;
    }
    if (event.write && !channel->sending.posted)
    {
        bits |= Writable;
    }
    return bits;
}

Transfer failed(int error)
{
    return {Outcome::Failed, 0, error};
}

// A handle that no loop watches yet has no channel: it moves bytes as a
// plain non-blocking socket.
Transfer plain(int result)
{
    if (result > 0)
    {
        return {Outcome::Moved, static_cast<std::size_t>(result), 0};
    }
    if (result == 0)
    {
        return {Outcome::EndOfStream, 0, 0};
    }
    int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? Transfer{Outcome::WouldBlock, 0, 0} : failed(error);
}

// Binds the handle to the poller's port, once for its lifetime.
Channel* bind(Poller& poller, Event& event, Handle handle)
{
    auto port = static_cast<HANDLE>(poller.port);
    if (Channel* channel = event.channel)
    {
        if (channel->port != port)
        {
            WSASetLastError(WSAEINVAL); // bound to the port of another loop
            return nullptr;
        }
        return channel;
    }
    auto socket = static_cast<SOCKET>(handle);
    if (CreateIoCompletionPort(reinterpret_cast<HANDLE>(socket), port, 0, 0) == nullptr)
    {
        WSASetLastError(static_cast<int>(GetLastError()));
        return nullptr;
    }
    auto* channel = new Channel;
    channel->handle = socket;
    channel->port = port;
    channel->event = &event;
    channel->skipOnSuccess =
        SetFileCompletionNotificationModes(reinterpret_cast<HANDLE>(socket), FILE_SKIP_COMPLETION_PORT_ON_SUCCESS) != 0;
    if (event.listening)
    {
        sockaddr_storage local{};
        int length = sizeof local;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        {
            channel->family = local.ss_family;
        }
        channel->addresses.resize(2 * (sizeof(sockaddr_storage) + 16));
        Exclusive held(listenersLock);
        listeners.push_back(channel);
    }
    event.channel = channel;
    return channel;
}

} // namespace

int lastError()
{
    return WSAGetLastError();
}

bool createEvent(Event& event)
{
    event.signal = new Signal;
    event.signal->event = &event;
    return true;
}

bool isValid(const Event& event)
{
    return event.signal != nullptr;
}

void closeEvent(Event& event)
{
    unwatch(event);
    abandon(event);
    if (Signal* signal = event.signal)
    {
        event.signal = nullptr;
        bool queued = false;
        {
            Exclusive held(signal->lock);
            signal->event = nullptr;
            queued = signal->packets > 0;
        }
        if (!queued)
        {
            delete signal;
        }
    }
}

// One unread packet per port is enough: the wait that reads it sees the
// event still set.
void setEvent(Event& event)
{
    Signal& signal = *event.signal;
    signal.set.store(true);
    Exclusive held(signal.lock);
    if (signal.port != nullptr && signal.postedTo != signal.port &&
        PostQueuedCompletionStatus(signal.port, 0, signalKey, reinterpret_cast<LPOVERLAPPED>(&signal)))
    {
        signal.postedTo = signal.port;
        ++signal.packets;
    }
}

void resetEvent(Event& event)
{
    event.signal->set.store(false);
}

Handle openStream(const Address& address)
{
    SOCKET handle = WSASocketW(address.family, address.type, address.protocol, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return handle == INVALID_SOCKET ? invalidHandle : static_cast<Handle>(handle);
}

bool setNonBlocking(Handle handle)
{
    u_long on = 1;
    return ioctlsocket(static_cast<SOCKET>(handle), static_cast<long>(FIONBIO), &on) == 0;
}

// Winsock's SO_REUSEADDR would let a second program bind a port that another
// one listens on; SO_EXCLUSIVEADDRUSE is the safe form. A restarted server
// binds anyway: Windows lets a port be bound while the last run's
// connections linger in TIME_WAIT.
bool setReuseAddress(Handle handle)
{
    BOOL on = TRUE;
    return setsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

bool bindTo(Handle handle, const Address& address)
{
    return bind(static_cast<SOCKET>(handle), reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<int>(address.length)) == 0;
}

bool startListening(Handle handle)
{
    return listen(static_cast<SOCKET>(handle), SOMAXCONN) == 0;
}

// A connection that AcceptEx took is handed out first; without one (or
// before any loop watches the listener) the listener is asked directly.
Handle acceptOne(Handle listener)
{
    auto socket = static_cast<SOCKET>(listener);
    Channel* channel = nullptr;
    {
        Exclusive held(listenersLock);
        auto found = std::find_if(listeners.begin(), listeners.end(),
                                  [socket](const Channel* candidate) { return candidate->handle == socket; });
        if (found != listeners.end())
        {
            channel = *found;
        }
    }
    if (channel != nullptr && channel->accepted != INVALID_SOCKET)
    {
        SOCKET accepted = channel->accepted;
        channel->accepted = INVALID_SOCKET;
        postAccept(*channel);
        // Until then the handle knows neither its addresses nor its listener's options.
        if (setsockopt(accepted, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&socket),
                       sizeof socket) != 0)
        {
            int error = WSAGetLastError();
            closesocket(accepted);
            WSASetLastError(error);
            return invalidHandle;
        }
        return static_cast<Handle>(accepted);
    }
    if (channel != nullptr && channel->acceptError != 0)
    {
        int error = channel->acceptError;
        channel->acceptError = 0;
        postAccept(*channel);
        WSASetLastError(error);
        return invalidHandle;
    }
    sockaddr_storage peer{};
    int length = sizeof peer;
    SOCKET accepted = WSAAccept(socket, reinterpret_cast<sockaddr*>(&peer), &length, nullptr, 0);
    return accepted == INVALID_SOCKET ? invalidHandle : static_cast<Handle>(accepted);
}

void shutdownBoth(Handle handle)
{
    shutdown(static_cast<SOCKET>(handle), SD_BOTH);
}

void closeHandle(Handle handle)
{
    closesocket(static_cast<SOCKET>(handle));
}

// A listener's failed accept is handed out by acceptOne itself.
int pendingError(Event&, Handle)
{
    return 0;
}

// Bytes are "moved" once they are in the channel's send buffer and the
// overlapped send is started, as a kernel's send buffer would take them.
Transfer sendSome(Event& event, Handle handle, const std::uint8_t* data, std::size_t size)
{
    Channel* channel = event.channel;
    if (channel == nullptr)
    {
        int length = static_cast<int>(std::min(size, Channel::largestSend));
        return plain(send(static_cast<SOCKET>(handle), reinterpret_cast<const char*>(data), length, 0));
    }
    if (channel->sendError != 0)
    {
        return failed(channel->sendError);
    }
    if (channel->sending.posted)
    {
        return {Outcome::WouldBlock, 0, 0};
    }
    const std::size_t count = std::min(size, Channel::largestSend);
    if (count <= Channel::roomSize)
    {
        std::memcpy(channel->sendRoom.data(), data, count);
        channel->sendData = channel->sendRoom.data();
    }
    else
    {
        channel->sendHeap.assign(data, data + count);
        channel->sendData = channel->sendHeap.data();
    }
    channel->sendingSize = count;
    channel->sendingDone = 0;
    if (!postSend(*channel))
    {
        return failed(channel->sendError);
    }
    return {Outcome::Moved, count, 0};
}

namespace
{

// Bytes that a zero-byte receive said are there, straight into the caller's
// memory.
Transfer receiveWaiting(Channel& channel, std::uint8_t* data, std::size_t size)
{
    const int length = static_cast<int>(std::min<std::size_t>(size, 1U << 30));
    const int got = recv(channel.handle, reinterpret_cast<char*>(data), length, 0);
    // Whatever is left is found by the next receive, which finishes at once.
    channel.readable = false;
    if (got > 0)
    {
        return {Outcome::Moved, static_cast<std::size_t>(got), 0};
    }
    if (got == 0)
    {
        channel.endOfStream = true;
        return {Outcome::EndOfStream, 0, 0};
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
    {
        return {Outcome::WouldBlock, 0, 0};
    }
    channel.receiveError = error;
    return failed(error);
}

} // namespace

// The next receive is posted only once nothing is staged, after the loop has
// sent what the last bytes asked for: by then the peer's answer is often
// there, and a receive that finishes at once costs no completion.
Transfer receiveSome(Event& event, Handle handle, std::uint8_t* data, std::size_t size)
{
    Channel* channel = event.channel;
    if (channel == nullptr)
    {
        int length = static_cast<int>(std::min(size, Channel::largestSend));
        return plain(recv(static_cast<SOCKET>(handle), reinterpret_cast<char*>(data), length, 0));
    }
    if (channel->readable)
    {
        Transfer moved = receiveWaiting(*channel, data, size);
        if (moved.outcome != Outcome::WouldBlock)
        {
            return moved;
        }
    }
    postReceive(*channel, size);
    if (channel->buffered())
    {
        std::size_t count = std::min(size, channel->receivedEnd - channel->receivedStart);
        std::memcpy(data, channel->received.data() + channel->receivedStart, count);
        channel->receivedStart += count;
        return {Outcome::Moved, count, 0};
    }
    if (channel->readable)
    {
        return receiveWaiting(*channel, data, size);
    }
    if (channel->receiveError != 0)
    {
        return failed(channel->receiveError);
    }
    if (channel->endOfStream)
    {
        return {Outcome::EndOfStream, 0, 0};
    }
    return {Outcome::WouldBlock, 0, 0};
}

bool openPoller(Poller& poller)
{
    {
        Exclusive held(sparePortsLock);
        if (!sparePorts.empty())
        {
            poller.port = sparePorts.back();
            sparePorts.pop_back();
            return true;
        }
    }
    poller.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    return poller.port != nullptr;
}

// The port may still hold completions of handles bound to it; the next
// poller that takes it reads them.
void closePoller(Poller& poller)
{
    for (Event* event : poller.ready)
    {
        event->listed = false;
    }
    poller.ready.clear();
    if (poller.port != nullptr)
    {
        Exclusive held(sparePortsLock);
        sparePorts.push_back(static_cast<HANDLE>(poller.port));
        poller.port = nullptr;
    }
}

bool watch(Poller& poller, Event& event, Handle handle, void* owner)
{
    if (event.signal == nullptr)
    {
        WSASetLastError(WSA_INVALID_HANDLE);
        return false;
    }
    Channel* channel = nullptr;
    if (handle != invalidHandle)
    {
        channel = bind(poller, event, handle);
        if (channel == nullptr)
        {
            return false;
        }
    }
    event.poller = &poller;
    event.owner = owner;
    event.recorded = 0;
    event.registered = handle;
    event.read = event.listening;
    event.write = false;
    {
        Exclusive held(event.signal->lock);
        event.signal->port = static_cast<HANDLE>(poller.port);
    }
    if (channel != nullptr)
    {
        if (event.listening)
        {
            postAccept(*channel);
        }
        else
        {
            postReceive(*channel, 0);
            seeClose(*channel); // the peer may have closed already
        }
    }
    // A transfer may have been started before the watch: one look at the
    // socket costs nothing.
    list(poller, event);
    return true;
}

void unwatchHandle(Event& event)
{
    abandon(event);
    event.registered = invalidHandle;
    event.read = false;
    event.write = false;
}

// The channel stays with a handle that stays open: its transfers go on, and
// the loop that watches it next reads them from the same port.
void unwatch(Event& event)
{
    if (Poller* poller = event.poller)
    {
        if (event.listed)
        {
            std::erase(poller->ready, &event);
            event.listed = false;
        }
    }
    if (event.signal != nullptr)
    {
        Exclusive held(event.signal->lock);
        event.signal->port = nullptr;
    }
    event.registered = invalidHandle;
    event.read = false;
    event.write = false;
    event.poller = nullptr;
    event.owner = nullptr;
    event.recorded = 0;
}

// Reports what is there now: buffered bytes, an idle send, a close, or an
// accepted connection that waited while the listener was held.
void setInterest(Event& event, bool read, bool write, std::size_t wanted)
{
    Channel* channel = event.channel;
    if (event.poller == nullptr || event.registered == invalidHandle || channel == nullptr)
    {
        return;
    }
    event.read = read;
    event.write = write;
    bool now = false;
    if (event.listening)
    {
        if (read)
        {
            postAccept(*channel);
        }
        now = read && (channel->accepted != INVALID_SOCKET || channel->acceptError != 0);
    }
    else
    {
        // Staged bytes, or bytes a zero-byte receive found, that the library
        // reads in the next pass need no receive behind them yet; otherwise
        // one is posted, since the peer's close is seen through it.
        postReceive(*channel, read ? wanted : 0);
        if (!read)
        {
            seeClose(*channel);
        }
        now = (read && (channel->buffered() || channel->readable || channel->receiveEnded())) ||
              (write && !channel->sending.posted) || channel->endOfStream || isReset(channel->receiveError);
    }
    if (now)
    {
        list(*event.poller, event);
    }
}

int wait(Poller& poller, Ready* ready, int capacity, int timeoutMs)
{
    // Packets are read whenever the list is empty. While it is not, every
    // so many passes read them without sleeping, so that completions are not
    // left behind listed events for long. Reading the port costs two calls
    // into the system (under Wine, into its server) that a socket whose
    // transfers finish at once does not need: read every 8 passes, they made
    // a run of tests under Wine about a tenth slower than one read every 64,
    // which leaves other completions waiting some milliseconds at most.
    constexpr int passesBetweenReads = 64;
    if (poller.ready.empty() || ++poller.passesUnread >= passesBetweenReads)
    {
        poller.passesUnread = 0;
        constexpr ULONG batch = 256;
        OVERLAPPED_ENTRY entries[batch];
        ULONG got = 0;
        DWORD timeout = !poller.ready.empty() ? 0 : timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        if (GetQueuedCompletionStatusEx(static_cast<HANDLE>(poller.port), entries, batch, &got, timeout, FALSE))
        {
            for (ULONG i = 0; i < got; ++i)
            {
                take(poller, entries[i]);
            }
        }
        else if (GetLastError() != WAIT_TIMEOUT)
        {
            return -1;
        }
    }
    // The loop serves its queues before anything else and leaves the rest of
    // such a batch for the next pass, so the wake-up event comes alone: the
    // others are not inspected until they are served. Beyond `capacity`
    // events wait on the list in the same way.
    auto wake = std::find_if(poller.ready.begin(), poller.ready.end(),
                             [](const Event* event) { return event->owner == nullptr; });
    if (wake != poller.ready.end())
    {
        Event* event = *wake;
        poller.ready.erase(wake);
        event->listed = false;
        ready[0] = {event, inspect(*event)};
        return 1;
    }
    int count = 0;
    while (!poller.ready.empty() && count < capacity)
    {
        Event* event = poller.ready.front();
        poller.ready.pop_front();
        event->listed = false;
        std::uint32_t bits = inspect(*event);
        if (bits != 0)
        {
            ready[count++] = {event, bits};
        }
    }
    return count;
}

std::uint16_t localPort(Handle handle)
{
    sockaddr_storage local{};
    int length = sizeof local;
    if (getsockname(static_cast<SOCKET>(handle), reinterpret_cast<sockaddr*>(&local), &length) != 0)
    {
        return 0;
    }
    return portOf(local);
}

bool isExhaustion(int error)
{
    return error == WSAEMFILE || error == WSAENOBUFS || error == WSA_NOT_ENOUGH_MEMORY;
}

bool peerAddress(Handle handle, PeerAddress& out)
{
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (getpeername(static_cast<SOCKET>(handle), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    {
        return false;
    }
    return toPeerAddress(peer, out);
}

bool setNoDelay(Handle handle)
{
    BOOL on = TRUE;
    return setsockopt(static_cast<SOCKET>(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

// SIO_TCP_INFO, which tells a connection's age, needs a later Windows than
// this build targets. Windows has no small descriptor
// limit for silent peers to fill, so each waits its full time from the accept.
std::uint64_t quietFor(Handle)
{
    return 0;
}

} // namespace sockline::platform
