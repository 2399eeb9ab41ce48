// The interval's text, read as the spin edit reads it: any bytes (the control hands over its
// text as UTF-8) go to ParseSpinEditText. Besides crashes and undefined behaviour, the value is
// held against a second reading of the rules in spin_edit_text.h, written apart from the
// parser (the digits go through std::from_chars), and every plain rendering of a value
// (decimal, and hexadecimal after each prefix in either case, with or without sign and
// leading spaces) must read back as that value.

#include "spin_edit_text.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using crossfade::kSpinEditFallbackValue;
using crossfade::ParseSpinEditText;

[[noreturn]] void Fail(const char* broken, std::string_view text)
{
    std::fprintf(stderr, "spin_edit_text_fuzzer: %s, text \"%.*s\" (%zu bytes)\n", broken,
                 static_cast<int>(text.size()), text.data(), text.size());
    std::abort();
}

void CheckReads(std::string_view text, int expected, const char* broken)
{
    if (ParseSpinEditText(text) != expected)
        Fail(broken, text);
}

bool IsDigitOf(char character, int base)
{
    if (character >= '0' && character <= '9')
        return true;
    return base == 16 && ((character >= 'a' && character <= 'f') || (character >= 'A' && character <= 'F'));
}

// The rules as spin_edit_text.h words them: spaces, a sign, a prefix, digits, nothing else,
// and the signed value within 32 bits.
std::optional<int> ValueByTheRules(std::string_view text)
{
    const std::size_t firstNonSpace = text.find_first_not_of(' ');
    if (firstNonSpace == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(firstNonSpace);
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (const char character : text)
        if (!IsDigitOf(character, base))
            return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error == std::errc::result_out_of_range)
        return std::nullopt;
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;  // cannot happen: every character is a digit
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : std::uint64_t{INT32_MAX};
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
}

std::string Hex(std::uint64_t magnitude, bool upperCase)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude, 16);
    std::string text(digits, result.ptr);
    if (upperCase)
        for (char& character : text)
            if (character >= 'a' && character <= 'f')
                character = static_cast<char>(character - 'a' + 'A');
    return text;
}

// Every plain way to write `value` reads as `value`.
void CheckRenderings(int value)
{
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                                             : static_cast<std::uint64_t>(value);
    const std::string sign = negative ? "-" : "";
    const std::string decimal = std::to_string(value);
    CheckReads(decimal, value, "decimal rendering");
    CheckReads("   " + decimal, value, "decimal rendering after spaces");
    CheckReads(sign + "000" + std::to_string(magnitude), value, "decimal rendering with leading zeros");
    if (!negative)
        CheckReads("+" + decimal, value, "decimal rendering with a plus sign");
    for (const char* prefix : {"$", "x", "X", "0x", "0X"}) {
        for (const bool upperCase : {false, true}) {
            const std::string hex = sign + prefix + Hex(magnitude, upperCase);
            CheckReads(hex, value, "hexadecimal rendering");
            CheckReads(" " + hex, value, "hexadecimal rendering after a space");
        }
    }
    // A value followed by anything but digits is not a value.
    CheckReads(decimal + " ", kSpinEditFallbackValue, "trailing blank accepted");
    CheckReads(decimal + ".", kSpinEditFallbackValue, "decimal separator accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(data, data + size);
    const int value = ParseSpinEditText(text);
    CheckReads(text, ValueByTheRules(text).value_or(kSpinEditFallbackValue), "differs from the rules");
    CheckRenderings(value);
    // The first four bytes as a value too, so the renderings reach the whole 32-bit range.
    if (size >= 4) {
        const std::uint32_t word = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                                   static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        CheckRenderings(static_cast<int>(static_cast<std::int32_t>(word)));
    }
    return 0;
}
