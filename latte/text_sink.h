// Where listing text goes. Appends gather in a small buffer that is handed to
// the stream whenever it holds a chunk, so that a listing of any length needs
// the same memory; a sink without a stream keeps the whole text instead, for
// callers that want it as one string.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace latte
{

class TextSink
{
public:
    // Large enough that a chunk costs one write call, small beside any limit.
    static constexpr size_t chunkSize = size_t(64) << 10;

    // Keeps all the text; see `text`.
    TextSink() = default;
    explicit TextSink(std::FILE* stream) : stream_(stream) {}
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    void append(std::string_view text)
    {
        buffer_.append(text);
        passFullChunk();
    }

    void push_back(char c)
    {
        buffer_.push_back(c);
        passFullChunk();
    }

    template <typename... Args>
    void format(fmt::format_string<Args...> format, Args&&... args)
    {
        fmt::format_to(fmt::appender(buffer_), format, std::forward<Args>(args)...);
        passFullChunk();
    }

    // Hands the buffered text to the stream and flushes it. False once any
    // write or flush has failed; the text after a failure is dropped.
    bool flush();

    bool failed() const { return error_ != 0; }
    // The errno of the first failed write or flush; 0 while none has failed.
    int error() const { return error_; }

    // The text of a sink without a stream.
    std::string text() const { return fmt::to_string(buffer_); }

private:
    void passFullChunk()
    {
        if (stream_ != nullptr && buffer_.size() >= chunkSize)
        {
            pass();
        }
    }
    void pass();

    fmt::memory_buffer buffer_;
    std::FILE* stream_ = nullptr;
    int error_ = 0;
};

} // namespace latte
