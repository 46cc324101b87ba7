// The Windows side of the server tests' harness: the server started with
// CreateProcessW and its output in a file. There is no network of the test's own: the tests take turns on the host's
// port.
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

ServerProcess::ServerProcess(const WorkDirectory& directory, std::uint64_t, bool outputClosed,
                             const std::vector<std::string>& arguments)
    : outputPath(directory.root / "server.out")
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE unreadEnd = INVALID_HANDLE_VALUE;
    HANDLE unread = INVALID_HANDLE_VALUE;
    if (outputClosed)
    {
        if (!CreatePipe(&unreadEnd, &unread, &inherit, 0))
        {
            return;
        }
        CloseHandle(unreadEnd);
    }
    HANDLE out = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE none =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE && none != INVALID_HANDLE_VALUE)
    {
        const std::filesystem::path program = std::filesystem::absolute(CPU_PROBE_SERVER);
        std::wstring line = L"\"" + program.wstring() + L"\"";
        // The tests pass plain words, in UTF-8: no quote or space to escape.
        for (const std::string& argument : withFreePort(arguments))
        {
            line += L" " + std::filesystem::path(std::u8string(argument.begin(), argument.end())).wstring();
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = none;
        startup.hStdOutput = outputClosed ? unread : out;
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
    if (unread != INVALID_HANDLE_VALUE)
    {
        CloseHandle(unread);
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

bool parseNumericAddress(const std::string& text, sockline::platform::PeerAddress& out)
{
    return inet_pton(out.ipv6 ? AF_INET6 : AF_INET, text.c_str(), out.bytes.data()) == 1;
}

} // namespace server_test
