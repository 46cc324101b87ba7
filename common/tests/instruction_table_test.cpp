/*
 * Checks the instruction table from several sides: row order and names, opcode conditions, field
 * lists, aliases, and the text of the whole table against a stored reference. The tests read one
 * shared table, and those that need a faulty one damage a copy. The listed helpers turn fields and
 * conditions into the words of the reference text, so their output format is part of what is
 * compared. The last test calls the decoder and the table from several threads and expects a
 * single table behind all of them.
 */
#include "common/decode_word.h"
#include "common/table_check.h"
#include "common/tests/built_table.h"
#include "test-support/golden.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace cpuprobe;

namespace
{

using enum InstructionField;
using Fields = std::vector<InstructionField>;

TEST(InstructionTable, RowsAreInIdOrderWithPrintableNames)
{
    const auto& rows = builtTable().rows;
    // Stops here on a wrong count, since front() and back() below need a table that is not empty.
    ASSERT_EQ(rows.size(), 221u);
    for (uint32_t index = 0; index < rows.size(); ++index)
    {
        // A row's position is its id. The fault cases below rely on this when they index rows by
        // id.
        EXPECT_EQ(static_cast<uint32_t>(rows[index].id), index);
        // The enumerators and_, or_ and xor_ end in an underscore because the bare words are C++
        // operators; the printed name must drop it. The inner underscore of dcbz_l stays.
        EXPECT_FALSE(rows[index].name.ends_with('_')) << rows[index].name;
        // The dot of a record form is added when a word is printed, as in "addo.", so it must not
        // be part of a name.
        EXPECT_EQ(rows[index].name.find('.'), std::string::npos) << rows[index].name;
    }
    EXPECT_EQ(rows.front().name, "add");
    EXPECT_EQ(rows.back().name, "ps_merge11");
    EXPECT_EQ(tableRow(InstructionID::and_).name, "and");
    EXPECT_EQ(tableRow(InstructionID::or_).name, "or");
    EXPECT_EQ(tableRow(InstructionID::xor_).name, "xor");
    EXPECT_EQ(tableRow(InstructionID::dcbz_l).name, "dcbz_l");
    EXPECT_EQ(tableRow(InstructionID::addicx).fullname, "Add Immediate with Carry and Record");
    EXPECT_EQ(tableRow(InstructionID::kc).fullname, "krncall");
}

TEST(InstructionTable, ExactlyTheSystemAndCacheRowsHaveNoFullName)
{
    // Names are collected in table order and compared as a list, so a missing, an extra or a moved
    // one fails.
    std::vector<std::string> unnamed;
    for (const auto& row : builtTable().rows)
    {
        if (row.fullname.empty())
        {
            unnamed.push_back(row.name);
        }
    }
    const std::vector<std::string> expected{"mcrfs",  "mffs",  "mtfsf",   "mtfsfi", "rfi",    "tw",   "twi",
                                            "dcbf",   "dcbi",  "dcbst",   "dcbt",   "dcbtst", "dcbz", "icbi",
                                            "dcbz_l", "tlbie", "tlbsync", "eciwx",  "ecowx"};
    EXPECT_EQ(unnamed, expected);
}

// opcd first, then at most one extended opcode, then pinned bits by increasing first bit;
// every value fits its field, and only bit fields appear in conditions.
TEST(InstructionTable, OpcodeConditionsAreOrderedAndFit)
{
    const std::set<InstructionField> extended{xo1, xo2, xo3, xo4};
    for (const auto& row : builtTable().rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.opcodes.empty());
        EXPECT_EQ(row.opcodes[0].field, opcd);
        // Lower than the first bit of a real field, so the first pinned field passes. Only pinned
        // fields update it: for sc the sequence is 6, 11, 16, 30, 31.
        int32_t previousFirst = -1;
        for (size_t index = 0; index < row.opcodes.size(); ++index)
        {
            const InstructionOpcode& condition = row.opcodes[index];
            EXPECT_TRUE(isBitField(condition.field));
            // Rows compare a field with a constant; comparing two fields is left to aliases such
            // as mr.
            EXPECT_EQ(condition.otherField, invalid);
            EXPECT_LE(condition.value, fieldValueMask(condition.field));
            // Skips opcd and an extended opcode directly after it. An extended opcode further back
            // enters the block and fails its first check.
            if (index >= 1 && !(index == 1 && extended.contains(condition.field)))
            {
                EXPECT_FALSE(extended.contains(condition.field));
                EXPECT_GT(fieldRange(condition.field).first, previousFirst);
                previousFirst = fieldRange(condition.field).first;
            }
        }
    }
    // With opcd as its only condition, kc takes every word whose primary opcode is 1, whatever the
    // other 26 bits hold.
    EXPECT_EQ(tableRow(InstructionID::kc).opcodes.size(), 1u);
    EXPECT_EQ(tableRow(InstructionID::kc).opcodes[0].value, 1u);
    EXPECT_EQ(tableRow(InstructionID::sc).opcodes.size(), 6u);
}

// No two rows may claim the same encoding, or the decode tree would lose one.
TEST(InstructionTable, BaseWordsAreDistinct)
{
    std::set<uint32_t> words;
    for (const auto& row : builtTable().rows)
    {
        // The insertion reports false when an earlier row already gave the same word, so the name
        // shown is that of the later row.
        EXPECT_TRUE(words.insert(baseWord(row)).second) << row.name;
    }
    // Worked out by hand: 31 << 26 is 0x7C000000 and xo2 266 << 1 is 0x214. For stwcx, xo1 150 <<
    // 1 is 0x12C, and the pinned bit 31 makes it 0x12D.
    EXPECT_EQ(baseWord(tableRow(InstructionID::add)), 0x7C000214u);
    EXPECT_EQ(baseWord(tableRow(InstructionID::sc)), 0x44000002u);
    EXPECT_EQ(baseWord(tableRow(InstructionID::stwcx)), 0x7C00012Du);
}

uint32_t id(InstructionID value)
{
    return static_cast<uint32_t>(value);
}

// A template so that the shared table gives a const alias and a damaged copy one that can be
// changed. The name must exist, because the search result is dereferenced at once.
template <class Table>
auto& alias(Table& table, std::string_view name)
{
    return *std::find_if(table.aliases.begin(), table.aliases.end(), [&](const auto& a) { return a.name == name; });
}

// One deliberate slip and the exact message it must produce. The damage is a plain function
// pointer, so its lambdas cannot capture anything.
struct FaultCase
{
    const char* what;
    void (*damage)(InstructionTable&);
    const char* fault;
};

// Each slip that would send the decode tree or the generator past their storage.
const FaultCase faultCases[] = {
    {"a row out of id order",
     [](InstructionTable& t) { std::swap(t.rows[id(InstructionID::addi)], t.rows[id(InstructionID::addic)]); },
     "addic: listed at 3, not in id order"},
    {"a missing row", [](InstructionTable& t) { t.rows.pop_back(); }, "220 rows instead of 221"},
    {"an extended opcode too wide for xo1",
     [](InstructionTable& t) { t.rows[id(InstructionID::and_)].opcodes[1].value = 1024; },
     "and: the value 1024 does not fit xo1"},
    {"a first condition on another field",
     [](InstructionTable& t)
     { std::swap(t.rows[id(InstructionID::add)].opcodes[0], t.rows[id(InstructionID::add)].opcodes[1]); },
     "add: the first condition must test opcd"},
    {"a condition on a pseudo-field",
     [](InstructionTable& t) {
         t.rows[id(InstructionID::add)].opcodes.push_back({xerCA, invalid, 0});
     },
     "add: a condition tests a field without bits"},
    {"an alias value too wide for spr", [](InstructionTable& t) { alias(t, "mflr").opcodes[0].value = 1 << 10; },
     "mflr: the value 1024 does not fit spr"},
    {"an alias of no row", [](InstructionTable& t) { alias(t, "mr").id = InstructionID::count; }, "mr: no such row"},
};

TEST(InstructionTable, FaultCheckPassesTheTableAndNamesEachSlip)
{
    EXPECT_EQ(findTableFault(builtTable()), "");
    for (const FaultCase& slip : faultCases)
    {
        // Each slip gets a fresh copy, so slips do not add up and the shared table stays intact
        // for the other tests.
        InstructionTable damaged;
        damaged.rows = builtTable().rows;
        damaged.aliases = builtTable().aliases;
        slip.damage(damaged);
        // The whole message is compared, so the check must name the right row and value. Swapping
        // addi and addic puts two rows out of place, and the one reported is addic, found at 3.
        EXPECT_EQ(findTableFault(damaged), slip.fault) << slip.what;
    }
}

// The expected lists of one row. An empty list is a real expectation: the row must have nothing
// there.
struct ListsCase
{
    InstructionID id;
    Fields read;
    Fields write;
    Fields flags;
};

// The rows whose lists depart from a plain reading of the instruction set, and a
// few ordinary rows beside them.
const ListsCase listsCases[] = {
    {InstructionID::add, {rA, rB}, {rD}, {oe, rc}},
    {InstructionID::addc, {rA, rB}, {rD, xerCA}, {oe, rc}},
    {InstructionID::subfc, {rA, rB}, {rD}, {oe, rc}},
    {InstructionID::addicx, {rA, simm}, {rD, xerCA}, {recordFlagA, recordFlagB}},
    {InstructionID::andis, {rS, uimm}, {rA}, {recordFlagA, recordFlagB}},
    {InstructionID::cmp, {rA, rB, xerSO}, {crfD}, {l}},
    {InstructionID::rlwimi, {rS, rA, sh, mb, me}, {rA}, {rc}},
    {InstructionID::fadd, {frA, frB}, {frD, fpscr1, fpscr3}, {frc}},
    {InstructionID::fdiv, {frA, frB}, {frD, fpscr4, fpscr2, fpscr3}, {frc}},
    {InstructionID::fdivs, {frA, frB}, {frD}, {frc}},
    {InstructionID::fmadd, {frA, frB, frC}, {frD}, {rc}},
    {InstructionID::mtfsfi, {}, {crfD}, {rc, imm}},
    {InstructionID::lwzu, {rA, d}, {rD, rA}, {}},
    {InstructionID::stwcx, {rS, rA, rB}, {reserve}, {}},
    {InstructionID::bc, {bi, bd}, {bo}, {aa, lk}},
    {InstructionID::bclr, {bi, lr}, {bo}, {lk}},
    {InstructionID::mcrxr, {xer}, {crfD}, {}},
    {InstructionID::mtsr, {rD, sr}, {}, {}},
    {InstructionID::mtsrin, {rD, rB}, {}, {}},
    {InstructionID::ecowx, {rA, rB}, {rD}, {}},
    {InstructionID::psq_lu, {rA, qd}, {frD}, {w, i}},
    {InstructionID::psq_st, {rA, qd}, {frD}, {w, i}},
    {InstructionID::psq_stux, {rA, rB}, {frS}, {qw, qi}},
    {InstructionID::ps_cmpo1, {frA, frB}, {crfD, fpscr}, {}},
};

TEST(InstructionTable, ReadWriteAndFlagListsKeepTheirOrder)
{
    for (const ListsCase& expected : listsCases)
    {
        const InstructionInfo& row = tableRow(expected.id);
        SCOPED_TRACE(row.name);
        // Comparing vectors checks order as well as content: fdiv must write fpscr4 before fpscr2
        // and fpscr3.
        EXPECT_EQ(row.read, expected.read);
        EXPECT_EQ(row.write, expected.write);
        EXPECT_EQ(row.flags, expected.flags);
    }
}

TEST(InstructionTable, AliasesAreRegisteredInOrder)
{
    const auto& aliases = builtTable().aliases;
    // Also keeps the index into names, which has 13 entries, within bounds.
    ASSERT_EQ(aliases.size(), 13u);
    const char* names[] = {"mr",  "mflr", "mfctr", "mtlr", "mtctr", "blt", "ble",
                           "beq", "bge",  "bgt",   "bne",  "bso",   "bns"};
    for (size_t index = 0; index < aliases.size(); ++index)
    {
        EXPECT_EQ(aliases[index].name, names[index]);
    }

    const InstructionAlias& mr = alias(builtTable(), "mr");
    EXPECT_EQ(mr.id, InstructionID::or_);
    ASSERT_EQ(mr.opcodes.size(), 1u);
    EXPECT_EQ(mr.opcodes[0].field, rS);
    // With otherField set, the condition compares two fields of the word: mr is an or whose rS
    // equals its rB.
    EXPECT_EQ(mr.opcodes[0].otherField, rB);
    EXPECT_EQ(mr.opcodes[0].value, 0u);

    // Register numbers as written: 8 is the link register, 9 the count register.
    EXPECT_EQ(alias(builtTable(), "mflr").id, InstructionID::mfspr);
    EXPECT_EQ(alias(builtTable(), "mflr").opcodes[0].field, spr);
    EXPECT_EQ(alias(builtTable(), "mflr").opcodes[0].value, 8u);
    EXPECT_EQ(alias(builtTable(), "mtctr").id, InstructionID::mtspr);
    EXPECT_EQ(alias(builtTable(), "mtctr").opcodes[0].value, 9u);

    // The eight branch aliases: bc with distinct (bo, bi) pairs.
    std::set<std::pair<uint32_t, uint32_t>> branchPairs;
    for (const InstructionAlias& branch : aliases)
    {
        if (branch.id != InstructionID::bc)
        {
            continue;
        }
        SCOPED_TRACE(branch.name);
        ASSERT_EQ(branch.opcodes.size(), 2u);
        EXPECT_EQ(branch.opcodes[0].field, bo);
        EXPECT_EQ(branch.opcodes[1].field, bi);
        // The set drops repeats, so two aliases sharing a pair would leave fewer than eight.
        branchPairs.insert({branch.opcodes[0].value, branch.opcodes[1].value});
    }
    EXPECT_EQ(branchPairs.size(), 8u);
    // In PowerPC terms bo 12 branches when the tested condition bit is set, and bi 2 is the equal
    // bit of cr0.
    EXPECT_EQ(alias(builtTable(), "beq").opcodes[0].value, 12u);
    EXPECT_EQ(alias(builtTable(), "beq").opcodes[1].value, 2u);
}

// Pseudo-fields have no printable name of their own; the listing needs one.
std::string listedName(InstructionField field)
{
    const std::pair<InstructionField, const char*> pseudoNames[] = {
        {xer, "xer"},
        {xerSO, "xerSO"},
        {xerCA, "xerCA"},
        {fpscr1, "fpscr1"},
        {fpscr2, "fpscr2"},
        {fpscr3, "fpscr3"},
        {fpscr4, "fpscr4"},
        {fpscr, "fpscr"},
        {recordFlagA, "recordFlagA"},
        {recordFlagB, "recordFlagB"},
        {lr, "lr"},
        {ctr, "ctr"},
        {reserve, "reserve"},
    };
    for (const auto& [pseudo, name] : pseudoNames)
    {
        if (pseudo == field)
        {
            return name;
        }
    }
    // Bit fields fall through to their own name. The field invalid is not in the list above and
    // would give empty text, so callers test for it first.
    return std::string{fieldName(field)};
}

// Joins the names with spaces and gives "-" for an empty list, so a column of the listing is never
// blank: the flags of stwcx become "-".
std::string listedFields(const Fields& fields)
{
    std::string text;
    for (InstructionField field : fields)
    {
        text += (text.empty() ? "" : " ") + listedName(field);
    }
    return text.empty() ? "-" : text;
}

// Writes each condition as field=value, or field=field when two fields are compared: add gives
// "opcd=31 xo2=266", mr gives "rS=rB".
std::string listedConditions(const std::vector<InstructionOpcode>& conditions)
{
    std::string text;
    for (const InstructionOpcode& condition : conditions)
    {
        text += (text.empty() ? "" : " ") + listedName(condition.field) + "=" +
                (condition.otherField != invalid ? listedName(condition.otherField) : std::to_string(condition.value));
    }
    return text;
}

// Every row and alias, one line each, against a listing written from the instruction
// tables independently of this code: a slip in any list of any row shows here.
TEST(InstructionTable, WholeTableMatchesTheListing)
{
    std::ostringstream listing;
    for (const InstructionInfo& row : builtTable().rows)
    {
        // The line for add starts with its id 0 and ends in "opcd=31 xo2=266 | rA rB | rD | oe
        // rc". Changing a separator here means changing the reference too.
        listing << static_cast<uint32_t>(row.id) << " " << row.name << " \"" << row.fullname << "\" "
                << listedConditions(row.opcodes) << " | " << listedFields(row.read) << " | " << listedFields(row.write)
                << " | " << listedFields(row.flags) << "\n";
    }
    // Inside this loop the variable hides the alias helper above. For mr the line is "alias mr or
    // rS=rB".
    for (const InstructionAlias& alias : builtTable().aliases)
    {
        listing << "alias " << alias.name << " " << tableRow(alias.id).name << " " << listedConditions(alias.opcodes)
                << "\n";
    }
    testsupport::expectReference("instruction-table.txt", listing.str(),
                                 "a listing of the rows written independently of the table's code");
}

} // namespace

namespace
{

// No set-up call: threads that meet the table and the decode tree first, all
// at once, share one of each, and no later call adds a row.
TEST(InstructionTable, BuiltOnceOnFirstUseFromAnyThread)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed.
    std::vector<std::string> texts(8);
    std::vector<const InstructionTable*> tables(8);
    for (std::size_t index = 0; index < texts.size(); ++index)
    {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back(
            [&, index]
            {
                texts[index] = instructionText(0x7CA32214);
                tables[index] = &instructionTable();
            });
    }
    for (std::thread& thread : threads)
    {
        // The results may be read only after every join, and destroying a thread that was not
        // joined would end the program.
        thread.join();
    }
    for (std::size_t index = 0; index < texts.size(); ++index)
    {
        EXPECT_EQ(texts[index], "add rD=r5 rA=r3 rB=r4");
        // Equal addresses show that all threads saw the same table object, not equal copies.
        EXPECT_EQ(tables[index], &instructionTable());
    }
    EXPECT_EQ(instructionTable().rows.size(), 221U);
}

} // namespace
