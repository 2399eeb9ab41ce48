#include "printable_text.h"

namespace crossfade {

std::string EscapeControlCharacters(std::string_view text)
{
    constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        switch (character) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                escaped += "\\x";
                escaped += kHexDigits[byte >> 4];
                escaped += kHexDigits[byte & 0xF];
            } else {
                escaped += character;
            }
        }
    }
    return escaped;
}

}  // namespace crossfade
