// Confirms with an external PowerPC disassembler that every table row encodes the
// instruction it names and that every generated word names the intended
// instruction, form and registers.
//
// The generated words are also compared, whole, with golden/objdump-words.txt.
// After a deliberate change, regenerate it with
//   UPDATE_GOLDEN=1 build-dir/cpu-probe-gen/cpu-probe-gen-tests --gtest_filter='Objdump.*'
// and review the diff.
#include "common/tests/built_table.h"
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-gen/probe_groups.h"
#include "cpu-probe-gen/second_set.h"
#include "test-support/golden.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace cpuprobe;

namespace
{

namespace fs = std::filesystem;
using enum InstructionField;

constexpr const char* objdump = "powerpc-linux-gnu-objdump";

// Disassembles the words in order, one text per word ("add r5,r3,r4"), with the
// aliases off so that each word shows under its own mnemonic. Empty on failure.
std::vector<std::string> disassemble(const std::vector<uint32_t>& words)
{
    std::string path = (fs::temp_directory_path() / "objdump-words-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
    {
        return {};
    }
    close(fd);
    {
        std::ofstream file{path, std::ios::binary};
        for (uint32_t word : words)
        {
            const char bytes[] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
                                  static_cast<char>(word >> 8), static_cast<char>(word)};
            file.write(bytes, sizeof bytes);
        }
    }
    const std::string command =
        std::string{objdump} + " -D -b binary -m powerpc:750 -EB -M 750cl,raw '" + path + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        std::array<char, 4096> buffer{};
        size_t count = 0;
        while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        {
            output.append(buffer.data(), count);
        }
        const int status = pclose(pipe);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            ADD_FAILURE() << objdump << " did not run (Debian package binutils-powerpc-linux-gnu): " << output;
            output.clear();
        }
    }
    fs::remove(path);

    // Lines look like "   8:\t7c a3 22 14 \tadd     r5,r3,r4".
    std::vector<std::string> texts;
    std::istringstream lines{output};
    for (std::string line; std::getline(lines, line);)
    {
        const size_t colon = line.find(":\t");
        const size_t tab = line.find('\t', colon + 2);
        if (colon == std::string::npos || tab == std::string::npos)
        {
            continue;
        }
        std::istringstream parts{line.substr(tab + 1)};
        std::string mnemonic;
        std::string operands;
        parts >> mnemonic >> operands;
        if (!operands.empty())
        {
            mnemonic += ' ';
            mnemonic += operands;
        }
        texts.push_back(std::move(mnemonic));
    }
    if (texts.size() != words.size())
    {
        ADD_FAILURE() << objdump << " gave " << texts.size() << " lines for " << words.size() << " words";
        return {};
    }
    return texts;
}

std::string mnemonicOf(const std::string& text)
{
    return text.substr(0, text.find(' '));
}

// Where the disassembler names a row differently, and why.
const std::map<std::string, std::string> rowMnemonicDifferences{
    {"addicx", "addic."}, // record forms are spelled with a dot there
    {"andi", "andi."},    {"andis", "andis."},
    {"stwcx", "stwcx."},  {"kc", ".long"}, // the console's kernel call is no PowerPC instruction
    {"mftb", ".long"},                     // its 750cl instruction set lacks mftb (it decodes it for plain ppc32)
};

// Register and number fields that a bare encoding would leave invalid (rA = 0 in
// update forms, a zero time-base number); each gets a fixed, valid value.
const std::map<InstructionField, uint32_t> operandValues{
    {rA, 3},
    {rB, 4},
    {rD, 5},
    {rS, 6},
    {frA, 1},
    {frB, 2},
    {frC, 3},
    {frD, 4},
    {frS, 4},
    {crbA, 8},
    {crbB, 9},
    {crbD, 10},
    {crfD, 2},
    {crfS, 1},
    {tbr, 392}, // time base lower, 268, with its
                // halves exchanged
    {spr, 256}, // the link register, likewise
    {nb, 4},
};

uint32_t rowWord(const InstructionInfo& row)
{
    uint32_t word = baseWord(row);
    for (const auto& list : {row.read, row.write})
    {
        for (InstructionField field : list)
        {
            if (const auto value = operandValues.find(field); value != operandValues.end())
            {
                word = writeField(word, field, value->second);
            }
        }
    }
    return word;
}

TEST(Objdump, EveryRowEncodesTheInstructionItNames)
{
    std::vector<uint32_t> words;
    for (const InstructionInfo& row : builtTable().rows)
    {
        words.push_back(rowWord(row));
    }
    const std::vector<std::string> texts = disassemble(words);
    ASSERT_EQ(texts.size(), words.size());
    for (size_t index = 0; index < texts.size(); ++index)
    {
        const InstructionInfo& row = builtTable().rows[index];
        const auto difference = rowMnemonicDifferences.find(row.name);
        const std::string expected = difference != rowMnemonicDifferences.end() ? difference->second : row.name;
        EXPECT_EQ(mnemonicOf(texts[index]), expected) << row.name << " " << texts[index];
    }
}

struct FieldCase
{
    InstructionID id;
    std::vector<std::pair<InstructionField, uint32_t>> values;
    const char* text; // as the disassembler shows the word
};

// Fields that no generated word exercises, each placed with writeField into its
// row's base word and read back by the disassembler.
const FieldCase fieldCases[] = {
    {InstructionID::mtcrf, {{rS, 6}, {crm, 0x5A}}, "mtcrf 90,r6"},
    {InstructionID::mtfsf, {{fm, 0x5A}, {frB, 2}}, "mtfsf 90,f2"},
    {InstructionID::mtfsfi, {{crfD, 6}, {imm, 9}}, "mtfsfi 6,9"},
    {InstructionID::lswi, {{rD, 5}, {rA, 3}, {nb, 7}}, "lswi r5,r3,7"},
    {InstructionID::mfsr, {{rD, 5}, {sr, 9}}, "mfsr r5,9"},
    {InstructionID::psq_l, {{frD, 4}, {rA, 3}, {w, 1}, {i, 5}, {qd, 16}}, "psq_l f4,16(r3),1,5"},
    {InstructionID::psq_lx, {{frD, 4}, {rA, 3}, {rB, 4}, {qw, 1}, {qi, 6}}, "psq_lx f4,r3,r4,1,6"},
    {InstructionID::b, {{li, 0x40}, {aa, 1}, {lk, 1}}, "bla 0x100"},
    {InstructionID::bc, {{bo, 12}, {bi, 6}, {bd, 0x20}, {aa, 1}}, "bca 12,4*cr1+eq,0x80"},
    {InstructionID::cmpi, {{crfD, 3}, {rA, 3}, {simm, 5}}, "cmpi cr3,0,r3,5"},
    {InstructionID::mcrf, {{crfD, 2}, {crfS, 5}}, "mcrf cr2,cr5"},
    {InstructionID::tw, {{to, 4}, {rA, 3}, {rB, 4}}, "tw 4,r3,r4"},
    {InstructionID::lwz, {{rD, 5}, {rA, 3}, {d, 0x8010}}, "lwz r5,-32752(r3)"},
    // spr holds its two five-bit halves as stored: 0x100 is register 8, the link register.
    {InstructionID::mfspr, {{rD, 5}, {spr, 0x100}}, "mfspr r5,8"},
};

TEST(Objdump, FieldsSitWhereTheDisassemblerReadsThem)
{
    std::vector<uint32_t> words;
    for (const FieldCase& field : fieldCases)
    {
        uint32_t word = baseWord(tableRow(field.id));
        for (const auto& [name, value] : field.values)
        {
            word = writeField(word, name, value);
        }
        words.push_back(word);
    }
    const std::vector<std::string> texts = disassemble(words);
    ASSERT_EQ(texts.size(), words.size());
    for (size_t index = 0; index < texts.size(); ++index)
    {
        EXPECT_EQ(texts[index], fieldCases[index].text) << tableRow(fieldCases[index].id).name;
    }
}

// The mnemonic a generated word must show: the row's name with o for oe and a dot
// for the record bit; the immediate record forms always carry the dot.
std::string expectedMnemonic(const InstructionInfo& row, uint32_t word)
{
    const std::set<std::string> recordOnly{"addicx", "andi", "andis"};
    if (recordOnly.contains(row.name))
    {
        return row.name.substr(0, row.name.ends_with('x') ? row.name.size() - 1 : row.name.size()) + ".";
    }
    std::string mnemonic = row.name;
    const auto hasFlag = [&](InstructionField flag)
    { return std::find(row.flags.begin(), row.flags.end(), flag) != row.flags.end(); };
    if (hasFlag(oe) && readField(word, oe) != 0)
    {
        mnemonic += "o";
    }
    if ((hasFlag(rc) && readField(word, rc) != 0) || (hasFlag(frc) && readField(word, frc) != 0))
    {
        mnemonic += ".";
    }
    return mnemonic;
}

TEST(Objdump, GeneratedWordsNameTheIntendedInstructionAndRegisters)
{
    std::vector<const InstructionInfo*> owners;
    std::vector<uint32_t> words;
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            const InstructionInfo& row = tableRow(id);
            std::set<uint32_t> seen;
            TestFile file;
            buildTests(row, file);
            for (const TestCase& test : file.tests)
            {
                if (seen.insert(test.instr).second)
                {
                    owners.push_back(&row);
                    words.push_back(test.instr);
                }
            }
        }
    }
    const std::vector<std::string> texts = disassemble(words);
    ASSERT_EQ(texts.size(), words.size());

    std::string listing;
    for (size_t index = 0; index < texts.size(); ++index)
    {
        EXPECT_EQ(mnemonicOf(texts[index]), expectedMnemonic(*owners[index], words[index])) << texts[index];
        char word[16];
        std::snprintf(word, sizeof word, "%08x", words[index]);
        listing += owners[index]->name + " " + word + " " + texts[index] + "\n";
    }

    testsupport::expectGolden("objdump-words.txt",
                              std::string{objdump} +
                                  " -D -b binary -m powerpc:750 -EB -M 750cl,raw WORDS  # WORDS: each distinct word of "
                                  "buildTests() per row, big-endian; lines: row, word, text",
                              listing);
}

// The registers a word of the second set may name: r3..r6 and f1..f4, and r0
// only as the rA = 0 of li and lis. objdump prints CR fields as cr0..cr7 and
// bits as numbers, which need no check.
bool namesOnlyRecordRegisters(const std::string& text, bool zeroBase)
{
    const std::string operands = text.substr(std::min(text.size(), text.find(' ') + 1));
    std::istringstream parts{operands};
    for (std::string operand; std::getline(parts, operand, ',');)
    {
        if (operand.size() < 2 || (operand[0] != 'r' && operand[0] != 'f') ||
            operand.find_first_not_of("0123456789", 1) != std::string::npos)
        {
            continue;
        }
        const int number = std::stoi(operand.substr(1));
        const bool ok =
            operand[0] == 'r' ? (number >= 3 && number <= 6) || (zeroBase && number == 0) : number >= 1 && number <= 4;
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

TEST(Objdump, SecondSetWordsNameTheIntendedInstructionAndRegisters)
{
    std::vector<const SecondSetFile*> owners;
    std::vector<uint32_t> words;
    for (const SecondSetFile& entry : secondSetFiles())
    {
        std::set<uint32_t> seen;
        TestFile file;
        entry.build(file);
        EXPECT_FALSE(file.tests.empty()) << entry.name;
        for (const TestCase& test : file.tests)
        {
            if (seen.insert(test.instr).second)
            {
                owners.push_back(&entry);
                words.push_back(test.instr);
            }
        }
    }
    const std::vector<std::string> texts = disassemble(words);
    ASSERT_EQ(texts.size(), words.size());

    std::string listing;
    for (size_t index = 0; index < texts.size(); ++index)
    {
        const SecondSetFile& owner = *owners[index];
        EXPECT_EQ(mnemonicOf(texts[index]), expectedMnemonic(tableRow(owner.row), words[index])) << texts[index];
        EXPECT_TRUE(namesOnlyRecordRegisters(texts[index], owner.name.ends_with("-ra0"))) << texts[index];
        char word[16];
        std::snprintf(word, sizeof word, "%08x", words[index]);
        listing += owner.name + " " + word + " " + texts[index] + "\n";
    }

    testsupport::expectGolden("objdump-edges-words.txt",
                              std::string{objdump} +
                                  " -D -b binary -m powerpc:750 -EB -M 750cl,raw WORDS  # WORDS: each distinct word of "
                                  "each file of secondSetFiles(), big-endian; lines: file, word, text",
                              listing);
}

} // namespace
