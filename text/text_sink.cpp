// Passing buffered text on, and remembering the first failure to do so.
#include "text/text_sink.h"

#include <fmt/compile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace text
{
namespace
{

// A stream error that left errno unset still counts as a failure.
int failure()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

TextSink::TextSink(std::FILE* stream, Flushing flushing)
    : data_(new char[chunkSize]), capacity_(chunkSize), limit_(flushing == Flushing::Lines ? 0 : chunkSize),
      stream_(stream), flushing_(flushing)
{
}

void TextSink::appendPastLimit(std::string_view text)
{
    if (stream_ == nullptr)
    {
        store(text);
        limit_ = capacity_;
        return;
    }
    if (flushing_ == Flushing::Lines)
    {
        store(text);
        if (text.find('\n') != std::string_view::npos)
        {
            flush();
        }
        // No room left, so that the next append comes here too.
        limit_ = size_;
        return;
    }
    pass();
    if (text.size() <= limit_)
    {
        store(text);
        return;
    }
    // A piece larger than a chunk goes to the stream as it is.
    passed_ += text.size();
    if (error_ == 0)
    {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size())
        {
            error_ = failure();
        }
    }
}

void TextSink::appendShortest(float value)
{
    // The longest is a negative subnormal in exponent form, or seventeen
    // digits in fixed form and its sign; well within this.
    char digits[48];
    const auto written = fmt::format_to_n(digits, sizeof digits, FMT_COMPILE("{}"), value);
    append(std::string_view(digits, std::min(written.size, sizeof digits)));
}

// Appends to the buffer, growing it when the text does not fit.
void TextSink::store(std::string_view text)
{
    if (text.size() > capacity_ - size_)
    {
        const size_t capacity = std::max({capacity_ * 2, size_ + text.size(), size_t(256)});
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ > 0)
        {
            std::memcpy(data.get(), data_.get(), size_);
        }
        data_ = std::move(data);
        capacity_ = capacity;
    }
    if (!text.empty())
    {
        std::memcpy(data_.get() + size_, text.data(), text.size());
    }
    size_ += text.size();
}

void TextSink::pass()
{
    if (stream_ == nullptr)
    {
        return;
    }
    passed_ += size_;
    if (error_ == 0 && size_ > 0)
    {
        errno = 0;
        if (std::fwrite(data_.get(), 1, size_, stream_) != size_)
        {
            error_ = failure();
        }
    }
    size_ = 0;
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

} // namespace text
