// The program's session against a scripted peer: the steps after connecting, chunked overview,
// authentication retries, the reconnection budget, header capture, NEWGROUPS and TLS pinning.
#include "FakeNntpServer.h"

#include "TestSupport.h"
#include "shell/DateUtil.h"
#include "transport/NntpCliPlus.h"
#include "transport/NntpReply.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;
using namespace Qt::StringLiterals;

namespace {

// One recorded OnRequestDone emission; chained is read from RequestDoneChaineXOver inside the
// handler, so it reflects the client's state during that completion.
struct Done {
    TNntpRequest rq;
    quint16 err;
    bool chained;
};

// The fixture pairs one scripted peer with server code 1 and forums 10 and 11. The client under
// test finds them through the lookup callbacks. Every completion is appended to done in arrival
// order.
class NntpCliPlusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // listen must succeed before port() is read below, or srv.port would point nowhere.
        ASSERT_TRUE(server.listen());
        srv.code = 1;
        srv.host = QStringLiteral("127.0.0.1");
        srv.port = server.port();
        // Forum 10 names group fr.test and forum 11 names fr.autre; the tests address them by
        // these numbers.
        forums[10] = {10, 1, "fr.test", false, {}, {}};
        forums[11] = {11, 1, "fr.autre", false, {}, {}};
        // Each lookup copies srv when it is called, so a test that changes srv.port or
        // srv.startTls before starting an action affects that action. Any other code or number
        // yields nullopt, which the refusal test relies on.
        s.findServer = [this](int code) { return code == srv.code ? std::optional(srv) : std::nullopt; };
        s.findForum = [this](int n) { return forums.contains(n) ? std::optional(forums[n]) : std::nullopt; };
        // A 3000 ms deadline per step; the stall test lowers it to keep its timing bounds short.
        s.setTimeout(3000);
        // Connected first, so handlers that tests add later run after done has already grown for
        // the same emission.
        QObject::connect(&s, &TNntpCli::OnRequestDone, [this](TNntpRequest rq, quint16 err) {
            done.append({rq, err, s.RequestDoneChaineXOver()});
        });
    }
    // mismatches collects commands the script did not expect; any of them fails the test after it
    // has run.
    void TearDown() override { EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString(); }
    // True once at least n completions are recorded within ms milliseconds.
    bool waitDone(int n, int ms = 5000) { return waitFor([&] { return done.size() >= n; }, ms); }
    // The 500 to CAPABILITIES makes the client fall back to sending MODE READER, the path of a
    // server without capabilities.
    static Script greeting() { return Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 reader"); }

    FakeNntpServer server;
    NntpServerSettings srv;
    QMap<int, NntpForumSettings> forums;
    // The client under test; the TLS tests build a plain TNntpCli instead.
    TNntpCliPlus s;
    // done[0] is always the connection; the next entries depend on the action.
    QList<Done> done;
};

// Traces login, GROUP and a two-chunk overview whose first chunk is refused with 423.
TEST_F(NntpCliPlusTest, OverviewGoesOutInChunksAndAnEmptyChunkDoesNotStopIt)
{
    // With loginRequired the session sends AUTHINFO USER and PASS between MODE READER and GROUP;
    // both count as steps of the connection.
    srv.loginRequired = true;
    srv.login = QStringLiteral("joe");
    srv.password = QStringLiteral("pw");
    server.add(greeting()
                   .on("AUTHINFO USER joe", "381 pass").on("AUTHINFO PASS pw", "281 ok")
                   .on("GROUP fr.test", "211 700 1001 1700 fr.test")
                   .on("XOVER 1001-1500", "423 no articles in that range")
                   .expect("XOVER 1501-2000").line("224 overview").line("1501\ta\tb\td\t<1@x>\t\t10\t1")
                   .line("1502\ta\tb\td\t<2@x>\t\t10\t1").line(".")
                   .stall());
    // Server 1, forum 10; the remaining arguments are left empty or false.
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    ASSERT_TRUE(waitDone(2));  // connect, then GROUP (MODE READER and AUTHINFO stay inside)
    EXPECT_EQ(done[1].rq, nntpGroup);
    EXPECT_EQ(done[1].err, 0);
    // The low mark 1001 comes from the third field of the 211 reply.
    EXPECT_EQ(s.ArticleFirst(), 1001);
    EXPECT_EQ(s.MemoAction(), aecXOver);

    // 1001-1700 becomes 1001-1500 and 1501-2000, as chunksOf shows. The 423 on the first chunk is
    // a completion with err 0, not a failure.
    ASSERT_TRUE(s.XOverDeA(1001, 1700));
    EXPECT_TRUE(s.ChaineXOverRestante());
    ASSERT_TRUE(waitDone(4));
    EXPECT_EQ(done[2].rq, nntpXOver);
    EXPECT_EQ(done[2].err, 0);
    // chained is true on every chunk completion except the last, which is how a caller tells a
    // step from the end.
    EXPECT_TRUE(done[2].chained);
    EXPECT_EQ(done[3].err, 0);
    EXPECT_FALSE(done[3].chained);
    EXPECT_FALSE(s.ChaineXOverEnCours());
    // Only the two lines of the second chunk count; the 423 chunk adds none.
    EXPECT_EQ(s.NbMessageXOver(), 2);
}

TEST_F(NntpCliPlusTest, NextChunkLeavesWhenTheReplyIsWholeAndEventsKeepTheirOrder)
{
    // Builds a whole 224 reply with count lines numbered from first, each carrying Message-ID
    // <n@x>.
    const auto reply = [](int first, int count) -> QByteArray {
        QByteArray r("224 overview\r\n");
        for (int n = first; n < first + count; ++n)
            r += QByteArray::number(n) + "\ts\tf\t\t<" + QByteArray::number(n) + "@x>\t\t10\t1\r\n";
        r += ".\r\n";
        return r;
    };
    // The second reply follows its command at once and the server closes after the last one:
    // every line still arrives, after the completion of the chunk before it.
    server.add(greeting()
                   .on("GROUP fr.test", "211 3 1 1200 fr.test")
                   .expect("XOVER 1-500").send(reply(1, 3))
                   .expect("XOVER 501-1000").send(reply(501, 2))
                   .expect("XOVER 1001-1500").send(reply(1001, 1)).close());
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    ASSERT_TRUE(waitDone(2));
    QStringList events;
    quint32 sentAtLastLineOfFirst = 0;
    // SendCount counts bytes written, so the difference below is a byte length.
    const quint32 sentBefore = s.SendCount();
    // Each line is logged by its article number, the text before the first tab.
    QObject::connect(&s, &TNntpCli::OnMessageLines, [&](LineBatch lines) {
        for (QByteArrayView l : lines) {
            events << QString::fromLatin1(l.first(l.indexOf('\t')));
            if (l.startsWith("3\t"))
                sentAtLastLineOfFirst = s.SendCount();
        }
    });
    // Runs after the fixture's handler, logging completions in between the lines.
    QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
        events << QStringLiteral("done %1 %2 %3").arg(int(rq)).arg(err).arg(s.RequestDoneChaineXOver());
    });
    ASSERT_TRUE(s.XOverDeA(1, 1200));
    // Five completions: connect, GROUP and three chunks.
    ASSERT_TRUE(waitDone(5));
    const QString chained = QStringLiteral("done %1 0 1").arg(int(nntpXOver));
    const QString last = QStringLiteral("done %1 0 0").arg(int(nntpXOver));
    // (The close then starts the pending action's reconnections, which this peer does not serve.)
    EXPECT_EQ(events.mid(0, 9), QStringList({u"1"_s, u"2"_s, u"3"_s, chained, u"501"_s, u"502"_s, chained, u"1001"_s, last}));
    // The second command was on its way before the first chunk's last line was handed over.
    EXPECT_EQ(sentAtLastLineOfFirst - sentBefore, quint32(sizeof "XOVER 1-500\r\nXOVER 501-1000\r\n" - 1));
    // 3 + 2 + 1 lines over the three chunks.
    EXPECT_EQ(s.NbMessageXOver(), 6);
    // Every scripted step, through the close, was consumed.
    EXPECT_TRUE(server.scriptsDone());
}

TEST_F(NntpCliPlusTest, HugeClaimedRangeIsBoundedAndARunOfEmptyChunksEndsIt)
{
    // The server claims two billion articles and has none: the overview asks for the newest
    // PlafondXOver numbers only and gives up after TranchesVidesMax empty chunks in a row.
    const qint64 top = 2000000000;
    // The window holds kPlafondXOver numbers ending at top; with a ceiling of 2500 and top 3000,
    // from would be 501.
    const qint64 from = top - TNntpCliPlus::kPlafondXOver + 1;
    Script script = greeting().on("GROUP fr.test", "211 2000000000 1 2000000000 fr.test");
    // One expected chunk per allowed empty run step, 500 numbers each from from. An empty 224 and
    // a 423 alternate to show that both count as empty.
    for (int i = 0; i < TNntpCliPlus::kTranchesVidesMax; ++i) {
        const QByteArray range = QByteArray::number(from + 500 * i) + '-' + QByteArray::number(from + 500 * i + 499);
        if (i % 2)
            script.on("XOVER " + range, "423 none");
        else
            script.on("XOVER " + range, "224 overview").line(".");
    }
    // stall keeps the connection open, so one more XOVER would still be received and counted
    // below.
    server.add(script.stall());
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    ASSERT_TRUE(waitDone(2));
    // The lower bound 1 is raised to from by the ceiling.
    ASSERT_TRUE(s.XOverDeA(1, top));
    ASSERT_TRUE(waitFor([&] { return !done.last().chained && done.last().rq == nntpXOver; }));
    waitFor([] { return false; }, 100);  // time for a chunk too many to arrive
    // Exactly kTranchesVidesMax commands: the run of empty chunks stopped the overview before
    // another chunk was sent.
    EXPECT_EQ(server.received.value(0).count("XOVER "), TNntpCliPlus::kTranchesVidesMax);
    EXPECT_EQ(done.last().err, 0);
    // XOverInterrompu marks an overview ended by the empty run rather than by reaching its upper
    // bound; the completion itself still carries err 0.
    EXPECT_TRUE(s.XOverInterrompu());
    EXPECT_FALSE(s.ChaineXOverEnCours());
    EXPECT_TRUE(server.scriptsDone());
}

TEST_F(NntpCliPlusTest, ALineResetsTheRunOfEmptyChunks)
{
    const QByteArray empty = "224 overview\r\n.\r\n";
    server.add(greeting().on("GROUP fr.test", "211 1 1 3000 fr.test")
                   .expect("XOVER 501-1000").send(empty)
                   .expect("XOVER 1001-1500").send("224 overview\r\n1200\ta\tb\td\t<1@x>\t\t10\t1\r\n.\r\n")
                   .expect("XOVER 1501-2000").send(empty)
                   .expect("XOVER 2001-2500").send(empty)
                   .stall());
    // With a run limit of 2 and a ceiling of 2500, 1-3000 starts at 501. 501-1000 is empty (run
    // 1), 1001-1500 has a line (run back to 0), 1501-2000 and 2001-2500 are empty (run 2), so
    // 2501-3000 is never sent.
    s.setTranchesVidesMax(2);
    s.setPlafondXOver(2500);  // 501 to 3000
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    ASSERT_TRUE(waitDone(2));
    ASSERT_TRUE(s.XOverDeA(1, 3000));
    ASSERT_TRUE(waitFor([&] { return !done.last().chained && done.last().rq == nntpXOver; }));
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(s.XOverInterrompu());
    // Only the line of chunk 1001-1500.
    EXPECT_EQ(s.NbMessageXOver(), 1);
    EXPECT_TRUE(server.scriptsDone());
    // Four XOVER commands, matching the trace above.
    EXPECT_EQ(server.received.value(0).count("XOVER "), 4);
}

// Each case stalls at a different step before GROUP completes; each must fail after about one
// deadline instead of using up the reconnections.
TEST_F(NntpCliPlusTest, StallBeforeTheSessionIsReadyCostsOneDeadlineNotTheWholeBudget)
{
    struct Case { const char *what; Script script; };
    const Case cases[] = {
        {"no banner", Script().stall()},
        {"no answer to MODE READER", Script().line("200 hi").on("CAPABILITIES", "500 what?").expect("MODE READER").stall()},
        {"no answer to GROUP", greeting().expect("GROUP fr.test").stall()},
    };
    // 400 ms per step keeps the bound on the whole action near one deadline.
    s.setTimeout(400);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh peer per case; s is reused, so each case waits for the disconnect at its end.
        FakeNntpServer peer;
        ASSERT_TRUE(peer.listen());
        // Budget plus one scripts, so a reconnection would be served and would show in
        // connections().
        for (int i = 0; i <= TNntpCliPlus::kReconnectBudget; ++i)
            peer.add(c.script);
        srv.port = peer.port();
        done.clear();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(s.LireXOver(1, 10, "", false));
        // The first recorded error, whether from the connection or from GROUP.
        const auto failure = [&] {
            for (const Done &d : done)  // the action's end: its connection, or its GROUP timed out
                if (d.err)
                    return d.err;
            return quint16(0);
        };
        ASSERT_TRUE(waitFor([&] { return failure() != 0; }, 8000));
        EXPECT_EQ(failure(), quint16(NetError::Timeout));
        EXPECT_LT(clock.elapsed(), 1500);  // the whole budget would take 6 x 400 ms
        // At most two connections, well below the budget plus one that the peer could serve.
        EXPECT_LE(peer.connections(), 2);
        // aecRien means no action remains pending to be resumed after a reconnection.
        EXPECT_EQ(s.MemoAction(), aecRien);
        // The next case starts a new connection only once this one is closed.
        waitFor([&] { return s.State() == nntpNotConnected; });
    }
}

TEST(NntpChunks, RangesSplitIntoChunksOf500)
{
    // Chunks start at the lower bound and step by 500. The last runs a full 500 even past the
    // upper bound (1-502 ends at 1000). A range only one past 500 stays one chunk (1-501). A
    // one-number range gives a one-number chunk.
    EXPECT_EQ(TNntpCliPlus::chunksOf(1001, 1700), (QByteArrayList{"1001-1500", "1501-2000"}));
    EXPECT_EQ(TNntpCliPlus::chunksOf(1, 501), (QByteArrayList{"1-501"}));
    EXPECT_EQ(TNntpCliPlus::chunksOf(1, 502), (QByteArrayList{"1-500", "501-1000"}));
    EXPECT_EQ(TNntpCliPlus::chunksOf(5, 5), (QByteArrayList{"5-5"}));
}

// The first 480 to AUTHINFO USER is retried on the same connection; the second is reported.
TEST_F(NntpCliPlusTest, AuthinfoIsRetriedOnceOn480ThenReported)
{
    srv.loginRequired = true;
    srv.login = QStringLiteral("joe");
    srv.password = QStringLiteral("pw");
    server.add(greeting()
                   .on("AUTHINFO USER joe", "480 again").on("AUTHINFO USER joe", "480 still no")
                   .stall());
    // Listing groups on server 1 also goes through login; the null destination is accepted.
    ASSERT_TRUE(s.ListeGroupes(1, nullptr));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].rq, nntpAuthenticate);
    // The refusal is reported on the authentication step, not as a connection failure.
    EXPECT_EQ(done[1].err, nntp::kAuthRequired);
    EXPECT_EQ(s.MemoAction(), aecRien);  // no reconnection loop against a refused login
    // 150 ms of quiet shows that no new connection follows.
    waitFor([] { return false; }, 150);
    EXPECT_EQ(server.connections(), 1);
}

// The overview reply is cut after a partial line, on every connection.
TEST_F(NntpCliPlusTest, ConnectionDroppedMidReplySpendsTheBudgetThen9999)
{
    // Every connection dies in the middle of the overview reply.
    const int attempts = 1 + TNntpCliPlus::kReconnectBudget;
    // One script per connection the client may open: the first plus each reconnection.
    for (int i = 0; i < attempts; ++i)
        server.add(greeting().on("GROUP fr.test", "211 2 1 2 fr.test")
                       .expect("XOVER 1-2").send("224 overview\r\n1\tpart").close());
    int groups = 0;
    QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) {
        // A reconnection redoes GROUP but not the overview, so the overview is asked again from
        // here each time.
        if (rq == nntpGroup && err == 0) {  // as the refresh does: overview after each GROUP
            ++groups;
            s.XOverDeA(1, 2);
        }
    });
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    // kReconnectSpent arrives on nntpConnect once all reconnections have been used.
    ASSERT_TRUE(waitFor([&] { return !done.isEmpty() && done.last().err == nntp::kReconnectSpent; }, 10000));
    EXPECT_EQ(done.last().rq, nntpConnect);
    EXPECT_EQ(server.connections(), attempts);
    // Each connection reached GROUP, so every reconnection resumed the pending action up to that
    // step.
    EXPECT_EQ(groups, attempts);
    EXPECT_EQ(s.MemoAction(), aecRien);
    int dropped = 0;
    for (const Done &d : done)
        dropped += d.rq == nntpXOver && d.err == quint16(NetError::ConnectionClosed);
    EXPECT_EQ(dropped, attempts);
}

TEST_F(NntpCliPlusTest, ArticleCapturesHeaderValues)
{
    // The header includes a folded References line, an X-Trace carrying an IPv4 address, and an
    // Xref.
    const QByteArray header =
        "Path: a!b\r\n"
        "Message-ID: <m1@x.org>\r\n"
        "Newsgroups: fr.test,fr.autre\r\n"
        "References: <r1@x>\r\n"
        " <r2@x>\r\n"
        "X-Trace: news.x 1700000000 10.0.0.1 (date)\r\n"
        "NNTP-Posting-Host: 192.168.1.20\r\n"
        "Xref: news.x fr.test:42 fr.autre:7\r\n";
    // The body repeats a Message-ID line after the blank line, which must not overwrite the header
    // value.
    server.add(greeting().on("GROUP fr.test", "211 9 40 48 fr.test")
                   .expect("ARTICLE 42").line("220 42 <m1@x.org>")
                   .send(header + "\r\nbody\r\nMessage-ID: <not@header>\r\n.\r\n")
                   .stall());
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    // Server 1, forum 10, article 42, written into dest.
    ASSERT_TRUE(s.LireArticle(1, 10, false, 500, &dest, 42));
    ASSERT_TRUE(waitFor([&] { return !done.isEmpty() && done.last().rq == nntpArticleByNumber; }));
    EXPECT_EQ(done.last().err, 0);
    EXPECT_EQ(s.MessageID(), QByteArray("<m1@x.org>"));
    EXPECT_EQ(s.Newsgroups(), QByteArray("fr.test,fr.autre"));
    // The folded continuation line is joined to the first with one space.
    EXPECT_EQ(s.RefMessagePere(), QByteArray("<r1@x> <r2@x>"));
    // RefMessage holds the Xref value.
    EXPECT_EQ(s.RefMessage(), QByteArray("news.x fr.test:42 fr.autre:7"));
    EXPECT_EQ(s.DerniereIP(), 0x0100000Au);  // 10.0.0.1 from X-Trace, first byte lowest
    // The header size counts every header line with its CRLF but not the blank separator line.
    EXPECT_EQ(s.TailleEntete(), header.size());
    EXPECT_TRUE(s.ReceptionEntete());
    // The terminating dot line is not written; the body's Message-ID line arrives unchanged.
    EXPECT_TRUE(dest.data().endsWith("body\r\nMessage-ID: <not@header>\r\n"));
}

TEST(NntpIp, FirstIPv4InAHeaderValue)
{
    EXPECT_EQ(TNntpCliPlus::firstIPv4("host 1700 192.168.1.20 (x)"), 0x1401A8C0u);
    EXPECT_EQ(TNntpCliPlus::firstIPv4("v1.2 then 999.1.1.1 then 8.8.4.4"), 0x04040808u);
    // A part over 255 rejects the whole token; no address is taken from its tail.
    EXPECT_EQ(TNntpCliPlus::firstIPv4("1234.5.6.7"), 0u);
    EXPECT_EQ(TNntpCliPlus::firstIPv4("no address"), 0u);
}

// Same forum: articles follow on the open connection. Different forum: QUIT and a new connection.
TEST_F(NntpCliPlusTest, ArticleOnTheSameGroupGoesStraightOutAnotherForumRenewsTheConnection)
{
    server.add(greeting().on("GROUP fr.test", "211 9 40 48 fr.test")
                   .on("ARTICLE 41", "220 41 <a@x>").line(".")
                   .on("ARTICLE 42", "220 42 <b@x>").line(".")    // same forum: no GROUP again
                   .on("QUIT", "205 bye").close());
    // The second connection, served only after the first ends with QUIT.
    server.add(greeting().on("GROUP fr.autre", "211 1 7 7 fr.autre")
                   .on("ARTICLE 7", "220 7 <c@x>").line(".").stall());
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    // True once n article completions are recorded.
    const auto articleDone = [&](int n) {
        return waitFor([&] {
            int c = 0;
            for (const Done &d : done)
                c += d.rq == nntpArticleByNumber;
            return c >= n;
        });
    };
    ASSERT_TRUE(s.LireArticle(1, 10, false, 0, &dest, 41));
    ASSERT_TRUE(articleDone(1));
    ASSERT_TRUE(s.LireArticle(1, 10, false, 0, &dest, 42));
    ASSERT_TRUE(articleDone(2));
    // Article 42 reused the connection and group of article 41.
    EXPECT_EQ(server.connections(), 1);
    ASSERT_TRUE(s.LireArticle(1, 11, false, 0, &dest, 7));
    ASSERT_TRUE(articleDone(3));
    // Forum 11 needed a new connection to reach fr.autre.
    EXPECT_EQ(server.connections(), 2);
    // ArticleID is taken from the 220 reply of the last article.
    EXPECT_EQ(s.ArticleID(), QByteArray("<c@x>"));
    EXPECT_TRUE(server.scriptsDone());
}

TEST_F(NntpCliPlusTest, NewGroupsSendsTheServersDateInGmt)
{
    const QDateTime since(QDate(2024, 7, 1), QTime(14, 30, 0));  // local time, as stored
    // The new-groups date is stored from local time through dates::toDays.
    srv.dateNouveauxForums = dates::toDays(since);
    // The command must carry that moment converted to UTC in yyMMdd HHmmss form, with GMT
    // appended.
    const QByteArray expected = "NEWGROUPS " + since.toUTC().toString(QStringLiteral("yyMMdd HHmmss")).toLatin1() + " GMT";
    server.add(greeting().on(expected, "231 new groups").line("fr.nouveau 5 1 y").line(".").stall());
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    ASSERT_TRUE(s.NouveauxGroupes(1, &dest));
    ASSERT_TRUE(waitFor([&] { return !done.isEmpty() && done.last().rq == nntpNewGroups; }));
    EXPECT_EQ(done.last().err, 0);
    // Lines reach dest with CRLF and without the terminating dot.
    EXPECT_EQ(dest.data(), QByteArray("fr.nouveau 5 1 y\r\n"));
    EXPECT_EQ(s.NbNouveauxGroups(), 1);
}

// ARecuDesDonnees reports whether bytes arrived since the last time it was set to false.
TEST_F(NntpCliPlusTest, ReceivedDataWatchTellsWhetherBytesCameSinceTheMark)
{
    server.add(greeting().on("GROUP fr.test", "211 9 40 48 fr.test")
                   .on("XOVER 40-48", "224 overview").line("40\ta\tb\td\t<1@x>\t\t1\t1").line(".")
                   .expect("XOVER 40-48").stall());
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    ASSERT_TRUE(waitDone(2));
    // Setting false places the mark; with nothing received since, the answer is false.
    s.setARecuDesDonnees(false);
    EXPECT_FALSE(s.ARecuDesDonnees());
    // Setting true makes the answer true even though nothing arrived.
    s.setARecuDesDonnees(true);  // forces the next answer
    EXPECT_TRUE(s.ARecuDesDonnees());
    s.setARecuDesDonnees(false);
    ASSERT_TRUE(s.XOverDeA(40, 48));
    ASSERT_TRUE(waitDone(3));
    // The overview reply arrived after the mark.
    EXPECT_TRUE(s.ARecuDesDonnees());
    s.setARecuDesDonnees(false);
    ASSERT_TRUE(s.XOverDeA(40, 48));  // the server stalls: nothing arrives
    waitFor([] { return false; }, 100);
    // The stalled peer sent nothing, so the mark still holds.
    EXPECT_FALSE(s.ARecuDesDonnees());
}

TEST_F(NntpCliPlusTest, UnknownTargetsAndCountingOutsideSynchroAreRefused)
{
    // Unknown server 99 or forum 99 is refused at once, with no connection.
    EXPECT_FALSE(s.LireXOver(99, 10, "", false));
    EXPECT_FALSE(s.LireXOver(1, 99, "", false));
    // Counting a group is refused outside synchro mode, and the message says why.
    EXPECT_FALSE(s.CompterGroupe(1, 10));
    EXPECT_EQ(s.ErrorMessage(), QStringLiteral("RequeteGroup : pas fait dans le cas ou on est pas en mode synchro"));
    // No GROUP has completed, so no overview can be asked.
    EXPECT_FALSE(s.XOverDeA(1, 10));
    EXPECT_EQ(s.ErrorMessage(), QStringLiteral("Not ready for XOVER"));
}

// TLS: the test certificate is self-signed, so it only passes when pinned.
TEST(NntpTls, UntrustedCertificateIsRefusedUnlessPinned)
{
    // A self-signed certificate and its key, which the system does not trust.
    const QByteArray cert = readFile(fixturePath(QStringLiteral("tls/cert.pem")));
    const QByteArray key = readFile(fixturePath(QStringLiteral("tls/key.pem")));
    FakeNntpServer server;
    ASSERT_TRUE(server.useTls(cert, key));
    ASSERT_TRUE(server.listen());
    // A refused handshake never reaches a script.
    server.add(Script().line("200 tls hi").on("LIST", "215 list").line("fr.test 2 1 y").line(".")
                   .on("QUIT", "205 bye").close());

    // A bare client, with host and port set directly rather than through settings lookups.
    TNntpCli cli;
    cli.setHost(QStringLiteral("127.0.0.1"));
    cli.setPort(QString::number(server.port()));
    cli.setSsl(true);
    cli.setTimeout(3000);
    QList<quint16> errs;
    QObject::connect(&cli, &TNntpCli::OnRequestDone, [&](TNntpRequest, quint16 e) { errs << e; });

    ASSERT_TRUE(cli.Connect());
    ASSERT_TRUE(waitFor([&] { return !errs.isEmpty(); }));
    // An untrusted certificate fails the connection with TlsUntrusted, classed as Refused.
    EXPECT_EQ(errs[0], quint16(NetError::TlsUntrusted));
    EXPECT_EQ(cli.LastFailure().errorClass(), ErrorClass::Refused);
    const QString seen = cli.PeerFingerprint();
    // 64 characters: the SHA-256 digest in hex, as computed in the next test.
    EXPECT_EQ(seen.size(), 64);
    // The message shows the fingerprint so that the user can pin it.
    EXPECT_TRUE(cli.ErrorMessage().contains(seen));

    // The fingerprint as a user would copy it: upper case with colons.
    QString pinned;
    // Pairs upper-cased and joined with colons, e.g. ab12 becomes AB:12. The pin still matches, so
    // case and colons are ignored.
    for (int i = 0; i < seen.size(); i += 2)
        pinned += (i ? QStringLiteral(":") : QString()) + seen.mid(i, 2).toUpper();
    cli.setPinnedFingerprint(pinned);
    // The refused connection must be closed before Connect is called again.
    waitFor([&] { return cli.State() == nntpNotConnected; });
    ASSERT_TRUE(cli.Connect());
    ASSERT_TRUE(waitFor([&] { return errs.size() >= 2; }));
    EXPECT_EQ(errs[1], 0);
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    ASSERT_TRUE(cli.List(&dest));
    ASSERT_TRUE(waitFor([&] { return errs.size() >= 3; }));
    EXPECT_EQ(errs[2], 0);
    EXPECT_EQ(dest.data(), QByteArray("fr.test 2 1 y\r\n"));
    // QUIT closes the session; its completion and the TLS close must both arrive before the test
    // ends.
    ASSERT_TRUE(cli.Quit());  // the TLS close may be reported while the reply is handled
    ASSERT_TRUE(waitFor([&] { return errs.size() >= 4 && cli.State() == nntpNotConnected; }));
    EXPECT_EQ(errs[3], 0);
}

// A certificate signed by an authority the system trusts is still refused when the server's pin
// names another one; the message then carries both fingerprints.
TEST(NntpTls, PinnedServerAcceptsOnlyThatCertificate)
{
    // The default configuration is process-wide, so it is saved here and restored after the cases.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    // Trusting the fixture authority lets the signed certificate verify without a pin.
    trusting.addCaCertificates(QSslCertificate::fromPath(fixturePath(QStringLiteral("tls/ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(trusting);
    const QByteArray signedPem = readFile(fixturePath(QStringLiteral("tls/signed.pem")));
    // Lower-case hex SHA-256 of the served certificate.
    const QString signedSha = QString::fromLatin1(QSslCertificate(signedPem).digest(QCryptographicHash::Sha256).toHex());
    const QString otherSha = QString::fromLatin1(
        QSslCertificate(readFile(fixturePath(QStringLiteral("tls/cert.pem")))).digest(QCryptographicHash::Sha256).toHex());

    struct Case { const char *what; QString pin; quint16 err; };
    // An upper-case pin still matches; a pin naming the other certificate refuses even a verified
    // one.
    const Case cases[] = {
        {"no pin: it verifies", {}, 0},
        {"pinned to itself", signedSha.toUpper(), 0},
        {"pinned to another certificate", otherSha, quint16(NetError::TlsUntrusted)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeNntpServer server;
        ASSERT_TRUE(server.useTls(signedPem, readFile(fixturePath(QStringLiteral("tls/signed-key.pem")))));
        ASSERT_TRUE(server.listen());
        server.add(Script().line("200 tls hi").stall());
        TNntpCli cli;
        cli.setHost(QStringLiteral("127.0.0.1"));
        cli.setPort(QString::number(server.port()));
        cli.setSsl(true);
        cli.setPinnedFingerprint(c.pin);
        cli.setTimeout(3000);
        QList<quint16> errs;
        QObject::connect(&cli, &TNntpCli::OnRequestDone, [&](TNntpRequest, quint16 e) { errs << e; });
        ASSERT_TRUE(cli.Connect());
        ASSERT_TRUE(waitFor([&] { return !errs.isEmpty(); }));
        EXPECT_EQ(errs[0], c.err) << cli.ErrorMessage().toStdString();
        // The fingerprint is known whether or not the handshake is accepted.
        EXPECT_EQ(cli.PeerFingerprint(), signedSha);
        if (c.err) {
            EXPECT_TRUE(cli.ErrorMessage().contains(otherSha)) << cli.ErrorMessage().toStdString();
            EXPECT_TRUE(cli.ErrorMessage().contains(signedSha)) << cli.ErrorMessage().toStdString();
            // A refused pin leaves the client disconnected.
            EXPECT_EQ(cli.State(), nntpNotConnected);
        }
    }
    QSslConfiguration::setDefaultConfiguration(before);
}

// The capability list decides whether MODE READER is sent and whether OVER replaces XOVER.
TEST_F(NntpCliPlusTest, CapabilitiesDecideModeReaderAndOverAndAServerWithoutThemGetsTheBaseline)
{
    struct Case {
        const char *what;
        Script script;
        bool over;
    };
    const QByteArray overview = "224 overview\r\n3\ts\tf\t\t<3@x>\t\t10\t1\r\n.\r\n";
    const Case cases[] = {
        {"reader at once: no MODE READER, OVER",
         Script().line("200 hi").expect("CAPABILITIES").send("101 caps\r\nVERSION 2\r\nREADER\r\nover\r\n.\r\n")
             .on("GROUP fr.test", "211 3 1 3 fr.test").expect("OVER 1-3").send(overview).stall(),
         true},
        {"MODE-READER: the mode, then the list again, XOVER without OVER",
         Script().line("200 hi").expect("CAPABILITIES").send("101 caps\r\nVERSION 2\r\nMODE-READER\r\nIHAVE\r\n.\r\n")
             .on("MODE READER", "200 reader").expect("CAPABILITIES").send("101 caps\r\nVERSION 2\r\nREADER\r\nHDR\r\n.\r\n")
             .on("GROUP fr.test", "211 3 1 3 fr.test").expect("XOVER 1-3").send(overview).stall(),
         false},
        {"no CAPABILITIES: MODE READER anyway, XOVER",
         greeting().on("GROUP fr.test", "211 3 1 3 fr.test").expect("XOVER 1-3").send(overview).stall(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh peer and client per case, so no capabilities carry over from the previous case.
        FakeNntpServer fake;
        ASSERT_TRUE(fake.listen());
        fake.add(c.script);
        srv.port = fake.port();
        TNntpCliPlus cli;
        // The same lookups as the fixture, reading srv with this case's port.
        cli.findServer = s.findServer;
        cli.findForum = s.findForum;
        cli.setTimeout(3000);
        QList<Done> got;
        // chained is not read here, so false is stored.
        QObject::connect(&cli, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) { got.append({rq, err, false}); });
        ASSERT_TRUE(cli.LireXOver(1, 10, "", false));
        ASSERT_TRUE(waitFor([&] { return got.size() >= 2; }));
        EXPECT_EQ(got[1].rq, nntpGroup);
        ASSERT_TRUE(cli.XOverDeA(1, 3));
        ASSERT_TRUE(waitFor([&] { return got.size() >= 3; }));
        EXPECT_EQ(got[2].err, 0);
        EXPECT_EQ(cli.NbMessageXOver(), 1);
        // Case one lists over in lower case and still enables OVER. Case two lists HDR but not
        // OVER and uses XOVER.
        EXPECT_EQ(cli.Capacites().over, c.over);
        EXPECT_TRUE(fake.mismatches.isEmpty()) << fake.mismatches.join(u'\n').toStdString();
    }
}

// STARTTLS handling under the three modes when login is required: required, when offered, never.
TEST_F(NntpCliPlusTest, StartTlsRequiredStopsBeforeAnyPasswordWhenAbsentOrRefusedAndWhenOfferedFallsBackToPlain)
{
    srv.loginRequired = true;
    srv.login = QStringLiteral("joe");
    srv.password = QStringLiteral("secret");
    const QByteArray sansTls = "101 caps\r\nREADER\r\nAUTHINFO USER\r\n.\r\n";
    const QByteArray avecTls = "101 caps\r\nREADER\r\nSTARTTLS\r\nAUTHINFO USER\r\n.\r\n";
    struct Case {
        const char *what;
        TModeStartTls mode;
        Script script;
        quint16 err;  // of the GROUP, or of the whole action
    };
    const Case cases[] = {
        {"required, not offered", mstExige,
         Script().line("200 hi").expect("CAPABILITIES").send(sansTls).stall(), quint16(NetError::TlsRequired)},
        {"required, refused", mstExige,
         Script().line("200 hi").expect("CAPABILITIES").send(avecTls).on("STARTTLS", "580 no TLS today").stall(),
         quint16(NetError::TlsRequired)},
        {"when offered, refused: plain", mstSiPropose,
         Script().line("200 hi").expect("CAPABILITIES").send(avecTls).on("STARTTLS", "580 no TLS today")
             .on("AUTHINFO USER joe", "381 pass").on("AUTHINFO PASS secret", "281 ok")
             .expect("CAPABILITIES").send(sansTls).on("GROUP fr.test", "211 3 1 3 fr.test").stall(),
         0},
        {"never: STARTTLS not even tried", mstJamais,
         Script().line("200 hi").expect("CAPABILITIES").send(avecTls)
             .on("AUTHINFO USER joe", "381 pass").on("AUTHINFO PASS secret", "281 ok")
             .expect("CAPABILITIES").send(sansTls).on("GROUP fr.test", "211 3 1 3 fr.test").stall(),
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeNntpServer fake;
        ASSERT_TRUE(fake.listen());
        fake.add(c.script);
        srv.port = fake.port();
        // Read through findServer when the action starts.
        srv.startTls = c.mode;
        TNntpCliPlus cli;
        cli.findServer = s.findServer;
        cli.findForum = s.findForum;
        cli.setTimeout(3000);
        QList<Done> got;
        QObject::connect(&cli, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16 err) { got.append({rq, err, false}); });
        ASSERT_TRUE(cli.LireXOver(1, 10, "", false));
        // The first record with an error, or the GROUP completion if nothing failed.
        const auto fin = [&]() -> const Done * {
            for (const Done &d : got)
                if (d.err || d.rq == nntpGroup)
                    return &d;
            return nullptr;
        };
        ASSERT_TRUE(waitFor([&] { return fin() != nullptr; }));
        EXPECT_EQ(fin()->err, c.err) << cli.ErrorMessage().toStdString();
        if (c.err) {
            EXPECT_TRUE(cli.ErrorMessage().contains(u"TLS")) << cli.ErrorMessage().toStdString();
            EXPECT_EQ(cli.MemoAction(), aecRien);
            waitFor([&] { return cli.State() == nntpNotConnected; }, 1000);
            // No AUTHINFO was sent, so the password never left the client.
            EXPECT_FALSE(fake.received.value(0).contains("AUTHINFO"));
            EXPECT_EQ(fake.connections(), 1) << "a refusal is not retried";
        }
        EXPECT_TRUE(fake.mismatches.isEmpty()) << fake.mismatches.join(u'\n').toStdString();
    }
}

// After COMPRESS DEFLATE is accepted, the bytes that follow cannot be inflated.
TEST_F(NntpCliPlusTest, BrokenCompressedDataFailsTheSessionWithAClearErrorAndNoRetry)
{
    server.add(Script().line("200 hi").expect("CAPABILITIES").send("101 caps\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n")
                   .expect("COMPRESS DEFLATE").send("206 compression active\r\n224 this is not deflate data\r\n")
                   .stall());
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    // The session ends with the first error it reports.
    ASSERT_TRUE(waitFor([&] { return !done.isEmpty() && done.last().err != 0; }));
    EXPECT_EQ(done.last().err, quint16(NetError::CompressionFailed));
    EXPECT_TRUE(s.ErrorMessage().contains(u"damaged")) << s.ErrorMessage().toStdString();
    EXPECT_EQ(s.MemoAction(), aecRien);
    EXPECT_EQ(s.State(), nntpNotConnected);
    waitFor([] { return false; }, 300);
    // 300 ms with no new connection: a compression failure uses no reconnection.
    EXPECT_EQ(server.connections(), 1);

    // Turned off in the server's settings, the same server is read without it.
    FakeNntpServer fake;
    ASSERT_TRUE(fake.listen());
    fake.add(Script().line("200 hi").expect("CAPABILITIES").send("101 caps\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n")
                 .on("GROUP fr.test", "211 3 1 3 fr.test").stall());
    srv.port = fake.port();
    // With compression off, COMPRESS DEFLATE is not sent even though it is offered; this script
    // has no step for it, so sending it would show up as a mismatch.
    srv.compression = false;
    done.clear();
    ASSERT_TRUE(s.LireXOver(1, 10, "", false));
    ASSERT_TRUE(waitFor([&] { return done.size() >= 2; }));
    EXPECT_EQ(done[1].rq, nntpGroup);
    EXPECT_EQ(done[1].err, 0);
    // The session runs uncompressed.
    EXPECT_FALSE(s.CompressionActive());
    EXPECT_TRUE(fake.mismatches.isEmpty()) << fake.mismatches.join(u'\n').toStdString();
}

} // namespace
