// Fuzz target: byte streams from clients, cut at arbitrary points, fed to
// TestServer sessions through real sockets over the in-memory platform.
// What each session sends back must stay well framed: the version first,
// then tests, then at most one TestsFinished with nothing after it.
#include "cpu-probe-server/packet.h"
#include "cpu-probe-server/test_files.h"
#include "cpu-probe-server/test_server.h"
#include "fuzz/fake_platform.h"
#include "fuzz/scratch_dir.h"
#include "fuzz/server_script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using Handle = sockline::platform::Handle;

struct Client
{
    Handle handle = sockline::platform::invalidHandle;
    std::unique_ptr<sockline::Socket> socket;
    std::unique_ptr<TestServer> session;
};

void check(bool condition)
{
    if (!condition)
    {
        __builtin_trap();
    }
}

// Records whose fields all differ, so that a result stored in the wrong
// place could show.
void makeTestSet(std::uint8_t shape)
{
    static const char* const names[] = {"a", "b", "c"};
    testFiles.clear();
    for (std::size_t file = 0; file < server_script::fileCount(shape); ++file)
    {
        TestFileEntry entry{names[file], {}};
        for (std::size_t index = 0; index < server_script::caseCount(shape, file); ++index)
        {
            TestCase test;
            test.instr = 0x7CA32214 + std::uint32_t(file << 8 | index);
            test.input.gpr = {std::uint32_t(index), 1, 2, 3};
            entry.cases.tests.push_back(test);
        }
        testFiles.push_back(std::move(entry));
    }
}

void checkSentStream(const std::vector<std::uint8_t>& sent)
{
    const VersionBytes version = encodeVersion({.version = serverVersion});
    check(sent.size() >= version.size() && std::equal(version.begin(), version.end(), sent.begin()));
    bool finished = false;
    for (std::size_t at = version.size(); at < sent.size();)
    {
        check(!finished && sent.size() - at >= packetHeaderSize);
        const PacketHeader header = decodeHeader(sent.data() + at);
        check((header.command == ExecuteTest && header.size == executeTestPacketSize) ||
              (header.command == TestsFinished && header.size == testsFinishedPacketSize));
        check(sent.size() - at >= header.size);
        finished = header.command == TestsFinished;
        at += header.size;
    }
}

struct Reader
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool empty() const { return at == size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

fuzz::ScratchDir* scratch = nullptr;
std::filesystem::path startDirectory;

} // namespace

// Sessions write their result files to tests/cpu/wiiu under the working
// directory, so each input runs in a scratch directory; libFuzzer reads its
// paths relative to the directory it started in, and writes its crash files
// there too unless told otherwise.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static fuzz::ScratchDir directory("server");
    scratch = &directory;
    startDirectory = std::filesystem::current_path();
    std::filesystem::create_directories(scratch->path / resultDirectory);
    static std::vector<char*> arguments(*argv, *argv + *argc);
    const bool prefixGiven =
        std::any_of(arguments.begin(), arguments.end(),
                    [](const char* argument) { return std::string_view(argument).starts_with("-artifact_prefix="); });
    if (!prefixGiven)
    {
        static std::string prefix = "-artifact_prefix=" + startDirectory.string() + "/";
        arguments.insert(arguments.begin() + 1, prefix.data());
        *argc = int(arguments.size());
        arguments.push_back(nullptr);
        *argv = arguments.data();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::filesystem::current_path(scratch->path);
    Reader input{data, size};
    makeTestSet(input.byte());
    fake_platform::reset();
    std::vector<Client> clients;
    const auto connect = [&clients]
    {
        Client& client = clients.emplace_back();
        client.handle = fake_platform::openConnection();
        client.socket = std::make_unique<sockline::Socket>(client.handle);
        client.session = std::make_unique<TestServer>(client.socket.get());
        check(fake_platform::settle(*client.socket, client.handle));
    };
    connect();
    while (!input.empty())
    {
        const std::uint8_t control = input.byte();
        Client& client = clients[(control >> 3) % clients.size()];
        fake_platform::Connection& peer = fake_platform::connection(client.handle);
        switch ((control & 7) % server_script::stepCount)
        {
        case server_script::Deliver:
        {
            const std::size_t length = std::min<std::size_t>(input.byte(), size - input.at);
            if (!peer.peerClosed)
            {
                peer.incoming.insert(peer.incoming.end(), data + input.at, data + input.at + length);
            }
            input.at += length;
            break;
        }
        case server_script::Connect:
            if (clients.size() < server_script::maxSessions)
            {
                connect();
            }
            continue;
        case server_script::HangUp:
            peer.peerClosed = true;
            fake_platform::report(*client.socket, sockline::platform::Hangup);
            break;
        case server_script::Fail:
            peer.error = 1 + input.byte();
            // The wait reports the error itself, or a transfer meets it first.
            if ((peer.error & 1) != 0)
            {
                fake_platform::report(*client.socket, sockline::platform::Failed);
            }
            break;
        case server_script::BlockSends:
            peer.sendsBlocked = true;
            break;
        case server_script::ResumeSends:
            peer.sendsBlocked = false;
            break;
        }
        check(fake_platform::settle(*client.socket, client.handle));
    }
    for (Client& client : clients)
    {
        fake_platform::Connection& peer = fake_platform::connection(client.handle);
        peer.sendsBlocked = false;
        check(fake_platform::settle(*client.socket, client.handle));
        checkSentStream(peer.sent);
        peer.peerClosed = true;
        fake_platform::report(*client.socket, sockline::platform::Hangup);
        check(fake_platform::settle(*client.socket, client.handle));
        check(client.session->socket == nullptr && !peer.open);
    }
    // Sessions first: a socket's callbacks point into its session.
    for (Client& client : clients)
    {
        client.session.reset();
    }
    std::filesystem::current_path(startDirectory);
    return 0;
}
