// Writing and reading whole test files through the binary archive.
#include "common/test_file.h"

#include <istream>
#include <ostream>

void saveTestFile(std::ostream& stream, const TestFile& file)
{
    cereal::BinaryOutputArchive archive{stream};
    archive(file);
}

void loadTestFile(std::istream& stream, TestFile& file)
{
    cereal::BinaryInputArchive archive{stream};
    archive(file);
}
