/*
 * Makes text fit for messages and terminals, by escaping it byte by byte or by enclosing it in
 * double quotes.
 */
#include "printable_text.h"

namespace crossfade {

std::string EscapeControlCharacters(std::string_view text)
{
    constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative, pass the test for below
        // 0x20 and get escaped.
        const auto byte = static_cast<unsigned char>(character);
        switch (character) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                escaped += "\\x";
                // High half first: 0x1B gives 1, then b.
                escaped += kHexDigits[byte >> 4];
                escaped += kHexDigits[byte & 0xF];
            } else {
                escaped += character;
            }
        }
    }
    return escaped;
}

std::string Quoted(std::string_view text)
{
    // Appended in place: GCC 12 takes the concatenation of temporaries for an overlapping copy
    // (-Wrestrict) where there is none.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    return quoted;
}

}  // namespace crossfade
