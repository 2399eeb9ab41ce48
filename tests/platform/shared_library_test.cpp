#include "shared_library.h"

#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace crossfade {
namespace {

// What the dynamic loader says is in the C locale's words: the tests do not set another.

TEST(SharedLibrary, NamesTheLibraryAndWhyItCannotBeHad)
{
    const testing::TempDir dir;
    const std::string empty = dir.File("libempty.so.1");
    testing::WriteFile(empty, {});
    struct Case {
        const char* name;
        std::string soname;
        const char* function;  // looked up when the library opens
        std::string message;
    };
    const Case cases[] = {
        // The loader's own "libx.so.0: " before its reason is dropped: the message names it.
        {"NotInstalled", "libcrossfade-missing.so.0", nullptr,
         "Cannot load library \"libcrossfade-missing.so.0\". Cannot open shared object file: No such file or directory"},
        // Given as a path, the file is the library's name, so the reason is the loader's alone.
        {"NotALibrary", empty, nullptr, "Cannot load library \"" + empty + "\". File too short"},
        // An older build than the headers, or a misspelt name: the function is named.
        {"LacksTheFunction", "libc.so.6", "crossfade_no_such_function",
         "Cannot load library \"libc.so.6\". It has no function crossfade_no_such_function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const SharedLibrary library(c.soname);
            if (c.function)
                library.Symbol(c.function);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::LibraryLoad);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST(SharedLibrary, GivesTheFunctionsOfALibraryAlreadyLoadedAsTheyAre)
{
    // The C library is mapped already: opening it again gives that same library.
    const SharedLibrary library("libc.so.6");
    EXPECT_EQ(library.Soname(), "libc.so.6");
    const auto length = library.Function<decltype(&::strlen)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("crossfade"), 9u);
    EXPECT_EQ(SharedLibrary("libc.so.6").Symbol("strlen"), library.Symbol("strlen"));
}

}  // namespace
}  // namespace crossfade
