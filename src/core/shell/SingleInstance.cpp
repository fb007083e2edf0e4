/*
 * Keeps one running instance per root and lets a later launch pass commands to it. The constructor
 * derives a per-user socket name from the root and prepares a lock file inside it. tryAcquire or
 * acquire takes the lock, and only the lock owner may listen. Each line a client sends is checked
 * by acceptLine and answered "ok" or "refused", and accepted lines are emitted through received.
 * handOver is the client side: it sends its lines one by one and waits for each answer.
 */
#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace vostrel {

SingleInstance::SingleInstance(const QString &root, QObject *parent)
    : QObject(parent)
    , m_root(root)
{
    QString canonical = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath is empty when the root does not exist yet; the cleaned path then keeps the
    // name stable.
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(root);
    // The socket name depends on the user and the root, so other users and roots never meet.
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_serverName = QStringLiteral("vostrel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    m_lock = std::make_unique<QLockFile>(QDir(root).filePath(QStringLiteral("vostrel.lock")));
    m_lock->setStaleLockTime(0); // a lock whose process is gone is stale, whatever its age
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_owner)
        m_lock->unlock();
}

bool SingleInstance::tryAcquire()
{
    // The result is kept in m_owner, which listen and the destructor check before using the lock.
    m_owner = m_lock->tryLock(0);
    return m_owner;
}

bool SingleInstance::acquire(int timeoutMs)
{
    m_owner = m_lock->tryLock(timeoutMs);
    return m_owner;
}

bool SingleInstance::listen()
{
    if (!m_owner)
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We own the lock, so a socket file left here belongs to a dead instance.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

QString SingleInstance::acceptLine(const QString &line, QString &value)
{
    value.clear();
    if (line.size() > kMaxLine)
        return QString();
    if (line == QStringLiteral("maximize"))
        return QStringLiteral("maximize");
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return QString();
    // Only the command part is lower-cased, so "NewsURL=x" is accepted; "Maximize" is refused,
    // because that command is compared whole above.
    const QString cmd = line.left(eq).toLower();
    const QString v = line.mid(eq + 1);
    // Any control character in the value, a tab included, refuses the whole line.
    for (QChar c : v)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    if (cmd == QStringLiteral("newsurl") && !v.isEmpty()) {
        value = v;
        return cmd;
    }
    if (cmd == QStringLiteral("fichier") && QFileInfo(v).isFile()) {
        value = QFileInfo(v).absoluteFilePath();
        return cmd;
    }
    return QString();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        // The guard lets the handler stop once the socket has been deleted after a disconnect.
        QPointer<QLocalSocket> guard(s);
        connect(s, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            while (guard && guard->canReadLine()) {
                // Reading at most kMaxLine + 2 bytes leaves room for the "\r\n" that handOver
                // appends.
                const QByteArray raw = guard->readLine(kMaxLine + 2);
                QString value;
                const QString line = QString::fromUtf8(raw).remove(u'\n').remove(u'\r');
                const QString cmd = acceptLine(line, value);
                // The answer is written and flushed before received is emitted.
                guard->write(cmd.isEmpty() ? "refused\n" : "ok\n");
                guard->flush();
                if (!cmd.isEmpty())
                    emit received(cmd, value);
            }
            // A line longer than the limit without an end is refused and the peer dropped.
            if (guard && guard->bytesAvailable() > kMaxLine)
                guard->abort();
        });
    }
}

bool SingleInstance::handOver(const QStringList &lines, int timeoutMs) const
{
    QLocalSocket s;
    s.connectToServer(m_serverName);
    if (!s.waitForConnected(timeoutMs))
        return false;
    bool all = true;
    for (const QString &l : lines) {
        s.write(l.toUtf8() + "\r\n");
        if (!s.waitForBytesWritten(timeoutMs))
            return false;
        while (!s.canReadLine())
            if (!s.waitForReadyRead(timeoutMs))
                return false;
        // A refused line does not stop the loop: the remaining lines are still sent, and the
        // result becomes false.
        all = s.readLine().startsWith("ok") && all;
    }
    s.disconnectFromServer();
    return all;
}

} // namespace vostrel
