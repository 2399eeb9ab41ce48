#pragma once

#include <QWidget>

class QPaintEvent;

namespace crossfade {

// A horizontal progress bar, black on white inside a one-pixel black border, with the
// percentage written in its middle in the inverse colours: black over the empty part, white
// over the bar.
class TGauge : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinValue = 0;
    static constexpr int kMaxValue = 100;

    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const noexcept { return kMinValue; }
    int MaxValue() const noexcept { return kMaxValue; }
    int Progress() const noexcept { return m_progress; }

    // Clamps into [MinValue, MaxValue]. A change repaints at once, not at the next pass of
    // the event loop, so a long loop that never returns to it still shows its progress.
    void SetProgress(int progress);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_progress = kMinValue;
};

}  // namespace crossfade
