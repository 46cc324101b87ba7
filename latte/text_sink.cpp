// Passing buffered text on, and remembering the first failure to do so.
#include "latte/text_sink.h"

#include <cerrno>
#include <cstring>

namespace latte
{
namespace
{

// A stream error that left errno unset still counts as a failure.
int failure()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

void TextSink::passOn()
{
    if (passAt_ >= chunkSize)
    {
        pass();
    }
    else if (std::memchr(buffer_.data(), '\n', buffer_.size()) != nullptr)
    {
        flush();
    }
}

void TextSink::pass()
{
    if (error_ == 0 && buffer_.size() > 0)
    {
        errno = 0;
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size())
        {
            error_ = failure();
        }
    }
    buffer_.clear();
}

bool TextSink::flush()
{
    if (stream_ == nullptr)
    {
        return true;
    }
    pass();
    if (error_ == 0)
    {
        errno = 0;
        if (std::fflush(stream_) != 0)
        {
            error_ = failure();
        }
    }
    return error_ == 0;
}

} // namespace latte
