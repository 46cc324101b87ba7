#include "shader-lister/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace
{

using shader_lister::isTerminal;

struct CloseFile
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The null device is a character device on both hosts, and on Windows the C
// runtime's isatty calls it a terminal: a listing sent there must still be
// written in chunks.
TEST(Terminal, NeitherTheNullDeviceNorAFileIsOne)
{
#ifdef _WIN32
    const char* nullDevice = "NUL";
#else
    const char* nullDevice = "/dev/null";
#endif
    const File null(std::fopen(nullDevice, "w"));
    ASSERT_NE(null, nullptr);
    EXPECT_FALSE(isTerminal(null.get()));
    const File file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(isTerminal(file.get()));
}

#ifndef _WIN32
TEST(Terminal, APseudoTerminalIsOne)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const File terminal(std::fopen(ptsname(master), "w"));
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(isTerminal(terminal.get()));
    close(master);
}
#endif

} // namespace
