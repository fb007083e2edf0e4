// Proves the test servers behave as every other end-to-end test expects: posting and reading back
// on INN, its TLS and AUTHINFO ports, and the SMTP server storing what it accepts.
// Talks raw protocol over sockets so that it depends on nothing of ours but the env file.
#include "LineClient.h"
#include "TestServers.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

using TestServersTest = E2eTest;

TEST_F(TestServersTest, NntpPostsThenReadsBackByMessageId)
{
    LineClient c(servers, servers.nntpPort, false);
    ASSERT_TRUE(c.connected()) << c.error().toStdString();
    // A 200 greeting is the NNTP reply for a server that allows posting.
    ASSERT_TRUE(c.line().startsWith("200"));
    ASSERT_TRUE(c.command("MODE READER").startsWith("200")) << "posting must be allowed";

    // Every configured group but the auth one is listed on this port, each with a description.
    // Groups that other tests create on the shared server are not this test's business.
    ASSERT_TRUE(c.command("LIST NEWSGROUPS vostrel.*").startsWith("215"));
    QStringList listed;
    // Each line is "name<TAB>description". Groups outside the configured list are skipped, because
    // other tests create groups on the same server.
    for (const QByteArray &l : c.block()) {
        const QList<QByteArray> parts = l.split('\t');
        const QString name = QString::fromUtf8(parts[0]);
        if (!servers.groups.contains(name))
            continue;
        ASSERT_EQ(parts.size(), 2) << l.constData();
        EXPECT_FALSE(parts[1].trimmed().isEmpty()) << l.constData();
        listed << name;
    }
    // Both lists are sorted because the server's listing order is not fixed.
    QStringList expected = servers.groups;
    expected.removeAll(servers.authGroup);
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);

    const QByteArray mid = uniqueMessageId("harness");
    // The first configured group; value(0) gives an empty name if the list is empty.
    const QByteArray group = servers.groups.value(0).toUtf8();
    ASSERT_TRUE(c.command("POST").startsWith("340"));
    // The body's "..starts with a dot" is the dot-stuffed form, and the final ".\r\n" ends the
    // POST.
    c.send("From: Harness <harness@vostrel.test>\r\nNewsgroups: " + group + "\r\nSubject: harness check\r\n"
           "Message-ID: " + mid + "\r\n\r\nfirst line\r\n..starts with a dot\r\n.\r\n");
    ASSERT_TRUE(c.line().startsWith("240"));

    ASSERT_TRUE(c.command("ARTICLE " + mid).startsWith("220"));
    const QList<QByteArray> article = c.block();
    EXPECT_TRUE(article.contains("Message-ID: " + mid));
    EXPECT_TRUE(article.contains("Newsgroups: " + group));
    ASSERT_GE(article.size(), 2);
    // The last two body lines must read back with a single leading dot.
    EXPECT_EQ(article.mid(article.size() - 2), (QList<QByteArray>{"first line", ".starts with a dot"}));
    EXPECT_TRUE(c.command("QUIT").startsWith("205"));
}

TEST_F(TestServersTest, TlsPortsPresentTheAnnouncedCertificate)
{
    struct Case { const char *name; quint16 port; const char *banner; };
    // NNTP greets with 200 and SMTP with 220, which are the banners expected after the TLS
    // handshake.
    const Case cases[] = {{"nntps", servers.nntpsPort, "200"}, {"smtps", servers.smtpsPort, "220"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        LineClient c(servers, k.port, true);
        ASSERT_TRUE(c.connected()) << c.error().toStdString();
        // The hex SHA-256 of the peer certificate must match the fingerprint from the env file,
        // the same one the send queue pins.
        EXPECT_EQ(c.socket().peerCertificate().digest(QCryptographicHash::Sha256).toHex().toStdString(),
                  servers.certSha256.toStdString());
        EXPECT_TRUE(c.line().startsWith(k.banner));
    }
}

TEST_F(TestServersTest, AuthPortRefusesUntilAuthinfo)
{
    LineClient c(servers, servers.nntpAuthPort, false);
    ASSERT_TRUE(c.connected()) << c.error().toStdString();
    // Matching "20" accepts either 200 or 201.
    ASSERT_TRUE(c.line().startsWith("20"));
    const QByteArray group = "GROUP " + servers.authGroup.toUtf8();
    // The expected codes follow NNTP authentication: 480 until authenticated, 381 for password
    // needed, 481 for rejected, 281 for accepted, then 211 once the group opens.
    EXPECT_TRUE(c.command(group).startsWith("480"));
    EXPECT_TRUE(c.command("AUTHINFO USER " + servers.nntpUser.toUtf8()).startsWith("381"));
    EXPECT_TRUE(c.command("AUTHINFO PASS wrong-" + servers.nntpPassword.toUtf8()).startsWith("481"));
    // After a rejected password, USER must be sent again before PASS.
    EXPECT_TRUE(c.command("AUTHINFO USER " + servers.nntpUser.toUtf8()).startsWith("381"));
    EXPECT_TRUE(c.command("AUTHINFO PASS " + servers.nntpPassword.toUtf8()).startsWith("281"));
    EXPECT_TRUE(c.command(group).startsWith("211"));

    // The auth group stays closed to the plain port's readers.
    LineClient plain(servers, servers.nntpPort, false);
    ASSERT_TRUE(plain.connected());
    // The greeting and the MODE READER reply are read and ignored; only the GROUP refusal matters
    // here.
    plain.line();
    plain.command("MODE READER");
    EXPECT_TRUE(plain.command(group).startsWith("480"));
}

TEST_F(TestServersTest, SmtpStoresWhatItAccepts)
{
    const QByteArray mid = uniqueMessageId("smtp");
    const QByteArray message = "From: a@vostrel.test\r\nTo: b@vostrel.test\r\nSubject: harness\r\nMessage-ID: " + mid +
                               "\r\n\r\nbody\r\n..dotted\r\n.\r\n";
    auto sendMessage = [&](LineClient &c) {
        EXPECT_TRUE(c.command("MAIL FROM:<a@vostrel.test>").startsWith("250"));
        EXPECT_TRUE(c.command("RCPT TO:<b@vostrel.test>").startsWith("250"));
        EXPECT_TRUE(c.command("DATA").startsWith("354"));
        c.send(message);
        EXPECT_TRUE(c.line().startsWith("250"));
    };

    {   // Plain port, no authentication.
        LineClient c(servers, servers.smtpPort, false);
        ASSERT_TRUE(c.connected()) << c.error().toStdString();
        ASSERT_TRUE(c.smtpReply().startsWith("220"));
        c.send("EHLO client.vostrel.test\r\n");
        ASSERT_TRUE(c.smtpReply().startsWith("250"));
        sendMessage(c);
        QByteArray json;
        const QByteArray stored = servers.waitForMail(mid, 10000, &json);
        // The stored copy has the dot stuffing undone and no terminating "." line.
        EXPECT_TRUE(stored.endsWith("\r\nbody\r\n.dotted\r\n")) << stored.constData();
        // The check depends on the server's JSON layout: a newline and two spaces before the first
        // recipient.
        EXPECT_TRUE(json.contains("\"rcpt_tos\": [\n  \"b@vostrel.test\"")) << json.constData();
    }
    {   // STARTTLS port: nothing before TLS, then nothing before AUTH.
        LineClient c(servers, servers.smtpStartTlsPort, false);
        ASSERT_TRUE(c.connected()) << c.error().toStdString();
        ASSERT_TRUE(c.smtpReply().startsWith("220"));
        QList<QByteArray> ehlo;
        c.send("EHLO client.vostrel.test\r\n");
        c.smtpReply(&ehlo);
        // STARTTLS is advertised as a continuation line of the multi-line EHLO reply.
        EXPECT_TRUE(ehlo.contains("250-STARTTLS"));
        EXPECT_TRUE(c.command("MAIL FROM:<a@vostrel.test>").startsWith("530"));
        ASSERT_TRUE(c.command("STARTTLS").startsWith("220"));
        // After the 220 reply, the same socket switches to TLS in place.
        c.socket().startClientEncryption();
        ASSERT_TRUE(c.socket().waitForEncrypted(10000)) << c.error().toStdString();
        // SMTP requires EHLO again after STARTTLS, because the session starts over.
        c.send("EHLO client.vostrel.test\r\n");
        ASSERT_TRUE(c.smtpReply().startsWith("250"));
        EXPECT_TRUE(c.command("MAIL FROM:<a@vostrel.test>").startsWith("530"));
        // AUTH PLAIN takes NUL, user, NUL and password, with an empty authorization identity,
        // encoded in base64.
        const QByteArray plainAuth = QByteArray('\0' + servers.smtpUser.toUtf8() + '\0' + servers.smtpPassword.toUtf8());
        ASSERT_TRUE(c.command("AUTH PLAIN " + plainAuth.toBase64()).startsWith("235"));
        const QByteArray secondMid = uniqueMessageId("smtp-tls");
        // A fresh Message-ID lets waitForMail find this second message rather than the first one.
        const QByteArray body = QByteArray(message).replace(mid, secondMid);
        EXPECT_TRUE(c.command("MAIL FROM:<a@vostrel.test>").startsWith("250"));
        EXPECT_TRUE(c.command("RCPT TO:<b@vostrel.test>").startsWith("250"));
        EXPECT_TRUE(c.command("DATA").startsWith("354"));
        c.send(body);
        EXPECT_TRUE(c.line().startsWith("250"));
        QByteArray json;
        EXPECT_FALSE(servers.waitForMail(secondMid, 10000, &json).isEmpty());
        EXPECT_TRUE(json.contains(QByteArray("\"auth_user\": \"" + servers.smtpUser.toUtf8() + '"'))) << json.constData();
        EXPECT_TRUE(json.contains("\"tls\": true")) << json.constData();
    }
}

} // namespace
} // namespace vostrel::test
