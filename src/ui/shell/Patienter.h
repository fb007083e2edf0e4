#pragma once
// The wait window shown while the main window is built: frameless, centred, on top of other windows
// unless "/patienter", with a status line and a progress bar sized from the previous start-up's count.
// It stays at least a given time from its creation, then fades out in at most 256 ms.
#include <QElapsedTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;

namespace vostrel {

class ConfigStore;

class Patienter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 256;

    Patienter(ConfigStore *config, bool onTop, const QString &versionText);
    ~Patienter() override;

    void setStatus(const QString &text);
    int statusCount() const { return m_count; }
    // Marks a complete start-up: its status count is stored for the next one.
    void setStartupCompleted() { m_completed = true; }
    // Closes after at least `seconds` from creation (at once when 0), fading when asked.
    void closeAfter(int seconds, bool fade);

    // Called once the window has closed (the main window then frees it).
    std::function<void()> onClosed;

private:
    void startFade();

    ConfigStore *m_config;
    QLabel *m_status;
    QProgressBar *m_progress;
    QElapsedTimer m_created;
    QElapsedTimer m_lastForeground;
    int m_count = 0;
    bool m_completed = false;
};

} // namespace vostrel
