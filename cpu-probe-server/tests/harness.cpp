#include "cpu-probe-server/tests/harness.h"

#include "common/case_archive.h"
#include "cpu-probe-server/packet.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

using namespace cpuprobe;

namespace server_test
{

namespace fs = std::filesystem;

WorkDirectory::WorkDirectory() : scratch("cpu-probe-server"), root(scratch.path)
{
    fs::create_directories(input());
}

void WorkDirectory::writeTestFile(const std::string& name, const TestFile& file) const
{
    std::ofstream stream(input() / name, std::ios::binary | std::ios::trunc);
    saveTestFile(stream, file);
}

std::string ServerProcess::output() const
{
    std::ifstream stream(outputPath, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>{});
    // A Windows server's text-mode output ends its lines with CR LF.
    std::string lines;
    // Drops a CR only when an LF follows directly: "a\r\n" becomes "a\n", while a lone CR stays
    // visible to the comparison.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n')
        {
            lines += text[i];
        }
    }
    return lines;
}

std::uint16_t freePort()
{
    hostsupport::Listener listener;
    return listener.open("0.0.0.0", 0) ? listener.port() : 0;
}

std::vector<std::string> withFreePort(const std::vector<std::string>& arguments)
{
    const bool named = std::ranges::any_of(arguments, [](const std::string& argument)
                                           { return argument == "--port" || argument.starts_with("--port="); });
    std::vector<std::string> all = named ? std::vector<std::string>{} : std::vector<std::string>{"--port", "0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::uint16_t ServerProcess::port() const
{
    const std::string text = output();
    const std::string prefix = "Listening on 0.0.0.0:";
    const std::size_t at = text.find(prefix);
    const std::size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end == std::string::npos)
    {
        return 0;
    }
    const std::string digits = text.substr(at + prefix.size(), end - at - prefix.size());
    return static_cast<std::uint16_t>(std::stoul(digits));
}

std::string ServerProcess::listening() const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (port() == 0 && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(2ms);
    }
    const std::uint16_t taken = port();
    return taken == 0 ? std::string{} : "Listening on 0.0.0.0:" + std::to_string(taken) + "\n";
}

// Returns the last text read whether or not it matches, so the caller must still compare it and
// can show the difference.
std::string ServerProcess::waitForOutput(const std::string& expected) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string text = output();
    while (text != expected && std::chrono::steady_clock::now() < end)
    {
        // A longer text will not shrink back; stop early to show it.
        if (text.size() > expected.size())
        {
            break;
        }
        std::this_thread::sleep_for(2ms);
        text = output();
    }
    return text;
}

// The constructor reports no failure: when the deadline passes it just returns, and the caller has
// to ask connected().
ConsoleClient::ConsoleClient(const char* address, const char* source, std::uint16_t port)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The server may still be starting; try again until it listens.
    while (std::chrono::steady_clock::now() < end)
    {
        if (socket.connectTo(address, port, source))
        {
            socket.setTimeouts(deadline);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

void ConsoleClient::write(const Bytes& bytes)
{
    write(bytes.data(), bytes.size());
}

void ConsoleClient::write(const std::uint8_t* data, std::size_t size)
{
    if (connected())
    {
        socket.sendAll(data, size);
    }
}

Bytes ConsoleClient::read(std::size_t count, std::chrono::milliseconds wait)
{
    Bytes bytes(count);
    // Cut to the count received, so a short read differs in length from the expected message and
    // the comparison fails.
    bytes.resize(socket.receiveExactly(bytes.data(), count, wait));
    return bytes;
}

Bytes ConsoleClient::readFor(std::chrono::milliseconds wait)
{
    Bytes bytes;
    // Fixed once, so data that keeps arriving does not extend the wait.
    const auto end = std::chrono::steady_clock::now() + wait;
    std::uint8_t buffer[4096];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // A negative remainder becomes zero, which makes the wait a plain poll once the time is
        // up.
        if (!socket.waitReadable(std::max(left, std::chrono::milliseconds{0})))
        {
            break;
        }
        const long n = socket.receiveSome(buffer, sizeof buffer);
        if (n <= 0)
        {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// True when the stream ends or the receive fails. A byte of data or a silent deadline gives false,
// and that byte is consumed.
bool ConsoleClient::waitEndOfStream()
{
    if (!socket.waitReadable(deadline))
    {
        return false;
    }
    std::uint8_t byte = 0;
    return socket.receiveSome(&byte, 1) <= 0;
}

TestFile makeTestFile(std::uint32_t seed, std::size_t count)
{
    TestFile file;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        // Spreads the values so that a mixed-up file or case shows: seed 1, k 2 gives 0x1020.
        // Cases of one seed run into the next seed's range from k = 256 on.
        const std::uint32_t base = seed * 0x1000 + k * 0x10;
        TestCase test;
        test.instr = 0x7C000214 | (base << 6);
        test.input.xer = 0x20000000 + base;
        test.input.cr = 0x40000000 + base;
        test.input.aux1 = 0xA1000000 + base;
        test.input.aux2 = 0xA2000000 + base;
        test.input.gpr = {base + 3, base + 4, base + 5, base + 6};
        // A signalling NaN with a payload, a quiet NaN with one, -0.0 and a number.
        test.input.fpr = {std::bit_cast<double>(0x7FF0000000000000ull | (base + 1)),
                          std::bit_cast<double>(0xFFF8000000000000ull | (base + 2)), -0.0, 1.5 + base};
        file.tests.push_back(test);
    }
    return file;
}

// Builds each output register from a different input or from the instruction word, so swapped,
// missing or merely copied fields show up in the result file. Only xer depends on the client: the
// multiplication repeats a number below 256 in all four bytes, so client 2 flips the bits of
// 0x02020202 and client 0 flips none.
RegisterState answerFor(const TestCase& test, std::uint32_t client)
{
    RegisterState state;
    state.xer = ~test.input.xer ^ (client * 0x01010101);
    state.cr = test.instr;
    state.aux1 = test.input.aux2 ^ 0x5A5A5A5A;
    state.aux2 = test.input.aux1 ^ 0xA5A5A5A5;
    state.gpr = {test.input.gpr[3], test.input.gpr[2], test.input.gpr[1], test.input.gpr[0] + 0x80000000};
    state.fpr = {test.input.fpr[3], test.input.fpr[2], test.input.fpr[1], test.input.fpr[0]};
    return state;
}

Bytes resultMessage(const TestCase& test, std::uint32_t client)
{
    const RegisterState state = answerFor(test, client);
    ExecuteTestPacket packet;
    packet.instr = test.instr;
    // The padding and the upper half of aux1 get values that takeResult ignores; if either leaked
    // into the output, the file would differ from the one answered() predicts.
    packet.padding = 0xFEEDFACE;
    packet.xer = state.xer;
    packet.cr = state.cr;
    packet.aux2 = state.aux2;
    packet.gpr = state.gpr;
    packet.aux1 = 0xBADC0FFE00000000ull | state.aux1;
    for (std::size_t index = 0; index < 4; ++index)
    {
        // Copies the bits instead of converting the number, which keeps the NaN payloads intact.
        packet.fpr[index] = std::bit_cast<std::uint64_t>(state.fpr[index]);
    }
    const ExecuteTestBytes bytes = encodeExecuteTest(packet);
    return Bytes(bytes.begin(), bytes.end());
}

// Replaces the instruction word at offset 4, high byte first: 0x12345678 is stored as 12 34 56 78.
// The message is taken by value, so the caller's copy stays as it was, and at() throws if it has
// fewer than 8 bytes.
Bytes withWord(Bytes message, std::uint32_t instr)
{
    for (std::size_t index = 0; index < 4; ++index)
    {
        message.at(4 + index) = static_cast<std::uint8_t>(instr >> (24 - 8 * index));
    }
    return message;
}

TestFile answered(TestFile file, std::uint32_t client)
{
    for (TestCase& test : file.tests)
    {
        test.output = answerFor(test, client);
    }
    return file;
}

std::string fileBytes(const TestFile& file)
{
    std::ostringstream stream;
    saveTestFile(stream, file);
    return stream.str();
}

Bytes versionMessage(std::uint32_t version)
{
    const VersionBytes bytes = encodeVersion({.version = version});
    return Bytes(bytes.begin(), bytes.end());
}

Bytes testMessage(const TestCase& test)
{
    const ExecuteTestBytes bytes = encodeExecuteTest(makeTestPacket(test));
    return Bytes(bytes.begin(), bytes.end());
}

Bytes testsFinishedMessage()
{
    const TestsFinishedBytes bytes = encodeTestsFinished();
    return Bytes(bytes.begin(), bytes.end());
}

// Plays the client for count tests from index first, so a caller can stop partway and resume
// later. Each test is read and compared before its answer goes out, since the server sends the
// next one only after storing that answer. The first mismatch or short read ends the run with its
// index; a range past the file's end makes at() throw.
testing::AssertionResult answerTests(ConsoleClient& client, const TestFile& file, std::size_t first, std::size_t count,
                                     std::uint32_t answerer)
{
    for (std::size_t index = first; index < first + count; ++index)
    {
        const TestCase& test = file.tests.at(index);
        if (client.read(executeTestPacketSize) != testMessage(test))
        {
            return testing::AssertionFailure() << "test " << index << " did not come as it should";
        }
        client.write(resultMessage(test, answerer));
    }
    return testing::AssertionSuccess();
}

} // namespace server_test
