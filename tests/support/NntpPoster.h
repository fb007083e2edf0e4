#pragma once
// Posts articles to the test news server as another program would, so a test has something to
// read: one reader connection (MODE READER), one article per call, UTF-8 headers and body.
#include "LineClient.h"

#include <QDateTime>
#include <QLocale>

namespace vostrel::test {

class NntpPoster {
public:
    explicit NntpPoster(const TestServers &s) : m_client(s, s.nntpPort, false)
    {
        m_ok = m_client.connected() && m_client.line().startsWith("20") && m_client.command("MODE READER").startsWith("20");
    }
    bool ready() const { return m_ok; }
    LineClient &client() { return m_client; }  // to read back what was posted

    // The article's Message-ID, or empty (with the test failed) when the server refused it.
    // references: the parent's References and Message-ID, blank-separated.
    QByteArray post(const QString &group, const QByteArray &from, const QByteArray &subject, const QByteArray &body,
                    const QByteArray &references = {}, const char *idTag = "poste")
    {
        const QByteArray id = uniqueMessageId(idTag);
        const QByteArray date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss").toUtf8();
        QByteArray a = "From: " + from + "\r\nNewsgroups: " + group.toUtf8() + "\r\nSubject: " + subject + "\r\nDate: " + date
            + " +0000\r\nMessage-ID: " + id;
        if (!references.isEmpty())
            a += "\r\nReferences: " + references;
        a += "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        for (const QByteArray &l : body.split('\n'))
            a += (l.startsWith('.') ? "." : "") + l + "\r\n";
        a += ".\r\n";
        const QByteArray invite = m_client.command("POST");
        if (!invite.startsWith("340")) {
            ADD_FAILURE() << "POST: " << invite.constData();
            return {};
        }
        m_client.send(a);
        const QByteArray r = m_client.line();
        if (!r.startsWith("240")) {
            ADD_FAILURE() << "POST " << subject.constData() << ": " << r.constData();
            return {};
        }
        return id;
    }

private:
    LineClient m_client;
    bool m_ok = false;
};

} // namespace vostrel::test
