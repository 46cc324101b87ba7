#include "latte/opcodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace latte
{
namespace
{

TEST(OpcodeTables, MissingEntriesGetStablePlaceholders)
{
    const AluOpcodeInfo& op2 = findOp2Opcode(93);
    EXPECT_STREQ(op2.name, "__UNK_OP2(93)__");
    EXPECT_EQ(op2.id, 93u);
    EXPECT_EQ(op2.numSrcs, 0u);
    EXPECT_EQ(op2.flags, 0u);
    EXPECT_STREQ(findOp2Opcode(2047).name, "__UNK_OP2(2047)__");
    EXPECT_STREQ(findOp3Opcode(27).name, "__UNK_OP3(27)__");
    EXPECT_STREQ(findOp3Opcode(31).name, "__UNK_OP3(31)__");
    EXPECT_EQ(findOp2Opcode(93).name, op2.name);
}

// Every ALU instruction that the compiler for this GPU family emitted for
// fixtures/alu_ops.ll, with the mnemonic it printed: the form bits and the
// tables must give the same name. The compiler spells three shifts without
// the _INT of the instruction set's names.
TEST(OpcodeTables, NameWhatTheCompilerEncoded)
{
    const std::map<std::string, std::string> compilerNames = {
        {"ASHR", "ASHR_INT"}, {"LSHL", "LSHL_INT"}, {"LSHR", "LSHR_INT"}};
    std::ifstream in(std::string(LATTE_FIXTURES_DIR) + "/alu_ops.encodings");
    ASSERT_TRUE(in) << "alu_ops.encodings";
    std::string line;
    std::set<std::string> seen;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
        {
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        uint32_t word0 = 0;
        uint32_t word1 = 0;
        ASSERT_TRUE(fields >> name >> std::hex >> word0 >> word1) << line;
        const auto renamed = compilerNames.find(name);
        const std::string expected = renamed == compilerNames.end() ? name : renamed->second;
        EXPECT_EQ(findAluOpcode(word1).name, expected) << line;
        seen.insert(expected);
    }
    // The fixture covers OP2 and OP3, vector and t-unit, float and integer opcodes.
    EXPECT_GE(seen.size(), 30u);
    EXPECT_TRUE(seen.count("MULADD_IEEE") && seen.count("CNDE_INT") && seen.count("DOT4") && seen.count("SIN"));
}

// Names come from the program's own text, so an unknown one is a slip that
// must not pass as some number.
TEST(OpcodeTables, AnUnknownNameStopsTheProgram)
{
    EXPECT_EQ(opcodeId(texNames, "SAMPLE_C"), 24u);
    EXPECT_DEATH(opcodeId(op2Opcodes, "MOVE"), "No opcode named MOVE");
    EXPECT_DEATH(opcodeId(cfNames, "ALU"), "No opcode named ALU");
}

TEST(OpcodeTables, FormIsChosenByWord1Bits15To17)
{
    EXPECT_STREQ(findAluOpcode(25u << 7).name, "MOV");
    EXPECT_STREQ(findAluOpcode(16u << 13).name, "MULADD");
    EXPECT_STREQ(findAluOpcode(4u << 13).name, "BFE_UINT");
    // OP2 opcode 127 has bits 15-17 clear and no entry.
    EXPECT_STREQ(findAluOpcode(127u << 7).name, "__UNK_OP2(127)__");
}

} // namespace
} // namespace latte
