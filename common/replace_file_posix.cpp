// The POSIX form of replaceFile.
#include "common/replace_file.h"

#include "common/temporary_files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace cpuprobe
{

namespace
{

// O_EXCL: never open a file or link that is already there.
int createTemporary(const std::filesystem::path& path, std::filesystem::path& temporary)
{
    constexpr unsigned attempts = 16;
    const unsigned long pid = currentProcessId();
    for (unsigned attempt = 0; attempt < attempts; ++attempt)
    {
        temporary = path.parent_path() / temporaryName(path.filename(), pid, attempt);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
        {
            return fd;
        }
    }
    return -1;
}

WriteResult fail(WriteStep step, std::size_t asked, std::size_t written, const std::filesystem::path& temporary)
{
    const int error = errno;
    unlink(temporary.c_str());
    return {step, asked, written, error};
}

// The rename is an entry of the directory: until the directory itself is on
// disk, a power cut can forget it.
int flushDirectory(const std::filesystem::path& path)
{
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        return -1;
    }
    const int status = fsync(fd);
    const int error = errno;
    close(fd);
    errno = error;
    return status;
}

} // namespace

WriteResult replaceFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, Durability durability)
{
    const std::size_t asked = bytes.size();
    std::filesystem::path temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0)
    {
        return {WriteStep::Open, asked, 0, errno};
    }
    std::size_t written = 0;
    while (written < asked)
    {
        const ssize_t count = write(fd, bytes.data() + written, asked - written);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            if (count == 0)
            {
                errno = EIO; // no progress and no error: stop rather than spin
            }
            const WriteResult result = fail(WriteStep::Write, asked, written, temporary);
            close(fd);
            return result;
        }
        written += static_cast<std::size_t>(count);
    }
    if (durability == Durability::Durable && fsync(fd) != 0)
    {
        const WriteResult result = fail(WriteStep::Flush, asked, written, temporary);
        close(fd);
        return result;
    }
    if (close(fd) != 0)
    {
        return fail(WriteStep::Close, asked, written, temporary);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        return fail(WriteStep::Rename, asked, written, temporary);
    }
    if (durability == Durability::Durable && flushDirectory(path) != 0)
    {
        // The file is in place; only its survival of a power cut is in doubt.
        return {WriteStep::FlushFolder, asked, written, errno};
    }
    return {WriteStep::Done, asked, written, 0};
}

unsigned long currentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

bool processIsRunning(unsigned long pid)
{
    const auto id = static_cast<pid_t>(pid);
    if (id <= 0 || static_cast<unsigned long>(id) != pid)
    {
        return false; // no process has such an id
    }
    return kill(id, 0) == 0 || errno != ESRCH;
}

} // namespace cpuprobe
