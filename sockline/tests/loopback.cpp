#include "sockline/tests/loopback.h"

#include "host-support/blocking_client.h"
#include "host-support/listener.h"

#include <gtest/gtest.h>

namespace sockline::test
{

std::pair<RawSocket, RawSocket> connectedPair()
{
    hostsupport::Listener listener;
    EXPECT_TRUE(listener.open("127.0.0.1", 0));
    hostsupport::BlockingClient client;
    EXPECT_TRUE(client.open() && client.connectTo("127.0.0.1", listener.port()));
    client.setTimeouts(std::chrono::duration_cast<std::chrono::milliseconds>(deadline));
    client.setNoDelay();
    const auto server = static_cast<RawSocket>(listener.accept());
    return {server, static_cast<RawSocket>(client.release())};
}

RawSocket holdPort(bool reuseAddress, std::uint16_t& port)
{
    hostsupport::Listener listener;
    EXPECT_TRUE(listener.open("127.0.0.1", 0, 1, reuseAddress));
    port = listener.port();
    return static_cast<RawSocket>(listener.release());
}

void Log::add(std::string line)
{
    std::lock_guard lock(mutex);
    entries.push_back(std::move(line));
    changed.notify_all();
}

std::vector<std::string> Log::waitFor(std::size_t count)
{
    std::unique_lock lock(mutex);
    // Running out of time is no error here: the lines so far are returned, so waiting for 3 when 2
    // arrive gives 2 after the deadline.
    changed.wait_for(lock, deadline, [&] { return entries.size() >= count; });
    return entries;
}

std::vector<std::string> Log::lines()
{
    std::lock_guard lock(mutex);
    return entries;
}

// The callbacks keep a reference to `log`, so it must outlive every call the socket can still make
// to them.
void logEverything(Socket* socket, Log& log)
{
    auto text = [](const std::uint8_t* data, std::size_t size)
    { return std::string(reinterpret_cast<const char*>(data), size); };
    socket->receiveCallbacks.push_back([&log, text](Socket*, const std::uint8_t* data, std::size_t size)
                                       { log.add("receive " + std::to_string(size) + " " + text(data, size)); });
    socket->sendCallbacks.push_back([&log, text](Socket*, const std::uint8_t* data, std::size_t size)
                                    { log.add("send " + std::to_string(size) + " " + text(data, size)); });
    socket->errorCallbacks.push_back([&log](Socket*, std::int32_t error)
                                     { log.add("error " + std::to_string(error)); });
    socket->disconnectCallbacks.push_back([&log](Socket*) { log.add("disconnect"); });
}

Lifetime::Lifetime(Socket* socket) : state(std::make_shared<State>())
{
    // The deleter is the signal. It holds its own reference to the state, so it can still lock and
    // notify when the Lifetime object has gone before the socket.
    std::shared_ptr<int> token(new int(0),
                               [shared = state](int* value)
                               {
                                   delete value;
                                   std::lock_guard lock(shared->mutex);
                                   shared->destroyed = true;
                                   shared->changed.notify_all();
                               });
    // Once the constructor returns, the local token is gone and this callback holds it, so
    // dropping the callback runs the deleter. The callback itself does nothing on an error.
    socket->errorCallbacks.push_back([token](Socket*, std::int32_t) {});
}

bool Lifetime::waitDestroyed()
{
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, deadline, [this] { return state->destroyed; });
}

bool Lifetime::alive() const
{
    std::lock_guard lock(state->mutex);
    return !state->destroyed;
}

void Counter::add()
{
    std::lock_guard lock(mutex);
    ++value;
    changed.notify_all();
}

std::size_t Counter::now()
{
    std::lock_guard lock(mutex);
    return value;
}

std::size_t Counter::waitFor(std::size_t count)
{
    std::unique_lock lock(mutex);
    changed.wait_for(lock, deadline, [&] { return value >= count; });
    return value;
}

Server::Server(std::function<void(Socket*)> accepted, bool startNow) : onAccept(std::move(accepted))
{
    auto* listener = new Socket;
    if (!listener->listen("127.0.0.1", "0"))
    {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        delete listener;
        return;
    }
    // Service "0" let the system choose the port, so it is known only after listen. If listening
    // failed, `port` stays 0 and no thread is started.
    port = listener->localPort();
    listener->acceptCallbacks.push_back(
        [this](Socket* self)
        {
            Socket* connection = self->accept();
            if (connection == nullptr)
            {
                failedAccepts.add();
                return;
            }
            // Runs first so that the callbacks and requests it sets up are in place before the
            // loop gets the socket.
            onAccept(connection);
            loop.addSocket(connection);
        });
    loop.addSocket(listener);
    // With startNow false the socket is already listening, so clients can connect and even send
    // before start() lets the loop see them.
    if (startNow)
    {
        start();
    }
}

void Server::start()
{
    // Set before the thread exists, so this store cannot land after a stop() that follows start().
    loop.running = true;
    thread = std::thread([this] { loop.run(); });
}

Server::~Server()
{
    loop.stop();
    // There is no thread if listening failed or start() was never called, and joining then would
    // throw. The join belongs in the body because the loop thread uses members that are destroyed
    // right after it.
    if (thread.joinable())
    {
        thread.join();
    }
}

LoopThread::LoopThread(EventLoop& served) : loop(served)
{
    loop.running = true;
    thread = std::thread([this] { loop.run(); });
}

LoopThread::~LoopThread()
{
    loop.stop();
    thread.join();
}

Client::Client(std::uint16_t port)
{
    if (open())
    {
        setTimeouts(deadline);
        setNoDelay();
        connectTo(port);
    }
}

// The attempts all start before the first wait; the waits then go one by one
// (Winsock's select takes few sockets at once).
std::vector<std::unique_ptr<Client>> Client::connectAtOnce(std::uint16_t port, std::size_t count)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < count; ++i)
    {
        auto client = std::make_unique<Client>();
        client->open();
        client->setTimeouts(deadline);
        client->setNoDelay();
        client->setBlocking(false);
        client->startConnect("127.0.0.1", port);
        clients.push_back(std::move(client));
    }
    // One deadline covers all the clients, not one each: if the first takes 4 s to connect, the
    // second has at most 6 s left.
    auto until = std::chrono::steady_clock::now() + deadline;
    for (auto& client : clients)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Past the deadline the remainder is negative and is raised to 0, so later clients get a
        // wait of zero length.
        client->waitWritable(left < 0ms ? 0ms : left); // connected (or failed: the test sees it)
        client->setBlocking(true);
    }
    return clients;
}

bool Client::connectTo(std::uint16_t port)
{
    return BlockingClient::connectTo("127.0.0.1", port);
}

void Client::write(const std::string& bytes)
{
    if (!sendAll(bytes.data(), bytes.size()))
    {
        ADD_FAILURE() << "client write failed";
    }
}

std::string Client::read(std::size_t count)
{
    std::string bytes(count, '\0');
    // Cuts the string to what really came: 2 bytes out of 4 asked for give a string of length 2,
    // without zero padding.
    bytes.resize(receiveExactly(bytes.data(), count, deadline));
    return bytes;
}

bool Client::waitEndOfStream()
{
    char byte;
    // Only end of stream counts. If data is still unread this takes a byte of it and returns
    // false, so read what is expected first.
    return receiveSome(&byte, 1) == 0;
}

namespace
{

bool waitUntil(const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= until)
        {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

bool waitDrained(RawSocket fd)
{
    // unread gives -1 on failure, which matches neither this test nor the one in waitUnread, so a
    // bad descriptor waits out the deadline and returns false.
    return waitUntil([fd] { return unread(fd) == 0; });
}

bool waitUnread(RawSocket fd)
{
    return waitUntil([fd] { return unread(fd) > 0; });
}

} // namespace sockline::test
