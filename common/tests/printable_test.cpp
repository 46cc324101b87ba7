// How names print: control characters escaped, everything else as it is.
#include "common/printable.h"

#include <gtest/gtest.h>

namespace
{

struct PrintableCase
{
    // Becomes the test's name through the generator at the end of the suite, so it has to be
    // unique among the cases and made of letters and digits.
    const char* name;
    // A std::string rather than a C string, so that a case can hold a zero byte.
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

// Escaping goes by character, not only by byte: c2 85 is a control in UTF-8 and has both bytes
// escaped, while c2 a0 stays. Bytes outside a valid sequence are judged singly, so a stray 85 is
// escaped and a stray a0 or ff is kept. A backslash is escaped just before an x, as 5c, so a name
// that spells out \x0a can't pass for an escaped newline. EveryControlByte gives its length, 7,
// because its first byte is zero.
INSTANTIATE_TEST_SUITE_P(
    Names, Printable,
    testing::Values(PrintableCase{"Plain", "tests/cpu/wiiu/addo.", "tests/cpu/wiiu/addo."},
                    PrintableCase{"Newline", "a\nWrote file tests/cpu/wiiu/b", "a\\x0aWrote file tests/cpu/wiiu/b"},
                    PrintableCase{"EveryControlByte", std::string("\x00\x01\x1f\x7f\r\t\x1b", 7),
                                  "\\x00\\x01\\x1f\\x7f\\x0d\\x09\\x1b"},
                    PrintableCase{"Utf8AndHighBytes", "na\xc3\xafve\xff\x80", "na\xc3\xafve\xff\\x80"},
                    PrintableCase{"Utf8NamesAsTheyAre", "a\xc3\xb1o \xe2\x82\xac R\xc3\xa9sultats \xf0\x9f\x98\x80",
                                  "a\xc3\xb1o \xe2\x82\xac R\xc3\xa9sultats \xf0\x9f\x98\x80"},
                    PrintableCase{"C1ControlsInUtf8", "n\xc2\x85z\xc2\x80\xc2\x9f\xc2\xa0",
                                  "n\\xc2\\x85z\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
                    PrintableCase{"LineAndParagraphSeparators", "n\xe2\x80\xa8z\xe2\x80\xa9\xe2\x80\xa7",
                                  "n\\xe2\\x80\\xa8z\\xe2\\x80\\xa9\xe2\x80\xa7"},
                    PrintableCase{"StrayC1Bytes", "\x85\x9f\xa0\xe2\x80", "\\x85\\x9f\xa0\xe2\\x80"},
                    PrintableCase{"OverlongAndSurrogateForms", "\xc0\x85\xed\xa0\x80\xf4\x90\x80\x80",
                                  "\xc0\\x85\xed\xa0\\x80\xf4\\x90\\x80\\x80"},
                    PrintableCase{"WindowsPath", "C:\\in\\add", "C:\\in\\add"},
                    PrintableCase{"BackslashBeforeX", "\\x0a", "\\x5cx0a"},
                    PrintableCase{"TrailingBackslash", "dir\\", "dir\\"}),
    [](const testing::TestParamInfo<PrintableCase>& row) { return std::string(row.param.name); });

} // namespace
