#pragma once

#include "bitmap.h"
#include "bitmap_fill.h"
#include "run_host.h"

#include <functional>
#include <string>
#include <vector>

namespace crossfade::testing {

// A host that records what a run shows and runs on a fake clock: every ProcessMessages()
// advances the clock by `msPerMessageRound` and then runs `onMessages`, the stand-in for
// whatever handler the user triggers between frames.
class RecordingHost : public RunHost {
public:
    struct Event {
        enum Kind { Draw, Title, Progress, Messages } kind;
        std::string text;  // the title
        int value = 0;     // the progress
        TBitmap bitmap;    // a snapshot of what was drawn (shares pixels, so it is cheap)
    };

    // Settings the run reads at every frame.
    int pace = 0;
    bool exportEnabled = false;
    int exportInterval = 10;
    std::string exportFolder;
    bool terminated = false;

    std::uint32_t clock = 0;
    std::uint32_t msPerMessageRound = 1;
    std::function<void()> onMessages;
    bool recordMessages = false;
    // What the pause asked to idle for, in order; idling advances the clock by `idleAdvance`
    // (0 keeps the clock, so the pause spins on message rounds as a host without idling).
    std::vector<std::uint32_t> idleRequests;
    std::uint32_t idleAdvance = 0;

    std::vector<Event> events;

    void DrawBitmap(const TBitmap& bitmap) override { events.push_back({Event::Draw, {}, 0, bitmap}); }
    void SetTitle(const std::string& title) override { events.push_back({Event::Title, title, 0, {}}); }
    void SetProgress(int percent) override { events.push_back({Event::Progress, {}, percent, {}}); }
    void ProcessMessages() override
    {
        if (recordMessages)
            events.push_back({Event::Messages, {}, 0, {}});
        clock += msPerMessageRound;
        if (onMessages)
            onMessages();
    }
    void WaitForMessages(std::uint32_t milliseconds) override
    {
        idleRequests.push_back(milliseconds);
        clock += idleAdvance;
    }
    bool Terminated() override { return terminated; }
    std::uint32_t TickCount() override { return clock; }
    int Pace() override { return pace; }
    bool ExportEnabled() override { return exportEnabled; }
    int ExportInterval() override { return exportInterval; }
    std::string ExportFolder() override { return exportFolder; }

    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const Event& event : events)
            if (event.kind == Event::Title)
                titles.push_back(event.text);
        return titles;
    }
    std::vector<int> ProgressValues() const
    {
        std::vector<int> values;
        for (const Event& event : events)
            if (event.kind == Event::Progress)
                values.push_back(event.value);
        return values;
    }
    std::vector<TBitmap> Drawn() const
    {
        std::vector<TBitmap> drawn;
        for (const Event& event : events)
            if (event.kind == Event::Draw)
                drawn.push_back(event.bitmap);
        return drawn;
    }
};

}  // namespace crossfade::testing
