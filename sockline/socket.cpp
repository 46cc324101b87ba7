#include "sockline/socket.h"

#include "sockline/event_loop.h"
#include "sockline/lifo.h"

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

// What a queued send costs beyond its bytes, and the backlog past which a
// socket whose peer takes nothing stops reading.
constexpr std::size_t sendCharge = 64;
constexpr std::size_t sendBacklogLimit = std::size_t{1} << 20;

// How long a listener that ran out of descriptors or memory waits before it
// accepts again, unless a socket of its loop goes first.
constexpr auto acceptPause = std::chrono::milliseconds(100);

void advance(IoRequest* request, std::size_t count)
{
    request->transferred += count;
    request->next += count;
    request->remaining -= count;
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

void setHandle(platform::Handle& handle, platform::Handle value)
{
    std::atomic_ref<platform::Handle>(handle).store(value, std::memory_order_release);
}

} // namespace

Socket::Socket()
{
    if (!platform::createEvent(event))
    {
        setupError = platform::lastError();
    }
}

Socket::Socket(platform::Handle accepted) : handle(accepted)
{
    // Without an event the loop could never serve the handle.
    if (!platform::createEvent(event) || (handle != platform::invalidHandle && !platform::setNonBlocking(handle)))
    {
        setupError = platform::lastError();
    }
    if (setupError != 0 && handle != platform::invalidHandle)
    {
        platform::closeHandle(handle);
        handle = platform::invalidHandle;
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
    delete acceptedAhead;
    platform::closeEvent(event);
}

// `handle` is read by `send` and `recv` on any thread and changed by the loop
// thread only.
bool Socket::isOpen() const
{
    return std::atomic_ref<platform::Handle>(const_cast<platform::Handle&>(handle)).load(std::memory_order_acquire) !=
           platform::invalidHandle;
}

bool Socket::listen(const std::string& host, const std::string& service)
{
    if (isOpen() || !platform::isValid(event))
    {
        return false;
    }
    listenFailure = 0;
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
            listenFailure = platform::lastError();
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
        listenFailure = platform::lastError();
        platform::closeHandle(candidate);
    }
    if (!isOpen())
    {
        return false;
    }
    if (!platform::startListening(handle))
    {
        listenFailure = platform::lastError();
        platform::closeHandle(handle);
        setHandle(handle, platform::invalidHandle);
        return false;
    }
    event.listening = true;
    return true;
}

Socket* Socket::accept()
{
    if (acceptedAhead != nullptr)
    {
        Socket* accepted = acceptedAhead;
        acceptedAhead = nullptr;
        return accepted;
    }
    if (!isOpen() || acceptsHeld)
    {
        return nullptr;
    }
    int error = 0;
    Socket* accepted = acceptNow(error);
    if (accepted == nullptr && platform::isExhaustion(error))
    {
        holdAccepts();
    }
    return accepted;
}

// The new socket's event is made before the connection is taken: taken with
// no descriptor left for its event, the connection would have to be dropped,
// while the peer left queued gets the next descriptor freed.
Socket* Socket::acceptNow(int& error)
{
    auto* socket = new Socket(platform::invalidHandle);
    if (socket->setupError != 0)
    {
        error = socket->setupError;
        delete socket;
        return nullptr;
    }
    platform::Handle accepted = platform::acceptOne(handle);
    if (accepted == platform::invalidHandle || !platform::setNonBlocking(accepted))
    {
        error = platform::lastError();
        if (accepted != platform::invalidHandle)
        {
            platform::closeHandle(accepted);
        }
        delete socket;
        return nullptr;
    }
    setHandle(socket->handle, accepted);
    return socket;
}

void Socket::holdAccepts()
{
    acceptsHeld = true;
    exhausted = true;
    resumeAt = Clock::now() + acceptPause;
    updateInterest();
}

void Socket::resumeAccepts()
{
    if (acceptsHeld)
    {
        acceptsHeld = false;
        updateInterest();
    }
}

// The accept callbacks were told of the episode by the failed accept that
// began it. Until the system gives a connection again, the listener tries on
// its own and stays quiet; the connection it gets goes to the next `accept`.
void Socket::serveAccepts()
{
    if (exhausted)
    {
        int error = 0;
        Socket* accepted = acceptNow(error);
        if (accepted == nullptr)
        {
            if (platform::isExhaustion(error))
            {
                holdAccepts();
            }
            return;
        }
        exhausted = false;
        acceptedAhead = accepted;
    }
    runAll(acceptCallbacks, this);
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
    start(request);
    return true;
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
    start(request);
    return true;
}

void Socket::start(IoRequest* request)
{
    request->next = request->buffer.data();
    request->remaining = request->buffer.size();
    request->transferred = 0;
    pushLifo(pending, request, &IoRequest::socketLink);
    // From inside this socket's own processEvents the request is picked up
    // before it returns; from anywhere else the loop has to be woken.
    if (processing != this)
    {
        platform::setEvent(event);
    }
}

// The pending list reads newest first; its requests join their direction's
// queue in the order they were started, which is the order their bytes move.
void Socket::takePending()
{
    IoRequest* oldest = nullptr;
    for (IoRequest* request = takeLifo(pending); request != nullptr;)
    {
        IoRequest* next = request->socketLink;
        request->socketLink = oldest;
        oldest = request;
        request = next;
    }
    while (oldest != nullptr)
    {
        IoRequest* next = oldest->socketLink;
        oldest->sequence = nextSequence++;
        if (oldest->kind == IoKind::Send)
        {
            sendBacklog += oldest->remaining + sendCharge;
            inFlight.sends.push(oldest);
        }
        else
        {
            inFlight.receives.push(oldest);
        }
        oldest = next;
    }
}

// Sends go out oldest first while the handle takes bytes. Once it takes no
// more, nothing is tried again until the wait reports it writable.
Socket::Outcome Socket::moveSends()
{
    Outcome outcome;
    sendsStalled = false;
    while (IoRequest* request = inFlight.sends.head)
    {
        while (request->remaining > 0)
        {
            platform::Transfer moved = platform::sendSome(event, handle, request->next, request->remaining);
            if (moved.outcome == platform::Outcome::Failed)
            {
                outcome.error = moved.error;
                return outcome;
            }
            if (moved.outcome != platform::Outcome::Moved)
            {
                sendsStalled = true;
                return outcome;
            }
            advance(request, moved.count);
            sendBacklog -= moved.count;
        }
        inFlight.sends.pop();
        sendBacklog -= sendCharge;
        finishedSends.push_back(request);
    }
    return outcome;
}

// Receives fill oldest first. They read only when `read` is set (the wait
// reported bytes); otherwise they wait for readiness, which saves a read that
// would find nothing. `drain` reads on after a short read, for when the peer
// has closed and every byte it sent must be taken before the socket goes.
Socket::Outcome Socket::moveReceives(bool read, bool drain)
{
    Outcome outcome;
    while (IoRequest* request = inFlight.receives.head)
    {
        while (request->remaining > 0 && (read || drain))
        {
            platform::Transfer moved = platform::receiveSome(event, handle, request->next, request->remaining);
            if (moved.outcome == platform::Outcome::Failed)
            {
                outcome.error = moved.error;
                return outcome;
            }
            if (moved.outcome == platform::Outcome::EndOfStream)
            {
                outcome.endOfStream = true;
                return outcome;
            }
            if (moved.outcome != platform::Outcome::Moved)
            {
                read = false;
                break;
            }
            bool shortRead = moved.count < request->remaining;
            advance(request, moved.count);
            if (shortRead && !drain)
            {
                read = false; // the handle is empty for now; readiness says when not
            }
        }
        if (request->remaining > 0)
        {
            break;
        }
        inFlight.receives.pop();
        finishedReceives.push_back(request);
    }
    return outcome;
}

// Runs the callbacks of the finished requests in the order they were
// started, across both directions, and gives each request back after its
// callbacks. Once a callback has closed the socket the rest go back unseen.
void Socket::report()
{
    std::size_t s = 0;
    std::size_t r = 0;
    while (s < finishedSends.size() || r < finishedReceives.size())
    {
        bool isSend = r == finishedReceives.size() ||
                      (s < finishedSends.size() && finishedSends[s]->sequence < finishedReceives[r]->sequence);
        IoRequest* request = isSend ? finishedSends[s++] : finishedReceives[r++];
        request->next = request->buffer.data();
        if (isOpen())
        {
            auto size = static_cast<std::size_t>(request->transferred);
            runAll(isSend ? sendCallbacks : receiveCallbacks, this, request->buffer.data(), size);
        }
        requestPool.give(request);
    }
    finishedSends.clear();
    finishedReceives.clear();
}

void Socket::releaseInFlight()
{
    while (IoRequest* request = inFlight.sends.pop())
    {
        requestPool.give(request);
    }
    while (IoRequest* request = inFlight.receives.pop())
    {
        requestPool.give(request);
    }
    sendBacklog = 0;
    sendsStalled = false;
}

void Socket::updateInterest()
{
    bool read = false;
    if (event.listening)
    {
        read = !acceptCallbacks.empty() && !acceptsHeld;
    }
    else
    {
        bool readsHeld = sendsStalled && sendBacklog > sendBacklogLimit;
        read = !inFlight.receives.empty() && !readsHeld;
    }
    const std::size_t wanted = inFlight.receives.empty() ? 0 : inFlight.receives.head->remaining;
    platform::setInterest(event, read, !inFlight.sends.empty(), wanted);
}

void Socket::processEvents()
{
    ProcessingScope scope(this);
    std::uint32_t events = event.recorded;
    event.recorded = 0;
    if ((events & platform::Signalled) != 0)
    {
        platform::resetEvent(event);
    }
    takePending();
    if (!isOpen())
    {
        releaseInFlight(); // started while the socket closed
        return;
    }
    if (event.listening && (events & (platform::Readable | platform::Failed)) != 0)
    {
        int code = (events & platform::Failed) != 0 ? platform::pendingError(event, handle) : 0;
        if (code != 0)
        {
            handleError(code);
            return;
        }
        serveAccepts();
        if (!isOpen())
        {
            return;
        }
    }

    // A close is reported with the bytes sent before it: take and report
    // every transfer they complete first, then close. A transfer error that
    // comes with a reported close is that close's and is not looked at.
    std::uint32_t closeBits = event.listening ? platform::Hangup : platform::Hangup | platform::Failed;
    bool peerGone = (events & closeBits) != 0;
    bool deferred = false;
    // Bytes are read in the first round only, when the wait reported them;
    // receives that callbacks start wait for the next report, unless the
    // peer has gone and everything must be taken now.
    bool read = (events & (platform::Readable | closeBits)) != 0;
    bool writable = (events & (platform::Writable | closeBits)) != 0;
    for (int round = 1;; ++round)
    {
        Outcome outcome;
        if (!sendsStalled || (writable && round == 1))
        {
            outcome = moveSends();
        }
        if (outcome.error == 0)
        {
            bool readsHeld = sendsStalled && sendBacklog > sendBacklogLimit;
            outcome = moveReceives(read && round == 1 && !readsHeld, peerGone);
        }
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

bool Socket::peerAddress(platform::PeerAddress& out) const
{
    return isOpen() && platform::peerAddress(handle, out);
}

bool Socket::setNoDelay()
{
    return isOpen() && platform::setNoDelay(handle);
}

std::chrono::milliseconds Socket::quietFor() const
{
    return std::chrono::milliseconds(isOpen() ? platform::quietFor(handle) : 0);
}

void Socket::startTimer(std::chrono::milliseconds delay)
{
    stopTimer();
    timerSet = true;
    timerDue = Clock::now() + delay;
    if (timerLoop != nullptr)
    {
        timerLoop->scheduleTimer(this);
    }
}

void Socket::stopTimer()
{
    if (timerSet && timerLoop != nullptr)
    {
        timerLoop->cancelTimer(this);
    }
    timerSet = false;
}

void Socket::fireTimer()
{
    timerSet = false;
    runAll(timerCallbacks, this);
}

} // namespace sockline
