#pragma once

#include <string>
#include <string_view>

namespace crossfade {

// The parts of a path as the program splits them: only "/" separates names, and only the last
// name of the path has an extension, so a folder with a dot does not lend its own.

// The last name: what follows the last "/" (all of a bare name; empty after a final "/").
std::string_view PathFileName(std::string_view path) noexcept;

// The folder the last name lives in: "." for a bare name, "/" for a name in the root.
std::string_view PathFolder(std::string_view path) noexcept;

// What follows the last "." of the last name; empty when it has none.
std::string_view PathExtension(std::string_view path) noexcept;

// The one case folding of names and extensions: A to Z become a to z, every other byte stays
// (whatever the locale, and UTF-8 untouched).
std::string AsciiLowered(std::string_view text);

// Whether `text` folds to `lowerCase`, which is given in lower case.
bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) noexcept;

}  // namespace crossfade
