#include "spin_edit_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace crossfade {
namespace {

// The value of one digit in the given base, or nothing when the character is not one.
std::optional<int> DigitValue(char character, int base)
{
    int value = 0;
    if (character >= '0' && character <= '9')
        value = character - '0';
    else if (character >= 'a' && character <= 'f')
        value = character - 'a' + 10;
    else if (character >= 'A' && character <= 'F')
        value = character - 'A' + 10;
    else
        return std::nullopt;
    if (value >= base)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParseInteger(std::string_view text)
{
    std::size_t position = 0;
    // Only spaces: a tab cannot be typed into the control, and a pasted one reads as junk.
    while (position < text.size() && text[position] == ' ')
        ++position;

    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }

    int base = 10;
    const std::string_view rest = text.substr(position);
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        base = 16;
        position += 1;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        position += 2;
    }

    // The magnitude is held in 64 bits and checked after every digit, so no number of digits
    // (leading zeros included) can overflow it. A negative value may reach 2^31, which has no
    // positive twin in 32 bits.
    const std::int64_t limit = negative ? std::int64_t{INT32_MAX} + 1 : std::int64_t{INT32_MAX};
    std::int64_t magnitude = 0;
    const std::size_t firstDigit = position;
    for (; position < text.size(); ++position) {
        const std::optional<int> digit = DigitValue(text[position], base);
        if (!digit)
            return std::nullopt;
        magnitude = magnitude * base + *digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    if (position == firstDigit)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

int ParseSpinEditText(std::string_view text)
{
    return ParseInteger(text).value_or(kSpinEditFallbackValue);
}

}  // namespace crossfade
