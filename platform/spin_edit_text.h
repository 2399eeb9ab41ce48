#pragma once

#include <string_view>

namespace crossfade {

// What a spin edit reads when its text is not a number.
inline constexpr int kSpinEditFallbackValue = 1;

// The value a spin edit's text stands for, read afresh at every read and never corrected into
// the control's range. Accepted: optional leading spaces, one optional "+" or "-", then either
// decimal digits, or hexadecimal digits (either case) after a "$", "x" or "0x" prefix (either
// case): "  12", "-0", "$1F", "x1f", "0X1F", "-$10". The whole value, sign included, must fit a
// signed 32-bit integer: "0x80000000" does not, "-0x80000000" does. Anything else (empty text, a
// lone sign or prefix, a decimal separator, a blank after the sign, trailing blanks or other
// characters, overflow) reads as kSpinEditFallbackValue.
//
// Free of Qt, so the fuzz target calls it as the control does (on the text as UTF-8).
int ParseSpinEditText(std::string_view text);

}  // namespace crossfade
