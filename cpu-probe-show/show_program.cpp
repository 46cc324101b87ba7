// Argument handling and the listing and comparison runs, one file at a time so
// that memory follows the largest file, not the whole directory.
#include "cpu-probe-show/show_program.h"

#include "cpu-probe-show/diff_results.h"
#include "cpu-probe-show/record_file.h"
#include "cpu-probe-show/show_records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

constexpr const char* usage = "Usage: cpu-probe-show [--json] FILE|DIR... | cpu-probe-show [--json] --diff A B\n";

// Standard output through one place, so that a failed write is noticed once and reported.
class Output
{
public:
    explicit Output(std::FILE* file) : file_{file} {}

    void write(Buffer& buffer)
    {
        if (!failed_ && buffer.size() != 0 && std::fwrite(buffer.data(), 1, buffer.size(), file_) != buffer.size())
        {
            failed_ = true;
            errno_ = errno;
        }
        buffer.clear();
    }

    // False when any write or the final flush failed; message says why.
    bool finish(std::string& message)
    {
        if (!failed_ && std::fflush(file_) != 0)
        {
            failed_ = true;
            errno_ = errno;
        }
        if (failed_)
        {
            message = std::strerror(errno_);
        }
        return !failed_;
    }

private:
    std::FILE* file_;
    bool failed_ = false;
    int errno_ = 0;
};

struct Arguments
{
    bool json = false;
    bool diff = false;
    bool help = false;
    std::vector<std::string> paths;
};

bool parseArguments(const std::vector<std::string>& args, Arguments& parsed)
{
    bool optionsEnded = false;
    for (const std::string& arg : args)
    {
        if (optionsEnded || !arg.starts_with("-") || arg == "-")
        {
            parsed.paths.push_back(arg);
        }
        else if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (arg == "--json")
        {
            parsed.json = true;
        }
        else if (arg == "--diff")
        {
            parsed.diff = true;
        }
        else if (arg == "--help" || arg == "-h")
        {
            parsed.help = true;
        }
        else
        {
            return false;
        }
    }
    return parsed.help || (parsed.diff ? parsed.paths.size() == 2 : !parsed.paths.empty());
}

void reportError(const ProgramIo& io, std::string_view path, std::string_view message)
{
    std::fprintf(io.err, "cpu-probe-show: %.*s: %.*s\n", static_cast<int>(path.size()), path.data(),
                 static_cast<int>(message.size()), message.data());
    std::fflush(io.err);
}

int finishRun(const ProgramIo& io, Output& output, int status)
{
    std::string message;
    if (!output.finish(message))
    {
        reportError(io, "standard output", "cannot write: " + message);
        return exitError;
    }
    return status;
}

// With '/' on every host, so that a listing names its files the same way on
// Windows as elsewhere (and Windows opens them as well).
std::string joined(const fs::path& directory, const std::string& name)
{
    return (directory / name).generic_string();
}

int listFiles(const Arguments& arguments, const ProgramIo& io)
{
    Output output{io.out};
    Buffer buffer;
    const Colour colour{io.colour && !arguments.json};
    int status = exitAgree;
    bool first = true;
    if (arguments.json)
    {
        fmt::format_to(std::back_inserter(buffer), "{{\"files\": [");
    }
    const Drain drain = [&output](Buffer& text) { output.write(text); };
    auto listOne = [&](const std::string& path)
    {
        TestFile file;
        std::string error;
        const bool read = readRecordFile(path, file, error);
        if (!read)
        {
            reportError(io, path, error);
            status = exitError;
        }
        if (arguments.json)
        {
            buffer.append(std::string_view{first ? "\n" : ",\n"});
            read ? appendFileJson(buffer, path, file, drain) : appendErrorJson(buffer, path, error);
        }
        else if (read)
        {
            appendFileText(buffer, path, file, colour, drain);
        }
        first = false;
        output.write(buffer);
    };
    for (const std::string& path : arguments.paths)
    {
        std::error_code code;
        if (!fs::is_directory(path, code))
        {
            listOne(path);
            continue;
        }
        std::vector<std::string> names;
        std::string error;
        if (!listRecordFiles(path, names, error))
        {
            reportError(io, path, error);
            status = exitError;
            continue;
        }
        for (const std::string& name : names)
        {
            listOne(joined(path, name));
        }
    }
    if (arguments.json)
    {
        fmt::format_to(std::back_inserter(buffer), "{}]}}\n", first ? "" : "\n");
        output.write(buffer);
    }
    return finishRun(io, output, status);
}

// The pairs to compare: the files of two directories by name, or two files.
bool pairNames(const Arguments& arguments, const ProgramIo& io, std::vector<std::string>& namesA,
               std::vector<std::string>& namesB, bool& directories)
{
    const std::string& a = arguments.paths[0];
    const std::string& b = arguments.paths[1];
    std::error_code code;
    const bool aIsDirectory = fs::is_directory(a, code);
    const bool bIsDirectory = fs::is_directory(b, code);
    directories = aIsDirectory || bIsDirectory;
    if (!directories)
    {
        namesA = {a};
        namesB = {b};
        return true;
    }
    std::string error;
    for (const auto& [path, names] : {std::pair{&a, &namesA}, std::pair{&b, &namesB}})
    {
        if (!listRecordFiles(*path, *names, error))
        {
            reportError(io, *path, error);
            return false;
        }
    }
    return true;
}

int diffDirectories(const Arguments& arguments, const ProgramIo& io)
{
    const std::string& dirA = arguments.paths[0];
    const std::string& dirB = arguments.paths[1];
    std::vector<std::string> namesA;
    std::vector<std::string> namesB;
    bool directories = false;
    if (!pairNames(arguments, io, namesA, namesB, directories))
    {
        return exitError;
    }
    Output output{io.out};
    Buffer buffer;
    const Colour colour{io.colour && !arguments.json};
    arguments.json ? appendDiffHeaderJson(buffer, dirA, dirB) : appendDiffHeaderText(buffer, dirA, dirB, colour);

    // Both lists are sorted; walk them together so that each name is met once, in order.
    std::vector<std::pair<std::string, std::string>> pairs; // (path in a or "", path in b or "")
    std::vector<std::string> names;
    if (directories)
    {
        std::set<std::string> all(namesA.begin(), namesA.end());
        all.insert(namesB.begin(), namesB.end());
        for (const std::string& name : all)
        {
            const bool inA = std::ranges::binary_search(namesA, name);
            const bool inB = std::ranges::binary_search(namesB, name);
            pairs.emplace_back(inA ? joined(dirA, name) : "", inB ? joined(dirB, name) : "");
            names.push_back(name);
        }
    }
    else
    {
        pairs.emplace_back(dirA, dirB);
        names.push_back(fs::path{dirA}.filename().string());
    }

    DiffSummary summary;
    for (std::size_t index = 0; index < pairs.size(); ++index)
    {
        const auto& [pathA, pathB] = pairs[index];
        TestFile a;
        TestFile b;
        FileComparison comparison;
        if (pathA.empty() || pathB.empty())
        {
            comparison.name = names[index];
            comparison.status = pathA.empty() ? FileStatus::OnlyInB : FileStatus::OnlyInA;
        }
        else
        {
            std::string error;
            if (!readRecordFile(pathA, a, error))
            {
                reportError(io, pathA, error);
                comparison.error = "a: " + error;
            }
            else if (!readRecordFile(pathB, b, error))
            {
                reportError(io, pathB, error);
                comparison.error = "b: " + error;
            }
            if (!comparison.error.empty())
            {
                comparison.name = names[index];
                comparison.status = FileStatus::Unreadable;
            }
            else
            {
                comparison = compareFiles(names[index], a, b);
            }
        }
        summary.add(comparison);
        arguments.json ? appendComparisonJson(buffer, comparison, a, b, index == 0)
                       : appendComparisonText(buffer, comparison, a, b, colour);
        output.write(buffer);
    }
    arguments.json ? appendSummaryJson(buffer, summary) : appendSummaryText(buffer, summary);
    output.write(buffer);
    const int status = summary.unreadable != 0 ? exitError : summary.differ != 0 ? exitDiffer : exitAgree;
    return finishRun(io, output, status);
}

} // namespace

int runShowProgram(const std::vector<std::string>& args, const ProgramIo& io)
{
    Arguments arguments;
    if (!parseArguments(args, arguments))
    {
        std::fputs(usage, io.err);
        return exitError;
    }
    if (arguments.help)
    {
        Output output{io.out};
        Buffer buffer;
        buffer.append(std::string_view{usage});
        output.write(buffer);
        return finishRun(io, output, exitAgree);
    }
    return arguments.diff ? diffDirectories(arguments, io) : listFiles(arguments, io);
}
