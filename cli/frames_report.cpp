/*
 * Writes error lines and draws the progress bar. Message text is escaped whole before it reaches
 * the stream. A bar below 100% leaves its line open, so EndLine must come before a message that
 * follows it. AnimationBar turns frame counts into percentages for ProgressBar.
 */
#include "frames_report.h"

#include "frames_options.h"
#include "platform_error.h"
#include "printable_text.h"

#include <string>

namespace crossfade {

namespace {

constexpr const char* kTryHelp = "Try 'crossfade-frames --help' for more information.\n";

}  // namespace

void ReportRunError(std::ostream& err, std::string_view file, std::string_view message)
{
    std::string line(kProgram);
    line += ": ";
    if (!file.empty() && message.find(Quoted(file)) == std::string_view::npos) {
        line += file;
        line += ": ";
    }
    line += DisplayText(message);
    // The newline is added after escaping, which would otherwise escape it too.
    err << EscapeControlCharacters(line) << '\n';
}

void ReportUsageError(std::ostream& err, std::string_view message)
{
    err << EscapeControlCharacters(std::string(kProgram) + ": " + std::string(message)) << '\n'
        << kTryHelp;
}

int FinishOutput(std::ostream& out, std::ostream& err)
{
    out.flush();
    // Stream errors are sticky, so a write that failed before this flush is caught too.
    if (out)
        return 0;
    ReportRunError(err, kStandardOutput, MessageText(ErrorKind::StreamWrite));
    return kRunError;
}

void ProgressBar::Show(int percent)
{
    if (!m_shown)
        return;
    constexpr int kBarWidth = 40;
    // Rounds down: 99 gives 3960 / 100 = 39 cells, so only 100 fills the bar.
    const int filled = percent * kBarWidth / 100;
    m_err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] " << percent << '%';
    m_lineOpen = percent != 100;
    if (percent == 100)
        m_err << '\n';
    m_err.flush();
}

void ProgressBar::EndLine()
{
    if (m_lineOpen)
        m_err << '\n';
    m_lineOpen = false;
}

bool AnimationBar::FramesDone(int framesDone, int frameCount)
{
    // The last frame draws nothing: 199 of 200 shows 99%, and the line stays open.
    if (frameCount > 0 && framesDone > 0 && framesDone < frameCount)
        m_bar.Show(framesDone * 100 / frameCount);
    return true;
}

}  // namespace crossfade
