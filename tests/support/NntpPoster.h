#pragma once
// Posts articles to the test news server as another program would, so a test has something to
// read: one reader connection (MODE READER), one article per call, UTF-8 headers and body. Also
// reads back what a test (or the program) posted, once the server shows it.
#include "LineClient.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLocale>
#include <QThread>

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
    // references: the parent's References and Message-ID, blank-separated. subject goes out as
    // given: an encoded, even folded, header value stays as it is.
    QByteArray post(const QString &group, const QByteArray &from, const QByteArray &subject, const QByteArray &body,
                    const QByteArray &references = {}, const char *idTag = "poste")
    {
        return postAs(uniqueMessageId(idTag), group, from, subject, body, references);
    }
    // The same under a Message-ID of the caller's (one the body may quote).
    QByteArray postAs(const QByteArray &id, const QString &group, const QByteArray &from, const QByteArray &subject,
                      const QByteArray &body, const QByteArray &references = {})
    {
        const QByteArray date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss").toUtf8();
        QByteArray h = "From: " + from + "\r\nNewsgroups: " + group.toUtf8() + "\r\nSubject: " + subject + "\r\nDate: " + date
            + " +0000\r\nMessage-ID: " + id;
        if (!references.isEmpty())
            h += "\r\nReferences: " + references;
        h += "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit";
        return postArticle(h, body, subject) ? id : QByteArray();
    }

    // An article of the caller's own header lines (CR LF between them, no blank line after) and
    // body (lines ending in LF or CR LF); false, with the test failed, when the server refused it.
    bool postArticle(const QByteArray &headers, QByteArray body, const QByteArray &what = {})
    {
        QByteArray a = headers + "\r\n\r\n";
        if (body.endsWith('\n'))
            body.chop(1);
        for (QByteArray l : body.split('\n')) {
            if (l.endsWith('\r'))
                l.chop(1);
            a += (l.startsWith('.') ? "." : "") + l + "\r\n";
        }
        a += ".\r\n";
        const QByteArray invite = m_client.command("POST");
        if (!invite.startsWith("340")) {
            ADD_FAILURE() << "POST: " << invite.constData();
            return false;
        }
        m_client.send(a);
        const QByteArray r = m_client.line();
        if (!r.startsWith("240")) {
            ADD_FAILURE() << "POST " << what.constData() << ": " << r.constData();
            return false;
        }
        return true;
    }

    // The block that answers the last of `commands` (say {"GROUP g", "ARTICLE"}), once every reply
    // is a success; asked again on a fresh connection (the server files an article a moment after
    // taking it) until `ms` have passed. Empty when it never came.
    static QList<QByteArray> readBack(const TestServers &s, const QList<QByteArray> &commands, int ms = 10000)
    {
        const QDeadlineTimer end(ms);
        do {
            NntpPoster c(s);
            bool ok = c.ready();
            for (const QByteArray &cmd : commands)
                ok = ok && c.client().command(cmd).startsWith('2');
            if (ok)
                return c.client().block();
            QThread::msleep(200);
        } while (!end.hasExpired());
        return {};
    }
    // The same as one text, each line ending in CR LF.
    static QByteArray readBackText(const TestServers &s, const QList<QByteArray> &commands, int ms = 10000)
    {
        QByteArray t;
        for (const QByteArray &l : readBack(s, commands, ms))
            t += l + "\r\n";
        return t;
    }

private:
    LineClient m_client;
    bool m_ok = false;
};

} // namespace vostrel::test
