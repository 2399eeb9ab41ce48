#pragma once

// Progress for a test that does not watch the write: it never cancels.

#include "write_animation.h"

namespace crossfade::test {

class NoProgress : public AnimationProgress {
public:
    bool FramesDone(int, int) override { return true; }
};

}  // namespace crossfade::test
