#include "wmf_layout.h"

#include "picture_builders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace crossfade {
namespace {

using test::Bytes;
using test::WmfBytes;

TEST(WmfLayout, TakesTheFirstWindowTheRecordsSet)
{
    const Bytes file = WmfBytes().NoPlaceable().Window(-20, 10, 300, -150).Build();
    const WmfLayout layout = ReadWmfLayout(file);
    EXPECT_TRUE(layout.hasFrame);
    EXPECT_EQ(layout.frameLeft, -20);
    EXPECT_EQ(layout.frameTop, 10);
    EXPECT_EQ(layout.frameRight, 280);
    EXPECT_EQ(layout.frameBottom, -140);
    // An extent may point up or left (a flipped picture); the picture's size is positive.
    EXPECT_EQ(layout.pictureSize, (PixelSize{300, 150}));
}

}  // namespace
}  // namespace crossfade
