#pragma once
// Where the real servers of the end-to-end tests are: scripts/test-servers.sh starts them on
// 127.0.0.1 and writes every connection fact to one env file (KEY=VALUE lines), read here.
// The servers are shared by every run on the machine and keep what was posted while they run:
// tests use unique Message-IDs and never assume an empty group or mail folder.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <optional>

namespace vostrel::test {

struct TestServers {
    QString stateDir;           // ends with "/"
    QString host;               // 127.0.0.1
    // NNTP (INN). On the plain port localhost is a feed peer: readers send MODE READER first.
    quint16 nntpPort = 0;
    quint16 nntpsPort = 0;      // TLS from the first byte
    quint16 nntpAuthPort = 0;   // answers 480 until AUTHINFO USER/PASS succeeds
    QString nntpUser;
    QString nntpPassword;
    QStringList groups;         // unmoderated, posting allowed, with descriptions
    QString authGroup;          // one of groups, readable only through nntpAuthPort
    QString pathHost;           // first element of Path: in articles the server injects
    // The self-signed certificate of every TLS port (NNTP and SMTP), made at each start.
    QString certPath;
    QByteArray certSha256;      // lower-case hex, as QSslCertificate::digest(Sha256).toHex()
    // SMTP (aiosmtpd). Every accepted message becomes NNNNNN.eml (the DATA bytes, unstuffed)
    // beside NNNNNN.json (mail_from, rcpt_tos, auth_user, tls, port) in mailDir.
    quint16 smtpPort = 0;           // plain, no authentication
    quint16 smtpStartTlsPort = 0;   // STARTTLS required, then AUTH PLAIN/LOGIN required
    quint16 smtpsPort = 0;          // TLS from the first byte, AUTH required
    QString smtpUser;
    QString smtpPassword;
    QString mailDir;            // ends with "/"

    // $VOSTREL_TEST_SERVERS_ENV, else servers.env in $VOSTREL_TEST_SERVERS_DIR, else
    // /tmp/vostrel-test-servers/servers.env.
    static QString envFilePath();
    // Reads the env file and checks that every port accepts a connection. On failure returns
    // nothing and sets *error to a message that says how to start the servers.
    static std::optional<TestServers> load(QString *error);

    // The stored message (.eml bytes) whose bytes contain `needle`, waiting up to timeoutMs for
    // it to arrive; empty when none came. *envelopeJson gets its .json file when given.
    QByteArray waitForMail(const QByteArray &needle, int timeoutMs = 10000,
                           QByteArray *envelopeJson = nullptr) const;

    // Creates a newsgroup (posting allowed) on the INN server through its control channel, so a
    // test can have a group nobody else posts to. False with *error set when INN refused.
    bool createGroup(const QString &name, QString *error = nullptr) const;
    // The same with a status ("y", "m", "n") and, when given, a description added to the server's
    // newsgroups file, which LIST NEWSGROUPS reads at each request.
    bool createGroup(const QString &name, const QString &status, const QString &description,
                     QString *error = nullptr) const;
    // Best effort: the group and its description leave the server.
    void removeGroup(const QString &name) const;
};

// Removes the groups it was given when the test ends, passed or failed.
struct GroupCleanup {
    const TestServers &servers;
    QStringList names;
    ~GroupCleanup()
    {
        for (const QString &n : names)
            servers.removeGroup(n);
    }
};

// A newsgroup name no other run has used: "vostrel.t.<tag>.<random>".
QString uniqueGroupName(const char *tag);

// A Message-ID no other run has used: "<tag.random@vostrel.test>".
QByteArray uniqueMessageId(const char *tag);

// Base of every end-to-end test: `servers` is ready in the test body. When the servers are not
// up the test fails (it never skips) saying to run scripts/test-servers.sh start.
class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    TestServers servers;
};

} // namespace vostrel::test
