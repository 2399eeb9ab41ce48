/*
 * Builds one encoder error from a format and a library's reason, and checks its fault, its broader
 * kind and the message that carries both.
 */
#include "animation_error.h"

#include "animation_format.h"

#include <gtest/gtest.h>

namespace crossfade {
namespace {

TEST(AnimationError, NamesTheEncoderAndItsReason)
{
    const AnimationError error = AnimationError::EncoderFailed(AnimationFormat::Mp4, "libx264: Invalid argument");
    EXPECT_EQ(error.Fault(), AnimationFault::EncoderFailed);
    EXPECT_EQ(error.Kind(), ErrorKind::StreamWrite);
    EXPECT_EQ(error.Message(), "The MP4 encoder failed: libx264: Invalid argument");
}

}  // namespace
}  // namespace crossfade
