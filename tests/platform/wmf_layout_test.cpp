/*
 * Checks how a metafile's bounds are read from its window records, and that malformed files are
 * refused with the expected fault. The same bad files go through both the full read,
 * ReadWmfLayout, and the start check, CheckWmfStart.
 */
#include "wmf_layout.h"

#include "metafile_faults.h"
#include "picture_builders.h"
#include "reader_faults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace crossfade {
namespace {

using test::BadWmfFiles;
using test::Bytes;
using test::ExpectFault;
using test::ExpectStartAgrees;
using test::MetafileFaultCase;
using test::WmfBytes;

// Right and bottom are origin plus extent, with the sign kept: -20 + 300 = 280 and 10 - 150 =
// -140. The bottom therefore lies above the top here, and only pictureSize drops the sign.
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

TEST(WmfLayout, RefusesABadFile)
{
    for (const MetafileFaultCase& c : BadWmfFiles()) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { ReadWmfLayout(c.file); }, c.fault);
        ExpectStartAgrees<MetafileError>(&CheckWmfStart, c.file, std::optional(c.fault));
    }
    // An empty optional means no fault is expected, with the builder's default header and without
    // a placeable one.
    ExpectStartAgrees<MetafileError>(&CheckWmfStart, WmfBytes().Build(), std::optional<MetafileFault>());
    ExpectStartAgrees<MetafileError>(&CheckWmfStart, WmfBytes().NoPlaceable().Build(), std::optional<MetafileFault>());
}

}  // namespace
}  // namespace crossfade
