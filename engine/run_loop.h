#pragma once

#include "run_host.h"
#include "working_bitmaps.h"

namespace crossfade {

// Waits at least `milliseconds` by the host's tick counter, processing messages at least
// once and again whenever one arrives (the host idles in between); the difference is taken
// modulo 2^32, so a counter that wraps neither shortens nor lengthens the pause. It does not
// look at the terminate flag.
void MyDelay(RunHost& host, int milliseconds);

// Frames 1 to 99: blend, draw, offer for export, title "n%", gauge n, process messages,
// pause, then stop early if the host is terminating. Afterwards gauge 100, picture 2 drawn,
// title "done". The slots are read afresh at every frame, since a nested run may replace
// them. An export error leaves at once, before that frame's title and gauge.
void RunFrames(WorkingBitmaps& slots, RunHost& host);

}  // namespace crossfade
