// The wait dialog's session: lines and counts handed over, QUIT after success, the failure texts.
#include "FakeNntpServer.h"

#include "transport/NntpWaitSession.h"

#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Builds settings that point at the loopback host on the given port.
NntpServerSettings target(quint16 port)
{
    NntpServerSettings s;
    s.code = 3;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    return s;
}

TEST(NntpWaitSession, HandsOverEachLineThenQuits)
{
    FakeNntpServer server;
    ASSERT_TRUE(server.listen());
    // The session sends CAPABILITIES, then MODE READER, then the command for its kind. A 500 reply
    // to CAPABILITIES does not stop it, and QUIT follows the end of the list.
    server.add(Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 ok").on("LIST NEWSGROUPS", "215 descriptions")
                   .line("fr.a\tPremier").line("fr.b\tSecond").line(".").on("QUIT", "205 bye").close());
    NntpWaitSession w(NntpWaitSession::Kind::Descriptions, target(server.port()));
    EXPECT_EQ(w.title(), QStringLiteral("Descriptif des forums \"127.0.0.1\""));
    QList<QPair<QByteArray, int>> lines;
    // onLine receives each listed line with a running count starting at 1; the terminator is not
    // passed on.
    w.onLine = [&](const QByteArray &l, int n) { lines << qMakePair(l, n); };
    int result = -1;
    QObject::connect(&w, &NntpWaitSession::finished, [&](bool ok) { result = ok; });
    ASSERT_TRUE(w.start());
    EXPECT_EQ(w.status(), QStringLiteral("Connexion en cours ..."));
    ASSERT_TRUE(waitFor([&] { return result >= 0; }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lines, (QList<QPair<QByteArray, int>>{{"fr.a\tPremier", 1}, {"fr.b\tSecond", 2}}));
    EXPECT_EQ(w.status(), QStringLiteral("Récupération des descriptifs : 1 reçus ..."));  // at most every 500 ms
    EXPECT_TRUE(server.scriptsDone());
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
}

TEST(NntpWaitSession, FailuresAndCancel)
{
    FakeNntpServer server;
    ASSERT_TRUE(server.listen());
    // The first script refuses LIST with 502. The second takes LIST and then sends nothing, so
    // that session stays waiting until it is cancelled.
    server.add(Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 ok").on("LIST", "502 no permission").stall());
    server.add(Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 ok").expect("LIST").stall());
    {
        NntpWaitSession w(NntpWaitSession::Kind::Groups, target(server.port()));
        int result = -1;
        QObject::connect(&w, &NntpWaitSession::finished, [&](bool ok) { result = ok; });
        ASSERT_TRUE(w.start());
        ASSERT_TRUE(waitFor([&] { return result >= 0; }));
        EXPECT_EQ(result, 0);
        // The failure text puts the server's reply line after a CRLF.
        EXPECT_EQ(w.errorMessage(), QStringLiteral("Echec avec l'erreur : \r\n502 no permission"));
    }
    {
        NntpWaitSession w(NntpWaitSession::Kind::Groups, target(server.port()));
        int result = -1;
        QObject::connect(&w, &NntpWaitSession::finished, [&](bool ok) { result = ok; });
        ASSERT_TRUE(w.start());
        // The test waits until LIST has reached the server, so cancel hits a session waiting on
        // its reply.
        ASSERT_TRUE(waitFor([&] { return server.received.size() == 2 && server.received[1].contains("LIST"); }));
        w.cancel();
        // Cancel reports finished(false) before returning and leaves the session disconnected.
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(w.cancelled());
        EXPECT_EQ(w.session().State(), nntpNotConnected);
    }
    {
        NntpWaitSession w(NntpWaitSession::Kind::NewGroups, target(1));  // nothing listens there
        EXPECT_EQ(w.title(), QStringLiteral("Nouveaux forums sur \"127.0.0.1\""));
        int result = -1;
        QObject::connect(&w, &NntpWaitSession::finished, [&](bool ok) { result = ok; });
        ASSERT_TRUE(w.start());
        // A refused connection can take longer to report, hence the 10 s wait. It yields the text
        // for a server that cannot be found.
        ASSERT_TRUE(waitFor([&] { return result >= 0; }, 10000));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(w.errorMessage(), QStringLiteral("Echec : le serveur est introuvable."));
    }
}

} // namespace
