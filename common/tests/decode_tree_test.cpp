#include "common/decode_tree.h"
#include "common/tests/built_table.h"

#include <gtest/gtest.h>

using namespace cpuprobe;

namespace
{

using enum InstructionField;
using Path = std::vector<std::pair<InstructionField, uint32_t>>;

const DecodeEntry* findEntry(const DecodeNode& node, InstructionField field)
{
    for (const DecodeEntry& entry : node.entries)
    {
        if (entry.field == field)
        {
            return &entry;
        }
    }
    return nullptr;
}

// Follows a path of field values from the root; null when an entry is missing.
const DecodeNode* follow(const Path& path)
{
    const DecodeNode* node = &decodeTree();
    for (const auto& [field, value] : path)
    {
        const DecodeEntry* entry = findEntry(*node, field);
        if (entry == nullptr)
        {
            return nullptr;
        }
        node = &entry->children.at(value);
    }
    return node;
}

std::vector<InstructionField> entryFields(const Path& path)
{
    std::vector<InstructionField> fields;
    for (const DecodeEntry& entry : follow(path)->entries)
    {
        fields.push_back(entry.field);
    }
    return fields;
}

TEST(DecodeTree, RootDispatchesOnThePrimaryOpcode)
{
    const DecodeNode& root = decodeTree();
    EXPECT_EQ(root.row, nullptr);
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries[0].field, opcd);
    ASSERT_EQ(root.entries[0].children.size(), 64u);

    const DecodeNode& addi = root.entries[0].children[14];
    EXPECT_EQ(addi.row, &tableRow(InstructionID::addi));
    EXPECT_TRUE(addi.entries.empty());
    EXPECT_EQ(root.entries[0].children[1].row, &tableRow(InstructionID::kc));
}

TEST(DecodeTree, EntriesAppearInFirstUseOrder)
{
    EXPECT_EQ(entryFields({{opcd, 31}}), (std::vector{xo2, xo1}));
    EXPECT_EQ(entryFields({{opcd, 4}}), (std::vector{xo1, xo3, xo4}));
    EXPECT_EQ(entryFields({{opcd, 63}}), (std::vector{xo4, xo1}));
    EXPECT_EQ(entryFields({{opcd, 19}}), (std::vector{xo1}));
    EXPECT_EQ(entryFields({{opcd, 59}}), (std::vector{xo4}));
}

TEST(DecodeTree, PathsLeadToTheirRows)
{
    EXPECT_EQ(follow({{opcd, 31}, {xo2, 266}})->row, &tableRow(InstructionID::add));
    EXPECT_EQ(follow({{opcd, 31}, {xo1, 28}})->row, &tableRow(InstructionID::and_));
    EXPECT_EQ(follow({{opcd, 31}, {xo1, 150}, {_31, 1}})->row, &tableRow(InstructionID::stwcx));

    const Path sc{{opcd, 17}, {_6_10, 0}, {_11_15, 0}, {_16_29, 0}, {_30, 1}, {_31, 0}};
    EXPECT_EQ(follow(sc)->row, &tableRow(InstructionID::sc));
    for (size_t length = 1; length < sc.size(); ++length)
    {
        EXPECT_EQ(follow(Path(sc.begin(), sc.begin() + static_cast<ptrdiff_t>(length)))->row, nullptr);
    }
    EXPECT_EQ(findEntry(*follow({{opcd, 17}, {_6_10, 0}, {_11_15, 0}}), _16_29)->children.size(), 16384u);
}

// Each row's own conditions lead back to it: no later row took its slot.
TEST(DecodeTree, EveryRowIsReachableThroughItsConditions)
{
    for (const InstructionInfo& row : builtTable().rows)
    {
        Path path;
        for (const InstructionOpcode& condition : row.opcodes)
        {
            path.emplace_back(condition.field, condition.value);
        }
        const DecodeNode* node = follow(path);
        ASSERT_NE(node, nullptr) << row.name;
        EXPECT_EQ(node->row, &row) << row.name;
    }
}

// Counts the child nodes below node, and flags a node that holds two entries for one field.
size_t countChildren(const DecodeNode& node, bool& duplicateEntry)
{
    size_t count = 0;
    for (size_t index = 0; index < node.entries.size(); ++index)
    {
        const DecodeEntry& entry = node.entries[index];
        duplicateEntry = duplicateEntry || findEntry(node, entry.field) != &entry;
        count += entry.children.size();
        for (const DecodeNode& child : entry.children)
        {
            count += countChildren(child, duplicateEntry);
        }
    }
    return count;
}

// The size of the whole tree, as an independent build of it from the table's conditions
// counts it: an entry made in the wrong node or with the wrong width changes it.
TEST(DecodeTree, HoldsExactlyTheChildrenItsConditionsNeed)
{
    bool duplicateEntry = false;
    EXPECT_EQ(countChildren(decodeTree(), duplicateEntry), 24246u);
    EXPECT_FALSE(duplicateEntry);
}

} // namespace
