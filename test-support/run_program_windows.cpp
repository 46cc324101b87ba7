// The Windows form of runProgram: CreateProcessW with pipes, each one drained
// by a thread of its own. The child's text-mode output ends its lines with
// CR LF; they are given back as LF, as a text-mode reader sees them, so that
// the same expected texts serve both hosts.
#include "test-support/run_program.h"

#include <thread>

#include <windows.h>

namespace testsupport
{
namespace
{

// The quoting that the C runtime's argument parser undoes.
void appendQuoted(std::wstring& line, const std::wstring& argument)
{
    // Arguments without blanks or quotes go in unchanged. An empty one still needs its pair of
    // quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it)
    {
        // Backslashes are special only in front of a quote, so each run is counted before deciding
        // how to write it.
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\')
        {
            ++it;
            ++backslashes;
        }
        if (it == argument.end())
        {
            // The closing quote follows this run, so it is doubled: `a b\` becomes `"a b\\"`.
            // Undoubled, the last backslash would escape the closing quote.
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"')
        {
            // Doubles the run and adds one more backslash for the quote itself, so one backslash
            // and a quote become three backslashes and a quote.
            line.append(backslashes * 2 + 1, L'\\');
        }
        else
        {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

std::string withoutCarriageReturns(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Only a CR directly before an LF is dropped, so a lone CR stays and CR CR LF becomes CR
        // LF.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            continue;
        }
        out += text[i];
    }
    return out;
}

void drain(HANDLE pipe, std::string& text)
{
    char buffer[65536];
    DWORD got = 0;
    // Once the last write end is closed and the pipe is empty, ReadFile fails, and that is the
    // normal end of this loop.
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    {
        text.append(buffer, got);
    }
}

// Owns the handles of one run, so each early return closes whatever was opened up to then.
struct Handles
{
    std::vector<HANDLE> owned;
    ~Handles()
    {
        for (HANDLE handle : owned)
        {
            CloseHandle(handle);
        }
    }
    HANDLE keep(HANDLE handle)
    {
        // Both values mean failure: CreateFileW reports INVALID_HANDLE_VALUE, other calls report
        // null. Neither is stored, but the value is passed on for the caller to check.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        {
            owned.push_back(handle);
        }
        return handle;
    }
    void close(HANDLE& handle)
    {
        // Taken off the list first, so the destructor does not close the same handle again.
        std::erase(owned, handle);
        CloseHandle(handle);
        handle = nullptr;
    }
};

// A pipe whose `inherited` end the child gets and whose other end stays here.
bool makePipe(Handles& handles, HANDLE& ours, HANDLE& inherited, bool childReads)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
    {
        return false;
    }
    ours = handles.keep(childReads ? write : read);
    inherited = handles.keep(childReads ? read : write);
    // CreatePipe made both ends inheritable. If the child also got our end of its input pipe, it
    // would hold a write end itself and never see end of file.
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    return true;
}

} // namespace

bool canLimitAddressSpace()
{
    return false;
}

ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    ProgramRun run;
    if (argv.empty())
    {
        return run;
    }
    Handles handles;
    HANDLE inOurs = nullptr, inChild = nullptr, outOurs = nullptr, outChild = nullptr, errOurs = nullptr,
           errChild = nullptr;
    if (!makePipe(handles, outOurs, outChild, false) || !makePipe(handles, errOurs, errChild, false))
    {
        return run;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (options.input.empty())
    {
        inChild = handles.keep(
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    }
    else if (!makePipe(handles, inOurs, inChild, true))
    {
        return run;
    }
    HANDLE stdoutChild = outChild;
    if (options.closeOutput)
    {
        stdoutChild = INVALID_HANDLE_VALUE;
    }
    else if (options.outputFile)
    {
        stdoutChild =
            handles.keep(CreateFileW(options.outputFile->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, CREATE_ALWAYS, 0, nullptr));
        if (stdoutChild == INVALID_HANDLE_VALUE)
        {
            return run;
        }
    }

    // The program's path is made absolute here, before the child's working
    // directory applies.
    const std::filesystem::path program = std::filesystem::absolute(argv[0]);
    std::wstring line;
    appendQuoted(line, program.wstring());
    for (std::size_t i = 1; i < argv.size(); ++i)
    {
        line += L' ';
        // The arguments are UTF-8, as the tools hold them.
        appendQuoted(line, std::filesystem::path(std::u8string(argv[i].begin(), argv[i].end())).wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inChild;
    startup.hStdOutput = stdoutChild;
    startup.hStdError = options.mergeErrors ? outChild : errChild;
    PROCESS_INFORMATION process{};
    std::wstring directory = options.workingDirectory ? options.workingDirectory->wstring() : std::wstring();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &process))
    {
        return run;
    }
    handles.keep(process.hProcess);
    CloseHandle(process.hThread);
    // Only the child holds the write ends now, so the reads end when it does.
    handles.close(outChild);
    handles.close(errChild);
    handles.close(inChild);

    std::thread errReader([&] { drain(errOurs, run.err); });
    std::thread inWriter(
        [&]
        {
            if (inOurs == nullptr)
            {
                return;
            }
            // A child that stops reading its input ends the write with an error.
            std::size_t written = 0;
            while (written < options.input.size())
            {
                DWORD put = 0;
                DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(options.input.size() - written, 1 << 20));
                if (!WriteFile(inOurs, options.input.data() + written, chunk, &put, nullptr))
                {
                    break;
                }
                written += put;
            }
            handles.close(inOurs);
        });
    drain(outOurs, run.out);
    errReader.join();
    inWriter.join();

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.status = static_cast<int>(code & 0xff);
    run.out = withoutCarriageReturns(run.out);
    run.err = withoutCarriageReturns(run.err);
    return run;
}

} // namespace testsupport
