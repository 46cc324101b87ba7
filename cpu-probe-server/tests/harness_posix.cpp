// The POSIX side of the server tests' harness: a network namespace of the
// test's own, the server started with fork and exec, and a plain listener.
#include "cpu-probe-server/tests/harness.h"

#include "host-support/listener.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace server_test
{

namespace
{

// Stays false until enterOwnNetwork() has a namespace with loopback up; addLoopbackAddress()
// checks it so that it never adds an address to the host's own loopback.
bool ownNetwork = false;

bool writeProcFile(const char* path, const std::string& text)
{
    std::ofstream stream(path);
    stream << text;
    stream.flush();
    return static_cast<bool>(stream);
}

} // namespace

bool enterOwnNetwork()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNET) != 0)
    {
        // Without the right to make one, a user namespace may grant it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        {
            return false;
        }
    }
    ownNetwork = hostsupport::bringLoopbackUp();
    return ownNetwork;
}

bool addLoopbackAddress(const char* address)
{
    if (!ownNetwork)
    {
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    // Each address under a label of its own: setting a label again replaces its address.
    static int label = 0;
    // The counter gives lo:1, lo:2 and so on, for the life of the process.
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo:%d", ++label);
    sockaddr_in value{};
    value.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &value.sin_addr);
    std::memcpy(&request.ifr_addr, &value, sizeof value);
    bool added = fd >= 0 && ::ioctl(fd, SIOCSIFADDR, &request) == 0;
    if (fd >= 0)
    {
        ::close(fd);
    }
    return added;
}

bool canLimitFiles()
{
    return true;
}

ServerProcess::ServerProcess(const WorkDirectory& directory, std::uint64_t fileLimit, bool outputClosed,
                             const std::vector<std::string>& arguments)
    : outputPath(directory.root / "server.out")
{
    std::vector<std::string> command{CPU_PROBE_SERVER};
    const std::vector<std::string> all = withFreePort(arguments);
    command.insert(command.end(), all.begin(), all.end());
    const int out = hostsupport::openOutputFile(outputPath);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int unread[2] = {-1, -1};
    if (out >= 0 && none >= 0 && (!outputClosed || ::pipe2(unread, O_CLOEXEC) == 0))
    {
        // The reading end is closed in the child with every other descriptor.
        child.start(command, {.directory = directory.root,
                              .input = none,
                              .output = outputClosed ? unread[1] : out,
                              .error = out,
                              .closeOthers = true,
                              .fileLimit = fileLimit});
        pid = child.running() ? child.id() : -1;
    }
    for (const int fd : {out, none, unread[0], unread[1]})
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
}

ServerProcess::~ServerProcess()
{
    stop();
}

int ServerProcess::waitForExit()
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (child.running())
    {
        if (const std::optional<hostsupport::ChildEnd> ended = child.poll())
        {
            pid = -1;
            return ended->status;
        }
        if (std::chrono::steady_clock::now() >= end)
        {
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
    return -1;
}

std::string ServerProcess::stop()
{
    if (child.running())
    {
        child.signal(SIGTERM);
        if (waitForExit() < 0 && child.running())
        {
            child.signal(SIGKILL);
            child.wait();
        }
        pid = -1;
    }
    return output();
}

std::chrono::milliseconds ServerProcess::cpuTime() const
{
    std::ifstream stream("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>{});
    // Fields 14 and 15 (user and system ticks) follow the command name's ')'.
    std::size_t position = text.rfind(')');
    if (position == std::string::npos)
    {
        return {};
    }
    // Skipping the parenthesis and the space after it puts field 3 first, so the loop drops fields
    // 3 to 13 and the next two reads are 14 and 15.
    std::istringstream fields(text.substr(position + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field)
    {
        fields >> skipped;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    // Multiplied before dividing to keep fractions of a second: 7 ticks at 100 per second give 70
    // ms.
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

bool parseNumericAddress(const std::string& text, sockline::platform::PeerAddress& out)
{
    // The caller chooses the family through out.ipv6 beforehand. An IPv4 address fills only the
    // first four bytes of out.bytes.
    return ::inet_pton(out.ipv6 ? AF_INET6 : AF_INET, text.c_str(), out.bytes.data()) == 1;
}

} // namespace server_test
