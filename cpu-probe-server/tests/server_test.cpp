// The server program through its binary: what a console client sees on the
// wire, what the console shows, and the result files left behind.
#include "cpu-probe-server/packet.h"
#include "cpu-probe-server/tests/harness.h"
#include "host-support/system_error_text.h"
#include "test-support/files.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <span>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace cpuprobe;

namespace server_test
{
namespace
{

namespace fs = std::filesystem;

const std::string noTests = "No tests in tests/cpu/input\n";
// The system's words for a port that another socket holds.
#ifdef _WIN32
const std::string addressInUse = hostsupport::systemErrorText(10048); // WSAEADDRINUSE
#else
const std::string addressInUse = hostsupport::systemErrorText(EADDRINUSE);
#endif
const std::string accepted = "New Connection Accepted\n";
const std::string finished = "Tests finished.\n";
const std::string disconnected = "Socket Disconnected\n";

std::string versions(std::uint32_t client)
{
    return "Server Version: 1, Client Version: " + std::to_string(client) + "\nRunning tests...\n";
}

std::string wrote(const std::string& name)
{
    return "Wrote file tests/cpu/wiiu/" + name + "\n";
}

Bytes bytes(std::initializer_list<std::uint8_t> list)
{
    return Bytes(list);
}

std::vector<std::string> directoryNames(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Server : public testing::Test
{
protected:
    void SetUp() override { ownNetwork = enterOwnNetwork(); }

    // Starts the server and waits for its listening line, which names the
    // free port it took.
    void start(const std::string& before = "")
    {
        launch();
        ASSERT_EQ(server->waitForOutput(before + listening), before + listening);
    }

    void launch(std::uint64_t fileLimit = 0, bool outputClosed = false, const std::vector<std::string>& arguments = {})
    {
        server = std::make_unique<ServerProcess>(work, fileLimit, outputClosed, arguments);
        listening = server->listening();
        ASSERT_NE(listening, "");
    }

    // A client of the running server, not yet past its Version.
    std::unique_ptr<ConsoleClient> client() const
    {
        return std::make_unique<ConsoleClient>("127.0.0.1", nullptr, server->port());
    }

    // Connects and takes the server's version message.
    std::unique_ptr<ConsoleClient> connect()
    {
        auto client = this->client();
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->read(versionPacketSize), versionMessage(1));
        return client;
    }

    // The file "a" served, the server started and a client
    // connected, past the server's Version.
    std::unique_ptr<ConsoleClient> serveFileA(const TestFile& a)
    {
        work.writeTestFile("a", a);
        start();
        return connect();
    }

    // TestsFinished comes after the last answer, the output is then exactly
    // `expected`, and file a holds the client's answers.
    void expectFinishedWithA(ConsoleClient& client, const std::string& expected, const TestFile& a)
    {
        EXPECT_EQ(client.read(8), testsFinishedMessage());
        EXPECT_EQ(server->waitForOutput(expected), expected);
        expectResult("a", answered(a));
    }

    void expectResult(const std::string& name, const TestFile& file)
    {
        EXPECT_EQ(testsupport::readFile(work.results() / name), fileBytes(file)) << name;
    }

    // Nothing more arrives for a while, and the connection stays open.
    void expectQuiet(ConsoleClient& client)
    {
        EXPECT_EQ(client.readFor(200ms), Bytes{});
        EXPECT_TRUE(client.nothingWaiting()) << "the server closed the connection";
    }

    bool ownNetwork = false;
    WorkDirectory work;
    std::unique_ptr<ServerProcess> server;
    // The running server's listening line.
    std::string listening;
};

TEST_F(Server, SendsItsVersionFirstAndNoTestBeforeTheClients)
{
    work.writeTestFile("a", makeTestFile(1, 2));
    start();
    // The result directory is there before the server listens.
    EXPECT_TRUE(fs::is_directory(work.results()));
    auto client = this->client();
    EXPECT_EQ(client->read(8), bytes({0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}));
    expectQuiet(*client);
    EXPECT_EQ(server->stop(), listening + accepted);
    EXPECT_EQ(directoryNames(work.results()), std::vector<std::string>{});
}

// Files in the byte order of their names ("C" before "a"; no two differ
// only in case, which a Windows file system holds as one name), a directory
// entry passed over, every test and result whole, TestsFinished with its 4
// zero bytes and nothing after it; an existing result directory keeps what
// it holds.
TEST_F(Server, RunsEveryFileInNameOrderAndWritesEachWhenDone)
{
    const TestFile a = makeTestFile(1, 2);
    const TestFile b = makeTestFile(2, 1);
    const TestFile upperC = makeTestFile(3, 1);
    work.writeTestFile("b", b);
    work.writeTestFile("a", a);
    work.writeTestFile("C", upperC);
    fs::create_directories(work.input() / "a-directory");
    fs::create_directories(work.results());
    std::ofstream(work.results() / "unrelated") << "kept";
    start();

    auto client = connect();
    client->write(versionMessage(7));
    EXPECT_TRUE(answerTests(*client, upperC, 0, 1));
    EXPECT_TRUE(answerTests(*client, a, 0, 2));
    EXPECT_TRUE(answerTests(*client, b, 0, 1));
    EXPECT_EQ(client->read(8), bytes({0x00, 0x08, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00}));
    expectQuiet(*client);

    const std::string expected = listening + accepted + versions(7) + wrote("C") + wrote("a") + wrote("b") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    expectResult("C", answered(upperC));
    expectResult("a", answered(a));
    expectResult("b", answered(b));
    EXPECT_EQ(testsupport::readFile(work.results() / "unrelated"), "kept");
    EXPECT_EQ(directoryNames(work.results()), (std::vector<std::string>{"C", "a", "b", "unrelated"}));
}

TEST_F(Server, AssemblesMessagesThatArriveByteByByte)
{
    const TestFile a = makeTestFile(1, 2);
    auto client = serveFileA(a);
    const auto trickle = [&client](const Bytes& message)
    {
        for (std::uint8_t byte : message)
        {
            client->write(&byte, 1);
            std::this_thread::sleep_for(1ms);
        }
    };
    trickle(versionMessage(3));
    EXPECT_EQ(client->read(executeTestPacketSize), testMessage(a.tests[0]));
    trickle(resultMessage(a.tests[0]));
    EXPECT_TRUE(answerTests(*client, a, 1, 1));
    expectFinishedWithA(*client, listening + accepted + versions(3) + wrote("a") + finished, a);
}

// Messages of other commands are read by their size and dropped: size 4 (no
// body), 12, a TestsFinished from the client, and a size below 4, which
// waits for a body of 65532 or more bytes. Version and result messages too
// short or longer than any message are dropped with a line, and the session
// goes on.
TEST_F(Server, DropsOtherCommandsAndShortMessages)
{
    const TestFile a = makeTestFile(1, 3);
    auto client = serveFileA(a);

    client->write(bytes({0x00, 0x06, 0x00, 0x01, 0xAA, 0xBB}));
    expectQuiet(*client);
    client->write(versionMessage(1));
    EXPECT_EQ(client->read(executeTestPacketSize), testMessage(a.tests[0]));
    client->write(resultMessage(a.tests[0]));
    EXPECT_EQ(client->read(executeTestPacketSize), testMessage(a.tests[1]));

    client->write(bytes({0x00, 0x04, 0x00, 0x63}));
    client->write(bytes({0x00, 0x0C, 0x00, 0x63, 1, 2, 3, 4, 5, 6, 7, 8}));
    client->write(bytes({0x00, 0x08, 0x00, 0x32, 0, 0, 0, 0}));
    Bytes wrapped = {0x00, 0x02, 0x00, 0x63};
    wrapped.resize(4 + 65534, 0x0A); // 0x0A: every body byte looks like a command
    client->write(wrapped);
    Bytes shortResult = resultMessage(a.tests[1]);
    shortResult.resize(40);
    shortResult[1] = 40;
    client->write(shortResult);
    // Longer than any message of the protocol: its body is skipped unread.
    Bytes longResult = resultMessage(a.tests[1]);
    longResult.resize(100, 0);
    longResult[1] = 100;
    client->write(longResult);
    Bytes longVersion = versionMessage(1);
    longVersion.resize(300, 0);
    longVersion[0] = 0x01;
    longVersion[1] = 0x2C;
    client->write(longVersion);
    expectQuiet(*client);

    client->write(resultMessage(a.tests[1]));
    EXPECT_TRUE(answerTests(*client, a, 2, 1));
    expectFinishedWithA(*client,
                        listening + accepted + "Dropped a Version message of 6 bytes\n" + versions(1) +
                            "Dropped a result of 40 bytes\n" + "Dropped a result of 100 bytes\n" +
                            "Dropped a Version message of 300 bytes\n" + wrote("a") + finished,
                        a);
}

// A result is stored only as the answer to the test that is out, and only
// when it names that test's word or none: one before any test, a duplicate
// and one naming another word are dropped with a line each, and the session
// goes on waiting. A second Version resends the test under way.
TEST_F(Server, AResultCountsOnlyForTheTestSent)
{
    const TestFile a = makeTestFile(1, 3);
    auto client = serveFileA(a);
    client->write(resultMessage(a.tests[0]));
    expectQuiet(*client);
    client->write(versionMessage(2));
    EXPECT_TRUE(answerTests(*client, a, 0, 1));
    EXPECT_EQ(client->read(executeTestPacketSize), testMessage(a.tests[1]));
    client->write(resultMessage(a.tests[0]));
    client->write(withWord(resultMessage(a.tests[1]), a.tests[1].instr ^ 0x00200000));
    expectQuiet(*client);
    client->write(versionMessage(4));
    EXPECT_EQ(client->read(executeTestPacketSize), testMessage(a.tests[1]));
    client->write(withWord(resultMessage(a.tests[1]), 0));
    EXPECT_TRUE(answerTests(*client, a, 2, 1));
    const std::string dropped = "Dropped a result that answers no test sent\n";
    expectFinishedWithA(
        *client, listening + accepted + dropped + versions(2) + dropped + dropped + versions(4) + wrote("a") + finished,
        a);
}

TEST_F(Server, WritesFilesWithoutCasesAndPassesThem)
{
    const TestFile none;
    const TestFile b = makeTestFile(2, 1);
    const TestFile d = makeTestFile(4, 1);
    work.writeTestFile("a", none);
    work.writeTestFile("b", b);
    work.writeTestFile("c", none);
    work.writeTestFile("d", d);
    start();
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, b, 0, 1));
    EXPECT_TRUE(answerTests(*client, d, 0, 1));
    EXPECT_EQ(client->read(8), testsFinishedMessage());
    const std::string expected =
        listening + accepted + versions(1) + wrote("a") + wrote("b") + wrote("c") + wrote("d") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_EQ(testsupport::readFile(work.results() / "a"), std::string(8, '\0'));
    EXPECT_EQ(testsupport::readFile(work.results() / "c"), std::string(8, '\0'));
    expectResult("b", answered(b));
    expectResult("d", answered(d));
}

// Once TestsFinished is out, a Version or a result is dropped: nothing is
// sent or written again, and the result answers no test. Without input files the run is finished
// at the client's Version.
TEST_F(Server, AfterTheLastTestNothingMore)
{
    for (bool withFile : {true, false})
    {
        SCOPED_TRACE(withFile ? "one file" : "no input files");
        WorkDirectory local;
        const TestFile a = makeTestFile(1, 1);
        if (withFile)
        {
            local.writeTestFile("a", a);
        }
        else
        {
            fs::remove(local.input());
        }
        ServerProcess process(local);
        const std::string start = (withFile ? "" : noTests) + process.listening();
        ASSERT_EQ(process.waitForOutput(start), start);
        ConsoleClient client{"127.0.0.1", nullptr, process.port()};
        EXPECT_EQ(client.read(8), versionMessage(1));
        client.write(versionMessage(1));
        if (withFile)
        {
            EXPECT_TRUE(answerTests(client, a, 0, 1));
        }
        EXPECT_EQ(client.read(8), testsFinishedMessage());
        std::string expected = start;
        expected.append(accepted).append(versions(1)).append(withFile ? wrote("a") : "").append(finished);
        EXPECT_EQ(process.waitForOutput(expected), expected);
        fs::remove(local.results() / "a");

        client.write(versionMessage(1));
        client.write(resultMessage(a.tests[0]));
        EXPECT_EQ(client.readFor(300ms), Bytes{});
        EXPECT_EQ(process.stop(), expected + "Dropped a result that answers no test sent\n");
        EXPECT_EQ(directoryNames(local.results()), std::vector<std::string>{});
    }
}

// A client that leaves in the middle of a file leaves that file unwritten;
// the next one starts from the first test.
class ServerLeaving : public Server, public testing::WithParamInterface<bool>
{
};

TEST_P(ServerLeaving, ANewClientStartsFromTheFirstTest)
{
    const TestFile a = makeTestFile(1, 2);
    const TestFile b = makeTestFile(2, 2);
    work.writeTestFile("a", a);
    work.writeTestFile("b", b);
    start();
    auto first = connect();
    first->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*first, a, 0, 2));
    EXPECT_TRUE(answerTests(*first, b, 0, 1));
    EXPECT_EQ(first->read(executeTestPacketSize), testMessage(b.tests[1]));
    if (GetParam())
    {
        first->reset();
    }
    else
    {
        first->close();
    }
    std::string expected = listening + accepted + versions(1) + wrote("a") + disconnected;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_EQ(directoryNames(work.results()), std::vector<std::string>{"a"});

    auto second = connect();
    second->write(versionMessage(2));
    EXPECT_TRUE(answerTests(*second, a, 0, 2));
    EXPECT_TRUE(answerTests(*second, b, 0, 2));
    EXPECT_EQ(second->read(8), testsFinishedMessage());
    expected += accepted + versions(2) + wrote("a") + wrote("b") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    expectResult("a", answered(a));
    expectResult("b", answered(b));
}

INSTANTIATE_TEST_SUITE_P(Server, ServerLeaving, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Reset" : "Close"; });

// Each session walks the whole test set on its own and keeps its own
// answers: each result file is one client's answers alone, and the later
// finished file replaces the earlier.
TEST_F(Server, TwoClientsAtOnceEachWriteTheirOwnAnswers)
{
    const TestFile a = makeTestFile(1, 2);
    work.writeTestFile("a", a);
    start();
    auto first = connect();
    auto second = connect();
    // Two connections' bytes that arrive together may be served in either
    // order; the second version waits for the first to be taken.
    first->write(versionMessage(1));
    const std::string firstVersion = listening + accepted + accepted + versions(1);
    ASSERT_EQ(server->waitForOutput(firstVersion), firstVersion);
    second->write(versionMessage(2));
    EXPECT_TRUE(answerTests(*first, a, 0, 1, 1));
    EXPECT_TRUE(answerTests(*second, a, 0, 1, 2));
    EXPECT_TRUE(answerTests(*first, a, 1, 1, 1));
    EXPECT_EQ(first->read(8), testsFinishedMessage());
    std::string expected = listening + accepted + accepted + versions(1) + versions(2) + wrote("a") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    expectResult("a", answered(a, 1));
    EXPECT_TRUE(answerTests(*second, a, 1, 1, 2));
    EXPECT_EQ(second->read(8), testsFinishedMessage());
    expected += wrote("a") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    expectResult("a", answered(a, 2));
}

TEST_F(Server, HoldsIdleConnectionsWhileAnotherClientRuns)
{
    const TestFile a = makeTestFile(1, 40);
    work.writeTestFile("a", a);
    start();
    std::vector<std::unique_ptr<ConsoleClient>> idle;
    std::string expected = listening;
    for (int index = 0; index < 200; ++index)
    {
        idle.push_back(connect());
        expected += accepted;
    }
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, a, 0, 40));
    EXPECT_EQ(client->read(8), testsFinishedMessage());
    expected += accepted + versions(1) + wrote("a") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    expectResult("a", answered(a));
    for (auto& waiting : idle)
    {
        EXPECT_TRUE(waiting->nothingWaiting()) << "an idle connection got bytes or was closed";
    }
}

std::size_t countLines(const std::string& text, const std::string& line)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
    {
        ++count;
    }
    return count;
}

// Out of descriptors the server stays near idle and says so once an episode;
// when the extra peers leave, everyone waiting is served and a new client runs
// to the end.
TEST_F(Server, OutOfDescriptorsWaitsQuietlyAndRecovers)
{
    if (!canLimitFiles())
    {
        GTEST_SKIP() << "no open-file limit to start the server under";
    }
    const TestFile a = makeTestFile(1, 3);
    work.writeTestFile("a", a);
    launch(40);
    ASSERT_EQ(server->waitForOutput(listening), listening);
    constexpr std::size_t extra = 30;
    std::vector<std::unique_ptr<ConsoleClient>> crowd;
    for (std::size_t index = 0; index < extra; ++index)
    {
        crowd.push_back(client());
        ASSERT_TRUE(crowd.back()->connected());
    }
    const std::string failed = "Failed to accept new connection\n";
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (countLines(server->output(), failed) == 0 && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(5ms);
    }
    const std::size_t served = countLines(server->output(), accepted);
    EXPECT_GT(served, 0u);
    EXPECT_LT(served, extra);
    EXPECT_EQ(
        server->output(), listening +
                              [&]
                              {
                                  std::string lines;
                                  for (std::size_t index = 0; index < served; ++index)
                                  {
                                      lines += accepted;
                                  }
                                  return lines;
                              }() +
                              failed);

    // A server that retried at once would burn a whole core here.
    const auto before = server->cpuTime();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(server->cpuTime() - before, 300ms);

    // Every connection that got in ends when its peer leaves (those still
    // queued in the system may be dropped by it); wait until all is quiet.
    crowd.clear();
    std::string settled = server->output();
    for (auto quietSince = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < end + deadline;)
    {
        std::this_thread::sleep_for(20ms);
        const std::string now = server->output();
        if (now != settled)
        {
            settled = now;
            quietSince = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - quietSince > 500ms &&
                 countLines(now, disconnected) == countLines(now, accepted))
        {
            break;
        }
    }
    EXPECT_GE(countLines(settled, accepted), served);
    EXPECT_EQ(countLines(settled, disconnected), countLines(settled, accepted));
    // At least the first episode's line: as the crowd leaves, the listener
    // can accept peers still queued into the freed slots and meet the limit
    // again, a new episode with a line of its own.
    EXPECT_GE(countLines(settled, failed), 1u);

    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, a, 0, 3));
    expectFinishedWithA(*client, settled + accepted + versions(1) + wrote("a") + finished, a);
}

const std::string closedSilent = "Closed a connection that sent nothing\n";
// Short enough to keep the tests quick, long enough that the connections
// each test makes are all in before the first is closed.
const std::vector<std::string> shortSilence{"--silence", "2000"};

// At the silence limit after connecting, a peer that sent nothing and one
// that sent only another command are closed; one that sent its Version and
// then stays quiet on its first test is never timed out and can still finish.
TEST_F(Server, ClosesPeersThatSendNoVersionWithinTheSilenceLimit)
{
    const TestFile a = makeTestFile(1, 2);
    work.writeTestFile("a", a);
    launch(0, false, shortSilence);
    ASSERT_EQ(server->waitForOutput(listening), listening);
    const auto connected = std::chrono::steady_clock::now();
    auto silent = connect();
    auto other = connect();
    other->write(bytes({0x00, 0x04, 0x00, 0x63}));
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_EQ(client->read(executeTestPacketSize), testMessage(a.tests[0]));
    std::string expected = listening + accepted + accepted + accepted + versions(1);
    EXPECT_EQ(server->waitForOutput(expected), expected);

    EXPECT_EQ(silent->readFor(deadline), Bytes{});
    EXPECT_GE(std::chrono::steady_clock::now() - connected, 1900ms);
    EXPECT_TRUE(other->waitEndOfStream());
    expected += closedSilent + closedSilent;
    EXPECT_EQ(server->waitForOutput(expected), expected);

    std::this_thread::sleep_for(1s);
    expectQuiet(*client);
    client->write(resultMessage(a.tests[0]));
    EXPECT_TRUE(answerTests(*client, a, 1, 1));
    expectFinishedWithA(*client, expected + wrote("a") + finished, a);
}

// At the descriptor limit, silent peers fill every slot and more wait in the
// system's backlog ahead of a console. Each is closed at the silence limit
// after it connected, those that waited that long in the backlog a moment after they
// are let in, and the console behind them is served.
TEST_F(Server, AtTheDescriptorLimitSilentPeersMakeWayForAConsole)
{
    if (!canLimitFiles())
    {
        GTEST_SKIP() << "no open-file limit to start the server under";
    }
    const TestFile a = makeTestFile(1, 3);
    work.writeTestFile("a", a);
    launch(40, false, shortSilence);
    ASSERT_EQ(server->waitForOutput(listening), listening);
    constexpr std::size_t silentPeers = 40;
    std::vector<std::unique_ptr<ConsoleClient>> crowd;
    for (std::size_t index = 0; index < silentPeers; ++index)
    {
        crowd.push_back(this->client());
        ASSERT_TRUE(crowd.back()->connected());
    }
    ConsoleClient client{"127.0.0.1", nullptr, server->port()};
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.read(versionPacketSize, 30s), versionMessage(1));
    client.write(versionMessage(1));
    EXPECT_TRUE(answerTests(client, a, 0, 3));
    EXPECT_EQ(client.read(8), testsFinishedMessage());
    for (auto& peer : crowd)
    {
        EXPECT_EQ(peer->readFor(deadline), versionMessage(1)) << "a silent peer got more, or was not closed";
    }
    const std::string failed = "Failed to accept new connection\n";
    const std::string expected = listening + versions(1) + wrote("a") + finished;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (countLines(server->output(), closedSilent) < silentPeers && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(5ms);
    }
    // Accepts, closes and episodes interleave as the slots turn over; the
    // rest is whole.
    const std::string output = server->stop();
    EXPECT_EQ(countLines(output, accepted), silentPeers + 1);
    EXPECT_EQ(countLines(output, closedSilent), silentPeers);
    EXPECT_GE(countLines(output, failed), 1u);
    std::string rest;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        line += '\n';
        if (line != accepted && line != closedSilent && line != failed)
        {
            rest += line;
        }
    }
    EXPECT_EQ(rest, expected);
    expectResult("a", answered(a));
}

#ifndef _WIN32
// A name holding a newline would split the server's line and could forge
// one: the "Skipped" and "Wrote file" lines show control bytes escaped.
TEST_F(Server, NamesWithControlBytesPrintEscaped)
{
    const TestFile a = makeTestFile(1, 1);
    const std::string forged = "a\nWrote file b";
    work.writeTestFile(forged, a);
    testsupport::writeFile(work.input() / "c\r\x1b", "\x01");
    start("Skipped tests/cpu/input/c\\x0d\\x1b: truncated after 0 whole records: Failed to read 8 bytes from input "
          "stream! Read 1\n");
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, a, 0, 1));
    EXPECT_EQ(client->read(8), testsFinishedMessage());
    const std::string expected = "Skipped tests/cpu/input/c\\x0d\\x1b: truncated after 0 whole records: Failed to read "
                                 "8 bytes from input stream! "
                                 "Read 1\n" +
                                 listening + accepted + versions(1) + wrote("a\\x0aWrote file b") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    expectResult(forged, answered(a));
}

// The directories given on the command line print the same way, with the
// line-breaking characters of Unicode escaped too.
TEST_F(Server, DirectoryNamesWithControlCharactersPrintEscaped)
{
    launch(0, false, {"--input", "in\nput\xe2\x80\xa8", "--results", "out\x85"});
    const std::string expected = "No tests in in\\x0aput\\xe2\\x80\\xa8\n" + listening;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_TRUE(fs::is_directory(work.root / "out\x85"));
}
#endif

// Peers outside loopback and the private and link-local ranges get no
// session and not a single byte.
TEST_F(Server, RefusesPeersFromOutsideTheLocalNetwork)
{
    if (!addLoopbackAddress("192.0.2.1") || !addLoopbackAddress("10.1.2.3"))
    {
        GTEST_SKIP() << "no network of our own to add addresses to";
    }
    work.writeTestFile("a", makeTestFile(1, 1));
    start();
    ConsoleClient outsider("192.0.2.1", "192.0.2.1", server->port());
    ASSERT_TRUE(outsider.connected());
    EXPECT_TRUE(outsider.waitEndOfStream()) << server->output();
    ConsoleClient local("10.1.2.3", "10.1.2.3", server->port());
    EXPECT_EQ(local.read(8), versionMessage(1));
    const std::string expected = listening + "Refused connection from 192.0.2.1\n" + accepted;
    EXPECT_EQ(server->waitForOutput(expected), expected);
}

// The line scripts look for, then the port and the system's reason.
TEST_F(Server, PortTakenIsAFailure)
{
    PortHolder holder;
    ASSERT_TRUE(holder.holding());
    const std::string port = std::to_string(holder.port());
    ServerProcess process(work, 0, false, {"--port", port});
    EXPECT_EQ(process.waitForExit(), 1);
    EXPECT_EQ(process.output(),
              "Error starting connect!\nCannot listen on 0.0.0.0:" + port + ": " + addressInUse + "\n");
    EXPECT_TRUE(fs::is_directory(work.results()));
}

// Files that cannot be read are named and skipped, with the lines every tool
// gives for them; the rest is served. A generator's hidden temporary, left by
// a run that was killed, is no test file.
TEST_F(Server, SkipsTestFilesThatCannotBeRead)
{
    const TestFile good = makeTestFile(1, 1);
    work.writeTestFile("good", good);
    work.writeTestFile(".rlwimi.4242.tmp", makeTestFile(3, 1));
    std::string truncated = fileBytes(makeTestFile(2, 2));
    truncated.resize(8 + 132 + 50);
    std::ofstream(work.input() / "short", std::ios::binary) << truncated;
    std::ofstream(work.input() / "tiny", std::ios::binary) << "abc";
    std::ofstream(work.input() / "trailing", std::ios::binary) << fileBytes(makeTestFile(4, 1)) << "zz";
    const std::string skipped = "Skipped tests/cpu/input/short: truncated after 1 whole record: Failed to read 132 "
                                "bytes from input stream! Read 50\n"
                                "Skipped tests/cpu/input/tiny: truncated after 0 whole records: Failed to read 8 "
                                "bytes from input stream! Read 3\n"
                                "Skipped tests/cpu/input/trailing: unexpected bytes after 1 record (2 of 142 bytes)\n";
    start(skipped);
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, good, 0, 1));
    EXPECT_EQ(client->read(8), testsFinishedMessage());
    const std::string expected = skipped + listening + accepted + versions(1) + wrote("good") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_EQ(directoryNames(work.results()), std::vector<std::string>{"good"});
}

#ifndef _WIN32
// Temporaries that killed servers left in the result folder go, with one
// line; a live server's, and every other name, stay.
TEST_F(Server, RemovesStaleTemporariesOfItsResultsAtStart)
{
    work.writeTestFile("a", makeTestFile(1, 1));
    fs::create_directories(work.results());
    const std::string live = ".b." + std::to_string(getpid()) + ".tmp";
    for (const std::string name : {".a.4194305.tmp", ".c.4194305-2.tmp", "a", ".hidden", live.c_str()})
    {
        std::ofstream(work.results() / name, std::ios::binary) << "part";
    }
    const std::string removed = "Removed 2 stale temporary files from tests/cpu/wiiu\n";
    start(removed);
    EXPECT_EQ(server->stop(), removed + listening);
    EXPECT_EQ(directoryNames(work.results()), (std::vector<std::string>{live, ".hidden", "a"}));
}
#endif

TEST_F(Server, AResultDirectoryThatCannotBeCreatedIsAFailure)
{
    fs::create_directories(work.root / "tests/cpu");
    std::ofstream(work.results()) << "not a directory";
    ServerProcess process(work);
    EXPECT_EQ(process.waitForExit(), 1);
    EXPECT_EQ(process.output(), "Cannot create tests/cpu/wiiu: Not a directory\n");
}

// A result file that cannot be written is named with the reason, no partial
// file is left, and the run goes on to its end; the client is told the tests
// are finished, but the closing line counts the files lost.
TEST_F(Server, AResultFileThatCannotBeWrittenIsCountedLost)
{
    const TestFile a = makeTestFile(1, 1);
    const TestFile b = makeTestFile(2, 1);
    const TestFile c = makeTestFile(3, 1);
    work.writeTestFile("a", a);
    work.writeTestFile("b", b);
    work.writeTestFile("c", c);
    fs::create_directories(work.results() / "a" / "in-the-way");
    fs::create_directories(work.results() / "c" / "in-the-way");
    start();
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, a, 0, 1));
    EXPECT_TRUE(answerTests(*client, b, 0, 1));
    EXPECT_TRUE(answerTests(*client, c, 0, 1));
    EXPECT_EQ(client->read(8), testsFinishedMessage());
    const std::string expected =
        listening + accepted + versions(1) + "Cannot write tests/cpu/wiiu/a: Is a directory\n" + wrote("b") +
        "Cannot write tests/cpu/wiiu/c: Is a directory\n" + "Tests finished, but 2 result files were lost.\n";
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_EQ(directoryNames(work.results()), (std::vector<std::string>{"a", "b", "c"}));
    expectResult("b", answered(b));
}

// Names outside ASCII reach the system whole (on Windows as UTF-16): a test
// file's name, and directories given on the command line, which print as
// they are.
TEST_F(Server, ServesNamesOutsideAscii)
{
    const auto utf8 = [](std::u8string_view text) { return std::string(text.begin(), text.end()); };
    const TestFile a = makeTestFile(1, 2);
    const fs::path input = work.root / fs::path(u8"Entr\u00e9e");
    fs::create_directories(input);
    const WriteResult written = writeTestFile(input / fs::path(u8"a\u00f1adir"), a, Durability::Replaceable);
    ASSERT_TRUE(written.ok()) << describe(written);
    launch(0, false, {"--input", utf8(u8"Entr\u00e9e"), "--results", utf8(u8"R\u00e9sultats")});
    ASSERT_EQ(server->waitForOutput(listening), listening);
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, a, 0, 2));
    EXPECT_EQ(client->read(8), testsFinishedMessage());
    const std::string expected =
        listening + accepted + versions(1) + utf8(u8"Wrote file R\u00e9sultats/a\u00f1adir\n") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_EQ(testsupport::readFile(work.root / fs::path(u8"R\u00e9sultats") / fs::path(u8"a\u00f1adir")),
              fileBytes(answered(a)));
    EXPECT_FALSE(fs::exists(work.results()));
}

#ifndef _WIN32
// A result file goes through a temporary created afresh: links planted at the
// names it could take (the fixed name of old, and those the server's process
// id gives) are never written through, and a link at the real name is
// replaced, not followed.
TEST_F(Server, ResultFilesAreNeverWrittenThroughALink)
{
    const TestFile a = makeTestFile(1, 1);
    work.writeTestFile("a", a);
    start();
    const fs::path outside = work.root / "outside";
    std::ofstream(outside) << "untouched";
    const std::string pid = std::to_string(server->pid);
    const std::vector<std::string> planted = {".a." + pid + "-1.tmp", ".a." + pid + ".tmp", ".a.partial", "a"};
    for (const std::string& name : planted)
    {
        fs::create_symlink(outside, work.results() / name);
    }
    auto client = connect();
    client->write(versionMessage(1));
    EXPECT_TRUE(answerTests(*client, a, 0, 1));
    EXPECT_EQ(client->read(8), testsFinishedMessage());
    const std::string expected = listening + accepted + versions(1) + wrote("a") + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_EQ(testsupport::readFile(outside), "untouched");
    EXPECT_FALSE(fs::is_symlink(work.results() / "a"));
    expectResult("a", answered(a));
    EXPECT_EQ(directoryNames(work.results()), planted);
}
#endif

// With nobody reading its standard output the server serves on: a write to
// the closed pipe is an error, not a signal, and the first line that cannot
// be written is reported once on standard error.
TEST_F(Server, ServesOnWhenNobodyReadsItsOutput)
{
    const TestFile a = makeTestFile(1, 2);
    work.writeTestFile("a", a);
    const std::uint16_t port = freePort();
    server = std::make_unique<ServerProcess>(work, 0, true, std::vector<std::string>{"--port", std::to_string(port)});
    for (int run = 0; run < 2; ++run)
    {
        auto client = std::make_unique<ConsoleClient>("127.0.0.1", nullptr, port);
        EXPECT_EQ(client->read(versionPacketSize), versionMessage(1));
        client->write(versionMessage(1));
        EXPECT_TRUE(answerTests(*client, a, 0, 2));
        EXPECT_EQ(client->read(8), testsFinishedMessage());
    }
    // The host's own words for the failed write.
#ifdef _WIN32
    EXPECT_EQ(server->stop(), "Cannot write to standard output: Invalid argument\n");
#else
    EXPECT_EQ(server->stop(), "Cannot write to standard output: Broken pipe\n");
#endif
    expectResult("a", answered(a));
}

// When the event loop cannot run (here: no descriptor left for its wait),
// the server says so and fails.
TEST_F(Server, AnEventLoopThatCannotWaitIsAFailure)
{
    if (!canLimitFiles())
    {
        GTEST_SKIP() << "no open-file limit to start the server under";
    }
    ServerProcess process(work, 6);
    EXPECT_EQ(process.waitForExit(), 1);
    EXPECT_EQ(process.output(), noTests + process.listening() + "Event loop wait failed\n");
}

// A server with nothing to serve says so before it listens, so that a wrong
// working directory does not pass for a run; files that hold no record, or
// none that could be read, are nothing to serve either.
TEST_F(Server, SaysWhenItHasNoTests)
{
    struct Row
    {
        const char* name;
        void (*prepare)(const WorkDirectory&);
        std::string before;
    };
    const Row rows[] = {
        {"no input directory", [](const WorkDirectory& at) { fs::remove(at.input()); }, ""},
        {"an empty one", [](const WorkDirectory&) {}, ""},
        {"files without records", [](const WorkDirectory& at) { at.writeTestFile("a", TestFile{}); }, ""},
        {"an unreadable file",
         [](const WorkDirectory& at) { std::ofstream(at.input() / "tiny", std::ios::binary) << "abc"; },
         "Skipped tests/cpu/input/tiny: truncated after 0 whole records: Failed to read 8 bytes from input "
         "stream! Read 3\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        WorkDirectory local;
        row.prepare(local);
        ServerProcess process(local);
        std::string expected = row.before;
        expected.append(noTests).append(process.listening());
        EXPECT_EQ(process.waitForOutput(expected), expected);
        EXPECT_EQ(process.stop(), expected);
    }
}

struct CommandLineRow
{
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
};

// --help and -h print the golden help text; each row's run gives its status
// and its whole output.
void expectCommandLines(const std::string& program, const std::string& golden, std::span<const CommandLineRow> rows,
                        const fs::path& directory)
{
    const testsupport::ProgramRun help = testsupport::runProgram({program, "--help"}, {.workingDirectory = directory});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    testsupport::expectGolden(golden, fs::path(program).stem().string() + " --help", help.out);
    EXPECT_EQ(testsupport::runProgram({program, "-h"}, {.workingDirectory = directory}).out, help.out);
    for (const CommandLineRow& row : rows)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const testsupport::ProgramRun run = testsupport::runProgram(argv, {.workingDirectory = directory});
        EXPECT_EQ(run.status, row.status) << testing::PrintToString(row.arguments);
        EXPECT_EQ(run.out, row.out) << testing::PrintToString(row.arguments);
        EXPECT_EQ(run.err, row.err) << testing::PrintToString(row.arguments);
    }
}

// --help and --version answer and end the run; any other argument is refused
// with one line and 2. Neither opens anything: the empty working directory
// stays empty, and the program ends by itself (a listening server runs until
// it is killed), leaving the port free.
TEST_F(Server, AnswersHelpAndVersionAndRefusesArguments)
{
    const std::string hint = " (cpu-probe-server --help shows the usage)\n";
    const CommandLineRow rows[] = {
        {{"--version"}, 0, "cpu-probe-server " PROBE_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "cpu-probe-server: unknown option --bogus" + hint},
        {{"-h", "x"}, 2, "", "cpu-probe-server: unexpected argument x" + hint},
        {{"--help=1"}, 2, "", "cpu-probe-server: unknown option --help=1" + hint},
        {{"--port=00"}, 2, "", "cpu-probe-server: --port takes a number from 0 to 65535, not \"00\"" + hint},
        {{"--once", "--once"}, 2, "", "cpu-probe-server: --once given twice" + hint},
        {{"--once=1"}, 2, "", "cpu-probe-server: unknown option --once=1" + hint},
        {{"--input="}, 2, "", "cpu-probe-server: --input needs a directory" + hint},
        {{"--results=r", "--results", "s"}, 2, "", "cpu-probe-server: --results given twice" + hint},
        {{"tests"}, 2, "", "cpu-probe-server: unexpected argument tests" + hint},
        {{"--help", "--version"}, 2, "", "cpu-probe-server: unexpected argument --version" + hint},
        {{"--version", "x"}, 2, "", "cpu-probe-server: unexpected argument x" + hint},
        {{"--port"}, 2, "", "cpu-probe-server: --port needs a value" + hint},
        {{"--port", "65536"}, 2, "", "cpu-probe-server: --port takes a number from 0 to 65535, not \"65536\"" + hint},
        {{"--port", "http"}, 2, "", "cpu-probe-server: --port takes a number from 0 to 65535, not \"http\"" + hint},
        {{"--port", "08008"}, 2, "", "cpu-probe-server: --port takes a number from 0 to 65535, not \"08008\"" + hint},
        {{"--silence", "0"},
         2,
         "",
         "cpu-probe-server: --silence takes milliseconds from 1 to 3600000, not \"0\"" + hint},
        {{"--silence=3600001"},
         2,
         "",
         "cpu-probe-server: --silence takes milliseconds from 1 to 3600000, not \"3600001\"" + hint},
        {{"--input", ""}, 2, "", "cpu-probe-server: --input needs a directory" + hint},
        {{"--results", "r", "--results", "s"}, 2, "", "cpu-probe-server: --results given twice" + hint},
        {{"--input", "in", "--help"}, 2, "", "cpu-probe-server: unexpected argument --help" + hint},
        {{"--results", "r", "-p", "1"}, 2, "", "cpu-probe-server: unknown option -p" + hint},
    };
    testsupport::ScratchDir scratch{"cpu-probe-server-arguments"};
    expectCommandLines(CPU_PROBE_SERVER, "help.txt", rows, scratch.path);
    EXPECT_EQ(directoryNames(scratch.path), std::vector<std::string>{});
}

// The options move what a run without them does: the tests come from --input
// (the default directory's are not served), the results and their lines go
// under --results (the default directory is not created), and the port is
// --port's.
TEST_F(Server, TakesItsDirectoriesAndPortFromTheCommandLine)
{
    const TestFile a = makeTestFile(1, 2);
    work.writeTestFile("not-served", makeTestFile(2, 1));
    fs::create_directories(work.root / "mine");
    const WriteResult written = writeTestFile(work.root / "mine" / "a", a, Durability::Replaceable);
    ASSERT_TRUE(written.ok()) << describe(written);
    const std::uint16_t port = freePort();
    server = std::make_unique<ServerProcess>(
        work, 0, false,
        std::vector<std::string>{"--input=mine", "--results", "out/wiiu", "--port=" + std::to_string(port)});
    const std::string listeningElsewhere = "Listening on 0.0.0.0:" + std::to_string(port) + "\n";
    ASSERT_EQ(server->waitForOutput(listeningElsewhere), listeningElsewhere);

    ConsoleClient client{"127.0.0.1", nullptr, port};
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.read(versionPacketSize), versionMessage(1));
    client.write(versionMessage(7));
    EXPECT_TRUE(answerTests(client, a, 0, 2));
    EXPECT_EQ(client.read(8), bytes({0x00, 0x08, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00}));

    const std::string expected = listeningElsewhere + accepted + versions(7) + "Wrote file out/wiiu/a\n" + finished;
    EXPECT_EQ(server->waitForOutput(expected), expected);
    EXPECT_EQ(testsupport::readFile(work.root / "out" / "wiiu" / "a"), fileBytes(answered(a)));
    EXPECT_EQ(directoryNames(work.root / "out" / "wiiu"), std::vector<std::string>{"a"});
    EXPECT_FALSE(fs::exists(work.results()));
}

// The stand-in's command line is refused or answered before it connects.
TEST(StandIn, AnswersHelpAndVersionAndRefusesOptions)
{
    const std::string hint = " (console-stand-in --help shows the usage)\n";
    const CommandLineRow rows[] = {
        {{"--version"}, 0, "console-stand-in " PROBE_VERSION "\n", ""},
        {{"--port"}, 2, "", "console-stand-in: unknown option --port" + hint},
        {{"127.0.0.1", "0"}, 2, "", "console-stand-in: PORT takes a number from 1 to 65535, not \"0\"" + hint},
        {{"127.0.0.1", "http"}, 2, "", "console-stand-in: PORT takes a number from 1 to 65535, not \"http\"" + hint},
        {{"127.0.0.1", "1", "x"}, 2, "", "console-stand-in: unexpected argument x" + hint},
        {{"localhost", "-p"}, 2, "", "console-stand-in: unknown option -p" + hint},
        {{"--help", "127.0.0.1"}, 2, "", "console-stand-in: unexpected argument 127.0.0.1" + hint},
        {{"--help=1"}, 2, "", "console-stand-in: unknown option --help=1" + hint},
    };
    testsupport::ScratchDir scratch{"console-stand-in-arguments"};
    expectCommandLines(CONSOLE_STAND_IN, "stand-in-help.txt", rows, scratch.path);
}

// The stand-in console answers every test with its inputs, so each result
// file holds the input states as outputs.
TEST_F(Server, TheStandInConsoleRunsEveryTest)
{
    const TestFile a = makeTestFile(1, 2);
    const TestFile b = makeTestFile(2, 1);
    work.writeTestFile("a", a);
    work.writeTestFile("b", b);
    start();
    const testsupport::ProgramRun run =
        testsupport::runProgram({CONSOLE_STAND_IN, "localhost", std::to_string(server->port())}, {.mergeErrors = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Stand-in console: answered 3 tests with their own inputs "
                       "(server version 1); nothing was "
                       "executed, so the results are copies of the inputs\n");
    const std::string expected = listening + accepted + versions(1) + wrote("a") + wrote("b") + finished;
    EXPECT_EQ(server->waitForOutput(expected + disconnected), expected + disconnected);
    for (auto [name, file] : {std::pair{"a", a}, std::pair{"b", b}})
    {
        for (TestCase& test : file.tests)
        {
            test.output = test.input;
        }
        expectResult(name, file);
    }
}

// With --once the server serves its first client and ends with it: 0 once
// TestsFinished has gone out and every result file is written. A connection
// that sends no Version, closed first, is no client; the stand-in is.
TEST_F(Server, OnceEndsAfterTheFirstClientsRun)
{
    const TestFile a = makeTestFile(1, 2);
    work.writeTestFile("a", a);
    launch(0, false, {"--once"});
    auto silent = connect();
    silent->close();
    const testsupport::ProgramRun run =
        testsupport::runProgram({CONSOLE_STAND_IN, "127.0.0.1", std::to_string(server->port())});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(server->waitForExit(), 0);
    const std::string output = server->output();
    EXPECT_EQ(output, listening + accepted + disconnected + accepted + versions(1) + wrote("a") + finished);
    TestFile copied = a;
    for (TestCase& test : copied.tests)
    {
        test.output = test.input;
    }
    expectResult("a", copied);
}

// A --once run that does not end whole is a failure: a client that leaves
// before TestsFinished, or a result file that cannot be written.
TEST_F(Server, OnceFailsWhenTheRunIsNotWhole)
{
    const TestFile a = makeTestFile(1, 2);
    const TestFile b = makeTestFile(2, 1);
    work.writeTestFile("a", a);
    work.writeTestFile("b", b);
    {
        launch(0, false, {"--once"});
        auto client = connect();
        client->write(versionMessage(1));
        EXPECT_TRUE(answerTests(*client, a, 0, 1));
        client->close();
        EXPECT_EQ(server->waitForExit(), 1);
        EXPECT_EQ(server->output(), listening + accepted + versions(1) + disconnected);
    }
    {
        fs::create_directories(work.results() / "a" / "in-the-way");
        launch(0, false, {"--once"});
        auto client = connect();
        client->write(versionMessage(1));
        EXPECT_TRUE(answerTests(*client, a, 0, 2));
        EXPECT_TRUE(answerTests(*client, b, 0, 1));
        EXPECT_EQ(client->read(8), testsFinishedMessage());
        EXPECT_EQ(server->waitForExit(), 1);
        EXPECT_EQ(server->output(), listening + accepted + versions(1) +
                                        "Cannot write tests/cpu/wiiu/a: Is a directory\n" + wrote("b") +
                                        "Tests finished, but 1 result file was lost.\n");
    }
}

} // namespace
} // namespace server_test
