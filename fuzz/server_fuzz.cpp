// Fuzz target, in two parts. The codec part: the input as one client
// stream, cut at arbitrary points, must frame into the same messages as when
// it arrives whole. The session part: byte streams from clients, cut at
// arbitrary points, fed to TestSession sessions through real sockets over the
// in-memory platform. Beside each session runs a model of it, fed the same
// deliveries: every result file must hold what the model that finished it
// last says, and what the session sends must be what the model sends (cut
// short only where the connection was lost).
#include "common/case_image.h"
#include "cpu-probe-server/case_files.h"
#include "cpu-probe-server/message_codec.h"
#include "cpu-probe-server/packet.h"
#include "cpu-probe-server/session.h"
#include "fuzz/fake_platform.h"
#include "fuzz/scratch_dir.h"
#include "fuzz/server_script.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace cpuprobe;

namespace
{

using Handle = sockline::platform::Handle;

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& to, std::span<const std::uint8_t> bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// What a session must do with the messages it is given: the answers it
// keeps for its current file, and the bytes it sends.
struct Model
{
    MessageCodec codec;
    std::size_t file = 0;
    std::vector<RegisterState> answers;
    bool outstanding = false;
    bool finished = false;
    Bytes sent;
};

// The result files as the models say they must be now: for each file of the
// test set, the bytes of the last finished one, if any.
std::vector<std::optional<std::string>> expectedResults;

std::string resultImage(const TestFileEntry& entry, const std::vector<RegisterState>& answers)
{
    std::string image(testCountSize + testCaseSize * answers.size(), '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(image.data());
    out = encodeTestCount(answers.size(), out);
    for (std::size_t index = 0; index < answers.size(); ++index)
    {
        TestCase test = entry.cases.tests[index];
        test.output = answers[index];
        out = encodeTestCase(test, out);
    }
    return image;
}

void modelSendNext(Model& model)
{
    while (model.file < testFiles.size() && model.answers.size() == testFiles[model.file].cases.tests.size())
    {
        expectedResults[model.file] = resultImage(testFiles[model.file], model.answers);
        model.answers.clear();
        ++model.file;
    }
    if (model.file == testFiles.size())
    {
        append(model.sent, encodeTestsFinished());
        model.finished = true;
        return;
    }
    append(model.sent, encodeExecuteTest(makeTestPacket(testFiles[model.file].cases.tests[model.answers.size()])));
    model.outstanding = true;
}

void modelMessage(Model& model, const Message& message)
{
    const PacketHeader header = decodeHeader(message.bytes.data());
    VersionPacket version;
    ExecuteTestPacket result;
    if (message.skipped())
    {
        return;
    }
    if (header.command == Version && decodeVersion(message.bytes.data(), message.bytes.size(), version) &&
        !model.finished)
    {
        modelSendNext(model);
    }
    else if (header.command == ExecuteTest && decodeExecuteTest(message.bytes.data(), message.bytes.size(), result) &&
             model.outstanding &&
             (result.instr == 0 || result.instr == testFiles[model.file].cases.tests[model.answers.size()].instr))
    {
        takeResult(result, model.answers.emplace_back());
        model.outstanding = false;
        modelSendNext(model);
    }
}

struct Client
{
    Handle handle = sockline::platform::invalidHandle;
    // Owns its session.
    std::unique_ptr<sockline::Socket> socket;
    std::unique_ptr<Model> model;
};

void check(bool condition)
{
    if (!condition)
    {
        __builtin_trap();
    }
}

// Records that differ in their instruction word and inputs, so that a test
// sent for the wrong record shows in the sent bytes.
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
    expectedResults.assign(testFiles.size(), std::nullopt);
    std::filesystem::remove_all(resultDirectory);
    std::filesystem::create_directories(resultDirectory);
}

// Every result file byte for byte as the models say, and none where no model
// finished one.
void checkResults()
{
    for (std::size_t file = 0; file < testFiles.size(); ++file)
    {
        const std::filesystem::path path = std::filesystem::path(resultDirectory) / testFiles[file].fileName;
        std::ifstream stream(path, std::ios::binary);
        if (!expectedResults[file])
        {
            check(!stream.is_open());
            continue;
        }
        const std::string bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>{});
        check(bytes == *expectedResults[file]);
    }
}

struct Framing
{
    std::vector<Bytes> messages; // as held: a skipped body is not among them
    std::vector<std::size_t> sizes;
    std::size_t wanted = 0;

    bool operator==(const Framing&) const = default;
};

// The messages a codec cuts from `stream` given in pieces that `pieceSize`
// chooses, and what it wants next.
template <class PieceSize>
Framing frames(std::span<const std::uint8_t> stream, PieceSize&& pieceSize)
{
    MessageCodec codec;
    Framing framing;
    while (!stream.empty())
    {
        std::span<const std::uint8_t> input = stream.first(std::min(pieceSize(codec), stream.size()));
        stream = stream.subspan(input.size());
        while (const auto message = codec.take(input))
        {
            framing.messages.emplace_back(message->bytes.begin(), message->bytes.end());
            framing.sizes.push_back(message->size);
        }
    }
    framing.wanted = codec.wanted();
    return framing;
}

void checkCodec(std::span<const std::uint8_t> stream)
{
    const Framing whole = frames(stream, [&stream](const MessageCodec&) { return stream.size(); });
    // Exactly what the codec wants, as the session receives.
    check(frames(stream, [](const MessageCodec& codec) { return codec.wanted(); }) == whole);
    // Cut where the stream's own bytes say, walking from its end.
    std::size_t cut = stream.size();
    const auto pieceSize = [&stream, &cut](const MessageCodec&)
    { return cut == 0 ? 1 : 1 + std::size_t(stream[--cut] % 29); };
    check(frames(stream, pieceSize) == whole);
    // No byte lost, added or moved: the messages, each at most as long as the
    // longest of the protocol, are where they stand in the stream.
    std::size_t at = 0;
    for (std::size_t index = 0; index < whole.messages.size(); ++index)
    {
        const Bytes& message = whole.messages[index];
        check(message.size() <= executeTestPacketSize && message.size() <= whole.sizes[index]);
        check(at + whole.sizes[index] <= stream.size() &&
              std::equal(message.begin(), message.end(), stream.begin() + std::ptrdiff_t(at)));
        at += whole.sizes[index];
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
    checkCodec({data, size});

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
        TestSession::start(client.socket.get(), testFiles);
        client.model = std::make_unique<Model>();
        append(client.model->sent, encodeVersion({.version = serverVersion}));
        // After the session's own callback: the model sees each delivery once
        // the session has acted on it.
        Model* model = client.model.get();
        client.socket->receiveCallbacks.push_back(
            [model](sockline::Socket*, const std::uint8_t* bytes, std::size_t length)
            {
                std::span<const std::uint8_t> delivered(bytes, length);
                while (const auto message = model->codec.take(delivered))
                {
                    modelMessage(*model, *message);
                }
            });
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
            peer.reported |= sockline::platform::Hangup;
            break;
        case server_script::Fail:
            peer.error = 1 + input.byte();
            // The wait reports the error itself, or a transfer meets it first.
            if ((peer.error & 1) != 0)
            {
                peer.reported |= sockline::platform::Failed;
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
        checkResults();
    }
    for (Client& client : clients)
    {
        fake_platform::Connection& peer = fake_platform::connection(client.handle);
        peer.sendsBlocked = false;
        check(fake_platform::settle(*client.socket, client.handle));
        checkSentStream(peer.sent);
        // A lost connection drops the sends still queued; an open one has
        // sent them all by now.
        const Bytes& expected = client.model->sent;
        check(peer.open ? peer.sent == expected
                        : peer.sent.size() <= expected.size() &&
                              std::equal(peer.sent.begin(), peer.sent.end(), expected.begin()));
        peer.peerClosed = true;
        peer.reported |= sockline::platform::Hangup;
        check(fake_platform::settle(*client.socket, client.handle));
        check(!peer.open);
    }
    checkResults();
    // The sockets take their sessions with them.
    clients.clear();
    std::filesystem::current_path(startDirectory);
    return 0;
}
