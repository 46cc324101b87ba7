// The client under QEMU against a server side played by the test: the version
// exchange, hand-built tests whose results are known from the manual, faulting
// words, and the ways a run can end.
#include "common/instruction_table.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace cpuprobe;

namespace
{

using enum InstructionField;
using Bytes = std::vector<uint8_t>;

constexpr int deadlineMs = 20000;

// The fields of an 80-byte ExecuteTest message after its header; the same in
// both directions.
struct Message
{
    uint32_t instr = 0;
    uint32_t xer = 0;
    uint32_t cr = 0;
    uint32_t aux2 = 0;
    std::array<uint32_t, 4> gpr{};
    uint64_t aux1 = 0;
    std::array<uint64_t, 4> fpr{};
};

void put(Bytes& bytes, uint64_t value, int size)
{
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
    {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

Bytes encode(const Message& m)
{
    Bytes bytes;
    put(bytes, 80, 2);
    put(bytes, 10, 2);
    put(bytes, m.instr, 4);
    put(bytes, m.xer, 4);
    put(bytes, m.cr, 4);
    put(bytes, m.aux2, 4);
    put(bytes, 0, 4);
    for (uint32_t value : m.gpr)
    {
        put(bytes, value, 4);
    }
    put(bytes, m.aux1, 8);
    for (uint64_t value : m.fpr)
    {
        put(bytes, value, 8);
    }
    return bytes;
}

std::string hex(const Bytes& bytes)
{
    std::string text;
    for (uint8_t byte : bytes)
    {
        static const char digits[] = "0123456789abcdef";
        text += digits[byte >> 4];
        text += digits[byte & 15];
        text += ' ';
    }
    return text;
}

uint32_t word(InstructionID id, std::initializer_list<std::pair<InstructionField, uint32_t>> fields)
{
    uint32_t value = baseWord(instructionTable().row(id));
    for (auto [field, fieldValue] : fields)
    {
        value = writeField(value, field, fieldValue);
    }
    return value;
}

// The listening end on an ephemeral loopback port, and the one connection the
// client makes; every wait has a deadline.
class FakeServer
{
public:
    FakeServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            ADD_FAILURE() << "cannot listen on loopback";
        }
        port = ntohs(address.sin_port);
    }
    ~FakeServer()
    {
        closePeer();
        close(listener);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    bool accept()
    {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, deadlineMs) != 1)
        {
            return false;
        }
        peer = ::accept(listener, nullptr, nullptr);
        timeval timeout{deadlineMs / 1000, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return peer >= 0;
    }

    void send(const Bytes& bytes)
    {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // Up to `count` bytes: fewer only when the client closed or the deadline passed.
    Bytes receive(size_t count)
    {
        Bytes bytes(count);
        size_t done = 0;
        while (done < count)
        {
            const ssize_t got = recv(peer, bytes.data() + done, count - done, 0);
            if (got <= 0)
            {
                break;
            }
            done += size_t(got);
        }
        bytes.resize(done);
        return bytes;
    }

    void closePeer()
    {
        if (peer >= 0)
        {
            close(peer);
            peer = -1;
        }
    }

    int listener = -1;
    int peer = -1;
    uint16_t port = 0;
};

// The client under QEMU, in the background, with a deadline of its own.
std::future<testsupport::ProgramRun> startClient(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{TIMEOUT_PROGRAM, "60", QEMU_PPC, "-cpu", "750cl", PPC_TEST_CLIENT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::async(std::launch::async, [argv] { return testsupport::runProgram(argv); });
}

// Run times and rates differ from run to run; everything else is compared whole.
std::string withoutTimes(const std::string& text)
{
    return std::regex_replace(text, std::regex{R"(in \d+\.\d{3} s \(\d+ per second\))"}, "in T s (R per second)");
}

const Bytes serverVersion{0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
const Bytes clientVersion{0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};

constexpr uint64_t one = 0x3FF0000000000000;
constexpr uint64_t onePointFive = 0x3FF8000000000000;
constexpr uint64_t twoPointTwoFive = 0x4002000000000000;
constexpr uint64_t threePointSevenFive = 0x400E000000000000;
constexpr uint64_t signallingNaN = 0x7FF0000000000001;

struct Case
{
    const char* name;
    Message test;
    Message result;
};

// Results from the manual: XER SO 0x80000000, OV 0x40000000, CA 0x20000000; CR
// field n is the nibble at 28 - 4n (LT 8, GT 4, EQ 2, SO 1); FPSCR FX 0x80000000,
// XX 0x02000000, FR 0x40000, FI 0x20000, FPRF +normal 0x4000, -normal 0x8000.
std::vector<Case> cases()
{
    using enum InstructionID;
    const uint32_t addWord = word(add, {{rD, 5}, {rA, 3}, {rB, 4}});
    const uint32_t addoRecord = word(add, {{rD, 5}, {rA, 3}, {rB, 4}, {oe, 1}, {rc, 1}});
    const uint32_t addicWord = word(addic, {{rD, 5}, {rA, 3}, {simm, 0xFFFF}});
    const uint32_t cmpWord = word(cmp, {{crfD, 2}, {rA, 3}, {rB, 4}});
    const uint32_t faddWord = word(fadd, {{frD, 1}, {frA, 2}, {frB, 3}});
    const uint32_t fmrWord = word(fmr, {{frD, 1}, {frB, 2}});
    const uint32_t illegal = 0; // primary opcode 0 is reserved
    const uint32_t trapAlways = word(tw, {{to, 31}, {rA, 3}, {rB, 4}});
    const uint32_t loadFromZero = word(lwz, {{rD, 3}, {rA, 0}, {d, 0}});
    const uint32_t branchToSelf = word(b, {});

    const Message faultInput{0, 0xA0000000, 0x12345678, 0, {1, 2, 3, 4}, 0x00000001, {one, 0, signallingNaN, 0}};
    auto fault = [&](uint32_t instr, uint32_t signal)
    {
        Message test = faultInput;
        test.instr = instr;
        Message result = test;
        result.aux2 = signal;
        return std::pair{test, result};
    };
    const auto [illegalTest, illegalResult] = fault(illegal, 4);
    const auto [trapTest, trapResult] = fault(trapAlways, 5);
    const auto [loadTest, loadResult] = fault(loadFromZero, 11);
    const auto [branchTest, branchResult] = fault(branchToSelf, 14);

    return {
        {"add", {addWord, 0, 0, 0, {1, 2, 7, 7}}, {addWord, 0, 0, 0, {1, 2, 3, 7}}},
        {"addo_record_overflows",
         {addoRecord, 0, 0, 0, {0x7FFFFFFF, 1, 0, 0}},
         {addoRecord, 0xC0000000, 0x90000000, 0, {0x7FFFFFFF, 1, 0x80000000, 0}}},
        {"addic_carries", {addicWord, 0, 0, 0, {1, 0, 9, 0}}, {addicWord, 0x20000000, 0, 0, {1, 0, 0, 0}}},
        {"cmp_into_cr2_copies_so",
         {cmpWord, 0x80000000, 0x11111111, 0, {0xFFFFFFFF, 1, 0, 0}},
         {cmpWord, 0x80000000, 0x11911111, 0, {0xFFFFFFFF, 1, 0, 0}}},
        {"fadd_exact",
         {faddWord, 0, 0, 0, {}, 0, {0, onePointFive, twoPointTwoFive, 0}},
         {faddWord, 0, 0, 0, {}, 0x4000, {threePointSevenFive, onePointFive, twoPointTwoFive, 0}}},
        // Rounding toward minus infinity, loaded through aux1: -1 - 2^-60 rounds away from zero.
        // The manual also sets FR (0x40000) for this incremented fraction; QEMU's model never
        // sets FR, and the client reports what the CPU it runs on does.
        {"fadd_rounds_by_the_fpscr_it_was_given",
         {faddWord, 0, 0, 0, {}, 3, {0, 0xBFF0000000000000, 0xBC30000000000000, 0}},
         {faddWord, 0, 0, 0, {}, 0x82028003, {0xBFF0000000000001, 0xBFF0000000000000, 0xBC30000000000000, 0}}},
        {"fmr_keeps_a_signalling_nan",
         {fmrWord, 0, 0, 0, {}, 0, {0, signallingNaN, 0, 0}},
         {fmrWord, 0, 0, 0, {}, 0, {signallingNaN, signallingNaN, 0, 0}}},
        // VE set: the signalling NaN traps, and the answer is the state at the trap: FX FEX
        // VX VXSNAN set, the target f1 left as it was, the marker SIGFPE.
        {"enabled_invalid_answers_the_state_at_the_trap",
         {faddWord, 0x20000000, 0x12345678, 0, {1, 2, 3, 4}, 0x00000080, {one, signallingNaN, one, 0}},
         {faddWord, 0x20000000, 0x12345678, 8, {1, 2, 3, 4}, 0xE1000080, {one, signallingNaN, one, 0}}},
        // VXSNAN with VE set cannot be loaded: the client's own mtfsf traps, before the word,
        // and the answer is the inputs.
        {"fpscr_that_traps_as_it_loads_answers_the_inputs",
         {faddWord, 0, 0, 0, {1, 2, 3, 4}, 0x01000080, {0, onePointFive, onePointFive, 0}},
         {faddWord, 0, 0, 8, {1, 2, 3, 4}, 0x01000080, {0, onePointFive, onePointFive, 0}}},
        {"illegal_word", illegalTest, illegalResult},
        {"trap", trapTest, trapResult},
        {"load_from_address_zero", loadTest, loadResult},
        {"branch_that_never_returns", branchTest, branchResult},
        {"add_after_the_faults", {addWord, 0, 0, 0, {5, 6, 0, 0}}, {addWord, 0, 0, 0, {5, 6, 11, 0}}},
    };
}

class ClientTest : public ::testing::TestWithParam<bool>
{
protected:
};

// A whole session, ended by TestsFinished as a bare header or with its 4 body bytes.
TEST_P(ClientTest, RunsEachTestAndStopsAtTestsFinished)
{
    FakeServer server;
    auto client = startClient({"127.0.0.1", std::to_string(server.port)});
    ASSERT_TRUE(server.accept());

    server.send(serverVersion);
    EXPECT_EQ(hex(server.receive(8)), hex(clientVersion));

    const std::vector<Case> table = cases();
    for (const Case& c : table)
    {
        server.send(encode(c.test));
        EXPECT_EQ(hex(server.receive(80)), hex(encode(c.result))) << c.name;
        // Unknown commands, with and without a body, are passed over.
        server.send({0x00, 0x04, 0x00, 0x63});
        server.send({0x00, 0x0C, 0x00, 0x63, 1, 2, 3, 4, 5, 6, 7, 8});
    }
    if (GetParam())
    {
        server.send({0x00, 0x08, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00});
    }
    else
    {
        server.send({0x00, 0x08, 0x00, 0x32});
    }
    EXPECT_EQ(server.receive(1).size(), 0u) << "the client closes after TestsFinished";

    const testsupport::ProgramRun run = client.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(withoutTimes(run.out), "Connected to 127.0.0.1 port " + std::to_string(server.port) +
                                         "\nServer version 1\nTests finished: 14 tests in T s (R per second)\n");
}

INSTANTIATE_TEST_SUITE_P(FinishedForms, ClientTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "WithBody" : "HeaderOnly"; });

// The client's code page sits at a fixed address, which is how a test can aim at it.
constexpr uint32_t codePage = 0x20000000;

// Words aimed at the client itself, in this order: each gets an answer and the run
// goes on. Under the old layout each of them either ended the client or spoiled a
// later answer, as the comments say.
std::vector<Case> hostileCases()
{
    using enum InstructionID;
    const uint32_t syscall = word(sc, {});
    const uint32_t branchToSelf = word(b, {});
    const uint32_t branchPastBlr = word(b, {{li, 2}});
    const uint32_t storeR4 = word(stw, {{rS, 4}, {rA, 3}, {d, 0}});
    const uint32_t storeOverBlr = word(stw, {{rS, 4}, {rA, 3}, {d, 4}});
    const uint32_t storePastBlr = word(stw, {{rS, 4}, {rA, 3}, {d, 8}});
    const uint32_t loadThree = word(addi, {{rD, 3}, {rA, 0}, {simm, 3}});
    const uint32_t blrWord = word(bclr, {{bo, 20}});
    const uint32_t addWord = word(add, {{rD, 5}, {rA, 3}, {rB, 4}});

    const Message input{0, 0x20000000, 0x12345678, 0, {1, 2, 3, 4}, 0, {one, 0, 0, 0}};
    auto run = [&](uint32_t instr, uint32_t signal)
    {
        Message test = input;
        test.instr = instr;
        Message result = test;
        result.aux2 = signal;
        return Case{"", test, result};
    };
    auto withCr = [](Case c, uint32_t cr)
    {
        c.test.cr = c.result.cr = cr;
        return c;
    };
    auto withGprs = [](Case c, std::array<uint32_t, 4> gpr)
    {
        c.test.gpr = c.result.gpr = gpr;
        return c;
    };
    const Case addCase{"", {addWord, 0, 0, 0, {5, 6, 0, 0}}, {addWord, 0, 0, 0, {5, 6, 11, 0}}};
    auto named = [](const char* name, Case c)
    {
        c.name = name;
        return c;
    };

    return {
        // r0 came from the test's CR: exit_group (234) ended the client with status 0.
        named("sc_exit_group", withCr(run(syscall, 31), 234)),
        // rt_sigaction (173) could disarm the watchdog that the next word needs.
        named("sc_rt_sigaction", withCr(run(syscall, 31), 173)),
        named("branch_to_self_after_sc", run(branchToSelf, 14)),
        // r1, r2 and r31 were the stack, the thread pointer and the state pointer.
        named("li_r1_0", run(word(addi, {{rD, 1}, {rA, 0}, {simm, 0}}), 0)),
        named("li_r2_0", run(word(addi, {{rD, 2}, {rA, 0}, {simm, 0}}), 0)),
        named("addi_r2_r2_64", run(word(addi, {{rD, 2}, {rA, 2}, {simm, 64}}), 0)),
        named("addi_r31_r31_68", run(word(addi, {{rD, 31}, {rA, 31}, {simm, 68}}), 0)),
        named("lmw_r13_over_the_non_volatiles",
              withGprs(run(word(lmw, {{rD, 13}, {rA, 3}, {d, 0}}), 0), {codePage, 0, 0, 0})),
        named("store_through_r1", run(word(stw, {{rS, 3}, {rA, 1}, {d, 0}}), 11)),
        named("store_through_r2", run(word(stw, {{rS, 3}, {rA, 2}, {d, 0}}), 11)),
        named("store_through_r31", run(word(stw, {{rS, 3}, {rA, 31}, {d, 0}}), 11)),
        // The blr it overwrote still returns this once, as a stale instruction cache would.
        named("store_over_the_blr", withGprs(run(storeOverBlr, 0), {codePage, 0, 0, 0})),
        named("add_after_the_blr_was_gone", addCase),
        // The stored li r3,3 stood in for this word when it came again.
        named("store_over_the_word", withGprs(run(storeR4, 0), {codePage, loadThree, 0, 0})),
        named("store_over_the_word_again", withGprs(run(storeR4, 0), {codePage, loadThree, 0, 0})),
        // A stored blr past the word let a branch there return.
        named("store_past_the_blr", withGprs(run(storePastBlr, 0), {codePage, blrWord, 0, 0})),
        named("branch_past_the_blr", run(branchPastBlr, 4)),
        // Privileged words and traps are the CPU's own faults.
        named("mtmsr", run(word(mtmsr, {{rS, 3}}), 4)),
        named("mfmsr", run(word(mfmsr, {{rD, 3}}), 4)),
        named("rfi", run(word(rfi, {}), 4)),
        named("twi_always", run(word(twi, {{to, 31}, {rA, 3}, {simm, 0}}), 5)),
        named("add_at_the_end", addCase),
    };
}

TEST(ClientHostileTest, WordsAimedAtTheClientAreAnsweredAndTheRunGoesOn)
{
    FakeServer server;
    auto client = startClient({"127.0.0.1", std::to_string(server.port)});
    ASSERT_TRUE(server.accept());
    server.send(serverVersion);
    EXPECT_EQ(hex(server.receive(8)), hex(clientVersion));

    const std::vector<Case> table = hostileCases();
    for (const Case& c : table)
    {
        server.send(encode(c.test));
        EXPECT_EQ(hex(server.receive(80)), hex(encode(c.result))) << c.name;
    }
    server.send({0x00, 0x04, 0x00, 0x32});
    EXPECT_EQ(server.receive(1).size(), 0u) << "the client closes after TestsFinished";

    const testsupport::ProgramRun run = client.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(withoutTimes(run.out), "Connected to 127.0.0.1 port " + std::to_string(server.port) +
                                         "\nServer version 1\nTests finished: " + std::to_string(table.size()) +
                                         " tests in T s (R per second)\n");
}

TEST(ClientEndTest, ServerThatClosesMidRunIsAFailure)
{
    FakeServer server;
    auto client = startClient({"127.0.0.1", std::to_string(server.port)});
    ASSERT_TRUE(server.accept());
    server.send(serverVersion);
    EXPECT_EQ(hex(server.receive(8)), hex(clientVersion));
    server.closePeer();

    const testsupport::ProgramRun run = client.get();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Connected to 127.0.0.1 port " + std::to_string(server.port) +
                           "\nServer version 1\nThe server closed the connection before it finished the tests\n");
}

TEST(ClientEndTest, MessageShorterThanItsHeaderIsAFailure)
{
    FakeServer server;
    auto client = startClient({"127.0.0.1", std::to_string(server.port)});
    ASSERT_TRUE(server.accept());
    server.send({0x00, 0x02, 0x00, 0x0A});

    const testsupport::ProgramRun run = client.get();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Connected to 127.0.0.1 port " + std::to_string(server.port) +
                           "\nMessage with size 2 is shorter than its header\n");
}

// A wrong command line, a bad host or port among them, is refused with one
// line and 2 before anything is connected to.
TEST(ClientEndTest, BadArgumentsGetOneLine)
{
    struct Row
    {
        std::vector<std::string> arguments;
        std::string out;
    };
    const std::vector<Row> rows{
        {{"localhost"}, "Not a numeric IPv4 or IPv6 address: localhost\n"},
        {{"127.0.0.1", "0"}, "Not a port number: 0\n"},
        {{"127.0.0.1", "80x"}, "Not a port number: 80x\n"},
        {{"127.0.0.1", "65536"}, "Not a port number: 65536\n"},
        {{"a", "b", "c"}, "Usage: ppc-test-client [HOST [PORT]]\n"},
        {{"--port", "8008"}, "Unknown option --port (ppc-test-client --help shows the usage)\n"},
        {{"127.0.0.1", "-1"}, "Unknown option -1 (ppc-test-client --help shows the usage)\n"},
        {{"--help", "127.0.0.1"}, "Usage: ppc-test-client [HOST [PORT]]\n"},
        {{"127.0.0.1", "--version"}, "Usage: ppc-test-client [HOST [PORT]]\n"},
    };
    for (const Row& row : rows)
    {
        const testsupport::ProgramRun run = startClient(row.arguments).get();
        EXPECT_EQ(run.status, 2) << row.out;
        EXPECT_EQ(run.out, row.out);
    }
}

TEST(ClientEndTest, HelpAndVersion)
{
    const testsupport::ProgramRun help = startClient({"--help"}).get();
    EXPECT_EQ(help.status, 0);
    testsupport::expectGolden("help.txt", "qemu-ppc-static -cpu 750cl ppc-test-client --help", help.out);
    const testsupport::ProgramRun version = startClient({"--version"}).get();
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "ppc-test-client " PROBE_VERSION "\n");
}

} // namespace
