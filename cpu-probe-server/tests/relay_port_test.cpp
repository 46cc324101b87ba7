// The copies of the relay port that cannot include relay_port.h: the line
// after each note that names this test must hold the port, and no other
// number of four or five digits.
#include "cpu-probe-server/relay_port.h"
#include "test-support/files.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

TEST(RelayPort, TheCopiesOutsideTheCppCodeAgree)
{
    const char* const files[] = {"ppc-client/main.c", "bench/ppc-test-client/ping_pong_client.c"};
    const std::regex number("\\b[0-9]{4,5}\\b");
    for (const char* file : files)
    {
        std::istringstream lines(testsupport::readFile(std::string(PROJECT_SOURCE_DIR) + "/" + file));
        std::vector<std::string> copies;
        bool noted = false;
        for (std::string line; std::getline(lines, line);)
        {
            if (noted)
            {
                for (std::sregex_iterator at(line.begin(), line.end(), number), end; at != end; ++at)
                {
                    copies.push_back(at->str());
                }
            }
            noted = line.find("relay_port_test.cpp checks it") != std::string::npos;
        }
        EXPECT_EQ(copies, std::vector<std::string>{RELAY_DEFAULT_PORT}) << file;
    }
    EXPECT_EQ(defaultRelayPort, 8008);
}

} // namespace
