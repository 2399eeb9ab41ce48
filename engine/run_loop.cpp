#include "run_loop.h"

#include "blend.h"
#include "frame_export.h"
#include "split_blend.h"

#include <string>

namespace crossfade {

void MyDelay(RunHost& host, int milliseconds)
{
    const std::uint32_t start = host.TickCount();
    for (;;) {
        host.ProcessMessages();
        // Unsigned subtraction is taken modulo 2^32: correct across the counter's wrap.
        const std::uint32_t elapsed = host.TickCount() - start;
        if (static_cast<std::int64_t>(elapsed) >= milliseconds)
            return;
        host.WaitForMessages(static_cast<std::uint32_t>(milliseconds - static_cast<std::int64_t>(elapsed)));
    }
}

void RunFrames(WorkingBitmaps& slots, RunHost& host)
{
    SplitFrameBlender blender;
    for (int frameNumber = kFirstFrame; frameNumber <= kLastFrame; ++frameNumber) {
        {
            // Held while this frame is blended, drawn and offered for export, and let go before
            // messages are processed: a nested run may put other bitmaps in the slots then,
            // the ones it replaced are freed, and this run goes on with the new ones.
            const BitmapHandle blend = slots.BlendBitmap;
            const BitmapHandle picture1 = slots.Picture1Bitmap;
            const BitmapHandle picture2 = slots.Picture2Bitmap;
            {
                // The part shown is blended first, the rest while it is drawn; the frame is
                // whole before anything else reads it or a handler can run.
                const RunHost::Size shown = host.DrawnSize(*blend);
                const auto frame = blender.Start(*picture1, *picture2, frameNumber, *blend, shown.width, shown.height);
                host.DrawBitmap(*blend);
            }
            if (host.ExportEnabled())
                OfferFrame(*blend, frameNumber, host.ExportInterval(), host.ExportFolder());
        }
        host.SetTitle(std::to_string(frameNumber) + "%");
        host.SetProgress(frameNumber);
        host.ProcessMessages();
        MyDelay(host, host.Pace());
        if (host.Terminated())
            break;
    }
    host.SetProgress(100);
    host.DrawBitmap(*slots.Picture2Bitmap);
    host.SetTitle("done");
}

}  // namespace crossfade
