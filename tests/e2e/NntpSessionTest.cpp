// The NNTP session against the real INN server: plain, TLS with the pinned certificate and the
// access that needs AUTHINFO; group, chunked overview of a big group, article by number and by
// Message-ID with the captured headers, post read back identical, list, descriptions, new groups.
#include "TestServers.h"
#include "TestSupport.h"

#include "shell/DateUtil.h"
#include "transport/NntpCliPlus.h"
#include "transport/NntpReply.h"
#include "transport/OverviewLine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

// Polls pred until it holds or ms milliseconds pass, giving the event loop up to 10 ms per round
// so socket signals get delivered, then sleeping 1 ms. The final pred() call means a condition
// that turns true on the last round still counts as success.
bool pump(const std::function<bool()> &pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return pred();
}

QByteArray bodyOf(const QByteArray &article)
{
    // The body starts after the first blank line, and sep + 4 skips both CRLFs: "A: b\r\n\r\nx"
    // gives "x". An article with no blank line gives an empty array.
    const qsizetype sep = article.indexOf("\r\n\r\n");
    return sep < 0 ? QByteArray() : article.mid(sep + 4);
}

class NntpSession : public E2eTest {
protected:
    void SetUp() override
    {
        // Stops here when the base setup already failed fatally, so the fields below are never
        // filled from servers it could not provide.
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        // Code 1 and forum number 7 are the only values the lookups below answer. The requests in
        // these tests therefore pass server 1 and, where they name a forum, forum 7; any other
        // number finds nothing.
        srv.code = 1;
        srv.host = servers.host;
        srv.port = servers.nntpPort;
        s.findServer = [this](int c) { return c == srv.code ? std::optional(srv) : std::nullopt; };
        s.findForum = [this](int n) { return n == forum.numero ? std::optional(forum) : std::nullopt; };
        s.setTimeout(20000);
        // Completions for which RequestDoneChaineXOver() is true are kept out of done, so waitFor
        // sees only the completion that ends a chained overview. The overview test counts the
        // kept-out completions with its own handler.
        QObject::connect(&s, &TNntpCli::OnRequestDone, [this](TNntpRequest rq, quint16 err) {
            if (!s.RequestDoneChaineXOver())
                done << qMakePair(rq, err);
        });
    }
    // The first field is the forum number 7 that findForum matches. Each call replaces the whole
    // forum, so a group from an earlier case is not carried into the next.
    void useGroup(const QString &name) { forum = {7, 1, name.toUtf8(), false, {}, {}}; }
    // Waits for the completion of `rq` (or any failure) and returns its error code.
    quint16 waitFor(TNntpRequest rq)
    {
        // Any nonzero error counts as an answer, so the failure of an earlier step is reported at
        // once instead of waiting the full 20 s for rq.
        const bool ok = pump([&] {
            for (const auto &d : done)
                if (d.first == rq || d.second != 0)
                    return true;
            return false;
        });
        // 0xffff marks a timeout, kept apart from 0 for success.
        if (!ok)
            return 0xffff;
        for (const auto &d : done)
            if (d.first == rq || d.second != 0) {
                const quint16 e = d.second;
                // done is emptied after each answer so the next waitFor cannot pick up a stale
                // entry from this request.
                done.clear();
                return e;
            }
        return 0xffff;
    }

    NntpServerSettings srv;
    NntpForumSettings forum;
    TNntpCliPlus s;
    QList<QPair<TNntpRequest, quint16>> done;
};

TEST_F(NntpSession, ConnectsPlainTlsPinnedAndWithAuthinfo)
{
    struct Case { const char *name; quint16 port; bool tls; bool auth; QString group; };
    const Case cases[] = {
        {"plain", servers.nntpPort, false, false, servers.groups.value(0)},
        {"tls", servers.nntpsPort, true, false, servers.groups.value(0)},
        {"authinfo", servers.nntpAuthPort, false, true, servers.authGroup},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every setting is rewritten per case, so the pin and credentials of one case are cleared
        // for the next rather than carried over.
        srv.port = c.port;
        srv.tls = c.tls;
        srv.pinnedSha256 = c.tls ? QString::fromLatin1(servers.certSha256) : QString();
        srv.loginRequired = c.auth;
        srv.login = c.auth ? servers.nntpUser : QString();
        srv.password = c.auth ? servers.nntpPassword : QString();
        useGroup(c.group);
        ASSERT_TRUE(s.LireXOver(1, 7, {}, false));
        EXPECT_EQ(waitFor(nntpGroup), 0) << s.ErrorMessage().toStdString();
        EXPECT_EQ(s.GroupName(), c.group.toUtf8());
        // An empty group may report a last number one below its first, for example first 1 and
        // last 0, and this bound still allows it.
        EXPECT_GE(s.ArticleLast(), s.ArticleFirst() - 1);
        s.setMemoAction(aecRien);
    }

    // Without the pin the self-signed certificate is refused, without reconnection attempts.
    srv.port = servers.nntpsPort;
    srv.tls = true;
    // With the pin cleared, the self-signed certificate has nothing to match, and the error
    // message must still name the hash the server presented.
    srv.pinnedSha256.clear();
    srv.loginRequired = false;
    useGroup(servers.groups.value(0));
    ASSERT_TRUE(s.LireXOver(1, 7, {}, false));
    EXPECT_EQ(waitFor(nntpGroup), quint16(NetError::TlsUntrusted));
    EXPECT_TRUE(s.ErrorMessage().contains(QString::fromLatin1(servers.certSha256)));

    // A pin names the one certificate accepted: another one is refused, and the message shows
    // what was pinned beside what the server presented.
    const QString wrongPin = QString(64, u'a');
    // The value has the length of a SHA-256 hex digest, so the refusal tests a mismatch rather
    // than a malformed value.
    srv.pinnedSha256 = wrongPin;
    ASSERT_TRUE(s.LireXOver(1, 7, {}, false));
    EXPECT_EQ(waitFor(nntpGroup), quint16(NetError::TlsUntrusted));
    EXPECT_TRUE(s.ErrorMessage().contains(QString::fromLatin1(servers.certSha256))) << s.ErrorMessage().toStdString();
    EXPECT_TRUE(s.ErrorMessage().contains(wrongPin)) << s.ErrorMessage().toStdString();
}

TEST_F(NntpSession, OverviewOfABigGroupComesInChunks)
{
    const QString big = QStringLiteral("vostrel.test.big");
    QProcess seed;
    // An external script seeds the group with 1001 articles. A nonzero exit shows the script's
    // standard error.
    seed.start(QStringLiteral("python3"), {QStringLiteral(VOSTREL_SOURCE_DIR "/tests/e2e/seed_group.py"), servers.host,
                                           QString::number(servers.nntpPort), big, QStringLiteral("1001")});
    ASSERT_TRUE(seed.waitForFinished(300000));
    ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();

    useGroup(big);
    ASSERT_TRUE(s.LireXOver(1, 7, {}, false));
    ASSERT_EQ(waitFor(nntpGroup), 0);
    const qint64 first = s.ArticleFirst(), last = s.ArticleLast();
    // The check is at least 1001, so articles beyond the seeded ones do not fail the test.
    ASSERT_GE(last - first + 1, 1001);

    rfc822::ZoneOffsets zones;
    QList<qint32> numbers;
    int chained = 0;
    // Every overview line the client delivers is parsed here. Only lines that parse add their
    // article number, so numbers holds one entry per well-formed line across all chunks.
    QObject::connect(&s, &TNntpCli::OnMessageLine, [&](QByteArrayView line) {
        TUnMessageMem m;
        if (parseOverviewLine(line, m, zones))
            numbers << m.Numero;
    });
    // This second OnRequestDone handler counts the overview completions that chain to a further
    // chunk, the ones the fixture's handler leaves out of done.
    QObject::connect(&s, &TNntpCli::OnRequestDone, [&](TNntpRequest rq, quint16) {
        chained += rq == nntpXOver && s.RequestDoneChaineXOver();
    });
    ASSERT_TRUE(s.XOverDeA(first, last));
    ASSERT_EQ(waitFor(nntpXOver), 0);
    // Every chunk but the last ends with a chained completion, so chunksOf(first, last) giving
    // three ranges means two chained completions. At least two means the span needed three chunks
    // or more.
    EXPECT_EQ(chained, TNntpCliPlus::chunksOf(first, last).size() - 1);
    EXPECT_GE(chained, 2);
    // The count equals the span and the ends match first and last, so the chunks together yield as
    // many lines as there are numbers from first to last.
    EXPECT_EQ(numbers.size(), last - first + 1);
    EXPECT_EQ(numbers.value(0), first);
    EXPECT_EQ(numbers.value(numbers.size() - 1), last);
    EXPECT_EQ(s.NbMessageXOver(), numbers.size());
}

TEST_F(NntpSession, PostedArticleReadsBackIdenticalByIdAndByNumber)
{
    const QString group = servers.groups.value(0);
    useGroup(group);
    const QByteArray id = uniqueMessageId("nntp-e2e");
    const QByteArray parent = uniqueMessageId("nntp-parent");
    // These lines test dot-stuffing: a leading dot, two dots, a lone dot and a dot followed by a
    // space. On the wire a leading dot is doubled and a lone dot ends the article. Only a body
    // that comes back byte for byte shows the doubling was added on posting and removed on
    // reading.
    const QByteArray body = ".starts with a dot\r\n..two dots\r\n.\r\nmiddle\r\n. spaced\r\nlast line\r\n";
    // References names a parent that was never posted; it is there only so RefMessagePere has a
    // value to return.
    const QByteArray article = "From: Tester <tester@vostrel.test>\r\nNewsgroups: " + group.toUtf8()
        + "\r\nSubject: dots at line starts\r\nMessage-ID: " + id + "\r\nReferences: " + parent + "\r\n\r\n" + body;
    QBuffer post;
    post.setData(article);
    post.open(QIODevice::ReadOnly);
    ASSERT_TRUE(s.Poster(1, 7, &post));
    ASSERT_EQ(waitFor(nntpPost), 0) << s.LastResponse().toStdString();

    QBuffer byId;
    // Opened read-write because the client writes the article into it and the checks read data()
    // back.
    byId.open(QIODevice::ReadWrite);
    ASSERT_TRUE(s.ArticleSelonID(1, id, &byId));
    ASSERT_EQ(waitFor(nntpArticleByID), 0);
    EXPECT_EQ(bodyOf(byId.data()), body);
    EXPECT_EQ(s.MessageID(), id);
    EXPECT_EQ(s.Newsgroups(), group.toUtf8());
    EXPECT_EQ(s.RefMessagePere(), parent);
    // The header size runs up to and including the last header line's CRLF but not the blank line.
    // For "A: b\r\n\r\n", indexOf gives 4 and the size is 6.
    EXPECT_EQ(s.TailleEntete(), byId.data().indexOf("\r\n\r\n") + 2);
    const QByteArray xref = s.RefMessage();
    // The article number is whatever follows the last colon of RefMessage(), for example 42 from a
    // value ending in ":42". A missing colon fails here rather than going on to read number 0.
    const qsizetype colon = xref.lastIndexOf(':');
    ASSERT_GT(colon, 0) << xref.toStdString();
    const qint64 number = xref.mid(colon + 1).toLongLong();

    QBuffer byNumber;
    byNumber.open(QIODevice::ReadWrite);
    // Reading by number must return exactly the bytes read by Message-ID, header included.
    ASSERT_TRUE(s.LireArticle(1, 7, false, 0, &byNumber, number));
    ASSERT_EQ(waitFor(nntpArticleByNumber), 0);
    EXPECT_EQ(byNumber.data(), byId.data());
    EXPECT_EQ(s.ArticleNumber(), number);
    EXPECT_EQ(s.MessageID(), id);
}

TEST_F(NntpSession, ListsDescriptionsAndNewGroups)
{
    QBuffer list;
    list.open(QIODevice::ReadWrite);
    ASSERT_TRUE(s.ListeGroupes(1, &list));
    ASSERT_EQ(waitFor(nntpList), 0);
    for (const QString &g : servers.groups) {
        if (g == servers.authGroup)
            continue;  // listed only to readers that logged in
        // "\r\n" is put in front so the first line matches like the others. The space after the
        // name stops a group that is a prefix of another, such as vostrel.test before
        // vostrel.test.big, from matching the longer name's line.
        EXPECT_TRUE(QByteArray("\r\n" + list.data()).contains(QByteArray("\r\n" + g.toUtf8() + ' '))) << g.toStdString();
    }
    // The count is taken as one group per CRLF-ended line of the listing.
    EXPECT_EQ(s.NbNouveauxGroups(), list.data().count("\r\n"));

    QBuffer desc;
    desc.open(QIODevice::ReadWrite);
    ASSERT_TRUE(s.ListeDescriptifs(1, &desc));
    ASSERT_EQ(waitFor(nntpListNewsgroups), 0);
    EXPECT_TRUE(desc.data().contains("Vostrel: general test group"));

    // The test groups were created when the servers started: after a date a week back.
    srv.dateNouveauxForums = dates::toDays(QDateTime::currentDateTime().addDays(-7));
    QBuffer fresh;
    fresh.open(QIODevice::ReadWrite);
    ASSERT_TRUE(s.NouveauxGroupes(1, &fresh));
    ASSERT_EQ(waitFor(nntpNewGroups), 0);
    EXPECT_TRUE(fresh.data().contains(QByteArray(servers.groups.value(0).toUtf8() + ' '))) << fresh.data().toStdString();

    // And nothing is new after tomorrow.
    srv.dateNouveauxForums = dates::toDays(QDateTime::currentDateTime().addDays(1));
    // fresh is reused, so the emptiness check also requires the previous listing to have been
    // replaced rather than added to.
    ASSERT_TRUE(s.NouveauxGroupes(1, &fresh));
    ASSERT_EQ(waitFor(nntpNewGroups), 0);
    EXPECT_TRUE(fresh.data().isEmpty());
}

} // namespace
} // namespace vostrel::test

namespace vostrel::test {
namespace {

TEST_F(NntpSession, ToolPostsAndReadsBack)
{
    // Each run gets its own root, passed as --root to every tool call below.
    TempRoot root;
    const QString group = servers.groups.value(0);
    const QByteArray id = uniqueMessageId("nntp-tool");
    const QString file = root.path() + QStringLiteral("article.txt");
    const QByteArray body = ".dotted\r\nplain\r\n";
    ASSERT_TRUE(writeFile(file, "From: T <t@vostrel.test>\r\nNewsgroups: " + group.toUtf8()
                                    + "\r\nSubject: tool\r\nMessage-ID: " + id + "\r\n\r\n" + body));
    const QStringList base = {QStringLiteral("--root"), root.path(), QStringLiteral("nntp"), QStringLiteral("--host"),
                              servers.host, QStringLiteral("--port"), QString::number(servers.nntpPort)};
    // 240 is the NNTP reply for an accepted post.
    ToolResult r = runTool(base + QStringList{QStringLiteral("post"), file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("240")) << r.out.toStdString();

    // The article is expected on standard output, ending with the blank line and body, and its
    // Message-ID header is expected on standard error.
    r = runTool(base + QStringList{QStringLiteral("article"), QString::fromLatin1(id)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QByteArray("\r\n\r\n" + body))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QByteArray("Message-ID: " + id)));

    r = runTool(base + QStringList{QStringLiteral("group"), group});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("211 ")) << r.out.toStdString();

    // The overview from the posted article on; a range outside the grammar never reaches the server.
    const qint64 last = r.err.mid(r.err.indexOf("last ") + 5).split('\n').value(0).toLongLong();
    ASSERT_GT(last, 0) << r.err.toStdString();
    r = runTool(base + QStringList{QStringLiteral("--group"), group, QStringLiteral("xover"),
                                   QString::number(qMax<qint64>(1, last - 100)) + u'-'});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(id)) << r.out.toStdString();
    // A span above --max keeps its newest numbers.
    r = runTool(base + QStringList{QStringLiteral("--group"), group, QStringLiteral("--max"), QStringLiteral("1"),
                                   QStringLiteral("xover"), QStringLiteral("1-")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("asking for the newest 1 numbers only")) << r.err.toStdString();
    EXPECT_LE(r.out.count("\r\n"), 1);
    // Four bad ranges each must end with exit code 2 and "not a range": an embedded CRLF, a
    // trailing letter, a missing start and an extra field.
    for (const char *bad : {"1-3\r\nX", "1-3x", "-3", "1-3 4"}) {
        r = runTool(base + QStringList{QStringLiteral("--group"), group, QStringLiteral("xover"), QString::fromLatin1(bad)});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.err.contains("not a range")) << r.err.toStdString();
    }

    r = runTool(base + QStringList{QStringLiteral("group"), QStringLiteral("no.such.group.here")});
    // Exit code 1 with the server's 411 reply separates a refused group from the usage error code
    // 2 above.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("411")) << r.err.toStdString();

    // A registered server: TLS with its pinned certificate, taken from the registry.
    r = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("add-server"), servers.host, QStringLiteral("--port"),
                 QString::number(servers.nntpsPort), QStringLiteral("--ssl"), QStringLiteral("--pin"),
                 QString::fromLatin1(servers.certSha256)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Only --server is given, so the port, TLS and pin must come from the registry entry added
    // above.
    r = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("nntp"), QStringLiteral("--server"), servers.host,
                 QStringLiteral("group"), group});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("211 ")) << r.out.toStdString();
}

} // namespace
} // namespace vostrel::test
