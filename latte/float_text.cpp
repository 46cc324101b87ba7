// The single is m * 2^-k with a 24-bit m. Its six-decimal text is m * 10^6
// shifted right by k and rounded half to even (the double it widens to holds
// it exactly, so this is the correctly rounded text fmt writes), and the text
// reads back to the single when it lies within half a unit in the last place
// of it, the bounds included for an even m, as a correctly rounding reader
// breaks ties.
#include "latte/float_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace latte
{
namespace
{

constexpr uint64_t million = 1000000;

void put(SixDecimals& out, std::string_view text)
{
    std::memcpy(out.chars.data() + out.size, text.data(), text.size());
    out.size += text.size();
}

void putNumber(SixDecimals& out, uint64_t value)
{
    char* begin = out.chars.data() + out.size;
    out.size = size_t(std::to_chars(begin, out.chars.data() + out.chars.size(), value).ptr - out.chars.data());
}

// The decimal digits of m * 2^shift, which passes 64 bits for the largest
// singles: limbs of nine digits, least significant first, doubled in turn.
void putShifted(SixDecimals& out, uint64_t m, int shift)
{
    if (shift <= 40)
    {
        putNumber(out, m << shift);
        return;
    }
    constexpr uint32_t limbBase = 1000000000;
    std::array<uint32_t, 5> limbs{uint32_t(m % limbBase), uint32_t(m / limbBase)};
    size_t used = 2;
    for (int i = 0; i < shift; ++i)
    {
        uint32_t carry = 0;
        for (size_t l = 0; l < used; ++l)
        {
            const uint32_t doubled = limbs[l] * 2 + carry;
            carry = doubled >= limbBase ? 1 : 0;
            limbs[l] = doubled - carry * limbBase;
        }
        if (carry != 0)
        {
            limbs[used++] = carry;
        }
    }
    while (used > 1 && limbs[used - 1] == 0)
    {
        --used;
    }
    putNumber(out, limbs[used - 1]);
    for (size_t l = used - 1; l-- > 0;)
    {
        char digits[9];
        std::fill(std::begin(digits), std::end(digits), '0');
        char* end = std::to_chars(digits, digits + 9, limbs[l]).ptr;
        const size_t length = size_t(end - digits);
        put(out, std::string_view("000000000", 9 - length));
        put(out, std::string_view(digits, length));
    }
}

void putFraction(SixDecimals& out, uint64_t micros)
{
    char digits[6];
    for (int i = 5; i >= 0; --i)
    {
        digits[i] = char('0' + micros % 10);
        micros /= 10;
    }
    out.chars[out.size++] = '.';
    put(out, std::string_view(digits, 6));
}

} // namespace

SixDecimals sixDecimals(uint32_t bits)
{
    SixDecimals out;
    const bool negative = (bits >> 31) != 0;
    const uint32_t exponent = bits >> 23 & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    if (negative)
    {
        out.chars[out.size++] = '-';
    }
    if (exponent == 0xFF)
    {
        put(out, fraction == 0 ? "inf" : "nan");
        return out;
    }
    const uint64_t m = exponent == 0 ? fraction : fraction | 0x800000;
    const int k = exponent == 0 ? 149 : 150 - int(exponent);
    if (k <= 0)
    {
        putShifted(out, m, -k);
        put(out, ".000000");
        out.exact = true;
        return out;
    }
    // m * 10^6 is below 2^44; past a shift of 45 it is under half a millionth.
    if (k > 45)
    {
        put(out, "0.000000");
        out.exact = m == 0;
        return out;
    }
    const uint64_t scaled = m * million;
    uint64_t micros = scaled >> k;
    const uint64_t rest = scaled & ((uint64_t(1) << k) - 1);
    const uint64_t half = uint64_t(1) << (k - 1);
    if (rest > half || (rest == half && (micros & 1) != 0))
    {
        ++micros;
    }
    putNumber(out, micros / million);
    putFraction(out, micros % million);

    // Both sides times 2^(k+1) * 10^6: the single is 2 * scaled, half a unit
    // above it 10^6, and half a unit below it the same except at a power of
    // two, whose lower neighbour is half as far.
    const auto text = int64_t(micros << (k + 1));
    const auto value = int64_t(scaled * 2);
    const bool lowerIsCloser = m == 0x800000;
    const int64_t above = int64_t(million);
    const int64_t below = lowerIsCloser ? above / 2 : above;
    const bool even = (m & 1) == 0;
    const int64_t diff = text - value;
    out.exact = diff >= 0 ? (diff < above || (even && diff == above)) : (-diff < below || (even && -diff == below));
    return out;
}

} // namespace latte
