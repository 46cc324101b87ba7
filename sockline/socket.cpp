#include "sockline/socket.h"

#include "sockline/lifo.h"

#include <algorithm>

namespace sockline
{

namespace
{

// The socket whose processEvents runs on this thread: what its callbacks
// start is picked up before processEvents returns, without a signal.
thread_local Socket* processing = nullptr;

struct ProcessingScope
{
    explicit ProcessingScope(Socket* socket) : previous(processing) { processing = socket; }
    ~ProcessingScope() { processing = previous; }
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;
    Socket* previous;
};

// Rounds of transfers and callbacks that one processEvents runs before it
// lets the loop serve other sockets; callbacks that keep starting transfers
// that finish at once would otherwise hold the loop forever.
constexpr int maxRounds = 16;

bool bySequence(const IoRequest* a, const IoRequest* b)
{
    return a->overlapped.sequence < b->overlapped.sequence;
}

void advance(IoRequest* request, std::size_t count)
{
    request->transferred += count;
    request->wsaBuf.buf += count;
    request->wsaBuf.len -= count;
}

// By index over the size at the start: the callbacks of one list are run
// once each even if a callback appends to another list of the socket.
template <typename List, typename... Args>
void runAll(List& list, Args... args)
{
    for (std::size_t i = 0, count = list.size(); i < count; ++i)
    {
        list[i](args...);
    }
}

} // namespace

Socket::Socket()
{
    platform::createEvent(event);
}

Socket::Socket(platform::Handle accepted) : handle(accepted)
{
    platform::createEvent(event);
    if (handle != platform::invalidHandle)
    {
        platform::setNonBlocking(handle);
    }
}

Socket::~Socket()
{
    close();
    // Requests that were started but never taken over go back as well, so no
    // pool entry leaves with the socket.
    for (IoRequest* request = takeLifo(pending); request != nullptr;)
    {
        IoRequest* next = request->socketLink;
        requestPool.give(request);
        request = next;
    }
    platform::closeEvent(event);
}

// `handle` is read by `send` and `recv` on any thread and changed by the loop
// thread only.
bool Socket::isOpen() const
{
    return std::atomic_ref<platform::Handle>(const_cast<platform::Handle&>(handle)).load(std::memory_order_acquire) !=
           platform::invalidHandle;
}

namespace
{

void setHandle(platform::Handle& handle, platform::Handle value)
{
    std::atomic_ref<platform::Handle>(handle).store(value, std::memory_order_release);
}

} // namespace

bool Socket::listen(const std::string& host, const std::string& service)
{
    if (isOpen())
    {
        return false;
    }
    std::vector<platform::Address> addresses;
    if (!platform::resolve(host, service, addresses))
    {
        return false;
    }
    for (const platform::Address& address : addresses)
    {
        platform::Handle candidate = platform::openStream(address);
        if (candidate == platform::invalidHandle)
        {
            continue;
        }
        platform::resetEvent(event);
        // SO_REUSEADDR lets a restarted server bind while the last run's
        // connections linger; a port another program listens on still fails.
        if (platform::setNonBlocking(candidate) && platform::setReuseAddress(candidate) &&
            platform::bindTo(candidate, address))
        {
            setHandle(handle, candidate);
            break;
        }
        platform::closeHandle(candidate);
    }
    if (!isOpen())
    {
        return false;
    }
    if (!platform::startListening(handle))
    {
        platform::closeHandle(handle);
        setHandle(handle, platform::invalidHandle);
        return false;
    }
    event.listening = true;
    return true;
}

Socket* Socket::accept()
{
    if (!isOpen())
    {
        return nullptr;
    }
    platform::Handle accepted = platform::acceptOne(handle);
    if (accepted == platform::invalidHandle)
    {
        return nullptr;
    }
    return new Socket(accepted);
}

bool Socket::send(const void* data, std::size_t size)
{
    if (!isOpen())
    {
        return false;
    }
    IoRequest* request = requestPool.take();
    request->kind = IoKind::Send;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    request->buffer.assign(bytes, bytes + size);
    return start(request);
}

bool Socket::recv(std::size_t size)
{
    if (!isOpen())
    {
        return false;
    }
    IoRequest* request = requestPool.take();
    request->kind = IoKind::Receive;
    request->buffer.resize(size);
    return start(request);
}

bool Socket::start(IoRequest* request)
{
    request->wsaBuf = {request->buffer.size(), request->buffer.data()};
    request->overlapped = {};
    request->transferred = 0;
    pushLifo(pending, request, &IoRequest::socketLink);
    if (processing != this)
    {
        platform::setEvent(event);
    }
    return true;
}

void Socket::takePending()
{
    std::size_t first = inFlight.size();
    for (IoRequest* request = takeLifo(pending); request != nullptr; request = request->socketLink)
    {
        inFlight.push_back(request);
    }
    // The list reads newest first; number the requests in the order they
    // were started, which is the order their bytes move in.
    for (std::size_t i = inFlight.size(); i > first; --i)
    {
        inFlight[i - 1]->overlapped.sequence = nextSequence++;
    }
}

// Moves what the handle allows, oldest request first in each direction; a
// request waits while an older one of its direction is unfinished. Receives
// read only when `read` is set (the wait reported bytes); otherwise they wait
// for readiness, which saves a read that would find nothing. `drain` reads
// on after a short read, for when the peer has closed and every byte it sent
// must be taken before the socket goes.
Socket::Outcome Socket::transfer(bool read, bool drain)
{
    Outcome outcome;
    ordered.assign(inFlight.begin(), inFlight.end());
    std::sort(ordered.begin(), ordered.end(), bySequence);
    bool sendsWait = false;
    bool receivesWait = false;
    for (IoRequest* request : ordered)
    {
        if (request->kind == IoKind::Send && !sendsWait)
        {
            while (request->wsaBuf.len > 0)
            {
                platform::Transfer moved = platform::sendSome(handle, request->wsaBuf.buf, request->wsaBuf.len);
                if (moved.outcome == platform::Outcome::failed)
                {
                    outcome.error = moved.error;
                    return outcome;
                }
                if (moved.outcome != platform::Outcome::moved)
                {
                    break;
                }
                advance(request, moved.count);
            }
            if (request->wsaBuf.len == 0)
            {
                finished.push_back(request);
            }
            else
            {
                sendsWait = true;
            }
        }
        else if (request->kind == IoKind::Receive && !receivesWait)
        {
            while (request->wsaBuf.len > 0 && (read || drain))
            {
                platform::Transfer moved = platform::receiveSome(handle, request->wsaBuf.buf, request->wsaBuf.len);
                if (moved.outcome == platform::Outcome::failed)
                {
                    outcome.error = moved.error;
                    return outcome;
                }
                if (moved.outcome == platform::Outcome::endOfStream)
                {
                    outcome.endOfStream = true;
                    break;
                }
                if (moved.outcome != platform::Outcome::moved)
                {
                    read = false;
                    break;
                }
                bool shortRead = moved.count < request->wsaBuf.len;
                advance(request, moved.count);
                if (shortRead && !drain)
                {
                    read = false; // the handle is empty for now; readiness says when not
                }
            }
            if (request->wsaBuf.len == 0)
            {
                finished.push_back(request);
            }
            else
            {
                receivesWait = true;
            }
        }
    }
    return outcome;
}

// Runs the callbacks of the finished requests in the order they were
// started, then gives the requests back.
void Socket::report()
{
    std::sort(finished.begin(), finished.end(), bySequence);
    for (IoRequest* request : finished)
    {
        IoKind kind = request->kind;
        request->wsaBuf.buf = request->buffer.data();
        request->kind = IoKind::Done;
        auto size = static_cast<std::size_t>(request->transferred);
        runAll(kind == IoKind::Send ? sendCallbacks : receiveCallbacks, this, request->buffer.data(), size);
        if (!isOpen())
        {
            // A callback closed the socket, which gave every request back.
            finished.clear();
            return;
        }
    }
    finished.clear();
    std::size_t kept = 0;
    for (IoRequest* request : inFlight)
    {
        if (request->kind == IoKind::Done)
        {
            requestPool.give(request);
        }
        else
        {
            inFlight[kept++] = request;
        }
    }
    inFlight.resize(kept);
}

void Socket::releaseInFlight()
{
    for (IoRequest* request : inFlight)
    {
        requestPool.give(request);
    }
    inFlight.clear();
}

void Socket::updateInterest()
{
    bool read = event.listening && !acceptCallbacks.empty();
    bool write = false;
    for (const IoRequest* request : inFlight)
    {
        if (request->wsaBuf.len > 0)
        {
            read = read || request->kind == IoKind::Receive;
            write = write || request->kind == IoKind::Send;
        }
    }
    platform::setInterest(event, read, write);
}

void Socket::processEvents()
{
    ProcessingScope scope(this);
    std::uint32_t events = event.recorded;
    event.recorded = 0;
    if ((events & platform::signalled) != 0)
    {
        platform::resetEvent(event);
    }
    takePending();
    if (!isOpen())
    {
        releaseInFlight(); // started while the socket closed
        return;
    }
    if (event.listening && (events & (platform::readable | platform::failed)) != 0)
    {
        int code = (events & platform::failed) != 0 ? platform::pendingError(handle) : 0;
        if (code != 0)
        {
            handleError(code);
            return;
        }
        runAll(acceptCallbacks, this);
        if (!isOpen())
        {
            return;
        }
    }

    // A close is reported with the bytes sent before it: take and report
    // every transfer they complete first, then close. A transfer error that
    // comes with a reported close is that close's and is not looked at.
    std::uint32_t closeBits = event.listening ? platform::hangup : platform::hangup | platform::failed;
    bool peerGone = (events & closeBits) != 0;
    bool deferred = false;
    // Bytes are read in the first round only, when the wait reported them;
    // receives that callbacks start wait for the next report, unless the
    // peer has gone and everything must be taken now.
    bool read = (events & (platform::readable | closeBits)) != 0;
    for (int round = 1;; ++round)
    {
        Outcome outcome = transfer(read && round == 1, peerGone);
        report();
        if (!isOpen())
        {
            return;
        }
        if (outcome.error != 0 && !peerGone)
        {
            handleError(outcome.error);
            return;
        }
        peerGone = peerGone || outcome.endOfStream || outcome.error != 0;
        if (pending.load(std::memory_order_relaxed) == nullptr)
        {
            break;
        }
        if (round == maxRounds)
        {
            platform::setEvent(event); // come back after the other sockets
            deferred = true;
            break;
        }
        takePending();
    }
    if (peerGone && !deferred)
    {
        close();
        runAll(disconnectCallbacks, this);
        return;
    }
    updateInterest();
}

void Socket::close()
{
    if (isOpen())
    {
        platform::unwatchHandle(event);
        platform::closeHandle(handle);
        setHandle(handle, platform::invalidHandle);
    }
    releaseInFlight();
}

void Socket::handleError(std::int32_t error)
{
    runAll(errorCallbacks, this, error);
    if (isOpen())
    {
        platform::unwatchHandle(event);
        platform::shutdownBoth(handle);
        platform::closeHandle(handle);
        setHandle(handle, platform::invalidHandle);
    }
    releaseInFlight();
}

std::uint16_t Socket::localPort() const
{
    return isOpen() ? platform::localPort(handle) : 0;
}

} // namespace sockline
