#pragma once
// A scripted NNTP peer on 127.0.0.1 (port chosen by the system) for faults a real server will not
// produce. Each accepted connection runs the next script: it sends what the script says, checks
// every byte the client sends against what the script expects, and can stall or drop mid-reply.
// Optional TLS with a given certificate and key.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace vostrel::test {

struct Step {
    enum Kind { Send, Expect, ExpectRaw, Close, Stall };
    Kind kind;
    QByteArray bytes;
    int chunk = 0;  // Send: write in pieces of this size, one per event-loop turn (0 = at once)
};

class Script {
public:
    Script &send(const QByteArray &bytes, int chunk = 0) { steps.append({Step::Send, bytes, chunk}); return *this; }
    Script &line(const QByteArray &l) { return send(l + "\r\n"); }
    // The next line from the client must be exactly this (CR LF added).
    Script &expect(const QByteArray &l) { steps.append({Step::Expect, l + "\r\n", 0}); return *this; }
    Script &expectRaw(const QByteArray &bytes) { steps.append({Step::ExpectRaw, bytes, 0}); return *this; }
    // expect(command) then reply with these lines.
    Script &on(const QByteArray &command, const QByteArray &reply) { return expect(command).line(reply); }
    Script &close() { steps.append({Step::Close, {}, 0}); return *this; }
    Script &stall() { steps.append({Step::Stall, {}, 0}); return *this; }
    QList<Step> steps;
};

class FakeNntpServer : public QObject {
    Q_OBJECT
public:
    FakeNntpServer();
    ~FakeNntpServer() override;
    // TLS with this certificate and key (PEM); call before listen().
    bool useTls(const QByteArray &certPem, const QByteArray &keyPem);
    bool listen();
    quint16 port() const;

    void add(const Script &s) { m_scripts.append(s); }
    int connections() const { return m_connections; }
    // Everything each connection received, and every mismatch against the scripts.
    QList<QByteArray> received;
    QStringList mismatches;
    bool scriptsDone() const;

private:
    struct Conn;
    void onNewConnection();
    void run(Conn *c);

    std::unique_ptr<QTcpServer> m_server;
    QList<Script> m_scripts;
    QList<Conn *> m_conns;
    int m_connections = 0;
};

// Pumps events until pred() holds or the time is up; returns pred().
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace vostrel::test
