// Where listing text goes. Appends gather in a buffer that is handed to the
// stream whenever it holds a chunk, so that a listing of any length needs the
// same memory and costs one write call per chunk; a sink without a stream
// keeps the whole text instead, for callers that want it as one string.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace latte
{

// When text reaches the stream: a chunk at a time, or, for a reader watching
// a terminal, each line as soon as it ends.
enum class Flushing
{
    Chunks,
    Lines,
};

class TextSink
{
public:
    // Large enough that a chunk costs one write call, small beside any limit.
    static constexpr size_t chunkSize = size_t(64) << 10;

    // Keeps all the text; see `text`.
    TextSink() = default;
    explicit TextSink(std::FILE* stream, Flushing flushing = Flushing::Chunks)
        : stream_(stream), passAt_(flushing == Flushing::Lines ? 1 : chunkSize)
    {
    }
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    // A run that ends early, even by running out of memory, still leaves what
    // it made on the stream; whoever cares about a failure has flushed first.
    ~TextSink() { flush(); }

    void append(std::string_view text)
    {
        buffer_.append(text);
        passFull();
    }

    void push_back(char c)
    {
        buffer_.push_back(c);
        passFull();
    }

    template <typename... Args>
    void format(fmt::format_string<Args...> format, Args&&... args)
    {
        fmt::format_to(fmt::appender(buffer_), format, std::forward<Args>(args)...);
        passFull();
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
    void passFull()
    {
        if (buffer_.size() >= passAt_)
        {
            passOn();
        }
    }
    // A chunk is written; a terminal's text goes out with each line's end.
    void passOn();
    void pass();

    fmt::memory_buffer buffer_;
    std::FILE* stream_ = nullptr;
    size_t passAt_ = std::numeric_limits<size_t>::max();
    int error_ = 0;
};

} // namespace latte
