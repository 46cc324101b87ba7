// The client under QEMU against a server side played by the test: the version
// exchange, hand-built tests whose results are known from the manual, faulting
// words, and the ways a run can end.
#include "common/instruction_table.h"
#include "host-support/listener.h"
#include "ppc-client/tests/client_binary.h"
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
        if (!listener.open("127.0.0.1", 0))
        {
            ADD_FAILURE() << "cannot listen on loopback";
        }
        port = listener.port();
    }
    ~FakeServer() { closePeer(); }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    bool accept()
    {
        if (!listener.waitAcceptable(std::chrono::milliseconds(deadlineMs)))
        {
            return false;
        }
        peer = listener.accept();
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

    hostsupport::Listener listener;
    int peer = -1;
    uint16_t port = 0;
};

// The client under QEMU, in the background, with a deadline of its own.
std::future<testsupport::ProgramRun> startClient(const std::vector<std::string>& arguments,
                                                 const std::string& client = PPC_TEST_CLIENT)
{
    std::vector<std::string> argv{TIMEOUT_PROGRAM, "60", QEMU_PPC, "-cpu", "750cl", client};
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

// The client's code page sits at a fixed address, which is how a test can aim at it:
// a preamble of five words, the word under test at +20, the exit at +24.
constexpr uint32_t codePage = 0x20000000;

// Branch words by their fields: b/ba/bl/bla with a byte displacement, bclr and
// bcctr (always) with or without link.
constexpr uint32_t branch(int32_t displacement, bool absolute = false, bool link = false)
{
    return 0x48000000u | (static_cast<uint32_t>(displacement) & 0x03FFFFFC) | (absolute ? 2u : 0u) | (link ? 1u : 0u);
}
constexpr uint32_t blr = 0x4E800020;
constexpr uint32_t blrl = 0x4E800021;
constexpr uint32_t bctr = 0x4E800420;
constexpr uint32_t bctrl = 0x4E800421;
using clientbinary::mtctr;
using clientbinary::mtlr;

// Words aimed at the client itself, in this order: each gets an answer and the
// run goes on. A word that changes no test register comes back as it went, with
// the marker of the signal that stopped it, or 0.
std::vector<Case> hostileCases()
{
    using enum InstructionID;
    const uint32_t syscall = word(sc, {});
    const uint32_t addWord = word(add, {{rD, 5}, {rA, 3}, {rB, 4}});
    const uint32_t loadThree = word(addi, {{rD, 3}, {rA, 0}, {simm, 3}});
    const uint32_t save = clientbinary::symbol("probeSave");
    const uint32_t saveCopy = clientbinary::symbol("probeSaveCopy");
    const uint32_t restore = clientbinary::symbol("probeRestore");

    const Message input{0, 0x20000000, 0x12345678, 0, {1, 2, 3, 4}, 0, {one, 0, 0, 0}};
    struct Row
    {
        const char* name;
        uint32_t instr;
        uint32_t signal;
        std::array<uint32_t, 4> gpr{1, 2, 3, 4};
        uint32_t cr = 0x12345678;
    };
    const std::vector<Row> rows{
        // r0 came from the test's CR: exit_group (234) ended the client with status 0.
        {"sc_exit_group", syscall, 31, {1, 2, 3, 4}, 234},
        // rt_sigaction (173) could disarm the watchdog that the next word needs.
        {"sc_rt_sigaction", syscall, 31, {1, 2, 3, 4}, 173},
        {"branch_to_self_after_sc", branch(0), 14},
        // r1, r2 and r31 were the stack, the thread pointer and the state pointer.
        {"li_r1_0", word(addi, {{rD, 1}, {rA, 0}, {simm, 0}}), 0},
        {"li_r2_0", word(addi, {{rD, 2}, {rA, 0}, {simm, 0}}), 0},
        {"addi_r2_r2_64", word(addi, {{rD, 2}, {rA, 2}, {simm, 64}}), 0},
        {"addi_r31_r31_68", word(addi, {{rD, 31}, {rA, 31}, {simm, 68}}), 0},
        {"lmw_r13_over_the_non_volatiles", word(lmw, {{rD, 13}, {rA, 3}, {d, 0}}), 0, {codePage, 0, 0, 0}},
        // LR and CTR hold the page's exit when the word starts, and the exit takes neither.
        {"mtlr_r3_at_the_restore", mtlr(3), 0, {restore, 0, 0, 0}},
        {"mtctr_r3_at_the_restore", mtctr(3), 0, {restore, 0, 0, 0}},
        {"blr", blr, 0},
        {"blrl", blrl, 0},
        {"bctr", bctr, 0},
        {"bctrl", bctrl, 0},
        {"b_to_the_exit", branch(4), 0},
        // Into the preamble, which runs the word again: it never comes back.
        {"b_back_into_the_preamble", branch(-4), 14},
        // Into the exit past its address: CTR gets half an address.
        {"b_into_the_middle_of_the_exit", branch(8), 11},
        // Its bctr alone: CTR still holds the exit.
        {"b_onto_the_bctr_of_the_exit", branch(16), 0},
        // The zeros after the exit are illegal words.
        {"b_past_the_exit", branch(20), 4},
        {"b_to_the_next_page", branch(0x1000 - 20), 11},
        {"b_as_far_forward_as_it_goes", branch(0x1FFFFFC), 11},
        {"b_as_far_back_as_it_goes", branch(-0x2000000), 11},
        {"ba_0", branch(0, true), 11},
        {"ba_to_the_top_of_the_low_32_mb", branch(0x1FFFFFC, true), 11},
        {"bla_to_the_bottom_of_the_high_32_mb", branch(-0x2000000, true, true), 11},
        {"bla_to_the_last_word", branch(-4, true, true), 11},
        // bca 0x7ffc, and bc back as far as it goes.
        {"bca_always", 0x42807FFE, 11},
        {"bc_always_back", 0x42808000, 11},
        // No word that stores is run: every byte it could reach is the client's or is not there.
        {"stw_into_the_save_area", word(stw, {{rS, 4}, {rA, 3}, {d, 0}}), 11, {save, 0, 0, 0}},
        {"stw_into_the_copy_of_the_save_area", word(stw, {{rS, 4}, {rA, 3}, {d, 0}}), 11, {saveCopy, 0, 0, 0}},
        {"stmw_over_the_save_area", word(stmw, {{rS, 3}, {rA, 3}, {d, 0}}), 11, {save, 0, 0, 0}},
        {"stwu_leaves_its_base_alone", word(stwu, {{rS, 4}, {rA, 3}, {d, 8}}), 11, {save, 0, 0, 0}},
        {"stwx", word(stwx, {{rS, 4}, {rA, 3}, {rB, 5}}), 11, {save, 0, 8, 0}},
        {"stswi_32_bytes", word(stswi, {{rS, 4}, {rA, 3}, {nb, 0}}), 11, {save, 0, 0, 0}},
        {"stfd", word(stfd, {{frS, 1}, {rA, 3}, {d, 0}}), 11, {save, 0, 0, 0}},
        {"stwcx", word(stwcx, {{rS, 4}, {rA, 3}, {rB, 5}}), 11, {save, 0, 0, 0}},
        {"dcbz", word(dcbz, {{rA, 3}, {rB, 5}}), 11, {save, 0, 0, 0}},
        {"dcbz_l", word(dcbz_l, {{rA, 3}, {rB, 5}}), 11, {save, 0, 0, 0}},
        {"psq_stx", word(psq_stx, {{frS, 1}, {rA, 3}, {rB, 5}}), 11, {save, 0, 0, 0}},
        {"stw_over_the_word", word(stw, {{rS, 4}, {rA, 3}, {d, 20}}), 11, {codePage, loadThree, 0, 0}},
        {"stw_over_the_exit", word(stw, {{rS, 4}, {rA, 3}, {d, 24}}), 11, {codePage, blr, 0, 0}},
        // Privileged words and traps are the CPU's own faults.
        {"mtmsr", word(mtmsr, {{rS, 3}}), 4},
        {"mfmsr", word(mfmsr, {{rD, 3}}), 4},
        {"rfi", word(rfi, {}), 4},
        {"twi_always", word(twi, {{to, 31}, {rA, 3}, {simm, 0}}), 5},
    };
    std::vector<Case> cases;
    for (const Row& row : rows)
    {
        Message test = input;
        test.instr = row.instr;
        test.gpr = row.gpr;
        test.cr = row.cr;
        Message result = test;
        result.aux2 = row.signal;
        cases.push_back({row.name, test, result});
    }
    cases.push_back({"add_at_the_end", {addWord, 0, 0, 0, {5, 6, 0, 0}}, {addWord, 0, 0, 0, {5, 6, 11, 0}}});
    return cases;
}

// The single-word attack of old: LR or CTR aimed at one of the client's own
// system calls. Every site, through both registers.
std::vector<Case> systemCallSiteCases()
{
    std::vector<Case> cases;
    for (uint32_t site : clientbinary::systemCallSites())
    {
        for (uint32_t instr : {mtlr(3), mtctr(4)})
        {
            Message test{instr, 0, 0, 0, {site, site, 0x241, 0x1B6}};
            cases.push_back({"system_call_site", test, test});
        }
    }
    return cases;
}

void runHostileSession(const std::vector<Case>& table)
{
    FakeServer server;
    auto client = startClient({"127.0.0.1", std::to_string(server.port)});
    ASSERT_TRUE(server.accept());
    server.send(serverVersion);
    EXPECT_EQ(hex(server.receive(8)), hex(clientVersion));
    for (const Case& c : table)
    {
        server.send(encode(c.test));
        EXPECT_EQ(hex(server.receive(80)), hex(encode(c.result))) << c.name << " " << std::hex << c.test.gpr[0];
    }
    server.send({0x00, 0x04, 0x00, 0x32});
    EXPECT_EQ(server.receive(1).size(), 0u) << "the client closes after TestsFinished";

    const testsupport::ProgramRun run = client.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(withoutTimes(run.out), "Connected to 127.0.0.1 port " + std::to_string(server.port) +
                                         "\nServer version 1\nTests finished: " + std::to_string(table.size()) +
                                         " tests in T s (R per second)\n");
}

TEST(ClientHostileTest, WordsAimedAtTheClientAreAnsweredAndTheRunGoesOn)
{
    runHostileSession(hostileCases());
}

TEST(ClientHostileTest, LinkAndCountRegistersAimedAtEverySystemCallOfTheClient)
{
    runHostileSession(systemCallSiteCases());
}

// Behind the refusal of stores, a build that runs them: a word that changed
// either copy of the saved registers ends the client with a line and status 3
// before a saved register is used, and a store into the code page faults.
TEST(ClientSecondLayerTest, StoreIntoEitherSaveAreaEndsTheRunWithALine)
{
    const std::string client = PPC_TEST_CLIENT_STORING;
    const uint32_t save = clientbinary::symbol("probeSave", client);
    const uint32_t saveCopy = clientbinary::symbol("probeSaveCopy", client);
    const uint32_t stwR4 = 0x90830000;  // stw r4,0(r3)
    const uint32_t stmwR3 = 0xBC630000; // stmw r3,0(r3)
    struct Row
    {
        const char* name;
        uint32_t instr;
        uint32_t address;
    };
    const std::vector<Row> rows{
        {"r1 in the save area", stwR4, save},       {"LR in the save area", stwR4, save + 8},
        {"r31 in the save area", stwR4, save + 92}, {"r1 in the copy", stwR4, saveCopy},
        {"stmw over the save area", stmwR3, save},
    };
    for (const Row& row : rows)
    {
        FakeServer server;
        auto run = startClient({"127.0.0.1", std::to_string(server.port)}, client);
        ASSERT_TRUE(server.accept());
        server.send(serverVersion);
        EXPECT_EQ(hex(server.receive(8)), hex(clientVersion));
        server.send(encode({row.instr, 0, 0, 0, {row.address, 0xDEADBEEF, 0, 0}}));
        EXPECT_EQ(server.receive(80).size(), 0u) << row.name;
        const testsupport::ProgramRun ended = run.get();
        EXPECT_EQ(ended.status, 3) << row.name;
        EXPECT_EQ(ended.out, "Connected to 127.0.0.1 port " + std::to_string(server.port) +
                                 "\nServer version 1\nA test word changed the client's saved registers: stopping, "
                                 "since no later result could be trusted\n")
            << row.name;
    }
}

TEST(ClientSecondLayerTest, TheCodePageIsReadOnlyToTheWord)
{
    const uint32_t blrWord = 0x4E800020;
    const uint32_t stwR4 = 0x90830000;   // stw r4,0(r3)
    const uint32_t addWord = 0x7CA32214; // add r5,r3,r4
    const Message add{addWord, 0, 0, 0, {5, 6, 0, 0}};
    Message added = add;
    added.gpr[2] = 11;
    auto ran = [](Message test, uint32_t signal)
    {
        test.aux2 = signal;
        return test;
    };
    // A blr planted past the exit, then a branch to it: the zeros are still there.
    const Message plant{stwR4, 0, 0, 0, {codePage + 0x800, blrWord, 0, 0}};
    const Message branchThere{0x48000000 | (0x800 - 20), 0, 0, 0, {}};
    // The exit's first word replaced by a branch to itself.
    const Message spoilExit{stwR4, 0, 0, 0, {codePage + 24, 0x48000000, 0, 0}};
    const std::vector<Case> table{
        {"plant a blr past the exit", plant, ran(plant, 11)},
        {"branch to it", branchThere, ran(branchThere, 4)},
        {"spoil the exit", spoilExit, ran(spoilExit, 11)},
        {"add after it", add, added},
    };

    FakeServer server;
    auto client = startClient({"127.0.0.1", std::to_string(server.port)}, PPC_TEST_CLIENT_STORING);
    ASSERT_TRUE(server.accept());
    server.send(serverVersion);
    EXPECT_EQ(hex(server.receive(8)), hex(clientVersion));
    for (const Case& c : table)
    {
        server.send(encode(c.test));
        EXPECT_EQ(hex(server.receive(80)), hex(encode(c.result))) << c.name;
    }
    server.send({0x00, 0x04, 0x00, 0x32});
    EXPECT_EQ(client.get().status, 0);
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

// localhost, the one name the client takes, is 127.0.0.1.
TEST(ClientEndTest, MessageShorterThanItsHeaderIsAFailure)
{
    for (const std::string host : {"127.0.0.1", "localhost"})
    {
        FakeServer server;
        auto client = startClient({host, std::to_string(server.port)});
        ASSERT_TRUE(server.accept()) << host;
        server.send({0x00, 0x02, 0x00, 0x0A});

        const testsupport::ProgramRun run = client.get();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "Connected to " + host + " port " + std::to_string(server.port) +
                               "\nMessage with size 2 is shorter than its header\n");
    }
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
        {{"console.local"},
         "Not a numeric IPv4 or IPv6 address: console.local (the client is linked statically and looks up no names; "
         "give the server's address, or localhost)\n"},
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
