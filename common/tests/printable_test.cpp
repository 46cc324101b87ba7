// How names print: control bytes escaped, everything else as it is.
#include "common/printable.h"

#include <gtest/gtest.h>

namespace
{

// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct PrintableCase
{
    const char* name;
    // A std::string, not a char pointer, because a name may contain a zero byte; that case passes
    // its length, 7, explicitly.
    std::string raw;
    std::string shown;
};

class Printable : public testing::TestWithParam<PrintableCase>
{
};

TEST_P(Printable, ShowsTheName)
{
    EXPECT_EQ(printable(GetParam().raw), GetParam().shown);
}

// A backslash is escaped only before an x. Otherwise the four characters \x0a in a name would
// print just like an escaped newline.
INSTANTIATE_TEST_SUITE_P(
    Names, Printable,
    testing::Values(PrintableCase{"Plain", "tests/cpu/wiiu/addo.", "tests/cpu/wiiu/addo."},
                    PrintableCase{"Newline", "a\nWrote file tests/cpu/wiiu/b", "a\\x0aWrote file tests/cpu/wiiu/b"},
                    PrintableCase{"EveryControlByte", std::string("\x00\x01\x1f\x7f\r\t\x1b", 7),
                                  "\\x00\\x01\\x1f\\x7f\\x0d\\x09\\x1b"},
                    PrintableCase{"Utf8AndHighBytes", "na\xc3\xafve\xff\x80", "na\xc3\xafve\xff\x80"},
                    PrintableCase{"WindowsPath", "C:\\in\\add", "C:\\in\\add"},
                    PrintableCase{"BackslashBeforeX", "\\x0a", "\\x5cx0a"},
                    PrintableCase{"TrailingBackslash", "dir\\", "dir\\"}),
    [](const testing::TestParamInfo<PrintableCase>& row) { return std::string(row.param.name); });

} // namespace
