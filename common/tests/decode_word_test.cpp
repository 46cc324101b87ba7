// The decode walk over the whole table, and the text of decoded words.
#include "common/decode_tree.h"
#include "common/decode_word.h"
#include "common/tests/built_table.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace cpuprobe;

namespace
{

using enum InstructionField;

// Every bit that none of the row's conditions pins.
uint32_t freeBits(const InstructionInfo& row)
{
    // Gathers the masks of the tested fields and returns their complement. For kc, which tests
    // opcd alone, the pinned bits are 0xFC000000 and the free ones 0x03FFFFFF.
    uint32_t pinned = 0;
    for (const InstructionOpcode& condition : row.opcodes)
    {
        pinned |= fieldMask(condition.field);
    }
    return ~pinned;
}

TEST(DecodeWalk, EveryRowIsFoundWithItsFreeBitsClearOrSet)
{
    for (const InstructionInfo& row : builtTable().rows)
    {
        // The two words are the extremes of what a row must accept: for kc 0x04000000 and
        // 0x07FFFFFF. Addresses are compared, so the walk has to return the very row held in the
        // table, not an equal copy.
        EXPECT_EQ(findRow(baseWord(row)), &row) << row.name;
        EXPECT_EQ(findRow(baseWord(row) | freeBits(row)), &row) << row.name << " with every free bit set";
    }
}

// The word is built in the test body: the table may not exist yet while statics are initialised.
DecodeEntry& addEntry(DecodeNode& node, InstructionField field)
{
    // The returned reference points into node.entries, so use it before adding another entry to
    // the same node, which may move the earlier ones.
    DecodeEntry& entry = node.entries.emplace_back();
    entry.field = field;
    // One child for each value the field can hold, so a value serves directly as the index: 2
    // children for _31, 64 for opcd.
    entry.children.resize(size_t{1} << fieldWidth(field));
    return entry;
}

// No two rows of the real table match one word, so the choice between matches is
// pinned on a tree of its own: bit 31 set leads to `first`, bit 30 set to
// `second`, bit 30 clear and opcd 1 to `deep`.
TEST(DecodeWalk, MostConditionsWinThenTheEarlierEntry)
{
    // Empty rows are enough because only their addresses are compared. They hold no conditions, so
    // the winner follows from the depth of its node in the tree.
    const InstructionInfo first;
    const InstructionInfo second;
    const InstructionInfo deep;
    DecodeNode root;
    addEntry(root, _31).children[1].row = &first;
    DecodeEntry& bit30 = addEntry(root, _30);
    bit30.children[1].row = &second;
    // Hanging opcd below child 0 of _30 makes deep need two conditions. The new entry goes into
    // another node, so bit30 stays valid.
    addEntry(bit30.children[0], opcd).children[1].row = &deep;

    EXPECT_EQ(findRow(root, 0x00000001), &first);
    EXPECT_EQ(findRow(root, 0x00000003), &first) << "a tie goes to the earlier entry";
    EXPECT_EQ(findRow(root, 0x00000002), &second);
    // Bit 31 is the lowest bit, so this word matches first through _31; with bit 30 clear and opcd
    // 1 it matches deep as well.
    EXPECT_EQ(findRow(root, 0x04000001), &deep) << "two conditions beat one";
    EXPECT_EQ(findRow(root, 0x04000000), &deep);
    EXPECT_EQ(findRow(root, 0x00000000), nullptr);
}

TEST(DecodeWalk, PrimaryOpcodeZeroIsNoRow)
{
    builtTable();
    EXPECT_EQ(findRow(0x00000000), nullptr);
    EXPECT_EQ(instructionText(0x00000000), "(unknown)");
}

// One word to decode: the fields are written over the row's base word, and the text must match
// exactly. The label becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct TextCase
{
    const char* label;
    InstructionID id;
    std::vector<std::pair<InstructionField, uint32_t>> fields;
    const char* text;
};

// The record and overflow bits become suffixes, the other fields operands.
const TextCase textCases[] = {
    {"add", InstructionID::add, {{rD, 5}, {rA, 3}, {rB, 4}}, "add rD=r5 rA=r3 rB=r4"},
    {"addo_record", InstructionID::add, {{rD, 5}, {rA, 3}, {rB, 4}, {oe, 1}, {rc, 1}}, "addo. rD=r5 rA=r3 rB=r4"},
    {"fadd_record_on_frc", InstructionID::fadd, {{frD, 1}, {frA, 2}, {frB, 3}, {frc, 1}}, "fadd. frD=f1 frA=f2 frB=f3"},
    {"fmadd_record_on_rc",
     InstructionID::fmadd,
     {{frD, 1}, {frA, 2}, {frB, 3}, {frC, 4}, {rc, 1}},
     "fmadd. frD=f1 frA=f2 frB=f3 frC=f4"},
    {"addi_negative", InstructionID::addi, {{rD, 3}, {rA, 1}, {simm, 0xFFFF}}, "addi rD=r3 rA=r1 simm=-1"},
    {"ori_unsigned_hex", InstructionID::ori, {{rA, 4}, {rS, 3}, {uimm, 0x8000}}, "ori rA=r4 rS=r3 uimm=0x8000"},
    {"addicx_always_records", InstructionID::addicx, {{rD, 3}, {rA, 4}, {simm, 7}}, "addicx rD=r3 rA=r4 simm=7"},
    {"cmp_field_and_l", InstructionID::cmp, {{crfD, 7}, {rA, 3}, {rB, 4}}, "cmp crfD=cr7 rA=r3 rB=r4 l=0"},
    {"rlwimi_rA_once",
     InstructionID::rlwimi,
     {{rA, 4}, {rS, 3}, {sh, 8}, {mb, 0}, {me, 23}},
     "rlwimi rA=r4 rS=r3 sh=8 mb=0 me=23"},
    {"or_stays_or_when_rS_is_rB", InstructionID::or_, {{rA, 5}, {rS, 3}, {rB, 3}}, "or rA=r5 rS=r3 rB=r3"},
    {"b_link_absolute", InstructionID::b, {{li, 0xFFFFFF}, {aa, 1}, {lk, 1}}, "bla li=-1"},
    {"bc_conditions", InstructionID::bc, {{bo, 12}, {bi, 2}, {bd, 4}}, "bc bo=12 bi=2 bd=4"},
    {"mfspr_raw_halves", InstructionID::mfspr, {{rD, 3}, {spr, 8}}, "mfspr rD=r3 spr=8"},
    {"stwcx_pinned_bit", InstructionID::stwcx, {{rS, 3}, {rA, 4}, {rB, 5}}, "stwcx rS=r3 rA=r4 rB=r5"},
    {"psq_lx_flags",
     InstructionID::psq_lx,
     {{frD, 1}, {rA, 3}, {rB, 4}, {qw, 1}, {qi, 7}},
     "psq_lx frD=f1 rA=r3 rB=r4 qw=1 qi=7"},
    {"psq_l_displacement",
     InstructionID::psq_l,
     {{frD, 1}, {rA, 3}, {qd, 0xFFF}, {w, 1}, {i, 2}},
     "psq_l frD=f1 rA=r3 qd=-1 w=1 i=2"},
    {"mtcrf_mask", InstructionID::mtcrf, {{rS, 3}, {crm, 0x81}}, "mtcrf crm=0x81 rS=r3"},
    {"sc_no_operands", InstructionID::sc, {}, "sc"},
    {"kc_call_number", InstructionID::kc, {{kcn, 0x123}}, "kc kcn=0x123"},
    {"reserved_bit_set", InstructionID::addme, {{rD, 3}, {rA, 4}, {_16_20, 1}}, "(unknown)"},
    {"unused_extended_opcode", InstructionID::and_, {{xo1, 1}}, "(unknown)"},
};

class DecodedText : public testing::TestWithParam<TextCase>
{
};

TEST_P(DecodedText, Matches)
{
    uint32_t value = baseWord(tableRow(GetParam().id));
    for (const auto& [field, fieldValue] : GetParam().fields)
    {
        // Writing replaces the field's old bits, so a case can also undo a pinned value: and_ with
        // xo1 changed from 28 to 1 turns 0x7C000038 into 0x7C000002, which no row claims.
        value = writeField(value, field, fieldValue);
    }
    EXPECT_EQ(instructionText(value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Words, DecodedText, testing::ValuesIn(textCases),
                         [](const testing::TestParamInfo<TextCase>& param) { return std::string{param.param.label}; });

} // namespace
