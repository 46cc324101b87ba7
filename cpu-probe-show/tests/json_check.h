// Checks that a text is one JSON document in well-formed UTF-8 with a reader
// that shares nothing with the writer: python3's strict UTF-8 decoder and its
// json module. A reader of our own would repeat the writer's byte ranges, and
// a mistake made in both would pass.
#pragma once

#include "test-support/run_program.h"

#include <string>
#include <string_view>

namespace jsoncheck
{

// Strict where the module is lenient: NaN and Infinity are no JSON, nor is an
// escape of half a surrogate pair, which no UTF-8 text can carry.
inline constexpr const char* checkScript = R"(
import json, sys
def refuse(word):
    raise ValueError("not JSON: " + word)
try:
    document = json.loads(sys.stdin.buffer.read().decode("utf-8"), parse_constant=refuse)
    json.dumps(document, ensure_ascii=False).encode("utf-8")
except (UnicodeError, ValueError) as problem:
    print(problem)
    sys.exit(1)
)";

// Empty when the text is one valid document; otherwise what python3 found wrong.
inline std::string problem(std::string_view text)
{
#ifdef _WIN32
    // No python3 under Wine; the Linux build reads the same writer's output.
    static_cast<void>(text);
    return "";
#else
    const testsupport::ProgramRun run =
        testsupport::runProgram({"/usr/bin/python3", "-c", checkScript}, {.input = std::string{text}});
    if (run.status == 0 && run.out.empty() && run.err.empty())
    {
        return "";
    }
    if (run.status == -1 || run.status == 127)
    {
        return "python3 did not run (Debian package python3): " + run.err;
    }
    return run.out + run.err;
#endif
}

} // namespace jsoncheck
