#pragma once
// The debug log ("debug.txt", previous generation "debug.old.txt") and the exception log
// ("excep.txt") of one run. Every entry opens, writes, flushes and closes the file so the log is
// complete at any moment. Files are created with mode 0600; secrets are masked before writing.
// Owner: the composition root. Thread: the single UI thread.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace vostrel {

class Log {
public:
    struct Settings {
        QString folder;            // ends with "/"
        bool debugLogOn = false;
        bool exceptionLogOn = false;
    };
    explicit Log(Settings settings);

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Beeps (rate-limited by the owner): a log file could not be written, or a first exception.
    std::function<void()> beep;
    // Opens the exception log for the user (the desktop's text editor); set by the GUI.
    std::function<void(const QString &path)> openForUser;
    // The product identification string for the exception-log header.
    std::function<QString()> productString;

    void start();  // once per process: rotate, open, write the start banner
    void stop();   // write the stop lines; opens the exception log again when there were exceptions

    void debugLog(const QString &where, const QString &text, bool remember = false);
    void logException(const QString &message, const QString &window, const QString &where);

    bool debugLogOn() const { return m_s.debugLogOn; }
    // The debug menu's switch: the first time it is turned on in a run, the log starts as at start-up.
    void setDebugLogOn(bool on);
    bool exceptionLogOn() const { return m_s.exceptionLogOn; }
    int exceptionCount() const { return m_exceptions; }
    const QStringList &rememberedLines() const { return m_remembered; }
    QString debugPath() const { return m_s.folder + QStringLiteral("debug.txt"); }
    QString exceptionPath() const { return m_s.folder + QStringLiteral("excep.txt"); }

    // Replaces what follows "AUTHINFO PASS" and SMTP AUTH data with asterisks.
    static QString maskSecrets(const QString &text);

private:
    bool append(const QString &path, const QStringList &lines);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    Settings m_s;
    std::function<QDateTime()> m_clock;
    QStringList m_remembered;
    int m_exceptions = 0;
    bool m_started = false;
};

} // namespace vostrel
