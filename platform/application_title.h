#pragma once

#include <string>
#include <string_view>

namespace crossfade {

// The application's title for the executable at executablePath: the file name without its
// folder, cut at its first ".", every character after the first lower-cased and the first left
// as it is ("/opt/ABC.X.EXE" gives "Abc", "crossfade" stays "crossfade"). Only ASCII letters
// change case: a byte of a multi-byte UTF-8 character is never touched, so a name in another
// script comes through whole.
//
// Free of Qt, so it is tested with a table of paths.
std::string ApplicationTitleFor(std::string_view executablePath);

}  // namespace crossfade
