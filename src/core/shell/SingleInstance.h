#pragma once
// One instance per working root: a lock file in the root the run writes to, plus a per-user local
// socket on which a second launch hands over one-line commands ("maximize", "newsurl=" + URL,
// "fichier=" + path) and waits for the running instance's answer. A lock left by a killed process
// is taken over. Owner: the start-up code. Thread: the UI thread.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace vostrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLine = 4096;

    explicit SingleInstance(const QString &root, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock without waiting. False when another process holds it.
    bool tryAcquire();
    // Waits up to timeoutMs for the lock (used when the program restarts itself).
    bool acquire(int timeoutMs);
    bool isOwner() const { return m_owner; }
    // The owner listens for hand-overs; received commands arrive through `received`.
    bool listen();

    // A second launch: sends each line and waits for the running instance to acknowledge it.
    bool handOver(const QStringList &lines, int timeoutMs = 5000) const;

    // Checks one received line: only the three commands, a bounded length, and for "fichier="
    // an existing regular file. Returns the command ("maximize", "newsurl", "fichier") or empty.
    static QString acceptLine(const QString &line, QString &value);

    QString serverName() const { return m_serverName; }

signals:
    void received(const QString &command, const QString &value);

private:
    void onNewConnection();

    QString m_root;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_owner = false;
};

} // namespace vostrel
