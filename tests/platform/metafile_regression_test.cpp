// Files the metafile fuzz targets (fuzz/wmf_reader_fuzzer.cpp, fuzz/emf_reader_fuzzer.cpp)
// found, each taken through the step it once broke. The files are in data/, named for what
// they break.

#include "temp_dir.h"
#include "wmf_frame_mark.h"
#include "wmf_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crossfade {
namespace {

std::vector<std::uint8_t> DataFile(const std::string& name)
{
    const std::vector<std::uint8_t> bytes =
        testing::ReadFile(std::string(CROSSFADE_TEST_DATA_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "missing data file " << name;
    return bytes;
}

// A placeable box 38,400 units tall: both corners fit 16 bits, its height does not. The mark
// used to set the window's extent to that height cut to 16 bits (27,136 the wrong way up), so
// the converter fitted the drawing to another window than the frame.
TEST(WithFrameMark, LeavesAFrameWithASidePast16BitsUnmarked)
{
    const std::vector<std::uint8_t> bytes = DataFile("frame-mark-side-past-16-bits.wmf");
    const WmfLayout layout = ReadWmfLayout(bytes);
    ASSERT_TRUE(layout.placeable);
    ASSERT_TRUE(layout.hasFrame);
    ASSERT_EQ(layout.frameTop, 26112);
    ASSERT_EQ(layout.frameBottom, -12288);

    const std::vector<std::uint8_t> marked = WithFrameMark(bytes, layout);
    const std::vector<std::uint8_t> file(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.recordsEnd));
    EXPECT_EQ(marked, file) << "returned as it is, as for a corner past 16 bits";
}

}  // namespace
}  // namespace crossfade
