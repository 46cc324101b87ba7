// Loading through the shared test-file code, with the archive's exceptions met here.
#include "cpu-probe-show/record_file.h"

#include "cpu-probe-show/record_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

bool readRecordFile(const fs::path& path, TestFile& file, std::string& error)
{
    file.tests.clear();
    std::error_code code;
    if (fs::is_directory(path, code))
    {
        error = "is a directory";
        return false;
    }
    std::ifstream stream{path, std::ios::binary};
    if (!stream)
    {
        error = std::string{"cannot open: "} + std::strerror(errno);
        return false;
    }
    // The archive reports a short read by exception; this is the one place that meets it.
    try
    {
        loadTestFile(stream, file);
    }
    catch (const cereal::Exception& exception)
    {
        error = "truncated after " + counted(file.tests.size(), "whole record") + ": " + exception.what();
        file.tests.clear();
        return false;
    }
    if (stream.peek() != std::char_traits<char>::eof())
    {
        error = "unexpected bytes after " + counted(file.tests.size(), "record");
        const auto size = fs::file_size(path, code);
        if (!code && fs::is_regular_file(path, code))
        {
            const auto expected = 8 + testCaseSize * file.tests.size();
            error += " (" + std::to_string(size - expected) + " of " + std::to_string(size) + " bytes)";
        }
        file.tests.clear();
        return false;
    }
    return true;
}

bool listRecordFiles(const fs::path& directory, std::vector<std::string>& names, std::string& error)
{
    names.clear();
    std::error_code code;
    if (!fs::is_directory(directory, code))
    {
        error = code ? "cannot open: " + code.message() : "not a directory";
        return false;
    }
    fs::directory_iterator it{directory, code};
    for (; !code && it != fs::directory_iterator{}; it.increment(code))
    {
        std::error_code typeCode;
        if (it->is_regular_file(typeCode))
        {
            names.push_back(it->path().filename().string());
        }
    }
    if (code)
    {
        error = "cannot list: " + code.message();
        names.clear();
        return false;
    }
    std::ranges::sort(names);
    return true;
}

bool hasResults(const TestFile& file)
{
    return std::ranges::any_of(file.tests, [](const TestCase& test) { return !(test.output == RegisterState{}); });
}
