// Where listing text goes. Appends gather in a buffer that is handed to the
// stream whenever the next piece would not fit in a chunk, so that a listing
// of any length needs the same memory and costs one write call per chunk; a
// sink without a stream keeps the whole text instead, for callers that want
// it as one string. Appends are the hot path of every listing: a piece that
// fits is one copy, with no call out of line.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace text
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
    explicit TextSink(std::FILE* stream, Flushing flushing = Flushing::Chunks);
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    // A run that ends early, even by running out of memory, still leaves what
    // it made on the stream; whoever cares about a failure has flushed first.
    ~TextSink() { flush(); }

    void append(std::string_view text)
    {
        if (text.size() <= limit_ - size_)
        {
            // Unlike memcpy, std::copy takes the empty view of a null pointer.
            std::copy(text.begin(), text.end(), data_.get() + size_);
            size_ += text.size();
        }
        else
        {
            appendPastLimit(text);
        }
    }

    void push_back(char c)
    {
        if (size_ < limit_)
        {
            data_[size_++] = c;
        }
        else
        {
            appendPastLimit(std::string_view(&c, 1));
        }
    }

    // A decimal integer, with a '-' when it is negative.
    template <std::integral Integer>
    void appendNumber(Integer value)
    {
        if (maxDigits <= limit_ - size_)
        {
            size_ =
                size_t(std::to_chars(data_.get() + size_, data_.get() + size_ + maxDigits, value).ptr - data_.get());
        }
        else
        {
            char digits[maxDigits];
            const char* end = std::to_chars(digits, digits + maxDigits, value).ptr;
            appendPastLimit(std::string_view(digits, size_t(end - digits)));
        }
    }

    // fmt's "{}" of a single: the shortest text that reads back to it. Not
    // std::to_chars's, which the disassembly's literals would change: of the
    // texts of a large single that are shortest, fmt writes its digits and
    // zeros after them, to_chars the closest (0x4C801771: 67156870 against
    // 67156872).
    void appendShortest(float value);

    template <typename... Args>
    void format(fmt::format_string<Args...> format, Args&&... args)
    {
        fmt::memory_buffer text;
        fmt::format_to(fmt::appender(text), format, std::forward<Args>(args)...);
        append(std::string_view(text.data(), text.size()));
    }

    // Hands the buffered text to the stream and flushes it. False once any
    // write or flush has failed; the text after a failure is dropped.
    bool flush();
    // Hands the buffered text to the stream without flushing the stream: a
    // point where a listing has finished a piece that a reader may want.
    void pass();

    // Every byte appended so far, whether handed on or still buffered.
    uint64_t appended() const { return passed_ + size_; }

    bool failed() const { return error_ != 0; }
    // The errno of the first failed write or flush; 0 while none has failed.
    int error() const { return error_; }

    // The text of a sink without a stream.
    std::string text() const { return std::string(data_.get(), size_); }

private:
    // The longest decimal text of a 64-bit integer, its sign included.
    static constexpr size_t maxDigits = 20;

    // The slow path of an append: pass the chunk on, grow the kept text, or
    // pass a terminal its finished lines.
    void appendPastLimit(std::string_view text);
    void store(std::string_view text);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    uint64_t passed_ = 0; // bytes handed to the stream, or meant for it after a failure
    // Appends that keep `size_` within this take the fast path; never below
    // `size_`. A terminal's sink keeps it at `size_`, so that every append
    // takes the slow path and is looked at for a line's end.
    size_t limit_ = 0;
    std::FILE* stream_ = nullptr;
    Flushing flushing_ = Flushing::Chunks;
    int error_ = 0;
};

} // namespace text
