/*
 * Provides a scripted NNTP peer for tests. onNewConnection takes each accepted socket and gives it
 * a Conn holding the next queued Script's steps, or a single Close step if no script is queued.
 * The Conn also gets its own slot in received. Its readyRead handler appends the incoming bytes to
 * both that slot and the Conn's inbox, then calls run. run carries out steps in order until one
 * must wait: a Send may be split across event-loop turns, Expect and ExpectRaw consume the inbox
 * and log any differences to mismatches, Close disconnects, and Stall goes silent. scriptsDone and
 * waitFor let a test poll for the end of all scripts.
 */
#include "FakeNntpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace vostrel::test {

// Per-connection state. The server owns it through raw pointers in m_conns and deletes it in the
// destructor.
struct FakeNntpServer::Conn {
    QTcpSocket *socket = nullptr;
    QList<Step> steps;
    QByteArray inbox;
    int index = 0;  // into received
    bool stalled = false;
    // Set while a split Send waits for its timer. run returns at once meanwhile, so bytes arriving
    // in between cannot move the script past the unfinished Send.
    bool sending = false;
};

// Starts as a plain TCP server; useTls may replace it before listen.
FakeNntpServer::FakeNntpServer() : m_server(std::make_unique<QTcpServer>()) {}

FakeNntpServer::~FakeNntpServer()
{
    for (Conn *c : m_conns) {
        if (c->socket) {
            // Signals from the socket to this object are cut before the abort, so no handler runs
            // on a Conn that is being deleted.
            c->socket->disconnect(this);
            c->socket->abort();
        }
        delete c;
    }
}

bool FakeNntpServer::useTls(const QByteArray &certPem, const QByteArray &keyPem)
{
    auto ssl = std::make_unique<QSslServer>();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const QSslCertificate cert(certPem, QSsl::Pem);
    const QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    // On a bad certificate or key the earlier server is kept and false returned. The key is parsed
    // as RSA only.
    if (cert.isNull() || key.isNull())
        return false;
    conf.setLocalCertificate(cert);
    conf.setPrivateKey(key);
    // VerifyNone means the client is not asked for a certificate.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl->setSslConfiguration(conf);
    m_server = std::move(ssl);
    return true;
}

bool FakeNntpServer::listen()
{
    // Connected here, after any useTls swap, so the signal comes from the server that actually
    // listens.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &FakeNntpServer::onNewConnection);
    // Port 0 lets the system pick a free port; port() reads it back.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeNntpServer::port() const
{
    return m_server->serverPort();
}

bool FakeNntpServer::scriptsDone() const
{
    // A script still queued means fewer connections came than the test planned.
    if (!m_scripts.isEmpty())
        return false;
    for (const Conn *c : m_conns)
        if (!c->stalled && !c->steps.isEmpty())
            return false;
    return true;
}

void FakeNntpServer::onNewConnection()
{
    // The loop takes every pending socket, since one signal may cover several connections.
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        auto *c = new Conn;
        c->socket = s;
        // The slot index is the size of received before the append, so received stays in accept
        // order.
        c->index = int(received.size());
        received.append(QByteArray());
        ++m_connections;
        if (!m_scripts.isEmpty())
            c->steps = m_scripts.takeFirst().steps;
        else
            c->steps.append({Step::Close, {}, 0});
        m_conns.append(c);
        connect(s, &QTcpSocket::readyRead, this, [this, c] {
            const QByteArray data = c->socket->readAll();
            received[c->index] += data;
            c->inbox += data;
            run(c);
        });
        // Runs at once so that a script's opening Send, such as a greeting, goes out before the
        // client writes anything.
        run(c);
    }
}

void FakeNntpServer::run(Conn *c)
{
    while (c->socket && !c->steps.isEmpty() && !c->sending) {
        // Held by reference so that a split Send can shrink its own bytes in place. With 10 bytes
        // and a chunk of 4: 4 are written and 6 kept, then 4 and 2 kept, and on the third turn the
        // 2 bytes, no longer than the chunk, are written whole and the step is removed.
        Step &st = c->steps.first();
        switch (st.kind) {
        case Step::Send:
            if (st.chunk > 0 && st.bytes.size() > st.chunk) {
                // One piece now, the rest on a later turn, so the client sees split lines.
                c->socket->write(st.bytes.left(st.chunk));
                c->socket->flush();
                st.bytes.remove(0, st.chunk);
                c->sending = true;
                // The timer has this object as its context, so it does not fire after the server
                // is destroyed.
                QTimer::singleShot(1, this, [this, c] {
                    c->sending = false;
                    run(c);
                });
                return;
            }
            c->socket->write(st.bytes);
            c->socket->flush();
            c->steps.removeFirst();
            break;
        case Step::Expect:
        case Step::ExpectRaw: {
            if (st.kind == Step::Expect) {
                const qsizetype lf = c->inbox.indexOf('\n');
                // No complete line yet: the step stays, and the next readyRead tries again.
                if (lf < 0)
                    return;
                const QByteArray got = c->inbox.left(lf + 1);
                c->inbox.remove(0, lf + 1);
                // A mismatch is logged but the step is still used up, so one run reports every
                // difference. The percent-encoding keeps the listed characters readable and shows
                // CR and LF as %0D and %0A.
                if (got != st.bytes)
                    mismatches << QStringLiteral("expected %1 got %2")
                                      .arg(QString::fromLatin1(st.bytes.toPercentEncoding(" <>.-:,")),
                                           QString::fromLatin1(got.toPercentEncoding(" <>.-:,")));
            } else {
                // Waits until exactly the expected number of bytes has arrived.
                if (c->inbox.size() < st.bytes.size())
                    return;
                const QByteArray got = c->inbox.left(st.bytes.size());
                c->inbox.remove(0, st.bytes.size());
                if (got != st.bytes)
                    mismatches << QStringLiteral("raw data differs: expected %1 got %2")
                                      .arg(QString::fromLatin1(st.bytes.toPercentEncoding()),
                                           QString::fromLatin1(got.toPercentEncoding()));
            }
            c->steps.removeFirst();
            break;
        }
        case Step::Close:
            c->steps.removeFirst();
            c->socket->flush();
            c->socket->disconnectFromHost();
            return;
        // The socket stays open but no more is sent or checked. Clearing the steps lets
        // scriptsDone count this connection as finished.
        case Step::Stall:
            c->stalled = true;
            c->steps.clear();
            return;
        }
    }
}

// The predicate is checked once more after the deadline, so a condition that became true during
// the last pump still counts. Each pass handles events for up to 5 ms and then sleeps 1 ms.
bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace vostrel::test
