// cpu-probe-manual-fp: the results that the 750CL manual defines for a result
// folder's floating-point cases, computed on the host, written as a result
// folder of their own, so that cpu-probe-show --diff holds a reference run
// against the manual.
#include "common/case_folder.h"
#include "common/printable.h"
#include "cpu-probe-gen/manual_fp.h"

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

using namespace cpuprobe;

namespace
{

constexpr const char* usage = "Usage: cpu-probe-manual-fp IN OUT\n"
                              "\n"
                              "Writes into OUT (which must exist) each result file of IN with the outputs\n"
                              "that the 750CL manual defines, computed with the host's exactly rounded\n"
                              "arithmetic, in place of the results' own: double-precision arithmetic and\n"
                              "multiply-add, frsp, fctiw, fctiwz, fres of zero and infinity, and the\n"
                              "compares, in every rounding mode, for cases that ran without a trap and\n"
                              "started with no enable bit and NI clear. Bits that the manual leaves open,\n"
                              "and every other case, keep the results' values. Then\n"
                              "  cpu-probe-show --diff IN OUT\n"
                              "lists where the results differ from the manual.\n"
                              "\n"
                              "Exit status: 0 when every file was written, 2 when IN cannot be read or a\n"
                              "file of OUT cannot be written, with one line.\n";

// Takes the bits set in defined from manual and the others from own. With own 0xFFF8000012345678,
// manual 1 and defined 0xFFFFFFFF, the result is 0xFFF8000000000001.
uint64_t merged(uint64_t own, uint64_t manual, uint64_t defined)
{
    return (own & ~defined) | (manual & defined);
}

// Prints the single error line and returns the exit status, so that main can return its result
// directly.
int fail(const std::string& path, const std::string& why)
{
    std::fprintf(stderr, "cpu-probe-manual-fp: %s: %s\n", printable(path).c_str(), why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--help")
    {
        std::fputs(usage, stdout);
        // Output is buffered, so a failed write may show only at the flush; it then turns into
        // status 2.
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (argc != 3)
    {
        std::fprintf(stderr, "cpu-probe-manual-fp: give IN and OUT (cpu-probe-manual-fp --help shows the usage)\n");
        return 2;
    }
    const std::filesystem::path in = argv[1];
    const std::filesystem::path out = argv[2];
    // Each name is joined to both IN and OUT, so an output file has the same relative name as its
    // source.
    std::vector<std::filesystem::path> names;
    if (const std::error_code error = listTestFiles(in, names))
    {
        return fail(in.string(), error.message());
    }
    std::size_t computed = 0;
    for (const std::filesystem::path& name : names)
    {
        TestFile file;
        // The first file that fails ends the run; files already written to OUT stay there.
        if (const ReadResult read = readTestFile(in / name, file); !read.ok())
        {
            return fail((in / name).string(), describe(read));
        }
        for (TestCase& test : file.tests)
        {
            // A nonzero aux2 marks a case that trapped, which keeps its own results.
            const std::optional<ManualAnswer> answer = test.output.aux2 == 0 ? manualAnswer(test) : std::nullopt;
            if (!answer)
            {
                // The case stays in the file as it was read, so OUT holds the same cases in the
                // same order as IN.
                continue;
            }
            ++computed;
            // The test must come before the conversion to size_t, where -1 would become a huge
            // index.
            if (answer->target >= 0)
            {
                double& target = test.output.fpr[static_cast<std::size_t>(answer->target)];
                target =
                    std::bit_cast<double>(merged(std::bit_cast<uint64_t>(target), answer->result, answer->resultMask));
            }
            // The 32-bit words are widened with zeros, so the upper half of the merged value is
            // zero and the narrowing loses nothing.
            test.output.aux1 = static_cast<uint32_t>(merged(test.output.aux1, answer->fpscr, answer->fpscrMask));
            test.output.cr = static_cast<uint32_t>(merged(test.output.cr, answer->cr, answer->crMask));
        }
        // The file is written even when none of its cases was computed.
        if (const WriteResult result = writeTestFile(out / name, file, Durability::Replaceable); !result.ok())
        {
            return fail((out / name).string(), "cannot be written: " + describe(result));
        }
    }
    // The count is of cases the manual answers, whether or not the answer differs from the
    // recorded result.
    std::printf("%s: the manual's answers to %zu cases of %zu files\n", printable(out.string()).c_str(), computed,
                names.size());
    return std::fflush(stdout) == 0 ? 0 : 2;
}
