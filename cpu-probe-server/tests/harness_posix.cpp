// The POSIX side of the server tests' harness: a network namespace of the
// test's own, the server started with fork and exec, and a plain listener.
#include "cpu-probe-server/tests/harness.h"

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

bool bringLoopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The current flags are read first so that setting them back adds IFF_UP and leaves the others
    // as they were; if this read fails, the write is skipped.
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
    {
        ::close(fd);
    }
    return up;
}

} // namespace

bool enterOwnNetwork()
{
    // Both ids are read before unshare: inside a new user namespace without mappings, getuid() and
    // getgid() would give the overflow id, and the maps need the outside ones. The kernel also
    // refuses CLONE_NEWUSER to a process with several threads, so this call belongs before any
    // thread starts. An unprivileged process must deny setgroups before it may write gid_map.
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
    ownNetwork = bringLoopbackUp();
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
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> argv{const_cast<char*>(CPU_PROBE_SERVER)};
    // The pointers lead into the caller's strings, which outlive the constructor; the child has
    // its own copy of that memory until execv replaces it.
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::string root = directory.root.string();
    const std::string outputFile = outputPath.string();
    int unread[2] = {-1, -1};
    if (outputClosed && ::pipe(unread) != 0)
    {
        // No server was started, so pid keeps its -1 and stop() has nothing to end.
        return;
    }
    pid = ::fork();
    if (pid == 0)
    {
        // Opened before chdir, so a relative path still means the same file. Standard output and
        // error share this one open file and its offset, so their text lands in the order written.
        int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = ::open("/dev/null", O_RDONLY);
        if (out < 0 || none < 0 || ::chdir(root.c_str()) != 0)
        {
            ::_exit(127);
        }
        ::dup2(none, 0);
        ::dup2(outputClosed ? unread[1] : out, 1);
        ::dup2(out, 2);
        // The server sees only its own descriptors, as when started from a shell.
        ::close_range(3, ~0u, 0);
        if (fileLimit != 0)
        {
            // Soft and hard limit are both lowered, so an unprivileged server cannot raise its own
            // again. A fileLimit of 0 keeps the inherited limit.
            rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execv(CPU_PROBE_SERVER, argv.data());
        ::_exit(127);
    }
    if (outputClosed)
    {
        // Both ends go here; the reading end was closed in the child by close_range.
        ::close(unread[0]);
        ::close(unread[1]);
    }
}

ServerProcess::~ServerProcess()
{
    stop();
}

// Polls with WNOHANG, because waitpid has no timeout. A normal exit gives its own status and a
// death by signal gives 128 plus the signal, as a shell does: SIGTERM (15) becomes 143. At the
// deadline pid is kept, so that stop() can still end the process.
int ServerProcess::waitForExit()
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (pid > 0)
    {
        int status = 0;
        pid_t done = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == static_cast<pid_t>(pid))
        {
            // Once reaped, the number may be reused by another process; forgetting it keeps stop()
            // from signalling a stranger.
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    if (pid > 0)
    {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        // SIGTERM gets the full deadline before SIGKILL follows. The last waitpid may block, since
        // a killed process does end, and it leaves no zombie. A second call, such as the
        // destructor's, finds pid at -1 and only reads the output.
        if (waitForExit() < 0 && pid > 0)
        {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
            pid = -1;
        }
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

PortHolder::PortHolder()
{
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8008);
    if (holder >= 0 && ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(holder, 1) == 0)
    {
        fd = holder;
    }
    else if (holder >= 0)
    {
        ::close(holder);
    }
}

PortHolder::~PortHolder()
{
    if (holding())
    {
        ::close(fd);
    }
}

bool parseNumericAddress(const std::string& text, sockline::platform::PeerAddress& out)
{
    // The caller chooses the family through out.ipv6 beforehand. An IPv4 address fills only the
    // first four bytes of out.bytes.
    return ::inet_pton(out.ipv6 ? AF_INET6 : AF_INET, text.c_str(), out.bytes.data()) == 1;
}

} // namespace server_test
