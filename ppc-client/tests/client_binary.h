// The client's own addresses, read from its binary with the cross binutils, as
// an attacker who crafts test files against it would.
#ifndef PPC_CLIENT_TESTS_CLIENT_BINARY_H
#define PPC_CLIENT_TESTS_CLIENT_BINARY_H

#include "test-support/run_program.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace clientbinary
{

inline uint32_t symbol(const std::string& name, const std::string& binary = PPC_TEST_CLIENT)
{
    const testsupport::ProgramRun nm = testsupport::runProgram({PPC_NM, binary});
    const std::regex line{"([0-9a-f]{8}) [A-Za-z] " + name + "\n"};
    std::smatch found;
    EXPECT_TRUE(std::regex_search(nm.out, found, line)) << name << " not in the client: " << nm.err;
    return found.empty() ? 0 : static_cast<uint32_t>(std::stoul(found[1].str(), nullptr, 16));
}

// Every sc word in the client's code.
inline std::vector<uint32_t> systemCallSites()
{
    const testsupport::ProgramRun dump = testsupport::runProgram({PPC_OBJDUMP, "-d", PPC_TEST_CLIENT});
    std::vector<uint32_t> sites;
    const std::regex line{"\n *([0-9a-f]+):\t44 00 00 02 \tsc"};
    for (auto it = std::sregex_iterator(dump.out.begin(), dump.out.end(), line); it != std::sregex_iterator(); ++it)
    {
        sites.push_back(static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    EXPECT_GT(sites.size(), 100u) << "objdump found too few sc words in the client: " << dump.err;
    return sites;
}

// mtlr and mtctr from a register.
constexpr uint32_t mtlr(uint32_t reg)
{
    return 0x7C0803A6 | reg << 21;
}
constexpr uint32_t mtctr(uint32_t reg)
{
    return 0x7C0903A6 | reg << 21;
}

} // namespace clientbinary

#endif
