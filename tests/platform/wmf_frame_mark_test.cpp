#include "wmf_frame_mark.h"

#include "picture_builders.h"
#include "wmf_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace crossfade {
namespace {

using test::Bytes;
using test::WmfBytes;

TEST(WithFrameMark, LeavesAMetafileWithTheSameFrame)
{
    const Bytes file = WmfBytes().Placeable({100, 100, 300, 200}, 96).Window(100, 100, 200, 100).Build();
    const WmfLayout layout = ReadWmfLayout(file);
    const Bytes marked = WithFrameMark(file, layout);
    ASSERT_GT(marked.size(), file.size());
    const WmfLayout markedLayout = ReadWmfLayout(marked);
    EXPECT_EQ(markedLayout.recordsEnd, marked.size());
    // The mark sets the window first; it is the same as the file's own.
    EXPECT_EQ(markedLayout.frameLeft, layout.frameLeft);
    EXPECT_EQ(markedLayout.frameRight, layout.frameRight);
    EXPECT_EQ(markedLayout.windowWidth, 200);
    EXPECT_EQ(markedLayout.header.objectCount, 2);
    // The placeable header is untouched, its checksum with it.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 22, marked.begin()));
}

}  // namespace
}  // namespace crossfade
