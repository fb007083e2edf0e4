#pragma once
// A line-at-a-time client over a plain or TLS socket, for end-to-end tests that speak raw NNTP or
// SMTP to the test servers. Trusts only the servers' own self-signed certificate.
#include "TestServers.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace vostrel::test {

// A line-at-a-time client over a plain or TLS socket.
class LineClient {
public:
    LineClient(const TestServers &s, quint16 port, bool tls)
    {
        // Trust only the servers' own self-signed certificate, so a wrong one fails the handshake.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(s.certPath));
        m_socket.setSslConfiguration(conf);
        m_socket.setPeerVerifyName(QStringLiteral("localhost"));
        if (tls)
            m_socket.connectToHostEncrypted(s.host, port);
        else
            m_socket.connectToHost(s.host, port);
        m_ok = tls ? m_socket.waitForEncrypted(10000) : m_socket.waitForConnected(10000);
    }
    bool connected() const { return m_ok; }
    QString error() const { return m_socket.errorString(); }
    QSslSocket &socket() { return m_socket; }

    // One reply line without its CR LF; empty on time-out.
    QByteArray line()
    {
        while (!m_socket.canReadLine()) {
            if (!m_socket.waitForReadyRead(10000))
                return {};
        }
        QByteArray l = m_socket.readLine();
        if (l.endsWith("\r\n"))
            l.chop(2);
        return l;
    }
    // Lines up to the terminating "." of a multi-line block, unstuffed.
    QList<QByteArray> block()
    {
        QList<QByteArray> lines;
        for (QByteArray l = line(); l != "." && !l.isNull(); l = line())
            lines << (l.startsWith("..") ? l.mid(1) : l);
        return lines;
    }
    // The last line of a (possibly multi-line) SMTP reply, and every line in *all.
    QByteArray smtpReply(QList<QByteArray> *all = nullptr)
    {
        QByteArray l;
        do {
            l = line();
            if (all)
                *all << l;
        } while (l.size() > 3 && l.at(3) == '-');
        return l;
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    QByteArray command(const QByteArray &cmd)
    {
        send(cmd + "\r\n");
        return line();
    }

private:
    QSslSocket m_socket;
    bool m_ok = false;
};

} // namespace vostrel::test
