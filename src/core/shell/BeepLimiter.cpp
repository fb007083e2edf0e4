/*
 * Lets a beep through only when 500 ms have passed since the last allowed one, timed by the given
 * clock or an internal timer.
 */
#include "shell/BeepLimiter.h"

namespace vostrel {

BeepLimiter::BeepLimiter(std::function<qint64()> clockMs)
    : m_clock(std::move(clockMs))
{
    m_timer.start();
}

bool BeepLimiter::allow()
{
    const qint64 now = m_clock ? m_clock() : m_timer.elapsed();
    // m_any lets the very first call pass whatever the clock reads.
    if (m_any && now - m_last < kMinIntervalMs)
        return false;
    m_any = true;
    m_last = now;
    return true;
}

} // namespace vostrel
