#include "heif_functions.h"

#include <libheif/heif_version.h>

#include <gtest/gtest.h>

namespace crossfade {
namespace {

// The soname made from the header's version macro opens the library of that header: it reports
// the version its header says (the library and its -dev package are one version).
TEST(HeifFunctions, LoadTheLibraryOfTheHeaderTheProgramIsBuiltWith)
{
    const HeifFunctions& heif = Heif();
    EXPECT_EQ(heif.heif_get_version_number(), std::uint32_t{LIBHEIF_NUMERIC_VERSION});
    EXPECT_EQ(&Heif(), &heif);
}

}  // namespace
}  // namespace crossfade
