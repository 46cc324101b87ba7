#include "sockline/tests/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sockline::test
{

void Log::add(std::string line)
{
    std::lock_guard lock(mutex);
    entries.push_back(std::move(line));
    changed.notify_all();
}

std::vector<std::string> Log::waitFor(std::size_t count)
{
    std::unique_lock lock(mutex);
    changed.wait_for(lock, deadline, [&] { return entries.size() >= count; });
    return entries;
}

std::vector<std::string> Log::lines()
{
    std::lock_guard lock(mutex);
    return entries;
}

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
    std::shared_ptr<int> token(new int(0),
                               [shared = state](int* value)
                               {
                                   delete value;
                                   std::lock_guard lock(shared->mutex);
                                   shared->destroyed = true;
                                   shared->changed.notify_all();
                               });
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
            onAccept(connection);
            loop.addSocket(connection);
        });
    loop.addSocket(listener);
    if (startNow)
    {
        start();
    }
}

void Server::start()
{
    loop.running = true;
    thread = std::thread([this] { loop.run(); });
}

Server::~Server()
{
    loop.stop();
    if (thread.joinable())
    {
        thread.join();
    }
}

LoopThread::LoopThread(NetworkThread& served) : loop(served)
{
    loop.running = true;
    thread = std::thread([this] { loop.run(); });
}

LoopThread::~LoopThread()
{
    loop.stop();
    thread.join();
}

namespace
{

void setTimeouts(int fd)
{
    timeval limit{};
    limit.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

Client::Client(std::uint16_t port)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setTimeouts(fd);
    sockaddr_in address = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        fd = -1;
    }
}

bool Client::connectTo(std::uint16_t port)
{
    sockaddr_in address = loopbackAddress(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::vector<std::unique_ptr<Client>> Client::connectAtOnce(std::uint16_t port, std::size_t count)
{
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<pollfd> waiting;
    sockaddr_in address = loopbackAddress(port);
    for (std::size_t i = 0; i < count; ++i)
    {
        auto client = std::make_unique<Client>();
        client->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        setTimeouts(client->fd);
        ::connect(client->fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        waiting.push_back({client->fd, POLLOUT, 0});
        clients.push_back(std::move(client));
    }
    auto until = std::chrono::steady_clock::now() + deadline;
    std::size_t done = 0;
    while (done < count && std::chrono::steady_clock::now() < until)
    {
        ::poll(waiting.data(), waiting.size(), 10);
        for (pollfd& entry : waiting)
        {
            if (entry.fd >= 0 && entry.revents != 0)
            {
                entry.fd = -1; // connected (or failed: the test sees it)
                ++done;
            }
        }
    }
    for (auto& client : clients)
    {
        int flags = ::fcntl(client->fd, F_GETFL);
        ::fcntl(client->fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return clients;
}

Client::~Client()
{
    close();
}

void Client::write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
        {
            ADD_FAILURE() << "client write failed";
            return;
        }
        done += static_cast<std::size_t>(sent);
    }
}

std::string Client::read(std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count)
    {
        ssize_t got = ::recv(fd, bytes.data() + done, count - done, 0);
        if (got <= 0)
        {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

bool Client::waitEndOfStream()
{
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
}

void Client::close()
{
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
}

void Client::reset()
{
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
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

int unread(int fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

} // namespace

bool waitDrained(int fd)
{
    return waitUntil([fd] { return unread(fd) == 0; });
}

bool waitUnread(int fd)
{
    return waitUntil([fd] { return unread(fd) > 0; });
}

std::size_t raiseFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::pair<int, int> connectedPair()
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setTimeouts(client);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {server, client};
}

} // namespace sockline::test
