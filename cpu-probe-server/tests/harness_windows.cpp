// The Windows side of the server tests' harness: the server started with
// CreateProcessW, its output in a file, and plain Winsock clients. There is
// no network of the test's own: the tests take turns on the host's port.
#include "cpu-probe-server/tests/harness.h"

#include <thread>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace server_test
{

namespace
{

// The tests' own sockets come before any of the library's, which starts
// Winsock only where it is linked in.
const bool winsockStarted = []
{
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

SOCKET socketOf(sockline::platform::Handle fd)
{
    return static_cast<SOCKET>(fd);
}

int remainingMs(std::chrono::steady_clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

sockaddr_in ipv4(const char* address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

bool waitReadable(sockline::platform::Handle fd, int milliseconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socketOf(fd), &set);
    timeval wait{milliseconds / 1000, milliseconds % 1000 * 1000};
    return select(0, &set, nullptr, nullptr, &wait) == 1;
}

HANDLE processOf(std::intptr_t pid)
{
    return reinterpret_cast<HANDLE>(pid);
}

// Every server this process starts ends with it, even when a test times
// out and the test process is killed: Windows leaves children running.
HANDLE serverJob()
{
    static HANDLE job = []
    {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created != nullptr)
        {
            SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return created;
    }();
    return job;
}

} // namespace

bool enterOwnNetwork()
{
    return false;
}

bool addLoopbackAddress(const char*)
{
    return false;
}

bool canLimitFiles()
{
    return false;
}

ServerProcess::ServerProcess(const WorkDirectory& directory, std::uint64_t) : outputPath(directory.root / "server.out")
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE none =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE && none != INVALID_HANDLE_VALUE)
    {
        const std::filesystem::path program = std::filesystem::absolute(CPU_PROBE_SERVER);
        std::wstring line = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = none;
        startup.hStdOutput = out;
        startup.hStdError = out;
        PROCESS_INFORMATION process{};
        const std::wstring root = directory.root.wstring();
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                           root.c_str(), &startup, &process))
        {
            if (HANDLE job = serverJob())
            {
                AssignProcessToJobObject(job, process.hProcess);
            }
            ResumeThread(process.hThread);
            CloseHandle(process.hThread);
            pid = reinterpret_cast<std::intptr_t>(process.hProcess);
        }
    }
    if (out != INVALID_HANDLE_VALUE)
    {
        CloseHandle(out);
    }
    if (none != INVALID_HANDLE_VALUE)
    {
        CloseHandle(none);
    }
}

ServerProcess::~ServerProcess()
{
    stop();
}

int ServerProcess::waitForExit()
{
    if (pid == -1)
    {
        return -1;
    }
    const auto limit = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count());
    if (WaitForSingleObject(processOf(pid), limit) != WAIT_OBJECT_0)
    {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(processOf(pid), &code);
    CloseHandle(processOf(pid));
    pid = -1;
    return static_cast<int>(code & 0xff);
}

// Windows has no polite signal for a console program without a console;
// the server keeps nothing that a hard stop would lose.
std::string ServerProcess::stop()
{
    if (pid != -1)
    {
        TerminateProcess(processOf(pid), 1);
        WaitForSingleObject(processOf(pid), INFINITE);
        CloseHandle(processOf(pid));
        pid = -1;
    }
    return output();
}

std::chrono::milliseconds ServerProcess::cpuTime() const
{
    FILETIME created{}, ended{}, kernel{}, user{};
    if (pid == -1 || !GetProcessTimes(processOf(pid), &created, &ended, &kernel, &user))
    {
        return {};
    }
    auto ticks = [](const FILETIME& time) { return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; };
    return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);
}

ConsoleClient::ConsoleClient(const char* address, const char* source)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    sockaddr_in target = ipv4(address, 8008);
    // The server may still be starting; try again until it listens.
    while (std::chrono::steady_clock::now() < end)
    {
        SOCKET candidate = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (source != nullptr)
        {
            sockaddr_in from = ipv4(source, 0);
            bind(candidate, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        if (connect(candidate, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
        {
            DWORD timeout = 10000;
            setsockopt(candidate, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
            fd = static_cast<sockline::platform::Handle>(candidate);
            return;
        }
        closesocket(candidate);
        std::this_thread::sleep_for(5ms);
    }
}

ConsoleClient::~ConsoleClient()
{
    close();
}

void ConsoleClient::write(const Bytes& bytes)
{
    write(bytes.data(), bytes.size());
}

void ConsoleClient::write(const std::uint8_t* data, std::size_t size)
{
    while (connected() && size > 0)
    {
        int sent = send(socketOf(fd), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
        if (sent <= 0)
        {
            return;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

Bytes ConsoleClient::read(std::size_t count)
{
    Bytes bytes(count);
    std::size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (connected() && got < count)
    {
        if (!waitReadable(fd, remainingMs(end)))
        {
            break;
        }
        int n = recv(socketOf(fd), reinterpret_cast<char*>(bytes.data() + got), static_cast<int>(count - got), 0);
        if (n <= 0)
        {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

Bytes ConsoleClient::readFor(std::chrono::milliseconds wait)
{
    Bytes bytes;
    const auto end = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (connected())
    {
        if (!waitReadable(fd, remainingMs(end)))
        {
            break;
        }
        int n = recv(socketOf(fd), buffer, sizeof buffer, 0);
        if (n <= 0)
        {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

bool ConsoleClient::waitEndOfStream()
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    if (!connected() || !waitReadable(fd, remainingMs(end)))
    {
        return false;
    }
    char byte = 0;
    return recv(socketOf(fd), &byte, 1, 0) <= 0;
}

void ConsoleClient::close()
{
    if (connected())
    {
        closesocket(socketOf(fd));
        fd = sockline::platform::invalidHandle;
    }
}

void ConsoleClient::reset()
{
    if (connected())
    {
        linger hard{1, 0};
        setsockopt(socketOf(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
        close();
    }
}

bool ConsoleClient::nothingWaiting() const
{
    return !waitReadable(fd, 0);
}

PortHolder::PortHolder()
{
    SOCKET holder = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8008);
    if (holder != INVALID_SOCKET && bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(holder, 1) == 0)
    {
        fd = static_cast<sockline::platform::Handle>(holder);
    }
    else if (holder != INVALID_SOCKET)
    {
        closesocket(holder);
    }
}

PortHolder::~PortHolder()
{
    if (holding())
    {
        closesocket(socketOf(fd));
    }
}

bool parseNumericAddress(const std::string& text, sockline::platform::PeerAddress& out)
{
    return inet_pton(out.ipv6 ? AF_INET6 : AF_INET, text.c_str(), out.bytes.data()) == 1;
}

} // namespace server_test
