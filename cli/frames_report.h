#pragma once

#include "write_animation.h"

#include <ostream>
#include <string_view>

namespace crossfade {

// What crossfade-frames tells its user: one-line messages on standard error, the usage
// error's pointer to --help, and whether standard output took the summary.

inline constexpr int kRunError = 1;
inline constexpr int kUsageError = 2;
inline constexpr std::string_view kStandardOutput = "standard output";

// "crossfade-frames: FILE: MESSAGE." as one line. FILE is left out when there is none and
// when the message quotes it already ("Cannot open file "x". ..."); the message is worded as
// the window's error display words it. Control characters are escaped.
void ReportRunError(std::ostream& err, std::string_view file, std::string_view message);

// "crossfade-frames: MESSAGE", then the pointer to --help.
void ReportUsageError(std::ostream& err, std::string_view message);

// Flushes `out`, so that output the system refuses (a full disk, a closed descriptor) is an
// error and not a silent success: returns 0, or kRunError after saying so on `err`.
int FinishOutput(std::ostream& out, std::ostream& err);

// The progress bar on standard error, for a terminal: "[####    ] 40%" redrawn in place,
// its line ended at 100%. A bar not shown draws nothing.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool shown) : m_err(err), m_shown(shown) {}

    void Show(int percent);
    // Ends a bar that is still on its line, so that a message starts a line of its own; with
    // no bar drawn (an error before the first frame) there is nothing to end.
    void EndLine();

private:
    std::ostream& m_err;
    bool m_shown;
    bool m_lineOpen = false;  // a bar is drawn and its line not ended
};

// The progress of an animation on the bar: frames taken by the encoder, as a share of them.
class AnimationBar final : public AnimationProgress {
public:
    explicit AnimationBar(ProgressBar& bar) : m_bar(bar) {}
    bool FramesDone(int framesDone, int frameCount) override;

private:
    ProgressBar& m_bar;
};

}  // namespace crossfade
