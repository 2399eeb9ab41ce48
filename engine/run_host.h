#pragma once

#include "bitmap.h"

#include <cstdint>
#include <string>

namespace crossfade {

// What a run needs of the program that hosts it: the window, the command-line renderer,
// or a test's recorder. The engine sees nothing else of its host.
class RunHost {
public:
    virtual ~RunHost() = default;

    // Shows the bitmap with its top-left corner at (0, 0) of the stage, 1:1.
    virtual void DrawBitmap(const TBitmap& bitmap) = 0;
    // The part of `bitmap` that DrawBitmap reads: its top-left `width` x `height` pixels.
    // The run blends that part of a frame before the draw and the rest while the host draws,
    // so DrawBitmap must read nothing outside it and keep no copy of the bitmap. The default,
    // the whole bitmap, has every frame blended whole before it is drawn.
    struct Size {
        int width = 0;
        int height = 0;
    };
    virtual Size DrawnSize(const TBitmap& bitmap) { return {bitmap.Width(), bitmap.Height()}; }
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetProgress(int percent) = 0;
    // Dispatches every waiting message, never waiting for new ones; other handlers (a
    // nested run among them) may run inside.
    virtual void ProcessMessages() = 0;
    // Blocks until a message arrives or `milliseconds` pass, whichever comes first. The pause
    // calls it between rounds of message processing, so that waiting does not keep a core
    // busy; a host without a message queue keeps the default, which returns at once.
    virtual void WaitForMessages(std::uint32_t milliseconds) { (void)milliseconds; }
    virtual bool Terminated() = 0;
    // The millisecond tick counter the pause waits by (GetTickCount in the program).
    virtual std::uint32_t TickCount() = 0;

    // Settings, read afresh at every frame.
    virtual int Pace() = 0;                  // pause after each frame, in milliseconds
    virtual bool ExportEnabled() = 0;        // whether frames are offered for saving
    virtual int ExportInterval() = 0;        // k: save frames 1, 99 and every k-th
    virtual std::string ExportFolder() = 0;  // where saved frames go, without a final "/"
};

}  // namespace crossfade
