#pragma once
// Waiting in a test for what the event loop delivers (network answers, queued calls, timers).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace vostrel::test {

// Runs the event loop until `cond` holds; false after `ms` milliseconds.
inline bool pumpUntil(const std::function<bool()> &cond, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace vostrel::test
