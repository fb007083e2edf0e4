/*
 * The constructor builds the window and starts two clocks: one for the minimum display time, one
 * for the last time the window was raised. Each setStatus call advances the bar by one step.
 * closeAfter then closes at once, after a timer, or through startFade, and every path calls
 * onClosed last. The destructor stores the number of status calls for the next start, but only
 * after setStartupCompleted.
 */
#include "shell/Patienter.h"

#include "shell/ConfigStore.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vostrel {

Patienter::Patienter(ConfigStore *config, bool onTop, const QString &versionText)
    : QWidget(nullptr, Qt::FramelessWindowHint | (onTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()))
    , m_config(config)
{
    setObjectName(QStringLiteral("Patienter"));
    setCursor(Qt::WaitCursor);
    auto *layout = new QVBoxLayout(this);
    auto *logo = new QLabel(QStringLiteral("<h1>Vostrel</h1>"), this);
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto *version = new QLabel(versionText, this);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    m_status = new QLabel(this);
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    const int previous = config ? config->readInteger(QStringLiteral("Racine"), QStringLiteral("Patienter"), 0) : 0;
    // At least 1, so the bar never gets an empty range, which QProgressBar shows as a busy
    // indicator. Without a stored count or a configuration, the maximum is 1.
    m_progress->setRange(0, std::max(previous, 1));
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    resize(360, 180);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_created.start();
    m_lastForeground.start();
}

Patienter::~Patienter()
{
    if (m_completed && m_config)
        m_config->writeInteger(QStringLiteral("Racine"), QStringLiteral("Patienter"), m_count);
}

void Patienter::setStatus(const QString &text)
{
    m_status->setText(text);
    ++m_count;
    // A start-up with more steps than the previous one grows the maximum, so the bar stays full
    // instead of overflowing.
    if (m_count > m_progress->maximum())
        m_progress->setMaximum(m_count);
    m_progress->setValue(m_count);
    // The window is raised at most once every 3 seconds while it is not active. While it is
    // active, the clock restarts so no raise follows.
    if (isVisible() && !isActiveWindow() && m_lastForeground.elapsed() > 3000) {
        raise();
        m_lastForeground.restart();
    } else if (isActiveWindow()) {
        m_lastForeground.restart();
    }
    // Lets the window repaint during the synchronous build without handling clicks or keys.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Patienter::closeAfter(int seconds, bool fade)
{
    m_progress->hide();
    m_status->clear();
    if (seconds <= 0) {
        close();
        if (onClosed)
            onClosed();
        return;
    }
    // The wait is the remaining time since creation. With 2 seconds asked and 500 ms gone, it
    // waits 1500 ms; if the time has already passed, it waits 10 ms.
    const qint64 left = qint64(seconds) * 1000 - m_created.elapsed();
    QTimer::singleShot(left > 0 ? int(left) : 10, this, [this, fade] {
        if (fade)
            startFade();
        else {
            close();
            if (onClosed)
                onClosed();
        }
    });
}

void Patienter::startFade()
{
    auto *timer = new QTimer(this);
    auto *clock = new QElapsedTimer;
    clock->start();
    setWindowOpacity(1.0);
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, [this, timer, clock] {
        const qint64 elapsed = clock->elapsed();
        if (elapsed >= kFadeMs) {
            timer->stop();
            // The clock is a heap object shared by the ticks and freed here on the last one. The
            // timer is a child of the window.
            delete clock;
            close();
            if (onClosed)
                onClosed();
            return;
        }
        // Opacity falls linearly with a tick every 16 ms: at 128 ms it is 0.5.
        setWindowOpacity(double(kFadeMs - elapsed) / kFadeMs);
    });
    timer->start();
}

} // namespace vostrel
