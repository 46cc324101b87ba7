// Argument handling and the listing and comparison runs, one file at a time so
// that memory follows the largest file, not the whole directory.
#include "cpu-probe-show/show_program.h"

#include "common/decode_word.h"
#include "common/host_text.h"
#include "common/printable.h"
#include "common/tool_arguments.h"
#include "cpu-probe-show/deviation_mask.h"
#include "cpu-probe-show/diff_results.h"
#include "cpu-probe-show/diff_table.h"
#include "cpu-probe-show/record_file.h"
#include "cpu-probe-show/show_records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

using namespace cpuprobe;

namespace fs = std::filesystem;

namespace
{

constexpr std::string_view help =
    "Usage: cpu-probe-show [--json] [--only NAME[,NAME...]] [--record N] FILE|DIR...\n"
    "       cpu-probe-show [--json] [--summary] [--only NAME[,NAME...]] [--record N]\n"
    "                      [--mask FILE] [--label-a NAME] [--label-b NAME] [--cut DIR] --diff A B\n"
    "       cpu-probe-show --help | --version\n"
    "\n"
    "Lists test and result files, or compares two result directories (or two result\n"
    "files) record by record and bit for bit.\n"
    "\n"
    "  FILE|DIR...       the files to list; a directory stands for its regular files,\n"
    "                    sorted by name\n"
    "  --diff A B        compare the files of directory A with those of B by name,\n"
    "                    or file A with file B\n"
    "  --summary         with --diff: instead of every differing record, one table of\n"
    "                    the differing cases per instruction form and field, most first\n"
    "  --only NAME,...   only the files of these names (the instructions, as add,fadd),\n"
    "                    or with --diff the records of these forms (as addo.,fadd);\n"
    "                    may be given more than once\n"
    "  --mask FILE       with --diff: leave out the differences that FILE lists as a\n"
    "                    known deviation of side a (as QEMU's, see\n"
    "                    share/console-probe/qemu-750cl-deviations.txt); they are\n"
    "                    counted apart and do not make the exit status 1\n"
    "  --label-a NAME, --label-b NAME\n"
    "                    with --diff: call the sides NAME instead of a and b\n"
    "  --cut DIR         with --diff: write the differing records of side a, their\n"
    "                    results cleared, as test files of the same names into DIR\n"
    "                    (which must exist), to be run again\n"
    "  --record N        only record N (counted from 0) of each file\n"
    "  --json            one JSON document instead of text\n"
    "  --help, -h        this text\n"
    "  --version         the tool's name and version\n"
    "  --                the arguments after it are paths\n"
    "\n"
    "Exit status: 0 when everything was listed or agrees, 1 when --diff finds a\n"
    "difference, 2 on an error (a usage error, a file that cannot be read, a failed\n"
    "write to standard output). Errors are one line each on standard error.\n";

struct Arguments
{
    bool json = false;
    bool diff = false;
    bool summary = false;
    bool help = false;
    bool version = false;
    std::set<std::string> only; // empty: every file
    std::optional<std::size_t> record;
    std::vector<std::string> paths;
    std::string mask;
    SideLabels labels;
    std::string cut;

    // Compares whole file names exactly, so "add" does not select "add.".
    bool selected(const std::string& name) const { return only.empty() || only.contains(name); }
};

// Rejects an empty name anywhere in the list. For "add,fadd" the comma is at 3, "add" goes in and
// start becomes 4; no further comma is found, so the size 8 ends the second name. For "add," start
// becomes 4, equal to the size, and the list is refused. Names before the faulty place stay in the
// set, which does no harm as the caller then gives up the run.
bool parseNames(const std::string& list, std::set<std::string>& names)
{
    std::size_t start = 0;
    while (true)
    {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma == start)
        {
            return false;
        }
        names.insert(list.substr(start, comma - start));
        if (comma == list.size())
        {
            return true;
        }
        start = comma + 1;
    }
}

// The whole text must be digits: from_chars takes no leading space or sign, "3x" stops before the
// end, and a number too large for size_t sets code. record changes only on success.
bool parseRecord(const std::string& text, std::optional<std::size_t>& record)
{
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, code] = std::from_chars(text.data(), end, value);
    if (text.empty() || code != std::errc{} || stop != end)
    {
        return false;
    }
    record = value;
    return true;
}

// An empty message when the arguments make a run; otherwise what is wrong with them.
std::string parseArguments(const std::vector<std::string>& args, Arguments& parsed)
{
    const std::vector<std::string_view> views(args.begin(), args.end());
    toolargs::Scanner scanner(views, {"--json", "--diff", "--summary", "--help", "--version"},
                              {"--only", "--record", "--mask", "--cut", "--label-a", "--label-b"}, true);
    for (toolargs::Argument arg; scanner.next(arg);)
    {
        if (arg.isWord())
        {
            parsed.paths.emplace_back(arg.text);
        }
        else if (!arg.known)
        {
            return "unknown option " + std::string(arg.text);
        }
        else if (arg.name == "--json")
        {
            parsed.json = true;
        }
        else if (arg.name == "--diff")
        {
            parsed.diff = true;
        }
        else if (arg.name == "--summary")
        {
            parsed.summary = true;
        }
        else if (arg.name == "--help")
        {
            parsed.help = true;
        }
        else if (arg.name == "--version")
        {
            parsed.version = true;
        }
        else if (arg.name == "--only")
        {
            if (!arg.hasValue || !parseNames(std::string(arg.value), parsed.only))
            {
                return "--only needs a list of names separated by commas, such as add,fadd";
            }
        }
        else if (arg.name == "--mask")
        {
            if (!arg.hasValue || arg.value.empty())
            {
                return "--mask needs the file of known deviations";
            }
            parsed.mask = arg.value;
        }
        else if (arg.name == "--cut")
        {
            if (!arg.hasValue || arg.value.empty())
            {
                return "--cut needs a directory";
            }
            parsed.cut = arg.value;
        }
        else if (arg.name == "--label-a" || arg.name == "--label-b")
        {
            if (!arg.hasValue || arg.value.empty())
            {
                return std::string(arg.name) + " needs a name";
            }
            (arg.name == "--label-a" ? parsed.labels.a : parsed.labels.b) = arg.value;
            parsed.labels.given = true;
        }
        else if (!arg.hasValue || !parseRecord(std::string(arg.value), parsed.record))
        {
            return "--record needs a record number (0, 1, ...)";
        }
    }
    if (parsed.help || parsed.version)
    {
        return {};
    }
    if (parsed.summary && !parsed.diff)
    {
        return "--summary goes with --diff";
    }
    if (!parsed.diff && (!parsed.mask.empty() || !parsed.cut.empty() || parsed.labels.given))
    {
        return "--mask, --cut and the labels go with --diff";
    }
    if (parsed.diff && parsed.paths.size() != 2)
    {
        return "--diff needs two paths, A and B";
    }
    if (parsed.paths.empty())
    {
        return "nothing to list: name files or directories";
    }
    return {};
}

// Whether the run was asked for JSON, also when the rest of its arguments are wrong.
bool wantsJson(const std::vector<std::string>& args)
{
    // Looks at the raw arguments because parsing stops at the first error: in "--bogus --json" the
    // second option is never reached. The search ends at "--", after which "--json" would be a
    // path.
    const auto end = std::ranges::find(args, "--");
    return std::find(args.begin(), end, "--json") != end;
}

void reportError(const ProgramIo& io, std::string_view path, std::string_view message)
{
    // The precision in %.*s is needed because a string_view need not end in a null byte.
    const std::string shown = printable(path);
    std::fprintf(io.err, "cpu-probe-show: %s: %.*s\n", shown.c_str(), static_cast<int>(message.size()), message.data());
    std::fflush(io.err);
}

int finishRun(const ProgramIo& io, text::TextSink& out, int status)
{
    if (!out.flush())
    {
        reportError(io, "standard output", std::string("cannot write: ") + std::strerror(out.error()));
        return exitError;
    }
    return status;
}

// With '/' on every host, so that a listing names its files the same way on
// Windows as elsewhere (and Windows opens them as well).
std::string joined(const std::string& directory, const std::string& name)
{
    return utf8GenericName(hostPath(directory) / hostPath(name));
}

// The names of --only that no file had, each an error: a misspelt name would
// otherwise pass as a clean run.
int stopRun(const Arguments& arguments, const ProgramIo& io, std::string_view path, std::string_view message);

// Adds to `had` the names of --only that it lacks and that are the form of a
// record in one of the files at `paths`. A file that cannot be read is left
// to the run, which reports it if its name was asked for.
void addFormsHad(const Arguments& arguments, const std::vector<std::string>& paths, std::set<std::string>& had)
{
    std::set<std::string> wanted;
    std::ranges::copy_if(arguments.only, std::inserter(wanted, wanted.end()),
                         [&](const std::string& name) { return !had.contains(name); });
    TestFile file;
    for (auto path = paths.begin(); path != paths.end() && !wanted.empty(); ++path)
    {
        if (!readTestFile(hostPath(*path), file).ok())
        {
            continue;
        }
        for (const TestCase& test : file.tests)
        {
            if (const auto form = wanted.find(instructionForm(test.instr)); form != wanted.end())
            {
                had.insert(*form);
                wanted.erase(form);
            }
        }
    }
}

// With --json, an --only name that neither a file nor the form of a record in
// the files at `paths` has ends the run before anything is listed, with the
// document every other failure gives (its lines on standard error as without
// --json): a listing without it would pass for one that found nothing to show.
// False when every name is had, or when that cannot be known before the run (a
// directory that cannot be listed, whose error the run reports).
bool stopOnUnmatched(const Arguments& arguments, const ProgramIo& io, std::set<std::string> had,
                     const std::vector<std::string>& paths, int& status)
{
    if (!arguments.json)
    {
        return false;
    }
    if (std::ranges::any_of(arguments.only, [&](const std::string& name) { return !had.contains(name); }))
    {
        addFormsHad(arguments, paths, had);
    }
    std::string first;
    for (const std::string& name : arguments.only)
    {
        if (!had.contains(name))
        {
            reportError(io, "--only", "no file named " + name);
            if (first.empty())
            {
                first = name;
            }
        }
    }
    if (first.empty())
    {
        return false;
    }
    text::TextSink sink(io.out);
    appendErrorJson(sink, "--only", "no file named " + first);
    sink.push_back('\n');
    sink.pass();
    status = finishRun(io, sink, exitError);
    return true;
}

// The names of the files a listing would read, and their paths, for
// stopOnUnmatched; false when a directory cannot be listed.
bool listedNames(const Arguments& arguments, std::set<std::string>& names, std::vector<std::string>& paths)
{
    for (const std::string& path : arguments.paths)
    {
        std::error_code code;
        if (!fs::is_directory(hostPath(path), code))
        {
            names.insert(utf8Name(hostPath(path).filename()));
            paths.push_back(path);
            continue;
        }
        std::vector<std::string> inDirectory;
        std::string error;
        if (!listRecordFiles(hostPath(path), inDirectory, error))
        {
            return false;
        }
        names.insert(inDirectory.begin(), inDirectory.end());
        for (const std::string& name : inDirectory)
        {
            paths.push_back(joined(path, name));
        }
    }
    return true;
}

// The names of --only that no file had, each an error: a misspelt name would
// otherwise pass as a clean run.
int reportUnmatched(const Arguments& arguments, const ProgramIo& io, const std::set<std::string>& matched, int status)
{
    for (const std::string& name : arguments.only)
    {
        if (!matched.contains(name))
        {
            reportError(io, "--only", "no file named " + name);
            // Overrides the incoming status, so a misspelt name outranks a difference found in the
            // other files.
            status = exitError;
        }
    }
    return status;
}

int listFiles(const Arguments& arguments, const ProgramIo& io)
{
    std::set<std::string> had;
    if (std::vector<std::string> paths; !arguments.only.empty() && listedNames(arguments, had, paths))
    {
        if (int stopped = 0; stopOnUnmatched(arguments, io, had, paths, stopped))
        {
            return stopped;
        }
    }
    text::TextSink sink(io.out);
    const Colour colour{io.colour && !arguments.json};
    int status = exitAgree;
    bool first = true;
    std::set<std::string> matched;
    if (arguments.json)
    {
        sink.format("{{\"files\": [");
    }
    auto listError = [&](const std::string& path, const std::string& error)
    {
        reportError(io, path, error);
        status = exitError;
        if (arguments.json)
        {
            sink.append(std::string_view{first ? "\n" : ",\n"});
            appendErrorJson(sink, path, error);
            first = false;
            sink.pass();
        }
    };
    // A name of --only that is no file's name may be a form: its records are listed from every file.
    const RecordFilter byForm = [&](const TestCase& test)
    {
        const std::string form = instructionForm(test.instr);
        if (!arguments.only.contains(form))
        {
            return false;
        }
        matched.insert(form);
        return true;
    };
    auto listOne = [&](const std::string& path, const std::string& name)
    {
        const bool byName = arguments.selected(name);
        if (byName)
        {
            matched.insert(name);
        }
        TestFile file;
        if (const ReadResult read = readTestFile(hostPath(path), file); !read.ok())
        {
            // A file that only a form would have picked is not the run's business.
            if (byName)
            {
                listError(path, describe(read));
            }
            return;
        }
        const RecordFilter keep = byName ? RecordFilter{} : byForm;
        if (!byName && std::ranges::none_of(file.tests, byForm))
        {
            return;
        }
        if (arguments.json)
        {
            sink.append(std::string_view{first ? "\n" : ",\n"});
            appendFileJson(sink, path, file, arguments.record, keep);
        }
        else
        {
            appendFileText(sink, path, file, colour, arguments.record, keep);
        }
        first = false;
        sink.pass();
    };
    for (const std::string& path : arguments.paths)
    {
        std::error_code code;
        if (!fs::is_directory(hostPath(path), code))
        {
            listOne(path, utf8Name(hostPath(path).filename()));
            continue;
        }
        std::vector<std::string> names;
        std::string error;
        if (!listRecordFiles(hostPath(path), names, error))
        {
            listError(path, error);
            continue;
        }
        for (const std::string& name : names)
        {
            listOne(joined(path, name), name);
        }
    }
    if (arguments.json)
    {
        sink.format("{}]}}\n", first ? "" : "\n");
        sink.pass();
    }
    return finishRun(io, sink, reportUnmatched(arguments, io, matched, status));
}

// A run that stops before its output starts: the one line on standard error,
// and for --json a document that says the same.
int stopRun(const Arguments& arguments, const ProgramIo& io, std::string_view path, std::string_view message)
{
    reportError(io, path, message);
    if (!arguments.json)
    {
        return exitError;
    }
    text::TextSink sink(io.out);
    appendErrorJson(sink, path, message);
    sink.push_back('\n');
    sink.pass();
    return finishRun(io, sink, exitError);
}

// The pairs to compare: the files of two directories by name, or two files.
bool pairNames(const Arguments& arguments, const ProgramIo& io, std::vector<std::string>& namesA,
               std::vector<std::string>& namesB, bool& directories, int& status)
{
    const std::string& a = arguments.paths[0];
    const std::string& b = arguments.paths[1];
    std::error_code code;
    const bool aIsDirectory = fs::is_directory(hostPath(a), code);
    const bool bIsDirectory = fs::is_directory(hostPath(b), code);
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
        if (!listRecordFiles(hostPath(*path), *names, error))
        {
            status = stopRun(arguments, io, *path, error);
            return false;
        }
    }
    return true;
}

// Keeps the records whose form (as side a's word decodes) is one of forms,
// noting each form met; false when none is left. Record counts that differ
// still make the file differ.
bool keepForms(FileComparison& comparison, const TestFile& a, const std::set<std::string>& forms,
               std::set<std::string>& matched)
{
    bool any = false;
    for (const TestCase& test : a.tests)
    {
        const std::string form = instructionForm(test.instr);
        if (forms.contains(form))
        {
            matched.insert(form);
            any = true;
        }
    }
    std::erase_if(comparison.records, [&](const RecordDifference& record)
                  { return !forms.contains(instructionForm(a.tests[record.index].instr)); });
    if (comparison.records.empty() && comparison.recordsA == comparison.recordsB)
    {
        comparison.status = FileStatus::Agree;
    }
    return any;
}

// Side a's differing records, their outputs cleared, as a test file of the
// comparison's name in directory; false, with the line on the error stream,
// when it cannot be written.
bool cutRecords(const std::string& directory, const FileComparison& comparison, const TestFile& a, const ProgramIo& io)
{
    if (comparison.records.empty())
    {
        return true;
    }
    TestFile cut;
    for (const RecordDifference& record : comparison.records)
    {
        TestCase test = a.tests[record.index];
        test.output = {};
        cut.tests.push_back(test);
    }
    const std::string path = joined(directory, comparison.name);
    const WriteResult result = writeTestFile(path, cut, Durability::Replaceable);
    if (!result.ok())
    {
        reportError(io, path, "cannot be written: " + describe(result));
        return false;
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
    int stopStatus = exitError;
    if (!pairNames(arguments, io, namesA, namesB, directories, stopStatus))
    {
        return stopStatus;
    }
    // Every name either directory has, as the walk below pairs them.
    std::set<std::string> had(namesA.begin(), namesA.end());
    had.insert(namesB.begin(), namesB.end());
    // The records of side a, whose forms --only may name.
    std::vector<std::string> pathsA{dirA};
    if (!directories)
    {
        had = {utf8Name(hostPath(dirA).filename())};
    }
    else
    {
        pathsA.clear();
        for (const std::string& name : namesA)
        {
            pathsA.push_back(joined(dirA, name));
        }
    }
    if (int stopped = 0; stopOnUnmatched(arguments, io, had, pathsA, stopped))
    {
        return stopped;
    }
    DeviationMask mask;
    if (std::string error; !arguments.mask.empty() && !mask.load(arguments.mask, error))
    {
        return stopRun(arguments, io, "--mask", error);
    }
    text::TextSink sink(io.out);
    const Colour colour{io.colour && !arguments.json};
    arguments.json ? appendDiffHeaderJson(sink, dirA, dirB, arguments.labels)
                   : appendDiffHeaderText(sink, dirA, dirB, colour, arguments.labels);

    DiffSummary summary;
    DiffTable table;
    // Both lists are sorted; walk them together so that each name is met once, in order.
    std::vector<std::pair<std::string, std::string>> pairs; // (path in a or "", path in b or "")
    std::vector<std::string> names;
    std::set<std::string> matched;
    // The names of --only that no file has may be forms, which every file can hold.
    std::set<std::string> forms;
    if (directories)
    {
        std::set<std::string> all(namesA.begin(), namesA.end());
        all.insert(namesB.begin(), namesB.end());
        for (const std::string& name : arguments.only)
        {
            if (!all.contains(name))
            {
                forms.insert(name);
            }
        }
        for (const std::string& name : all)
        {
            if (!arguments.selected(name) && forms.empty())
            {
                continue;
            }
            const bool inA = std::ranges::binary_search(namesA, name);
            const bool inB = std::ranges::binary_search(namesB, name);
            pairs.emplace_back(inA ? joined(dirA, name) : "", inB ? joined(dirB, name) : "");
            names.push_back(name);
        }
    }
    else if (const std::string name = utf8Name(hostPath(dirA).filename()); true)
    {
        if (!arguments.selected(name))
        {
            forms = arguments.only;
        }
        pairs.emplace_back(dirA, dirB);
        names.push_back(name);
    }
    for (const std::string& name : names)
    {
        if (arguments.selected(name) && !arguments.only.empty())
        {
            matched.insert(name);
        }
    }
    if (arguments.only.empty())
    {
        matched.insert(names.begin(), names.end());
    }
    summary.masked = !arguments.mask.empty();
    int cutStatus = exitAgree;

    bool notes = false;
    bool firstFile = true;
    for (std::size_t index = 0; index < pairs.size(); ++index)
    {
        const auto& [pathA, pathB] = pairs[index];
        TestFile a;
        TestFile b;
        FileComparison comparison;
        if (pathA.empty() || pathB.empty())
        {
            if (!arguments.selected(names[index]))
            {
                continue; // a file on one side only holds no record of a form asked for
            }
            comparison.name = names[index];
            comparison.status = pathA.empty() ? FileStatus::OnlyInB : FileStatus::OnlyInA;
        }
        else
        {
            if (const ReadResult read = readTestFile(hostPath(pathA), a); !read.ok())
            {
                reportError(io, pathA, describe(read));
                comparison.error = "a: " + describe(read);
            }
            else if (const ReadResult readB = readTestFile(hostPath(pathB), b); !readB.ok())
            {
                reportError(io, pathB, describe(readB));
                comparison.error = "b: " + describe(readB);
            }
            if (!comparison.error.empty())
            {
                comparison.name = names[index];
                comparison.status = FileStatus::Unreadable;
            }
            else
            {
                comparison = compareFiles(names[index], a, b, arguments.record);
                if (!arguments.selected(names[index]) && !keepForms(comparison, a, forms, matched))
                {
                    continue;
                }
                if (!arguments.mask.empty())
                {
                    applyMask(comparison, a, b, mask);
                }
                if (!arguments.cut.empty() && !cutRecords(arguments.cut, comparison, a, io))
                {
                    cutStatus = exitError;
                }
            }
        }
        summary.add(comparison);
        if (arguments.summary)
        {
            table.add(comparison, a, b);
        }
        if (arguments.json)
        {
            appendComparisonJson(sink, comparison, a, b, firstFile, !arguments.summary);
            firstFile = false;
        }
        else if (arguments.summary)
        {
            const uint64_t before = sink.appended();
            appendComparisonNoteText(sink, comparison, colour);
            notes = notes || sink.appended() != before;
        }
        else
        {
            appendComparisonText(sink, comparison, a, b, colour, arguments.labels);
        }
        sink.pass();
    }
    if (arguments.json)
    {
        appendFilesEndJson(sink, !firstFile);
        if (arguments.summary)
        {
            appendTableJson(sink, table.sortedRows());
        }
        appendSummaryJson(sink, summary);
    }
    else
    {
        if (notes)
        {
            sink.push_back('\n');
        }
        if (arguments.summary)
        {
            appendTableText(sink, table.sortedRows());
        }
        appendSummaryText(sink, summary);
    }
    sink.pass();
    const int status = summary.unreadable != 0 || cutStatus != exitAgree ? exitError
                       : summary.differ != 0                             ? exitDiffer
                                                                         : exitAgree;
    return finishRun(io, sink, reportUnmatched(arguments, io, matched, status));
}

} // namespace

int runShowProgram(const std::vector<std::string>& args, const ProgramIo& io)
{
    Arguments arguments;
    if (const std::string problem = parseArguments(args, arguments); !problem.empty())
    {
        // A usage error names no path; its one line says how to see the usage.
        const std::string message = problem + " (cpu-probe-show --help shows the usage)";
        std::fprintf(io.err, "cpu-probe-show: %s\n", message.c_str());
        std::fflush(io.err);
        if (!wantsJson(args))
        {
            return exitError;
        }
        text::TextSink sink(io.out);
        sink.format("{{\"error\": ");
        appendJsonString(sink, message);
        sink.append(std::string_view{"}\n"});
        sink.pass();
        return finishRun(io, sink, exitError);
    }
    if (arguments.help)
    {
        text::TextSink sink(io.out);
        sink.append(help);
        sink.pass();
        return finishRun(io, sink, exitAgree);
    }
    if (arguments.version)
    {
        text::TextSink sink(io.out);
        sink.append(std::string_view{"cpu-probe-show " PROBE_VERSION "\n"});
        sink.pass();
        return finishRun(io, sink, exitAgree);
    }
    return arguments.diff ? diffDirectories(arguments, io) : listFiles(arguments, io);
}
