#pragma once

#include <string>
#include <string_view>

namespace crossfade {

// `text` with every control character (bytes below 0x20, and 0x7F) written as an escape, so a
// file name printed on a terminal cannot move the cursor, clear the screen or start a line of
// its own: \n, \r and \t by name, the others as \x and two lower-case hex digits (ESC is
// \x1b). A backslash becomes \\, so that an escape can always be told from the same
// characters in the name. Both programs print names through it.
std::string EscapeControlCharacters(std::string_view text);

// `text` in double quotes, as messages quote names and values.
std::string Quoted(std::string_view text);

}  // namespace crossfade
