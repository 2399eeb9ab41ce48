#pragma once

#include "cancel_token.h"

#include <limits>

namespace crossfade::testing {

// A token that says "cancelled" from its n-th look on (never, by default) and counts the
// looks, so that a test can cancel work at a point of its choosing and see where it stopped.
class CancelAfterLooks : public CancelToken {
public:
    explicit CancelAfterLooks(int cancelAt = std::numeric_limits<int>::max()) : m_cancelAt(cancelAt) {}

    bool Cancelled() const noexcept override { return ++m_looks >= m_cancelAt; }
    int Looks() const noexcept { return m_looks; }

private:
    int m_cancelAt;
    mutable int m_looks = 0;
};

}  // namespace crossfade::testing
