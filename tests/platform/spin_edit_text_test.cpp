/*
 * Runs a table of typed texts through ParseSpinEditText. The accepted form is optional spaces, at
 * most one sign, then decimal digits, or hex digits after $, x or 0x in either case. The whole
 * text must match and the signed result must fit 32 bits; otherwise the answer is 1.
 */
#include "spin_edit_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string_view>

namespace crossfade {
namespace {

struct SpinEditTextCase {
    const char* name;
    // A view with a length, so that a row can hold a null byte and check that what follows it
    // still counts.
    std::string_view text;
    int value;
};

using namespace std::string_view_literals;

// The range check has to include the sign: 80000000 in hex is 2147483648, which fits only when
// negated, so "-$80000000" gives INT_MIN while "0x80000000" gives 1. Length is no limit, since
// leading zeros are accepted, but a value too big even for 64 bits must still be caught. Only one
// prefix is taken: in "$0x1" the x is not a hex digit. The null byte's literal is split because
// "\02" would be a single octal escape.
const SpinEditTextCase kSpinEditTexts[] = {
    {"PlainDecimal",            "12",           12},
    {"LeadingSpaces",           "  12",         12},
    {"PlusSign",                "+7",           7},
    {"MinusSign",               "-5",           -5},
    {"MinusZeroIsZero",         "-0",           0},
    {"ZeroIsNotCorrected",      "0",            0},
    {"AboveAnyRangeIsKept",     "250",          250},
    {"LeadingZeros",            "0000000000012", 12},
    {"DollarHexLower",          "$ff",          255},
    {"DollarHexUpper",          "$1F",          31},
    {"XHex",                    "x1f",          31},
    {"CapitalXHex",             "X1F",          31},
    {"ZeroXHex",                "0x1F",         31},
    {"ZeroCapitalXHex",         "0X1f",         31},
    {"NegativeDollarHex",       "-$10",         -16},
    {"NegativeZeroXHex",        "-0x10",        -16},
    {"SpacesBeforeHex",         "  $A",         10},
    {"LargestDecimal",          "2147483647",   INT_MAX},
    {"SmallestDecimal",         "-2147483648",  INT_MIN},  // no positive twin
    {"LargestHex",              "0x7FFFFFFF",   INT_MAX},
    {"SmallestHex",             "-$80000000",   INT_MIN},
    {"LongHexWithLeadingZeros", "$000000000000001", 1},
    // Each of these is not a number and reads as 1.
    {"HexPastInt32",            "0x80000000",   1},  // hex is a signed value, not a bit pattern
    {"HexPastUint32",           "$100000000",   1},
    {"DecimalPastInt32",        "2147483648",   1},
    {"DecimalBelowInt32",       "-2147483649",  1},
    {"ManyDigits",              "99999999999999999999999", 1},
    {"DecimalPoint",            "1.5",          1},
    {"DecimalComma",            "1,5",          1},
    {"Empty",                   "",             1},
    {"OnlySpaces",              "   ",          1},
    {"LoneMinus",               "-",            1},
    {"LonePlus",                "+",            1},
    {"TwoSigns",                "+-5",          1},
    {"SpaceAfterSign",          "- 5",          1},
    {"TrailingLetters",         "12abc",        1},
    {"TrailingSpace",           "12 ",          1},
    {"LeadingTab",              "\t12",         1},  // only spaces are skipped
    {"LoneDollar",              "$",            1},
    {"LoneX",                   "x",            1},
    {"LoneZeroX",               "0x",           1},
    {"DollarThenZeroX",         "$0x1",         1},
    {"HexDigitWithoutPrefix",   "1F",           1},
    {"HexPastF",                "$1G",          1},
    {"PastedWords",             "twelve",       1},
    {"EmbeddedNul",             "1\0" "2"sv,    1},
    {"NonAsciiDigit",           "\xd9\xa3",     1},  // ARABIC-INDIC DIGIT THREE in UTF-8
};

// A result of 1 can mean the number 1 or rejected text.
TEST(ParseSpinEditText, ReadsTextAsTheControlDoes)
{
    for (const SpinEditTextCase& row : kSpinEditTexts) {
        SCOPED_TRACE(row.name);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(ParseSpinEditText(row.text), row.value);
    }
}

}  // namespace
}  // namespace crossfade
