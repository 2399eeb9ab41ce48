/*
 * Pins the exact wording of error text: the message for a kind or a failed file operation, the
 * system's reason for an error number, and the form shown to the user. The messages checked here
 * carry no closing period, and DisplayText decides from the last character whether to add one.
 */
#include "platform_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace crossfade {
namespace {

// The last character is compared with '.', 0x2E. Letters and digits sort after it and gain a
// period; a blank (0x20), a quote (0x22) and a closing parenthesis (0x29) sort before it and do
// not, and a period is not doubled. The Cyrillic row ends in a byte above 0x7F, which would sort
// before the period if compared as a signed char.
TEST(DisplayText, AppendsOnePeriodAfterCharactersThatSortAfterIt)
{
    struct Case {
        const char* name;
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"EndsInALetter", "Out of memory", "Out of memory."},
        {"EndsInADigit", "System Error.  Code: 5", "System Error.  Code: 5."},
        {"EndsInAPeriod", "Bitmap image is not valid.", "Bitmap image is not valid."},
        {"EndsInAParenthesis", "Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
        {"EndsInAQuote", "name \"x\"", "name \"x\""},
        {"EndsInABlank", "trailing ", "trailing "},
        {"EndsOutsideAscii", "Сохранение", "Сохранение."},
        {"Empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.message), c.shown);
    }
}

TEST(PlatformError, WordsEachKindAsThePlatformDoes)
{
    EXPECT_EQ(PlatformError::Of(ErrorKind::StreamRead).Message(), "Stream read error");
    EXPECT_EQ(PlatformError::Of(ErrorKind::StreamWrite).Message(), "Stream write error");
    EXPECT_EQ(PlatformError::Of(ErrorKind::InvalidBitmap).Message(), "Bitmap image is not valid");
    EXPECT_EQ(PlatformError::Of(ErrorKind::OutOfMemory).Message(), "Out of memory");
    EXPECT_EQ(PlatformError::FileOpen("/a/b.bmp", ENOENT).Message(),
              "Cannot open file \"/a/b.bmp\". No such file or directory");
    EXPECT_EQ(PlatformError::FileCreate("/a/source/1.gif", EACCES).Message(),
              "Cannot create file \"/a/source/1.gif\". Permission denied");
    EXPECT_EQ(PlatformError::FileWrite("/a/fade.gif", ENOSPC).Message(),
              "Cannot write file \"/a/fade.gif\". No space left on device");
    EXPECT_EQ(PlatformError::FileWrite("/a/fade.gif", ENOSPC).Kind(), ErrorKind::FileWrite);
    EXPECT_EQ(PlatformError::UnknownExtension("jpg").Message(), "Unknown picture file extension (.jpg)");
    // The extension is passed without its dot and the message supplies it, so an empty one still
    // leaves the dot.
    EXPECT_EQ(PlatformError::UnknownExtension("").Message(), "Unknown picture file extension (.)");
}

TEST(SystemErrorText, HasNoTrailingBlanksOrPeriods)
{
    // Linux numbers its errors up to 133. Unassigned numbers in between must give text too.
    for (int errorNumber = 1; errorNumber < 134; ++errorNumber) {
        const std::string text = SystemErrorText(errorNumber);
        // Must come first and stop the test: back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        ASSERT_NE(text.back(), '.') << errorNumber;
        ASSERT_NE(text.back(), ' ') << errorNumber;
    }
}

}  // namespace
}  // namespace crossfade
