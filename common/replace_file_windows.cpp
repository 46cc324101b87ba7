// The Windows form of replaceFile: the temporary is created with CREATE_NEW
// (never an existing file or link) and moved over the real name with
// MoveFileExW, which replaces an existing file in one step where rename()
// would refuse. Windows error codes are given back as the nearest errno.
// Durable writes flush the file's data (FlushFileBuffers) before the move,
// and the move itself is made with MOVEFILE_WRITE_THROUGH, which returns only
// once the new entry is on disk: the folder needs no flush of its own.
#include "common/replace_file.h"

#include "common/temporary_files.h"

#include <cerrno>
#include <filesystem>

#include <windows.h>

namespace cpuprobe
{

namespace
{

int errnoFor(DWORD error)
{
    switch (error)
    {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

HANDLE createTemporary(const std::filesystem::path& path, std::filesystem::path& temporary)
{
    constexpr unsigned attempts = 16;
    for (unsigned attempt = 0; attempt < attempts; ++attempt)
    {
        temporary = path.parent_path() / temporaryName(path.filename(), currentProcessId(), attempt);
        HANDLE file =
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
        {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

WriteResult fail(WriteStep step, std::size_t asked, std::size_t written, const std::filesystem::path& temporary)
{
    const int error = errnoFor(GetLastError());
    DeleteFileW(temporary.c_str());
    return {step, asked, written, error};
}

} // namespace

WriteResult replaceFile(const std::filesystem::path& target, std::span<const uint8_t> bytes, Durability durability)
{
    const std::size_t asked = bytes.size();
    std::filesystem::path temporary;
    HANDLE file = createTemporary(target, temporary);
    if (file == INVALID_HANDLE_VALUE)
    {
        return {WriteStep::Open, asked, 0, errnoFor(GetLastError())};
    }
    std::size_t written = 0;
    while (written < asked)
    {
        // WriteFile takes 32-bit counts.
        const std::size_t left = asked - written;
        const DWORD chunk = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
        DWORD count = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &count, nullptr) || count == 0)
        {
            if (count == 0 && GetLastError() == ERROR_SUCCESS)
            {
                SetLastError(ERROR_WRITE_FAULT); // no progress and no error: stop rather than spin
            }
            const DWORD error = GetLastError();
            CloseHandle(file);
            SetLastError(error);
            return fail(WriteStep::Write, asked, written, temporary);
        }
        written += count;
    }
    if (durability == Durability::Durable && !FlushFileBuffers(file))
    {
        const DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        return fail(WriteStep::Flush, asked, written, temporary);
    }
    if (!CloseHandle(file))
    {
        return fail(WriteStep::Close, asked, written, temporary);
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        WriteResult result = fail(WriteStep::Rename, asked, written, temporary);
        // Windows says only "access denied" when a directory holds the name.
        std::error_code code;
        if (result.error == EACCES && std::filesystem::is_directory(target, code))
        {
            result.error = EISDIR;
        }
        return result;
    }
    return {WriteStep::Done, asked, written, 0};
}

unsigned long currentProcessId()
{
    return GetCurrentProcessId();
}

bool processIsRunning(unsigned long pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
    {
        // Only a process id that names nothing is refused as a parameter.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

} // namespace cpuprobe
