// A single's text with six decimals, as fmt's "{:.6f}" writes the single
// widened to double, made with integers alone: the HLSL writes one for every
// float constant, and going through a format string and reading the text back
// cost more than the rest of the constant's statement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace latte
{

struct SixDecimals
{
    // "-340282346638528859811704183484516925440.000000" is the longest.
    std::array<char, 48> chars{};
    size_t size = 0;
    // The text reads back to the same 32 bits; never for an infinity or a NaN.
    bool exact = false;

    std::string_view text() const { return std::string_view(chars.data(), size); }
};

// "inf", "-inf", "nan" and "-nan" for the values that have no digits.
SixDecimals sixDecimals(uint32_t bits);

} // namespace latte
