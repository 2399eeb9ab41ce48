#pragma once

#include <QObject>

namespace crossfade {

// The window's visual-style component: while one exists, every control of the program is
// drawn in the house style (see ApplyHouseStyle), whatever the desktop's own theme is.
class TXPManifest : public QObject {
    Q_OBJECT

public:
    explicit TXPManifest(QObject* parent = nullptr);
};

}  // namespace crossfade
