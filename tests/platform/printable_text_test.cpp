/*
 * Checks the escaping of text byte by byte: newline, carriage return and tab become their letter
 * escapes, other control bytes become \x and two lowercase hex digits, and a backslash is doubled.
 * Other bytes pass unchanged, including those of UTF-8 sequences.
 */
#include "printable_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace crossfade {
namespace {

TEST(EscapeControlCharacters, WritesEachControlCharacterAsAnEscape)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view escaped;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of the null byte row; converted from a plain literal, its
    // text would end at "a".
    const Case cases[] = {
        {"Newline", "a\nb", "a\\nb"},
        {"CarriageReturn", "a\rb", "a\\rb"},
        {"Tab", "a\tb", "a\\tb"},
        {"EscapeSequence", "\x1b[2J", "\\x1b[2J"},
        {"Delete", "a\x7f", "a\\x7f"},
        {"NullByte", "a\0b"sv, "a\\x00b"},
        {"UnitSeparator", "\x1f", "\\x1f"},
        // Doubled, so that a name with a backslash and an "n" reads apart from a newline.
        {"Backslash", "a\\nb", "a\\\\nb"},
        {"PrintableUntouched", " ~!\"'", " ~!\"'"},
        {"Utf8Untouched", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\xa6", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\xa6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped);
    }
}

}  // namespace
}  // namespace crossfade
