// gsh-pack: packs shader programs into a gsh container, one block of the
// given type per program file, so that compiler output can be listed by
// shader-lister. Builds the sample container and the tests' inputs too.
#include "shader-lister/gsh_writer.h"
#include "shader-lister/word_file.h"

#include "common/tool_arguments.h"
#include "latte/encode.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Turns a command line into one container file in a single pass of main. Arguments are first split
// into options and plain words, then every block type is parsed, and only then are the program
// files read. Each program becomes a byte vector, by one of two readers, and is appended to a
// container held in memory. OUTPUT is opened last, so a bad command line or an unreadable program
// leaves an existing file there untouched.
constexpr const char* tool = "gsh-pack";

constexpr std::string_view usage = "Usage: gsh-pack [--raw] OUTPUT TYPE PROGRAM [TYPE PROGRAM ...]\n"
                                   "       gsh-pack --help | --version\n"
                                   "\n"
                                   "Packs shader programs into a gsh container, one block per PROGRAM in the\n"
                                   "order given, for shader-lister to list. TYPE is the block type: 5 for a\n"
                                   "vertex shader, 7 for a pixel shader (blocks of any other number are passed\n"
                                   "over by shader-lister). A PROGRAM file holds hexadecimal 32-bit words\n"
                                   "separated by white space, lines that start with '#' being comments.\n"
                                   "  --raw        each PROGRAM holds the raw little-endian microcode instead, as\n"
                                   "               llvm-objcopy -O binary writes it from an object file of llc\n"
                                   "  --help, -h   prints this text\n"
                                   "  --version    prints the tool's name and version\n"
                                   "Exit status: 0 when OUTPUT was written; 1 when a PROGRAM cannot be read or\n"
                                   "OUTPUT cannot be written; 2 for a bad command line.\n";

// Succeeds only when the whole text is one decimal number that fits 32 bits: from_chars stops at
// the first character it can't use, so "7x" leaves the end pointer short, while "vertex", an empty
// text and 4294967296 set an error code.
bool parseType(std::string_view text, uint32_t& type)
{
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, type);
    return read.ec == std::errc() && read.ptr == end;
}

// A raw program file as it stands: its bytes are the block's data.
bool readRawFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
    {
        error = "Cannot open " + path;
        return false;
    }
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
    {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error, so the stream's error flag
    // tells them apart; it has to be read before fclose ends the stream's life.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
    {
        error = "Cannot read " + path;
        return false;
    }
    // A file of 5 bytes is refused here, since 5 % 4 is 1; an empty file passes and gives a block
    // without data.
    if (bytes.size() % 4 != 0)
    {
        error = path + " holds " + std::to_string(bytes.size()) + " bytes, not a whole number of 32-bit words";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments = toolargs::arguments(argc, argv);
    toolargs::Scanner scanner(arguments, {"--help", "--version", "--raw"}, {}, true);
    bool raw = false;
    std::vector<std::string_view> words;
    for (toolargs::Argument argument; scanner.next(argument);)
    {
        if (argument.isWord())
        {
            words.push_back(argument.text);
            continue;
        }
        if (const std::optional<int> status = toolargs::answerOrRefuse(tool, usage, scanner, argument))
        {
            return *status;
        }
        // Help, version and refused options have returned above, which leaves --raw. It applies to
        // every PROGRAM, wherever it stands among the words.
        raw = true;
    }
    // OUTPUT plus whole pairs is an odd count of at least 3: "out 5 a" passes, "out 5 a 7" has 4
    // words and is refused.
    if (words.size() < 3 || words.size() % 2 == 0)
    {
        return toolargs::refuse(tool, words.empty() ? "OUTPUT, TYPE and PROGRAM are needed"
                                                    : "each TYPE needs its PROGRAM, after OUTPUT");
    }
    std::vector<uint32_t> types;
    for (size_t i = 1; i < words.size(); i += 2)
    {
        uint32_t type = 0;
        if (!parseType(words[i], type))
        {
            return toolargs::refuse(tool, "block type \"" + std::string(words[i]) +
                                              "\" is not a number (5 vertex shader, 7 pixel shader)");
        }
        types.push_back(type);
    }

    shader_lister::GshWriter file;
    file.fileHeader();
    // Programs sit at the even positions from 2, so words[2] pairs with types[0] and words[4] with
    // types[1].
    for (size_t i = 2, index = 0; i < words.size(); i += 2, ++index)
    {
        const std::string path(words[i]);
        std::vector<uint8_t> bytes;
        std::string error;
        bool read = false;
        if (raw)
        {
            read = readRawFile(path, bytes, error);
        }
        else
        {
            std::vector<uint32_t> programWords;
            read = shader_lister::readWordFile(path, programWords, error);
            // Gives the same byte order as a --raw file, so both forms of a program make identical
            // blocks.
            bytes = latte::encode::littleEndianBytes(programWords);
        }
        if (!read)
        {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        // The index counts blocks across all types, and dataSize is left out because block() sets
        // it from the bytes.
        file.block({.type = types[index], .index = uint32_t(index)}, bytes);
    }
    const std::string output(words[0]);
    std::FILE* out = std::fopen(output.c_str(), "wb");
    const std::vector<uint8_t>& bytes = file.bytes;
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // The order matters: fclose is skipped for a null stream but still runs after a short write,
    // and its own failure counts because buffered bytes may reach the disk only then.
    if (out == nullptr || std::fclose(out) != 0 || !written)
    {
        std::printf("Cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
