// cpu-probe-fp-check: holds the floating-point answers of a result folder
// against what the manual defines, computed on the host, and counts where
// they differ, per instruction form, field and FPSCR bit.
#include "common/case_folder.h"
#include "common/decode_word.h"
#include "common/printable.h"
#include "cpu-probe-gen/manual_fp.h"

#include <bit>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace cpuprobe;

namespace
{

constexpr const char* usage = "Usage: cpu-probe-fp-check DIR\n"
                              "\n"
                              "Compares the floating-point results in DIR (as the server writes them) with\n"
                              "the answers that the 750CL manual defines and the host computes exactly:\n"
                              "double-precision arithmetic and multiply-add, frsp, fctiw, fctiwz, fres of\n"
                              "zero and infinity, and the compares, in every rounding mode, for cases that\n"
                              "ran without a trap and started with no enable bit and NI clear. Prints one\n"
                              "line per instruction form, field and set of bits that differ, with the\n"
                              "number of cases and the first of them.\n"
                              "\n"
                              "Exit status: 0 when every result agrees, 1 when one differs, 2 when DIR\n"
                              "cannot be read.\n";

// Indexed by bit number from the most significant end: entry 0 is 0x80000000 and entry 31 is
// 0x00000001. The bits of one multi-bit field repeat its name in neighbouring entries, which
// bitNames relies on.
constexpr const char* fpscrNames[32] = {
    "FX",     "FEX",   "VX", "OX", "UX",   "ZX",   "XX",   "VXSNAN", "VXISI", "VXIDI", "VXZDZ",
    "VXIMZ",  "VXVC",  "FR", "FI", "FPRF", "FPRF", "FPRF", "FPRF",   "FPRF",  "other", "VXSOFT",
    "VXSQRT", "VXCVI", "VE", "OE", "UE",   "ZE",   "XE",   "NI",     "RN",    "RN",
};

// Names the set bits from the most significant down, separated by spaces: 0x00070000 sets bits 13,
// 14 and 15 and gives "FR FI FPRF". Zero gives an empty text.
std::string bitNames(uint32_t bits)
{
    std::string text;
    std::string last;
    for (int bit = 0; bit < 32; ++bit)
    {
        // Comparing with the last name alone is enough because equal names are adjacent, so
        // 0x00018000, two FPRF bits, gives "FPRF" once.
        if ((bits & (0x80000000u >> bit)) != 0 && fpscrNames[bit] != last)
        {
            text += (text.empty() ? "" : " ") + std::string(fpscrNames[bit]);
            last = fpscrNames[bit];
        }
    }
    return text;
}

// One line of the report: the cases that share a form, a field and a set of differing bits. The
// texts describe the first such case and stay as they are while the count grows.
struct Tally
{
    std::size_t cases = 0;
    std::string first; // file and record
    std::string example;
};

} // namespace

// The report is printed after every file has been read, so a file that can't be read ends the run
// with status 2 and no report, even if earlier files held differences.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help"))
    {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2)
    {
        std::fprintf(stderr,
                     "cpu-probe-fp-check: give one result folder (cpu-probe-fp-check --help shows the usage)\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::vector<std::filesystem::path> names;
    if (const std::error_code error = listTestFiles(folder, names))
    {
        std::fprintf(stderr, "cpu-probe-fp-check: %s: %s\n", printable(folder.string()).c_str(),
                     error.message().c_str());
        return 2;
    }
    // Keyed by form, field and bit names; the map's order sorts the report by these, whatever
    // order the differences turn up in.
    std::map<std::tuple<std::string, std::string, std::string>, Tally> tallies;
    std::size_t checked = 0;
    for (const std::filesystem::path& name : names)
    {
        TestFile file;
        std::string error;
        if (!readTestFile(folder / name, file, error))
        {
            std::fprintf(stderr, "cpu-probe-fp-check: %s: %s\n", printable((folder / name).string()).c_str(),
                         error.c_str());
            return 2;
        }
        for (std::size_t index = 0; index < file.tests.size(); ++index)
        {
            const TestCase& test = file.tests[index];
            // A case with a nonzero aux2, or one that manualAnswer gives no answer for, is skipped
            // and not counted as checked.
            const std::optional<ManualAnswer> answer = test.output.aux2 == 0 ? manualAnswer(test) : std::nullopt;
            if (!answer)
            {
                continue;
            }
            ++checked;
            const std::string form = decodeWord(test.instr).mnemonic;
            // Runs at most once per field, so a case that differs in its result, FPSCR and CR adds
            // to three tallies. The counts in the report can therefore add up to more than the
            // cases checked.
            auto note = [&](const std::string& field, const std::string& bits, const std::string& example)
            {
                Tally& tally = tallies[{form, field, bits}];
                if (tally.cases++ == 0)
                {
                    tally.first = name.string() + " record " + std::to_string(index);
                    tally.example = example;
                }
            };
            // A negative target means that the answer has no floating-point register to compare.
            if (answer->target >= 0)
            {
                // Compared as bit patterns, not as numbers: zeros of opposite sign differ, and
                // identical NaNs agree.
                const uint64_t got = std::bit_cast<uint64_t>(test.output.fpr[static_cast<std::size_t>(answer->target)]);
                // The XOR leaves the bits that differ, and the mask drops those the answer doesn't
                // define.
                if (((got ^ answer->result) & answer->resultMask) != 0)
                {
                    char example[64];
                    std::snprintf(example, sizeof example, "%016llx, manual %016llx",
                                  static_cast<unsigned long long>(got & answer->resultMask),
                                  static_cast<unsigned long long>(answer->result & answer->resultMask));
                    // The target counts from zero while the registers are named from f1, so target
                    // 0 is reported as output.f1. The empty bits put all differences of this form
                    // and register in one tally.
                    note("output.f" + std::to_string(answer->target + 1), "", example);
                }
            }
            const uint32_t fpscrDiffer = (test.output.aux1 ^ answer->fpscr) & answer->fpscrMask;
            if (fpscrDiffer != 0)
            {
                char example[64];
                std::snprintf(example, sizeof example, "%08x, manual %08x", test.output.aux1 & answer->fpscrMask,
                              answer->fpscr);
                // The differing bits are part of the key here: cases of one form that differ in FR
                // alone and in FR and FI get separate lines.
                note("output.aux1", bitNames(fpscrDiffer), example);
            }
            if (((test.output.cr ^ answer->cr) & answer->crMask) != 0)
            {
                char example[64];
                std::snprintf(example, sizeof example, "%08x, manual %08x", test.output.cr & answer->crMask,
                              answer->cr);
                note("output.cr", "", example);
            }
        }
    }
    // Printed even when nothing differs, so that agreement can be told from a folder with no case
    // to compare, which shows 0 and also ends with status 0.
    std::printf("%zu cases checked against the manual\n", checked);
    if (!tallies.empty())
    {
        // The column widths match those of the rows below and have to change with them.
        std::printf("\n%7s  %-9s %-12s %-24s %s\n", "cases", "form", "field", "bits", "first case (QEMU, manual)");
    }
    for (const auto& [key, tally] : tallies)
    {
        const auto& [form, field, bits] = key;
        std::printf("%7zu  %-9s %-12s %-24s %s: %s\n", tally.cases, form.c_str(), field.c_str(), bits.c_str(),
                    tally.first.c_str(), tally.example.c_str());
    }
    // A failed flush takes precedence over the comparison: the status is 2 even when differences
    // were found, since the report may be incomplete.
    return std::fflush(stdout) != 0 ? 2 : (tallies.empty() ? 0 : 1);
}
