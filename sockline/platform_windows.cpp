// The Winsock backend. Each socket has one manual-reset event object that
// three things set: the library (a transfer was started), WSAEventSelect
// (FD_ACCEPT, FD_CLOSE) and the completion of the handle's overlapped
// WSASend and WSARecv. A thread-pool wait per event reports it to the loop,
// so any number of sockets can be watched (a single WSAWaitForMultipleEvents
// stops at 64).
//
// Winsock writes into an overlapped block and its buffer until the operation
// completes, even after closesocket. Those blocks and buffers therefore
// belong to a Channel of this file, never to the library's requests: the
// library copies bytes in and out, its requests go back to the pool at once,
// and a channel whose handle was closed is freed only when Winsock has
// finished every operation on it.
#include "sockline/platform.h"

#include "sockline/address_conversion.h"

#include "sockline/lifo.h"

#include <algorithm>
#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace sockline::platform
{

// Transfers of one handle: at most one receive and one send in flight, each
// in a buffer of its own. Loop thread only, until it is abandoned.
struct Channel
{
    static constexpr std::size_t bufferSize = 64 * 1024;

    SOCKET handle = INVALID_SOCKET;
    HANDLE signal = nullptr; // a duplicate of the socket's event, kept while Winsock may set it
    WSAOVERLAPPED receiveBlock{};
    WSAOVERLAPPED sendBlock{};
    bool receivePosted = false;
    bool sendPosted = false;
    std::vector<std::uint8_t> received = std::vector<std::uint8_t>(bufferSize);
    std::size_t receivedStart = 0;
    std::size_t receivedEnd = 0;
    bool endOfStream = false;
    int receiveError = 0;
    std::vector<std::uint8_t> sending = std::vector<std::uint8_t>(bufferSize);
    std::size_t sendingSize = 0;
    std::size_t sendingDone = 0;
    int sendError = 0;
    Channel* graveLink = nullptr;

    bool buffered() const { return receivedEnd > receivedStart; }
    bool receiveEnded() const { return endOfStream || receiveError != 0; }
    bool sendIdle() const { return !sendPosted; }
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

// Channels whose handle was closed while an operation was in flight. Pushed
// from whichever thread closes a socket; each reaper takes the whole list and
// pushes back what it cannot free yet.
std::atomic<Channel*> graveyard{nullptr};

bool finished(const WSAOVERLAPPED& block)
{
    return HasOverlappedIoCompleted(&block);
}

void reap()
{
    for (Channel* channel = takeLifo(graveyard); channel != nullptr;)
    {
        Channel* next = channel->graveLink;
        if ((!channel->receivePosted || finished(channel->receiveBlock)) &&
            (!channel->sendPosted || finished(channel->sendBlock)))
        {
            CloseHandle(channel->signal);
            delete channel;
        }
        else
        {
            pushLifo(graveyard, channel, &Channel::graveLink);
        }
        channel = next;
    }
}

void abandon(Event& event)
{
    if (event.channel != nullptr)
    {
        pushLifo(graveyard, event.channel, &Channel::graveLink);
        event.channel = nullptr;
    }
    reap();
}

Channel* channelFor(Event& event, Handle handle)
{
    if (event.channel == nullptr)
    {
        auto* channel = new Channel;
        channel->handle = static_cast<SOCKET>(handle);
        if (!DuplicateHandle(GetCurrentProcess(), event.object, GetCurrentProcess(), &channel->signal, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
        {
            delete channel;
            return nullptr;
        }
        event.channel = channel;
    }
    return event.channel;
}

void collectReceive(Channel& channel)
{
    if (!channel.receivePosted)
    {
        return;
    }
    DWORD count = 0;
    DWORD flags = 0;
    if (WSAGetOverlappedResult(channel.handle, &channel.receiveBlock, &count, FALSE, &flags))
    {
        channel.receivePosted = false;
        channel.receivedStart = 0;
        channel.receivedEnd = count;
        channel.endOfStream = count == 0;
        return;
    }
    int error = WSAGetLastError();
    if (error != WSA_IO_INCOMPLETE)
    {
        channel.receivePosted = false;
        channel.receiveError = error;
    }
}

// One receive stays posted while nothing is buffered, whether or not the
// library asked for bytes: that is how the peer's close is seen.
void postReceive(Channel& channel)
{
    if (channel.receivePosted || channel.buffered() || channel.receiveEnded())
    {
        return;
    }
    channel.receiveBlock = {};
    channel.receiveBlock.hEvent = channel.signal;
    WSABUF buffer{static_cast<ULONG>(channel.received.size()), reinterpret_cast<char*>(channel.received.data())};
    DWORD flags = 0;
    if (WSARecv(channel.handle, &buffer, 1, nullptr, &flags, &channel.receiveBlock, nullptr) == 0 ||
        WSAGetLastError() == WSA_IO_PENDING)
    {
        channel.receivePosted = true;
        collectReceive(channel); // an immediate completion is reported through the block as well
        return;
    }
    channel.receiveError = WSAGetLastError();
}

bool postSend(Channel& channel)
{
    channel.sendBlock = {};
    channel.sendBlock.hEvent = channel.signal;
    WSABUF buffer{static_cast<ULONG>(channel.sendingSize - channel.sendingDone),
                  reinterpret_cast<char*>(channel.sending.data() + channel.sendingDone)};
    if (WSASend(channel.handle, &buffer, 1, nullptr, 0, &channel.sendBlock, nullptr) == 0 ||
        WSAGetLastError() == WSA_IO_PENDING)
    {
        channel.sendPosted = true;
        return true;
    }
    channel.sendError = WSAGetLastError();
    return false;
}

void collectSend(Channel& channel)
{
    if (!channel.sendPosted)
    {
        return;
    }
    DWORD count = 0;
    DWORD flags = 0;
    if (WSAGetOverlappedResult(channel.handle, &channel.sendBlock, &count, FALSE, &flags))
    {
        channel.sendPosted = false;
        channel.sendingDone += count;
        if (channel.sendingDone < channel.sendingSize)
        {
            postSend(channel); // a part went: the rest follows from the same buffer
        }
        return;
    }
    int error = WSAGetLastError();
    if (error != WSA_IO_INCOMPLETE)
    {
        channel.sendPosted = false;
        channel.sendError = error;
    }
}

// Runs on a pool thread each time an armed event is signalled; the wait is
// armed again by the loop once it has served the event.
void CALLBACK onSignalled(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WAIT, TP_WAIT_RESULT)
{
    auto* event = static_cast<Event*>(context);
    Poller* poller = event->poller;
    pushLifo(poller->ready, event, &Event::readyLink);
    SetEvent(poller->wake);
}

// The ready list reads newest first; its events join `taken` oldest first,
// after those still there from the last wait.
void takeReady(Poller& poller)
{
    const auto end = static_cast<std::ptrdiff_t>(poller.taken.size());
    for (Event* event = takeLifo(poller.ready); event != nullptr;)
    {
        Event* next = event->readyLink;
        poller.taken.insert(poller.taken.begin() + end, event);
        event = next;
    }
}

void arm(Event& event)
{
    SetThreadpoolWait(static_cast<PTP_WAIT>(event.wait), event.object, nullptr);
}

// A connection that was waiting before WSAEventSelect, or while the
// listener was held, is not always recorded as FD_ACCEPT (Wine records it
// only when it arrives); a listener that is readable has one.
bool connectionWaiting(SOCKET listener)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    timeval now{0, 0};
    return select(0, &set, nullptr, nullptr, &now) == 1;
}

bool isReset(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET;
}

// What a signalled event stands for. The event is reset first, so that
// whatever sets it from here on is reported by the next wait.
std::uint32_t inspect(Event& event)
{
    if (event.registered == invalidHandle)
    {
        return Signalled;
    }
    auto handle = static_cast<SOCKET>(event.registered);
    WSANETWORKEVENTS recorded{};
    if (WSAEnumNetworkEvents(handle, event.object, &recorded) == 0)
    {
        if ((recorded.lNetworkEvents & FD_ACCEPT) != 0)
        {
            event.acceptSeen = true;
            event.acceptError = recorded.iErrorCode[FD_ACCEPT_BIT];
        }
        if ((recorded.lNetworkEvents & FD_CLOSE) != 0)
        {
            event.closeSeen = true;
            event.closeError = recorded.iErrorCode[FD_CLOSE_BIT];
        }
    }
    else
    {
        WSAResetEvent(event.object);
    }

    std::uint32_t bits = 0;
    if (event.listening)
    {
        if (event.acceptSeen && event.acceptError != 0)
        {
            bits |= Failed;
        }
        else if (event.read && (event.acceptSeen || connectionWaiting(handle)))
        {
            bits |= Readable;
            event.acceptSeen = false; // accepting records the next one
        }
        return bits;
    }

    Channel* channel = event.channel;
    if (channel == nullptr)
    {
        return event.closeSeen ? std::uint32_t{Hangup} : 0u;
    }
    collectReceive(*channel);
    collectSend(*channel);
    postReceive(*channel);
    if (isReset(channel->receiveError) && !event.closeSeen)
    {
        // The receive can learn of the peer's reset before FD_CLOSE is
        // recorded; it is the same close (as a POSIX wait reports a reset as
        // a hang-up at once).
        event.closeSeen = true;
        event.closeError = channel->receiveError;
    }
    if (event.closeSeen && event.closeError != 0)
    {
        bits |= Hangup | Failed; // a reset: nothing more will come
    }
    if (event.read && (channel->buffered() || channel->receiveEnded()))
    {
        bits |= Readable;
    }
    if (channel->endOfStream || (event.closeSeen && (!event.read || channel->receiveEnded())))
    {
        bits |= Hangup;
    }
    if (channel->receiveError != 0 && !event.closeSeen && !event.read)
    {
        bits |= Failed;
    }
    if (event.write && channel->sendIdle())
    {
        bits |= Writable;
    }
    return bits;
}

Transfer failed(int error)
{
    return {Outcome::Failed, 0, error};
}

} // namespace

int lastError()
{
    return WSAGetLastError();
}

bool createEvent(Event& event)
{
    WSAEVENT object = WSACreateEvent();
    if (object == WSA_INVALID_EVENT)
    {
        return false;
    }
    event.object = object;
    return true;
}

bool isValid(const Event& event)
{
    return event.object != nullptr;
}

void closeEvent(Event& event)
{
    unwatch(event);
    abandon(event);
    if (event.object != nullptr)
    {
        WSACloseEvent(event.object);
        event.object = nullptr;
    }
}

void setEvent(Event& event)
{
    WSASetEvent(event.object);
}

void resetEvent(Event& event)
{
    WSAResetEvent(event.object);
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
    return ioctlsocket(static_cast<SOCKET>(handle), FIONBIO, &on) == 0;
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

Handle acceptOne(Handle listener)
{
    sockaddr_storage peer{};
    int length = sizeof peer;
    SOCKET accepted = WSAAccept(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&peer), &length, nullptr, 0);
    if (accepted == INVALID_SOCKET)
    {
        return invalidHandle;
    }
    // The accepted handle inherits the listener's event selection, which
    // would report its close on the listener's event; watch selects its own.
    WSAEventSelect(accepted, nullptr, 0);
    return static_cast<Handle>(accepted);
}

void shutdownBoth(Handle handle)
{
    shutdown(static_cast<SOCKET>(handle), SD_BOTH);
}

void closeHandle(Handle handle)
{
    closesocket(static_cast<SOCKET>(handle));
    reap();
}

int pendingError(Event& event, Handle)
{
    int error = event.acceptError;
    event.acceptError = 0;
    event.acceptSeen = false;
    return error;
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

// Bytes are "moved" once they are in the channel's send buffer and the
// overlapped send is started, as a kernel's send buffer would take them.
Transfer sendSome(Event& event, Handle handle, const std::uint8_t* data, std::size_t size)
{
    Channel* channel = channelFor(event, handle);
    if (channel == nullptr)
    {
        return failed(static_cast<int>(GetLastError()));
    }
    collectSend(*channel);
    if (channel->sendError != 0)
    {
        return failed(channel->sendError);
    }
    if (channel->sendPosted)
    {
        return {Outcome::WouldBlock, 0, 0};
    }
    std::size_t count = std::min(size, channel->sending.size());
    std::memcpy(channel->sending.data(), data, count);
    channel->sendingSize = count;
    channel->sendingDone = 0;
    if (!postSend(*channel))
    {
        return failed(channel->sendError);
    }
    return {Outcome::Moved, count, 0};
}

Transfer receiveSome(Event& event, Handle handle, std::uint8_t* data, std::size_t size)
{
    Channel* channel = channelFor(event, handle);
    if (channel == nullptr)
    {
        return failed(static_cast<int>(GetLastError()));
    }
    collectReceive(*channel);
    postReceive(*channel);
    if (channel->buffered())
    {
        std::size_t count = std::min(size, channel->receivedEnd - channel->receivedStart);
        std::memcpy(data, channel->received.data() + channel->receivedStart, count);
        channel->receivedStart += count;
        postReceive(*channel); // the next bytes are on their way while these are used
        return {Outcome::Moved, count, 0};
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
    poller.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return poller.wake != nullptr;
}

void closePoller(Poller& poller)
{
    if (poller.wake != nullptr)
    {
        CloseHandle(poller.wake);
        poller.wake = nullptr;
    }
    poller.taken.clear();
    poller.rearm.clear();
}

bool watch(Poller& poller, Event& event, Handle handle, void* owner)
{
    if (event.object == nullptr)
    {
        WSASetLastError(WSA_INVALID_HANDLE);
        return false;
    }
    if (handle != invalidHandle)
    {
        long selected = event.listening ? FD_ACCEPT | FD_CLOSE : FD_CLOSE;
        if (WSAEventSelect(static_cast<SOCKET>(handle), event.object, selected) != 0)
        {
            return false;
        }
    }
    PTP_WAIT wait = CreateThreadpoolWait(onSignalled, &event, nullptr);
    if (wait == nullptr)
    {
        int error = static_cast<int>(GetLastError());
        if (handle != invalidHandle)
        {
            WSAEventSelect(static_cast<SOCKET>(handle), nullptr, 0);
        }
        WSASetLastError(error);
        return false;
    }
    event.wait = wait;
    event.poller = &poller;
    event.owner = owner;
    event.recorded = 0;
    event.registered = handle;
    event.read = event.listening;
    event.write = false;
    if (handle != invalidHandle && !event.listening)
    {
        if (Channel* channel = channelFor(event, handle))
        {
            postReceive(*channel);
        }
    }
    // WSAEventSelect may clear the event, and a transfer may have been started
    // before the watch: one look at the socket costs nothing.
    WSASetEvent(event.object);
    arm(event);
    return true;
}

void unwatchHandle(Event& event)
{
    abandon(event);
    event.registered = invalidHandle;
    event.read = false;
    event.write = false;
}

void unwatch(Event& event)
{
    unwatchHandle(event);
    if (event.wait != nullptr)
    {
        auto* wait = static_cast<PTP_WAIT>(event.wait);
        SetThreadpoolWait(wait, nullptr, nullptr);
        WaitForThreadpoolWaitCallbacks(wait, TRUE);
        CloseThreadpoolWait(wait);
        event.wait = nullptr;
    }
    if (Poller* poller = event.poller)
    {
        // No callback runs for the event any more; it may still be listed.
        takeReady(*poller);
        std::erase(poller->taken, &event);
        std::erase(poller->rearm, &event);
    }
    event.poller = nullptr;
    event.owner = nullptr;
    event.recorded = 0;
}

// Reports what is there now: buffered bytes, an idle send, a close, or an
// accept that waited while the listener was held.
void setInterest(Event& event, bool read, bool write)
{
    if (event.wait == nullptr || event.registered == invalidHandle)
    {
        return;
    }
    bool wasReading = event.read;
    event.read = read;
    event.write = write;
    bool now = false;
    if (event.listening)
    {
        now = read && !wasReading; // a connection may have come while the listener was held
    }
    else if (Channel* channel = event.channel)
    {
        now = (read && (channel->buffered() || channel->receiveEnded() || event.closeSeen)) ||
              (write && channel->sendIdle());
    }
    else
    {
        now = write;
    }
    if (now)
    {
        WSASetEvent(event.object);
    }
}

bool isExhaustion(int error)
{
    return error == WSAEMFILE || error == WSAENOBUFS || error == WSA_NOT_ENOUGH_MEMORY;
}

int wait(Poller& poller, Ready* ready, int capacity, int timeoutMs)
{
    reap();
    for (Event* event : poller.rearm)
    {
        arm(*event);
    }
    poller.rearm.clear();
    takeReady(poller);
    if (poller.taken.empty())
    {
        DWORD timeout = timeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(timeoutMs);
        DWORD result = WSAWaitForMultipleEvents(1, &poller.wake, FALSE, timeout, TRUE);
        if (result == WSA_WAIT_FAILED)
        {
            return -1;
        }
        takeReady(poller);
    }
    // The loop serves its queues before anything else and leaves the rest of
    // such a batch for the next pass, so the wake-up event comes alone: the
    // others are not inspected (which would take what they report) until
    // they are served. Beyond `capacity` events wait, unarmed, in the same way.
    auto wake = std::find_if(poller.taken.begin(), poller.taken.end(),
                             [](const Event* event) { return event->owner == nullptr; });
    if (wake != poller.taken.end())
    {
        Event* event = *wake;
        poller.taken.erase(wake);
        ready[0] = {event, inspect(*event)};
        poller.rearm.push_back(event);
        return 1;
    }
    int count = 0;
    while (!poller.taken.empty() && count < capacity)
    {
        Event* event = poller.taken.front();
        poller.taken.pop_front();
        ready[count].event = event;
        ready[count].bits = inspect(*event);
        poller.rearm.push_back(event);
        ++count;
    }
    return count;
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
