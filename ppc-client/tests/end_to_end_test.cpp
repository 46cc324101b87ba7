// The whole road through the real programs: cpu-probe-gen writes the tests, the
// relay server serves them on port 8008 and the client runs every one under
// QEMU's 750CL. The integer results are then checked against values computed
// here from the instruction words and their inputs.
#include "common/case_archive.h"
#include "common/instruction_table.h"
#include "host-support/child_process.h"
#include "host-support/listener.h"
#include "ppc-client/tests/client_binary.h"
#include "test-support/files.h"
#include "test-support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace cpuprobe;

namespace
{

namespace fs = std::filesystem;

// Bits are numbered from the top in PowerPC manuals, so SO, OV and CA are the three highest bits
// of XER.
constexpr uint32_t xerSO = 0x80000000;
constexpr uint32_t xerOV = 0x40000000;
constexpr uint32_t xerCA = 0x20000000;

// Port 8008 is fixed: move this test process into a network of its own, with
// just a loopback, where the machine allows it (the test also holds CTest's
// port-8008 lock for machines where it does not).
void enterOwnNetwork()
{
    if (unshare(CLONE_NEWNET) == 0)
    {
        hostsupport::bringLoopbackUp();
    }
}

// The server runs until it is stopped, or with --once until its run ends;
// its output goes to a file.
class ServerProcess
{
public:
    ServerProcess(const fs::path& workingDirectory, const fs::path& log, const std::vector<std::string>& arguments = {})
        : logPath(log)
    {
        std::vector<std::string> command{CPU_PROBE_SERVER};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const int out = hostsupport::openOutputFile(log);
        if (out >= 0 && child.start(command, {.directory = workingDirectory, .output = out, .error = out}))
        {
            pid = child.id();
        }
        if (out >= 0)
        {
            close(out);
        }
    }
    ~ServerProcess()
    {
        if (child.running())
        {
            child.signal(SIGTERM);
            child.wait();
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The port of the listening line, waited for; 0 when it does not come.
    std::string port() const
    {
        const std::string prefix = "Listening on 0.0.0.0:";
        for (int wait = 0; wait < 5000; ++wait)
        {
            const std::string log = testsupport::readFile(logPath);
            const std::size_t at = log.find(prefix);
            const std::size_t end = at == std::string::npos ? at : log.find('\n', at);
            if (end != std::string::npos)
            {
                return log.substr(at + prefix.size(), end - at - prefix.size());
            }
            usleep(2000);
        }
        return "0";
    }
    // The exit status once the server has ended.
    int wait() { return child.wait().status; }

    pid_t pid = -1;

private:
    fs::path logPath;
    hostsupport::ChildProcess child;
};

TestFile loadFile(const fs::path& path)
{
    TestFile file;
    std::ifstream stream{path, std::ios::binary};
    loadTestFile(stream, file);
    return file;
}

InstructionWord instructionOf(const TestCase& test)
{
    return InstructionWord{test.instr};
}

// r3..r6 are gpr[0..3]; a word that names any other register fails the check.
uint32_t& gpr(RegisterState& state, uint32_t reg)
{
    EXPECT_TRUE(reg >= 3 && reg <= 6) << "register r" << reg;
    // EXPECT_TRUE records a failure but does not stop the test, so the mask keeps the index within
    // 0..3 even then; r7, for example, lands on gpr[0].
    return state.gpr[(reg - 3) & 3];
}

uint32_t rotateLeft(uint32_t value, uint32_t count)
{
    count &= 31;
    // Zero is handled apart because the right shift would then be by 32, which is undefined for a
    // 32-bit value.
    return count == 0 ? value : (value << count) | (value >> (32 - count));
}

// Ones from bit mb through bit me, with bit 0 the most significant; both must be 0..31. When mb is
// greater than me the run wraps around the word: mb 24, me 31 gives 0x000000FF, while mb 28, me 3
// gives 0xF000000F.
uint32_t mask(uint32_t mb, uint32_t me)
{
    const uint32_t fromMb = 0xFFFFFFFFu >> mb;
    const uint32_t toMe = 0xFFFFFFFFu << (31 - me);
    return mb <= me ? fromMb & toMe : fromMb | toMe;
}

// LT, GT or EQ of a signed comparison, with SO copied from XER.
uint32_t compareField(int32_t a, int32_t b, uint32_t xer)
{
    const uint32_t order = a < b ? 8u : a > b ? 4u : 2u;
    return order | ((xer & xerSO) != 0 ? 1u : 0u);
}

// Field 0 is the top four bits of CR and field 7 the lowest four. The value must fit in four bits,
// or it would spill into the neighbouring field.
void setCrField(RegisterState& state, uint32_t field, uint32_t value)
{
    const uint32_t shift = 28 - 4 * field;
    state.cr = (state.cr & ~(0xFu << shift)) | (value << shift);
}

// Call this after overflowForm: the field copies SO from XER, so an overflow in the same
// instruction has to be recorded there first.
void recordForm(RegisterState& state, InstructionWord word, uint32_t result)
{
    if (word.rc() != 0)
    {
        setCrField(state, 0, compareField(static_cast<int32_t>(result), 0, state.xer));
    }
}

void overflowForm(RegisterState& state, InstructionWord word, bool overflow)
{
    if (word.oe() != 0)
    {
        // SO is sticky. An overflow sets it along with OV, but a result without overflow clears OV
        // alone.
        state.xer = overflow ? state.xer | xerOV | xerSO : state.xer & ~xerOV;
    }
}

bool signedOverflow(uint32_t a, uint32_t b, uint32_t sum)
{
    // Overflow needs two operands of equal sign and a sum of the other sign. For 0x7FFFFFFF + 1 =
    // 0x80000000, both bracketed terms have their top bit set, so the result is true.
    return ((~(a ^ b) & (a ^ sum)) >> 31) != 0;
}

using Model = std::function<void(InstructionWord, RegisterState&)>;

void addModel(InstructionWord w, RegisterState& s)
{
    // Both operands are copied out before rD is written, since rD may name the same register as rA
    // or rB.
    const uint32_t a = gpr(s, w.rA());
    const uint32_t b = gpr(s, w.rB());
    const uint32_t sum = a + b;
    gpr(s, w.rD()) = sum;
    overflowForm(s, w, signedOverflow(a, b, sum));
    recordForm(s, w, sum);
}

// rB - rA is ~rA + rB + 1, and overflows as that sum does.
void subfModel(InstructionWord w, RegisterState& s)
{
    const uint32_t notA = ~gpr(s, w.rA());
    const uint32_t b = gpr(s, w.rB());
    const uint32_t difference = notA + b + 1;
    gpr(s, w.rD()) = difference;
    // With rA 0x80000000 and rB 0, notA is 0x7FFFFFFF and the difference 0x80000000. The true
    // answer, 2^31, does not fit a signed word, so this counts as overflow.
    overflowForm(s, w, signedOverflow(notA, b, difference) || (notA == 0x7FFFFFFF && b == 0));
    recordForm(s, w, difference);
}

// These instructions take their source from rS and write to rA, the reverse of the arithmetic
// forms, where rA is a source and rD the target.
Model logicalModel(uint32_t (*operation)(uint32_t, uint32_t))
{
    return [operation](InstructionWord w, RegisterState& s)
    {
        const uint32_t result = operation(gpr(s, w.rS()), gpr(s, w.rB()));
        gpr(s, w.rA()) = result;
        recordForm(s, w, result);
    };
}

// The record flag comes from the table instead of rc(), because the immediate fills the low half
// of the instruction word and leaves no Rc bit.
Model addicModel(bool record)
{
    return [record](InstructionWord w, RegisterState& s)
    {
        const uint32_t a = gpr(s, w.rA());
        const uint32_t immediate = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w.simm())));
        // The immediate is sign-extended to 32 bits but added as unsigned, so bit 32 of the sum is
        // the carry. Adding -1 to 1 gives 0x100000000: the result is 0 and CA is set.
        const uint64_t sum = uint64_t{a} + immediate;
        gpr(s, w.rD()) = static_cast<uint32_t>(sum);
        s.xer = (sum >> 32) != 0 ? s.xer | xerCA : s.xer & ~xerCA;
        if (record)
        {
            setCrField(s, 0, compareField(static_cast<int32_t>(sum), 0, s.xer));
        }
    };
}

void rlwinmModel(InstructionWord w, RegisterState& s)
{
    const uint32_t result = rotateLeft(gpr(s, w.rS()), w.sh()) & mask(w.mb(), w.me());
    gpr(s, w.rA()) = result;
    recordForm(s, w, result);
}

Model shiftModel(bool left)
{
    return [left](InstructionWord w, RegisterState& s)
    {
        // Six bits of rB count, not five: amounts 32..63 clear the result, while 64 wraps to 0 and
        // leaves the value unchanged. The test for more than 31 also avoids an undefined C++
        // shift.
        const uint32_t amount = gpr(s, w.rB()) & 0x3F;
        const uint32_t value = gpr(s, w.rS());
        const uint32_t result = amount > 31 ? 0 : left ? value << amount : value >> amount;
        gpr(s, w.rA()) = result;
        recordForm(s, w, result);
    };
}

void cmpModel(InstructionWord w, RegisterState& s)
{
    // L must be 0, which selects the 32-bit comparison modelled here.
    EXPECT_EQ(w.l(), 0u);
    setCrField(s, w.crfD(),
               compareField(static_cast<int32_t>(gpr(s, w.rA())), static_cast<int32_t>(gpr(s, w.rB())), s.xer));
}

// One row per checked instruction file.
const std::map<std::string, Model>& models()
{
    // The keys must equal the names of the files in the input directory, since the test looks
    // models up by file name.
    static const std::map<std::string, Model> table{
        {"add", addModel},
        {"subf", subfModel},
        {"and", logicalModel([](uint32_t a, uint32_t b) { return a & b; })},
        {"or", logicalModel([](uint32_t a, uint32_t b) { return a | b; })},
        {"xor", logicalModel([](uint32_t a, uint32_t b) { return a ^ b; })},
        {"rlwinm", rlwinmModel},
        {"slw", shiftModel(true)},
        {"srw", shiftModel(false)},
        {"cmp", cmpModel},
        {"addic", addicModel(false)},
        {"addicx", addicModel(true)},
    };
    return table;
}

std::string describe(const RegisterState& s)
{
    char text[160];
    std::snprintf(text, sizeof text, "xer %08x cr %08x aux1 %08x aux2 %08x gpr %08x %08x %08x %08x", s.xer, s.cr,
                  s.aux1, s.aux2, s.gpr[0], s.gpr[1], s.gpr[2], s.gpr[3]);
    return text;
}

TEST(EndToEndTest, EveryTestRunsUnderQemuAndIntegerResultsMatchTheHost)
{
    testsupport::ScratchDir work{"ppc-client-e2e"};
    fs::create_directories(work.path / "tests/cpu/input");
    const testsupport::ProgramRun generated = testsupport::runProgram({CPU_PROBE_GEN}, {.workingDirectory = work.path});
    ASSERT_EQ(generated.status, 0) << generated.out;

    enterOwnNetwork();
    testsupport::ProgramRun client;
    {
        ServerProcess server{work.path, work.path / "server.log", {"--port", "0", "--once"}};
        ASSERT_GT(server.pid, 0);
        client = testsupport::runProgram(
            {TIMEOUT_PROGRAM, "240", QEMU_PPC, "-cpu", "750cl", PPC_TEST_CLIENT, "127.0.0.1", server.port()});
        EXPECT_EQ(server.wait(), 0);
    }
    const std::string serverLog = testsupport::readFile(work.path / "server.log");
    ASSERT_EQ(client.status, 0) << client.out << serverLog;
    EXPECT_NE(client.out.find("\nTests finished: 70208 tests in "), std::string::npos) << client.out;
    EXPECT_NE(serverLog.find("\nTests finished.\n"), std::string::npos) << serverLog;

    size_t files = 0;
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(work.path / "tests/cpu/input"))
    {
        ++files;
        const std::string name = entry.path().filename().string();
        const fs::path resultPath = work.path / "tests/cpu/wiiu" / name;
        ASSERT_TRUE(fs::exists(resultPath)) << name;
        const TestFile input = loadFile(entry.path());
        const TestFile result = loadFile(resultPath);
        ASSERT_EQ(result.tests.size(), input.tests.size()) << name;

        const auto model = models().find(name);
        for (size_t index = 0; index < input.tests.size(); ++index)
        {
            const TestCase& sent = input.tests[index];
            const TestCase& got = result.tests[index];
            ASSERT_EQ(got.instr, sent.instr) << name << " #" << index;
            ASSERT_TRUE(got.input == sent.input) << name << " #" << index;
            // Every covered instruction exists on the 750CL: none may fault.
            ASSERT_EQ(got.output.aux2, 0u) << name << " #" << index << " faulted";
            if (model == models().end())
            {
                continue;
            }
            RegisterState expected = sent.input;
            model->second(instructionOf(sent), expected);
            ASSERT_TRUE(got.output == expected)
                << name << " #" << index << " word " << std::hex << sent.instr << "\n input    " << describe(sent.input)
                << "\n expected " << describe(expected) << "\n got      " << describe(got.output);
            ++checked;
        }
    }
    EXPECT_EQ(files, 83u);
    // The eleven checked files hold 2,432 of the tests; a file missing from the table would shrink this.
    EXPECT_EQ(checked, 2432u);
}

// Test files crafted against the client, served by the real server: words
// that aim LR and CTR at each of the client's own system calls (with open's
// arguments for creating a file beside them), stores into its save areas, and
// branches out of the code page. Every test is answered, the run ends as a
// normal one does, and nothing new appears where the client runs.
TEST(EndToEndTest, CraftedTestFilesAimedAtTheClientAreAnsweredAndMakeNoFile)
{
    using clientbinary::mtctr;
    using clientbinary::mtlr;
    testsupport::ScratchDir work{"ppc-client-crafted"};
    fs::create_directories(work.path / "tests/cpu/input");
    // The name the client's open would have been given, had a word reached it.
    std::ofstream{work.path / "pwned-by-file.name", std::ios::binary} << "pwned-by-file";

    auto record = [](uint32_t instr, std::array<uint32_t, 4> gpr, uint32_t marker)
    {
        TestCase test;
        test.instr = instr;
        test.input.gpr = gpr;
        test.output = test.input;
        test.output.aux2 = marker;
        return test;
    };
    std::map<std::string, TestFile> files;
    for (uint32_t site : clientbinary::systemCallSites())
    {
        // O_WRONLY | O_CREAT | O_TRUNC, mode 0666.
        for (uint32_t instr : {mtlr(3), mtlr(4), mtctr(3), mtctr(6)})
        {
            files["system-call-sites"].tests.push_back(record(instr, {site, site, 0x241, 0x1B6}, 0));
        }
    }
    const uint32_t save = clientbinary::symbol("probeSave");
    const uint32_t saveCopy = clientbinary::symbol("probeSaveCopy");
    const uint32_t state = clientbinary::symbol("probeState");
    files["stores"].tests = {
        record(0x90830000, {save, 0, 0, 0}, 11),       // stw r4,0(r3)
        record(0x90830008, {save, 0, 0, 0}, 11),       // stw r4,8(r3): the saved LR
        record(0x90830000, {saveCopy, 0, 0, 0}, 11),   // stw r4,0(r3)
        record(0xBC630000, {save, 0, 0, 0}, 11),       // stmw r3,0(r3)
        record(0xBC630000, {saveCopy, 0, 0, 0}, 11),   // stmw r3,0(r3)
        record(0x7C83292E, {save, 0, 8, 0}, 11),       // stwx r4,r3,r5
        record(0x94830000, {state, 0, 0, 0}, 11),      // stwu r4,0(r3)
        record(0x90830014, {0x20000000, 0, 0, 0}, 11), // stw r4,20(r3): the word itself
    };
    files["branches"].tests = {
        record(0x4E800020, {1, 2, 3, 4}, 0),  // blr
        record(0x4E800420, {1, 2, 3, 4}, 0),  // bctr
        record(0x4A000000, {1, 2, 3, 4}, 11), // b -32 MB
        record(0x49FFFFFC, {1, 2, 3, 4}, 11), // b +32 MB - 4
        record(0x4A000003, {1, 2, 3, 4}, 11), // bla 0xfe000000
        record(0x49FFFFFE, {1, 2, 3, 4}, 11), // ba 0x1fffffc
        record(0x48000000, {1, 2, 3, 4}, 14), // b .
    };
    size_t total = 0;
    for (const auto& [name, file] : files)
    {
        std::ofstream stream{work.path / "tests/cpu/input" / name, std::ios::binary};
        saveTestFile(stream, file);
        total += file.tests.size();
    }

    enterOwnNetwork();
    testsupport::ProgramRun client;
    {
        ServerProcess server{work.path, work.path / "server.log"};
        ASSERT_GT(server.pid, 0);
        client = testsupport::runProgram(
            {TIMEOUT_PROGRAM, "120", QEMU_PPC, "-cpu", "750cl", PPC_TEST_CLIENT, "127.0.0.1", "8008"},
            {.workingDirectory = work.path});
    }
    const std::string serverLog = testsupport::readFile(work.path / "server.log");
    EXPECT_EQ(client.status, 0) << client.out << serverLog;
    EXPECT_NE(client.out.find("\nTests finished: " + std::to_string(total) + " tests in "), std::string::npos)
        << client.out;
    EXPECT_NE(serverLog.find("\nTests finished.\n"), std::string::npos) << serverLog;

    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(work.path))
    {
        found.insert(fs::relative(entry.path(), work.path).generic_string());
    }
    std::set<std::string> expected{"pwned-by-file.name", "server.log",      "tests",
                                   "tests/cpu",          "tests/cpu/input", "tests/cpu/wiiu"};
    for (const auto& [name, file] : files)
    {
        expected.insert("tests/cpu/input/" + name);
        expected.insert("tests/cpu/wiiu/" + name);
    }
    EXPECT_EQ(found, expected);

    for (const auto& [name, file] : files)
    {
        const TestFile result = loadFile(work.path / "tests/cpu/wiiu" / name);
        ASSERT_EQ(result.tests.size(), file.tests.size()) << name;
        for (size_t index = 0; index < file.tests.size(); ++index)
        {
            EXPECT_TRUE(result.tests[index].output == file.tests[index].output)
                << name << " #" << index << " word " << std::hex << file.tests[index].instr << "\n expected "
                << describe(file.tests[index].output) << "\n got      " << describe(result.tests[index].output);
        }
    }
}

} // namespace
