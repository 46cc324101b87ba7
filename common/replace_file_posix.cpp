// Temporaries are named ".NAME.PID.tmp" beside NAME, so that they never take a
// test file's name and two runs in one directory never share one.
#include "common/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cpuprobe
{

namespace
{

std::string temporaryPath(const std::string& path, unsigned attempt)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = path.substr(0, nameStart);
    temporary += '.';
    temporary.append(path, nameStart);
    temporary += '.';
    temporary += std::to_string(getpid());
    if (attempt != 0)
    {
        temporary += '-';
        temporary += std::to_string(attempt);
    }
    temporary += ".tmp";
    return temporary;
}

// O_EXCL: never open a file or link that is already there.
int createTemporary(const std::string& path, std::string& temporary)
{
    constexpr unsigned attempts = 16;
    for (unsigned attempt = 0; attempt < attempts; ++attempt)
    {
        temporary = temporaryPath(path, attempt);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
        {
            return fd;
        }
    }
    return -1;
}

ReplaceResult fail(ReplaceStep step, std::size_t written, const std::string& temporary)
{
    const int error = errno;
    unlink(temporary.c_str());
    return {step, written, error};
}

} // namespace

ReplaceResult replaceFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0)
    {
        return {ReplaceStep::Open, 0, errno};
    }
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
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
            const ReplaceResult result = fail(ReplaceStep::Write, written, temporary);
            close(fd);
            return result;
        }
        written += static_cast<std::size_t>(count);
    }
    if (close(fd) != 0)
    {
        return fail(ReplaceStep::Close, written, temporary);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        return fail(ReplaceStep::Rename, written, temporary);
    }
    return {ReplaceStep::Done, written, 0};
}

} // namespace cpuprobe
