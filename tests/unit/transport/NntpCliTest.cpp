// The protocol engine against a scripted peer: framing, multi-line replies, POST data, banners,
// argument checks, odd replies, over-long lines, stalls and drops.
#include "FakeNntpServer.h"

#include "transport/NntpCli.h"
#include "transport/NntpReply.h"

#include <QBuffer>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// One completion as reported by OnRequestDone: the request that ended and its error, where 0 means
// success and any other value is either a server status code (440, 502) or a NetError value.
struct Done {
    TNntpRequest rq;
    quint16 err;
};

// Every test gets a fresh scripted server on a loopback port and a client aimed at it with a 3 s
// timeout. Completions and debug log text are recorded so tests can check them after the event
// loop has run.
class NntpCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        cli.setHost(QStringLiteral("127.0.0.1"));
        cli.setPort(QString::number(server.port()));
        cli.setTimeout(3000);
        // Completions are appended in arrival order, so after connectWith the connect is always
        // done[0] and the first command's completion is done[1].
        QObject::connect(&cli, &TNntpCli::OnRequestDone, [this](TNntpRequest rq, quint16 err) { done.append({rq, err}); });
        // Only the text argument of the debug log is kept. Tests search it for the masked password
        // and for state transitions.
        cli.debugLog = [this](const QString &, const QString &t) { logLines << t; };
    }
    // Any line the server received that did not match its script fails the test here, even when
    // the test body itself passed.
    void TearDown() override { EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString(); }

    // Connects through a banner and waits for the connect completion.
    void connectWith(const Script &s)
    {
        // The script must be queued before Connect, because the banner is the first thing the
        // server sends on the new connection.
        server.add(s);
        ASSERT_TRUE(cli.Connect());
        // This waits for any completion, not specifically nntpConnect, so tests that reuse
        // connectWith must clear done first.
        ASSERT_TRUE(waitFor([&] { return !done.isEmpty(); }));
    }
    // Counts are cumulative over the test: with the connect as completion 1, waitDone(2) waits for
    // the first command.
    bool waitDone(int n = 1, int ms = 5000) { return waitFor([&] { return done.size() >= n; }, ms); }

    FakeNntpServer server;
    TNntpCli cli;
    QList<Done> done;
    QStringList logLines;
};

TEST_F(NntpCliTest, BannerDecidesConnectionAndPosting)
{
    // The expected error is 0 for a 2xx banner and the banner's own status code otherwise; only a
    // 200 banner allows posting.
    struct Case { QByteArray banner; quint16 err; bool posting; TNntpState state; };
    const Case cases[] = {
        {"200 news.example ready", 0, true, nntpReady},
        {"201 news.example no posting", 0, false, nntpReady},
        {"400 service temporarily unavailable", 400, false, nntpNotConnected},
        {"502 no permission", 502, false, nntpNotConnected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.banner.toStdString());
        // A session left ready by the previous case is aborted, and the loop waits for that
        // abort's completion, so that Connect starts again from nntpNotConnected.
        if (cli.State() != nntpNotConnected) {
            cli.Abort();
            waitFor([&] { return !done.isEmpty() && done.last().rq == nntpAbort; });
        }
        // Clearing makes done[0] this case's connect completion.
        done.clear();
        server.add(Script().line(c.banner).expect("GROUP a.b").line("211 3 1 3 a.b").stall());
        ASSERT_TRUE(cli.Connect());
        ASSERT_TRUE(waitDone());
        EXPECT_EQ(done[0].rq, nntpConnect);
        EXPECT_EQ(done[0].err, c.err);
        EXPECT_EQ(cli.PostingPermited(), c.posting);
        EXPECT_EQ(cli.State(), c.state);
        if (c.err == 0) {  // a 201 session is usable
            ASSERT_TRUE(cli.Group("a.b"));
            ASSERT_TRUE(waitDone(2));
            EXPECT_EQ(done[1].err, 0);
            // The 211 reply "211 3 1 3 a.b" gives an estimate of 3, a first article of 1 and a
            // last article of 3.
            EXPECT_EQ(cli.ArticleLast(), 3);
        }
    }
}

TEST_F(NntpCliTest, GroupReplySetsCountersAndCommandsNeedAReadySession)
{
    // Without a connection, commands return false at once and set a message naming the command.
    EXPECT_FALSE(cli.Group("a.b"));
    EXPECT_EQ(cli.ErrorMessage(), QStringLiteral("Not ready for GROUP"));
    EXPECT_FALSE(cli.XOver("1-2"));
    EXPECT_EQ(cli.ErrorMessage(), QStringLiteral("Not ready for XOVER"));

    connectWith(Script().line("200 hi").on("GROUP fr.test", "211 1234 3000 4233 fr.test").stall());
    // The blanks around the name are trimmed. The server expects exactly "GROUP fr.test", and
    // GroupName() returns the trimmed name.
    ASSERT_TRUE(cli.Group("  fr.test "));
    EXPECT_EQ(cli.State(), nntpWaitingResponse);
    EXPECT_FALSE(cli.List());  // one request at a time
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].rq, nntpGroup);
    EXPECT_EQ(done[1].err, 0);
    // The fields of "211 1234 3000 4233 fr.test" map in order to the estimate, the first article
    // and the last article.
    EXPECT_EQ(cli.ArticleEstimated(), 1234);
    EXPECT_EQ(cli.ArticleFirst(), 3000);
    EXPECT_EQ(cli.ArticleLast(), 4233);
    EXPECT_EQ(cli.GroupName(), QByteArray("fr.test"));
    EXPECT_EQ(cli.State(), nntpReady);
}

TEST_F(NntpCliTest, ArgumentsWithLineBreaksOrNulAreNeverSent)
{
    // Only the final QUIT may reach the server.
    connectWith(Script().line("200 hi").on("QUIT", "205 bye").close());
    // The explicit length keeps the byte after the embedded NUL, giving three bytes.
    const QByteArray nul("a\0b", 3);
    // Each call tries to carry a CR, LF or NUL into a command line, through a group, an id, a
    // pattern, a user name, a password or distributions.
    const std::function<bool()> calls[] = {
        [&] { return cli.Group("a.b\r\nPOST"); },
        [&] { return cli.ArticleByID("x@y>\nQUIT"); },
        [&] { return cli.ListNewsgroups(nullptr, "comp.*\r"); },
        [&] { return cli.Group(nul); },
        [&] { cli.setUserName(QStringLiteral("me\r\nGROUP x")); return cli.Authenticate(); },
        [&] { cli.setUserName(QStringLiteral("me")); cli.setPassWord(QStringLiteral("pw\nQUIT")); return cli.Authenticate(); },
        [&] { return cli.NewGroups(QDateTime(), true, "world\r\n"); },
    };
    // n starts at 1 for the connect. A refused call still produces one later completion, so each
    // case waits for one more.
    int n = 1;
    for (const auto &call : calls) {
        // A refusal shows twice: the call returns false now, and a BadArgument completion arrives
        // later.
        EXPECT_FALSE(call());
        ASSERT_TRUE(waitDone(++n));
        EXPECT_EQ(done.last().err, quint16(NetError::BadArgument));
        // A refused argument leaves the session ready and is classed as a local failure, not a
        // network one.
        EXPECT_EQ(cli.State(), nntpReady);
        EXPECT_EQ(classOf(cli.LastFailure().code), ErrorClass::Local);
    }
    ASSERT_TRUE(cli.Quit());
    ASSERT_TRUE(waitFor([&] { return cli.State() == nntpNotConnected; }));
    // QUIT being the first line the server received proves that none of the refused commands
    // reached it.
    EXPECT_EQ(server.received.value(0), QByteArray("QUIT\r\n"));
}

TEST_F(NntpCliTest, ArgumentsOutsideTheirGrammarAreNeverSent)
{
    // Blanks and controls inside a field, malformed ranges, ids and patterns: each is refused before
    // anything goes out, and the well-formed commands after them reach the server as written.
    connectWith(Script().line("200 hi")
                    .on("GROUP fr.test-\xc3\xa9t\xc3\xa9", "211 0 1 0 x")
                    .on("XOVER 1-", "224 ov").line(".")
                    .on("XHDR Subject <a@b>", "221 h").line(".")
                    .on("QUIT", "205 bye").close());
    // A year of 12345 cannot be written in the NEWGROUPS date, so the request is refused.
    const QDateTime farAway(QDate(12345, 1, 1), QTime(0, 0), QTimeZone::utc());
    struct Case { const char *what; std::function<bool()> call; };
    // The id case builds "<", 247 letters and "@b>", which is 1 + 247 + 3 = 251 bytes.
    const Case cases[] = {
        {"tab and vertical tab in a group", [&] { return cli.Group("g\t\vX"); }},
        {"blank in a group", [&] { return cli.Group("fr.test QUIT"); }},
        {"wildmat in a group", [&] { return cli.Group("fr.*"); }},
        {"empty group", [&] { return cli.Group("  "); }},
        {"range with a second command", [&] { return cli.XOver("1-3 X"); }},
        {"range with a letter", [&] { return cli.XOver("1-3a"); }},
        {"range without a start", [&] { return cli.XOver("-3"); }},
        {"range of 17 digits", [&] { return cli.XOver("12345678901234567"); }},
        {"two ranges at once", [&] { return cli.XOver("1-3,5"); }},
        {"id with a blank", [&] { return cli.ArticleByID("a b@c"); }},
        {"id with a tab", [&] { return cli.StatByID("<a\t@c>"); }},
        {"id with a second >", [&] { return cli.BodyByID("<a>@c>"); }},
        {"id of 251 bytes", [&] { return cli.HeadByID("<" + QByteArray(247, 'a') + "@b>"); }},
        {"pattern with a blank", [&] { return cli.ListNewsgroups(nullptr, "comp.* X"); }},
        {"header with a colon", [&] { return cli.XHdr("Subject:", "1-2"); }},
        {"header range that is neither", [&] { return cli.XHdr("Subject", "1-2\x0b"); }},
        {"pattern with a control", [&] { return cli.XPAT("Subject", "1-2", "*a*\x7f"); }},
        {"distributions with a blank", [&] { return cli.NewGroups(QDateTime(), true, "fr world"); }},
        {"date of a five-digit year", [&] { return cli.NewGroups(farAway, true, {}); }},
    };
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        ASSERT_TRUE(waitDone(++n));
        EXPECT_EQ(done.last().err, quint16(NetError::BadArgument));
        // Every refusal message contains " refused: ", whichever field failed.
        EXPECT_TRUE(cli.ErrorMessage().contains(QStringLiteral(" refused: "))) << cli.ErrorMessage().toStdString();
        EXPECT_EQ(cli.State(), nntpReady);
    }
    // These are the well-formed forms. The group is trimmed and sent with its UTF-8 bytes, the
    // open range "1-" is accepted, and XHdr takes a message id where a range would go.
    for (const auto &call : {std::function<bool()>([&] { return cli.Group(" fr.test-\xc3\xa9t\xc3\xa9 "); }),
                             std::function<bool()>([&] { return cli.XOver("1-"); }),
                             std::function<bool()>([&] { return cli.XHdr("Subject", "<a@b>"); })}) {
        ASSERT_TRUE(call());
        ASSERT_TRUE(waitDone(++n));
        EXPECT_EQ(done.last().err, 0);
    }
    ASSERT_TRUE(cli.Quit());
    ASSERT_TRUE(waitFor([&] { return cli.State() == nntpNotConnected; }));
    // scriptsDone confirms that every scripted exchange was consumed, including the three accepted
    // commands.
    EXPECT_TRUE(server.scriptsDone());
}

TEST_F(NntpCliTest, MultiLineReplyIsUnstuffedAndCompletesThroughTheQueue)
{
    // Sent three bytes at a time so lines and the terminator arrive split.
    connectWith(Script().line("200 hi")
                    .expect("ARTICLE <a@b>")
                    .send("220 7 <a@b> article\r\nSubject: x\r\n\r\n..x\r\n...\r\n.\r\n", 3)
                    .stall());
    // The destination receives the body with stuffing removed and each line ending in CRLF, but
    // not the status line.
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    QList<QByteArray> lines;
    // This stays -1 until OnMessageEnd fires; it then records how many completions existed at that
    // moment.
    int doneAtEnd = -1;
    QObject::connect(&cli, &TNntpCli::OnMessageLine, [&](QByteArrayView l) { lines << l.toByteArray(); });
    QObject::connect(&cli, &TNntpCli::OnMessageEnd, [&] { doneAtEnd = int(done.size()); });
    // The client adds the angle brackets: the server expects "ARTICLE <a@b>".
    ASSERT_TRUE(cli.ArticleByID("a@b", &dest));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(doneAtEnd, 1);  // the completion was not delivered inside the socket callback
    EXPECT_EQ(done[1].rq, nntpArticleByID);
    EXPECT_EQ(done[1].err, 0);
    // "..x" becomes ".x" and "..." becomes "..". The empty line after the headers is kept, and the
    // lone "." terminator is never passed on.
    EXPECT_EQ(lines, (QList<QByteArray>{"Subject: x", "", ".x", ".."}));
    EXPECT_EQ(dest.data(), QByteArray("Subject: x\r\n\r\n.x\r\n..\r\n"));
    // The number and the id are taken from the status line "220 7 <a@b> article".
    EXPECT_EQ(cli.ArticleNumber(), 7);
    EXPECT_EQ(cli.ArticleID(), QByteArray("<a@b>"));
    EXPECT_EQ(cli.LastResponse(), QByteArray("220 7 <a@b> article"));
}

TEST_F(NntpCliTest, BlockLinesComeInBatchesAndStopWhenAHandlerCloses)
{
    // The first reply arrives in 7-byte pieces, while the second is sent whole so its lines are
    // handled from a single read.
    connectWith(Script().line("200 hi")
                    .expect("XOVER 1-3").send("224 ok\r\n1\ta\r\n..2\tb\r\n3\tc\r\n.\r\n", 7)
                    .expect("XOVER 4-6").send("224 ok\r\n4\td\r\n5\te\r\n6\tf\r\n.\r\n")
                    .stall());
    QList<QByteArray> single, batched;
    int batches = 0;
    bool abortAtFirst = false;
    // OnMessageLine fires once per unstuffed line, and OnMessageLines hands over views in batches;
    // both are connected so they can be compared.
    QObject::connect(&cli, &TNntpCli::OnMessageLine, [&](QByteArrayView l) {
        single << l.toByteArray();
        if (abortAtFirst)
            cli.Abort();
    });
    QObject::connect(&cli, &TNntpCli::OnMessageLines, [&](LineBatch lines) {
        ++batches;
        for (QByteArrayView l : lines)
            batched << l.toByteArray();
    });
    ASSERT_TRUE(cli.XOver("1-3"));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].err, 0);
    EXPECT_EQ(single, (QList<QByteArray>{"1\ta", ".2\tb", "3\tc"}));
    EXPECT_EQ(batched, single);
    // How lines group into batches depends on how the reads split, so only that there was at least
    // one batch is asserted.
    EXPECT_GE(batches, 1);

    // The three lines arrive in one read; the handler that aborts on the first sees no more.
    single.clear();
    batched.clear();
    // From now on the per-line handler aborts the session from inside the callback.
    abortAtFirst = true;
    ASSERT_TRUE(cli.XOver("4-6"));
    ASSERT_TRUE(waitFor([&] { return !single.isEmpty(); }));
    // A third completion still arrives after the abort.
    ASSERT_TRUE(waitDone(3));
    EXPECT_EQ(single, QList<QByteArray>{"4\td"});
    // After the abort in the first line's handler, no further line is delivered and the batch for
    // that read is never handed over.
    EXPECT_TRUE(batched.isEmpty());
    EXPECT_EQ(cli.State(), nntpNotConnected);
}

TEST_F(NntpCliTest, PostSendsTheArticleStuffedAndTerminatedOnce)
{
    // "stored" is the article as read from the device, and "wire" is the exact byte sequence the
    // server must receive after 340.
    struct Case { QByteArray stored; QByteArray wire; };
    const Case cases[] = {
        {"Subject: t\r\n\r\n.hidden\r\n..two\r\nend\r\n", "Subject: t\r\n\r\n..hidden\r\n...two\r\nend\r\n.\r\n"},
        {"Subject: t\r\n\r\nno final line end", "Subject: t\r\n\r\nno final line end\r\n.\r\n"},
        {"Subject: t\n\n.\nlf only\n", "Subject: t\r\n\r\n..\r\nlf only\r\n.\r\n"},
    };
    Script s;
    s.line("200 hi");
    // One POST exchange is queued per case, in order; expectRaw compares the raw bytes. The cases
    // cover leading dots being doubled, a missing final CRLF being added and bare LF being turned
    // into CRLF.
    for (const Case &c : cases)
        s.on("POST", "340 send it").expectRaw(c.wire).line("240 article posted");
    s.stall();
    connectWith(s);
    int n = 1;
    for (const Case &c : cases) {
        QBuffer article;
        article.setData(c.stored);
        article.open(QIODevice::ReadOnly);
        ASSERT_TRUE(cli.Post(&article));
        ASSERT_TRUE(waitDone(++n));
        EXPECT_EQ(done.last().rq, nntpPost);
        EXPECT_EQ(done.last().err, 0);
    }
}

TEST_F(NntpCliTest, PostRefusedOrRejectedReportsTheStatus)
{
    // The first POST is refused with 440 before any data is sent. The second is accepted with 340
    // and then rejected with 441 once the data has arrived.
    connectWith(Script().line("200 hi").on("POST", "440 posting not permitted")
                    .on("POST", "340 go").expectRaw("x\r\n.\r\n").line("441 duplicate").stall());
    QBuffer article;
    article.setData("x\r\n");
    article.open(QIODevice::ReadOnly);
    ASSERT_TRUE(cli.Post(&article));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].err, 440);
    // Rewinding makes the second Post start from the first byte whatever the first one read.
    article.seek(0);
    ASSERT_TRUE(cli.Post(&article));
    ASSERT_TRUE(waitDone(3));
    EXPECT_EQ(done[2].err, 441);
}

TEST_F(NntpCliTest, AuthinfoSendsPasswordButNeverLogsIt)
{
    connectWith(Script().line("200 hi").on("AUTHINFO USER joe", "381 more").on("AUTHINFO PASS s3cret!", "281 ok").stall());
    cli.setUserName(QStringLiteral("joe"));
    cli.setPassWord(QStringLiteral("s3cret!"));
    ASSERT_TRUE(cli.Authenticate());
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].rq, nntpAuthenticate);
    EXPECT_EQ(done[1].err, 0);
    // Outgoing commands are logged with a "> " prefix, and the password argument is replaced by
    // asterisks. The whole log is then searched for the password text.
    EXPECT_TRUE(logLines.contains(QStringLiteral("> AUTHINFO PASS ********")));
    EXPECT_FALSE(logLines.join(u'\n').contains(QStringLiteral("s3cret")));
    // State changes are logged as "old -> new".
    EXPECT_TRUE(logLines.contains(QStringLiteral("nntpReady -> nntpWaitingResponse")));
}

TEST_F(NntpCliTest, OddRepliesFailTheRequestWithoutBreakingTheSession)
{
    connectWith(Script().line("200 hi")
                    .on("GROUP a", "hello there")          // no status at all
                    .on("GROUP a", "215 list follows")     // a status this command cannot get
                    .on("MODE READER", "  201 leading blanks are fine")
                    .stall());
    ASSERT_TRUE(cli.Group("a"));
    ASSERT_TRUE(waitDone(2));
    // A reply with no status gives OddReply, while a status this command cannot get is reported as
    // that code. In both cases the session accepts the next command.
    EXPECT_EQ(done[1].err, quint16(NetError::OddReply));
    ASSERT_TRUE(cli.Group("a"));
    ASSERT_TRUE(waitDone(3));
    EXPECT_EQ(done[2].err, 215);
    ASSERT_TRUE(cli.ModeReader());
    ASSERT_TRUE(waitDone(4));
    EXPECT_EQ(done[3].err, 0);
    // Leading blanks before the status are skipped, so 201 is read as the status.
    EXPECT_EQ(cli.StatusCode(), 201);
}

TEST_F(NntpCliTest, LineLimitIsEnforced)
{
    // A line of 65536 bytes is accepted and one of 65537 is not. Sending in 9000-byte pieces makes
    // each line span several reads.
    const QByteArray atLimit(65536, 'a');
    const QByteArray over(65537, 'b');
    connectWith(Script().line("200 hi")
                    .expect("LIST").send("215 ok\r\n" + atLimit + "\r\n.\r\n", 9000)
                    .expect("LIST").send("215 ok\r\n" + over + "\r\n.\r\n", 9000)
                    .stall());
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    ASSERT_TRUE(cli.List(&dest));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].err, 0);
    EXPECT_EQ(dest.data(), atLimit + "\r\n");
    ASSERT_TRUE(cli.List());
    ASSERT_TRUE(waitDone(3));
    EXPECT_EQ(done[2].rq, nntpList);
    EXPECT_EQ(done[2].err, quint16(NetError::LineTooLong));
    // An over-long line fails the request with LineTooLong and also closes the session.
    EXPECT_EQ(cli.State(), nntpNotConnected);
}

TEST_F(NntpCliTest, StallTimesOutAndDropMidReplyFailsTheRequest)
{
    cli.setTimeout(300);
    // The status and a partial line with no CRLF arrive, then nothing more, so the 300 ms timeout
    // fires mid-reply.
    connectWith(Script().line("200 hi").expect("XOVER 1-2").send("224 data\r\n1\tpartial").stall());
    // 0xffff marks that OnSessionClosed has not fired yet.
    quint16 closedWith = 0xffff;
    QObject::connect(&cli, &TNntpCli::OnSessionClosed, [&](quint16 e) { closedWith = e; });
    ASSERT_TRUE(cli.XOver("1-2"));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].err, quint16(NetError::Timeout));
    ASSERT_TRUE(waitFor([&] { return closedWith != 0xffff; }));
    // The timeout fails the request and also closes the session with the same code.
    EXPECT_EQ(closedWith, quint16(NetError::Timeout));

    // Clearing is needed because connectWith waits for a non-empty list and would otherwise return
    // at once.
    done.clear();
    // This time the data line is complete, but the server closes before the terminator arrives.
    connectWith(Script().line("200 hi").expect("XOVER 1-2").send("224 data\r\n1\tx\r\n").close());
    ASSERT_TRUE(cli.XOver("1-2"));
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].rq, nntpXOver);
    EXPECT_EQ(done[1].err, quint16(NetError::ConnectionClosed));
    EXPECT_EQ(cli.LastFailure().errorClass(), ErrorClass::Network);
}

TEST_F(NntpCliTest, AbortClosesAtOnceAndCompletesLater)
{
    connectWith(Script().line("200 hi").expect("LIST").stall());
    ASSERT_TRUE(cli.List());
    cli.Abort();
    // The state and the last response change at once, although the server never sent the closing
    // text.
    EXPECT_EQ(cli.State(), nntpNotConnected);
    EXPECT_EQ(cli.LastResponse(), QByteArray("205 Closing connection - goodbye"));
    EXPECT_EQ(done.size(), 1);  // not yet: through the queue
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].rq, nntpAbort);
    EXPECT_EQ(done[1].err, 0);
    // The predicate never holds, so this just runs the loop for 100 ms to let any stray LIST
    // completion arrive.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(done.size(), 2);  // the aborted LIST does not complete too
}

TEST_F(NntpCliTest, ConnectFailuresAreTyped)
{
    cli.setPort(QStringLiteral("1"));  // nothing listens there
    // Connect returns true, and the refusal comes later through a completion typed
    // ConnectionRefused.
    ASSERT_TRUE(cli.Connect());
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(done[0].rq, nntpConnect);
    EXPECT_EQ(done[0].err, quint16(NetError::ConnectionRefused));
    EXPECT_EQ(cli.State(), nntpNotConnected);
    cli.setPort(QStringLiteral("not a port"));
    // A non-numeric port makes Connect return false, but a BadArgument completion still arrives.
    EXPECT_FALSE(cli.Connect());
    ASSERT_TRUE(waitDone(2));
    EXPECT_EQ(done[1].err, quint16(NetError::BadArgument));
}

TEST_F(NntpCliTest, DataAvailableAfterEachReadAndHandleWhileConnected)
{
    int reads = 0;
    qintptr handleAtConnect = -1;
    // OnDataAvailable fires with error 0 for each read from the server, so a GROUP reply must
    // raise the count.
    QObject::connect(&cli, &TNntpCli::OnDataAvailable, [&](quint16 err) {
        EXPECT_EQ(err, 0);
        ++reads;
    });
    QObject::connect(&cli, &TNntpCli::OnSessionConnected, [&](quint16) { handleAtConnect = cli.Handle(); });
    // Handle() is -1 without a connection and holds a descriptor from OnSessionConnected until
    // Abort, which clears it and the socket at once.
    EXPECT_EQ(cli.Handle(), -1);
    connectWith(Script().line("200 hi").on("GROUP a.b", "211 3 1 3 a.b").stall());
    EXPECT_GE(handleAtConnect, 0);
    EXPECT_EQ(cli.Handle(), handleAtConnect);
    EXPECT_GE(reads, 1);  // the banner
    const int before = reads;
    ASSERT_TRUE(cli.Group("a.b"));
    ASSERT_TRUE(waitDone(2));
    EXPECT_GT(reads, before);
    cli.Abort();
    EXPECT_EQ(cli.Handle(), -1);
    EXPECT_EQ(cli.CtrlSocket(), nullptr);
}

TEST(NntpDates, NewGroupsDateIsUtcWithGmtSuffix)
{
    // An offset of 7200 s makes 12:30:05 local time 10:30:05 UTC, written as yymmdd hhmmss
    // followed by GMT.
    const QDateTime t(QDate(2024, 7, 1), QTime(12, 30, 5), QTimeZone(7200));
    EXPECT_EQ(TNntpCli::newGroupsDate(t, true), QByteArray("240701 103005 GMT"));
}

} // namespace
