#pragma once

class QApplication;

namespace crossfade {

// One look for every control, whatever the desktop: the Fusion style with its own palette
// and a sans-serif font 11 pixels high.
void ApplyHouseStyle(QApplication& application);

}  // namespace crossfade
