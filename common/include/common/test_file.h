// The test records shared by the generator and the server, and their file layout:
// an 8-byte record count, then 132-byte records, all little-endian, no header.
#pragma once

#include <array>
#include <bit>
#include <cereal/archives/binary.hpp>
#include <cereal/types/vector.hpp>
#include <cstdint>
#include <iosfwd>
#include <vector>

// The binary archive writes numbers in host order, and the files are little-endian.
static_assert(std::endian::native == std::endian::little, "test files are little-endian");

struct RegisterState
{
    uint32_t xer = 0;
    uint32_t cr = 0;
    uint32_t aux1 = 0;
    uint32_t aux2 = 0;
    std::array<uint32_t, 4> gpr{}; // r3..r6
    std::array<double, 4> fpr{};   // f1..f4

    friend bool operator==(const RegisterState&, const RegisterState&) = default;
};

struct TestCase
{
    uint32_t instr = 0;
    RegisterState input;
    RegisterState output;
};

struct TestFile
{
    std::vector<TestCase> tests;
};

// Doubles travel as their 64 raw bits so that -0.0 and every NaN payload survive.
template <class Archive>
void save(Archive& archive, const RegisterState& state)
{
    archive(state.xer, state.cr, state.aux1, state.aux2);
    for (uint32_t value : state.gpr)
    {
        archive(value);
    }
    for (double value : state.fpr)
    {
        archive(std::bit_cast<uint64_t>(value));
    }
}

template <class Archive>
void load(Archive& archive, RegisterState& state)
{
    archive(state.xer, state.cr, state.aux1, state.aux2);
    for (uint32_t& value : state.gpr)
    {
        archive(value);
    }
    for (double& value : state.fpr)
    {
        uint64_t bits = 0;
        archive(bits);
        value = std::bit_cast<double>(bits);
    }
}

template <class Archive>
void serialize(Archive& archive, TestCase& test)
{
    archive(test.instr, test.input, test.output);
}

template <class Archive>
void serialize(Archive& archive, TestFile& file)
{
    archive(file.tests);
}

// Both throw cereal::Exception on a short write or read; a stream that failed
// to open fails on the first 8 bytes.
void saveTestFile(std::ostream& stream, const TestFile& file);
void loadTestFile(std::istream& stream, TestFile& file);
