// Built for a big-endian host (scripts/setup.sh: PowerPC under QEMU): reads
// each test file given, made on a little-endian host, and writes it again
// under OUT_DIR, which must then hold the same bytes; prints the first
// record of each as the library decodes it.
//   byte-order-check OUT_DIR FILE...
#include <console-probe/case_file.h>
#include <console-probe/decode_word.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>

static_assert(std::endian::native == std::endian::big, "a check of the other byte order");

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: byte-order-check OUT_DIR FILE...\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (int index = 2; index < argc; ++index)
    {
        const std::filesystem::path path = argv[index];
        cpuprobe::TestFile file;
        if (const cpuprobe::ReadResult read = cpuprobe::readTestFile(path, file); !read.ok())
        {
            std::printf("%s: %s\n", path.c_str(), cpuprobe::describe(read).c_str());
            return 1;
        }
        if (!file.tests.empty())
        {
            const cpuprobe::TestCase& first = file.tests.front();
            std::printf("%s: %zu records, first %08x %s, r3 %08x, f1 %016llx\n", path.filename().c_str(),
                        file.tests.size(), static_cast<unsigned>(first.instr),
                        cpuprobe::instructionText(first.instr).c_str(),
                        static_cast<unsigned>(first.input.gpr[cpuprobe::Gpr::r3]),
                        static_cast<unsigned long long>(std::bit_cast<uint64_t>(first.input.fpr[cpuprobe::Fpr::f1])));
        }
        const cpuprobe::WriteResult written =
            cpuprobe::writeTestFile(out / path.filename(), file, cpuprobe::Durability::Replaceable);
        if (!written.ok())
        {
            std::printf("%s: %s\n", (out / path.filename()).c_str(), cpuprobe::describe(written).c_str());
            return 1;
        }
    }
    return 0;
}
