// When a sink's text reaches its stream: what a reader of the file has seen
// after each append, the stream itself unbuffered so that it shows exactly
// what the sink handed on.
#include "text/text_sink.h"

#include "test-support/files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

struct Step
{
    std::string append;
    std::string seen; // the whole file after the append
};

struct Case
{
    const char* name;
    text::Flushing flushing;
    std::vector<Step> steps;
    std::string seenAtEnd; // after the sink is gone
};

TEST(TextSink, HandsTextOnByChunkOrByLine)
{
    const std::string chunk(text::TextSink::chunkSize - 3, 'c');
    const std::string overChunk(text::TextSink::chunkSize + 1, 'o');
    const Case cases[] = {
        {"chunks hold lines until the next piece would not fit",
         text::Flushing::Chunks,
         {{"one\n", ""},
          {"two\nthr", ""},
          {chunk, "one\ntwo\nthr"},
          {"ee\n", "one\ntwo\nthr"},
          {"!", "one\ntwo\nthr" + chunk + "ee\n"}},
         "one\ntwo\nthr" + chunk + "ee\n!"},
        {"a piece larger than a chunk goes straight on",
         text::Flushing::Chunks,
         {{"a", ""}, {overChunk, "a" + overChunk}, {"b", "a" + overChunk}},
         "a" + overChunk + "b"},
        {"a terminal gets each line as it ends",
         text::Flushing::Lines,
         {{"one", ""},
          {" two\nthr", "one two\nthr"},
          {"ee", "one two\nthr"},
          {"\n", "one two\nthree\n"},
          {"x", "one two\nthree\n"}},
         "one two\nthree\nx"},
    };
    testsupport::ScratchDir scratch{"text-sink"};
    const auto path = scratch.path / "out.txt";
    for (const Case& c : cases)
    {
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::setvbuf(file, nullptr, _IONBF, 0);
        {
            text::TextSink sink(file, c.flushing);
            for (const Step& step : c.steps)
            {
                sink.append(step.append);
                EXPECT_TRUE(testsupport::readFile(path) == step.seen)
                    << c.name << ", after " << step.append.size() << " bytes";
            }
        }
        std::fclose(file);
        EXPECT_TRUE(testsupport::readFile(path) == c.seenAtEnd) << c.name;
    }
}

} // namespace
