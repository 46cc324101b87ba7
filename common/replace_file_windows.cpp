// The Windows form of replaceFile: the temporary is created with CREATE_NEW
// (never an existing file or link) and moved over the real name with
// MoveFileExW, which replaces an existing file in one step where rename()
// would refuse. Windows error codes are given back as the nearest errno.
#include "common/replace_file.h"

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

std::filesystem::path temporaryPath(const std::filesystem::path& path, unsigned attempt)
{
    std::wstring name = L"." + path.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId());
    if (attempt != 0)
    {
        name += L"-" + std::to_wstring(attempt);
    }
    name += L".tmp";
    return path.parent_path() / name;
}

HANDLE createTemporary(const std::filesystem::path& path, std::filesystem::path& temporary)
{
    constexpr unsigned attempts = 16;
    for (unsigned attempt = 0; attempt < attempts; ++attempt)
    {
        temporary = temporaryPath(path, attempt);
        HANDLE file =
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
        {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

ReplaceResult fail(ReplaceStep step, std::size_t written, const std::filesystem::path& temporary)
{
    const int error = errnoFor(GetLastError());
    DeleteFileW(temporary.c_str());
    return {step, written, error};
}

} // namespace

ReplaceResult replaceFile(const std::string& path, std::span<const uint8_t> bytes)
{
    const std::filesystem::path target{path};
    std::filesystem::path temporary;
    HANDLE file = createTemporary(target, temporary);
    if (file == INVALID_HANDLE_VALUE)
    {
        return {ReplaceStep::Open, 0, errnoFor(GetLastError())};
    }
    std::size_t written = 0;
    while (written < bytes.size())
    {
        // WriteFile takes 32-bit counts.
        const std::size_t left = bytes.size() - written;
        const DWORD chunk = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
        DWORD count = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &count, nullptr) || count == 0)
        {
            if (count == 0 && GetLastError() == ERROR_SUCCESS)
            {
                SetLastError(ERROR_WRITE_FAULT); // no progress and no error: stop rather than spin
            }
            CloseHandle(file);
            return fail(ReplaceStep::Write, written, temporary);
        }
        written += count;
    }
    if (!CloseHandle(file))
    {
        return fail(ReplaceStep::Close, written, temporary);
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        ReplaceResult result = fail(ReplaceStep::Rename, written, temporary);
        // Windows says only "access denied" when a directory holds the name.
        std::error_code code;
        if (result.error == EACCES && std::filesystem::is_directory(target, code))
        {
            result.error = EISDIR;
        }
        return result;
    }
    return {ReplaceStep::Done, written, 0};
}

} // namespace cpuprobe
