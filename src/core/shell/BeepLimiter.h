#pragma once
// At most one beep every 500 ms, wherever the program beeps.
#include <QElapsedTimer>
#include <functional>

namespace vostrel {

class BeepLimiter {
public:
    static constexpr qint64 kMinIntervalMs = 500;
    // The clock returns milliseconds from any fixed origin; tests pass a fake one.
    explicit BeepLimiter(std::function<qint64()> clockMs = {});
    // True when a beep may sound now; records it.
    bool allow();

private:
    std::function<qint64()> m_clock;
    QElapsedTimer m_timer;
    bool m_any = false;
    qint64 m_last = 0;
};

} // namespace vostrel
