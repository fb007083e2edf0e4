#pragma once
// The session behind the wait dialog: fetches a server's group list, its new groups or the group
// descriptions on a session of its own, hands every received line to the caller with a running
// count, keeps the dialog's title and status texts, QUITs on success and aborts on cancel.
// Owner: the wait dialog (or a tool). Thread: the UI thread.
#include "transport/NntpCliPlus.h"

#include <QElapsedTimer>

namespace vostrel {

class NntpWaitSession : public QObject {
    Q_OBJECT
public:
    enum class Kind { Groups, NewGroups, Descriptions };
    static constexpr int kStatusIntervalMs = 500;

    NntpWaitSession(Kind kind, const NntpServerSettings &server, QObject *parent = nullptr);

    QString title() const;
    QString status() const { return m_status; }
    QString errorMessage() const { return m_error; }
    int count() const { return m_count; }
    bool cancelled() const { return m_cancelled; }
    TNntpCliPlus &session() { return m_session; }

    // Each line of the reply (the session's LastResponse) and the count so far.
    std::function<void(const QByteArray &line, int count)> onLine;

    bool start();
    void cancel();

signals:
    void statusChanged(const QString &text);
    // ok: the list arrived and the session said QUIT; false: cancelled or failed (errorMessage()).
    void finished(bool ok);

private:
    void setStatus(const QString &text);
    void end(bool ok);

    Kind m_kind;
    NntpServerSettings m_server;
    TNntpCliPlus m_session;
    QString m_status;
    QString m_error;
    QElapsedTimer m_lastStatus;
    int m_count = 0;
    bool m_ok = false;
    bool m_done = false;
    bool m_quitting = false;
    bool m_cancelled = false;
};

} // namespace vostrel
