// Against INN configured to honour only authenticated withdrawals (docancels: require-auth): an
// article encoded by the program carries a Cancel-Lock, a cancel with another installation's key
// is taken by the server but does not remove it, the program's own cancel (vostrel-tool cancel)
// does, and the forum marks the message deleted only once the server took the cancel. The article's
// lines ".", "..", ".x" and its yEnc data come back from the server unchanged.
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "compose/AnnulationMessage.h"
#include "compose/CancelLock.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

class CancelLockTest : public E2eTest {};

TEST_F(CancelLockTest, OwnCancelRemovesTheArticleAForgedOneDoesNot)
{
    TempRoot root;
    // Set before the first tool run, so every run in this test sees it in its environment.
    qputenv("VOSTREL_SECRETS", "file");
    // Runs vostrel-tool on this test's root. With the default expected exit code of 0, any
    // unexpected failure prints the command line and stderr. The result is returned so callers can
    // check out and err.
    auto tool = [&](QStringList args, const QByteArray &in = {}, int attendu = 0) {
        args = QStringList{QStringLiteral("--root"), root.path()} + args;
        ToolResult res = runTool(args, in);
        EXPECT_EQ(res.exitCode, attendu) << args.join(u' ').toStdString() << "\n" << res.err.toStdString();
        return res;
    };
    const QString port = QString::number(servers.nntpPort);
    // The forum path built further down assumes this server is number 1 under Donnees.
    tool({QStringLiteral("add-server"), servers.host, QStringLiteral("--port"), port});
    tool({QStringLiteral("subscribe"), servers.host, QStringLiteral("vostrel.test")});

    // A yEnc line that starts with "." (byte 4 + 42), and text lines that need dot-stuffing.
    QByteArray binaire(1, char(4));
    // Appends 600 bytes that cycle through 0..250. After yEnc's +42 shift, these include the bytes
    // yEnc must escape; for example, 214 wraps to NUL.
    for (int i = 0; i < 600; ++i)
        binaire += char(i % 251);
    // Puts byte 4 in a second position as well, so the data has more than one byte that encodes to
    // a dot.
    binaire[128] = char(4);
    writeFile(root.path() + QStringLiteral("data.bin"), binaire);
    // A fresh Message-ID, so repeated runs against the shared server never hit an article that is
    // already there.
    const QByteArray id = uniqueMessageId("cl");
    QJsonObject desc{{QStringLiteral("Sujet"), QStringLiteral("Cancel-Lock e2e")},
                     {QStringLiteral("NomAuteur"), QStringLiteral("Jean Test")},
                     {QStringLiteral("AdresseAuteur"), QStringLiteral("jean@vostrel.test")},
                     {QStringLiteral("Newsgroups"), QStringLiteral("vostrel.test")},
                     {QStringLiteral("MessageID"), QString::fromLatin1(id)},
                     {QStringLiteral("Texte"), QStringLiteral(".\n..\n.x\nfin")},
                     {QStringLiteral("CharSet"), QString()},
                     {QStringLiteral("YEncodage"), true},
                     {QStringLiteral("FichiersJoint"), QJsonArray{QStringLiteral("data.bin")}}};
    writeFile(root.path() + QStringLiteral("desc.json"), QJsonDocument(desc).toJson());
    const QString fichier = root.path() + QStringLiteral("article.nws");
    tool({QStringLiteral("encode"), root.path() + QStringLiteral("desc.json"), fichier});
    const QByteArray article = readFile(fichier);
    // This is an ASSERT because the cancels below depend on the lock. On failure, the first 600
    // bytes show the headers.
    ASSERT_TRUE(article.contains("\r\nCancel-Lock: sha256:")) << article.left(600).toStdString();
    // The encoded file keeps these lines unstuffed. If the file were stuffed, "\r\n.\r\n" and
    // "\r\n.x\r\n" could not appear, so stuffing is left to the post step.
    EXPECT_TRUE(article.contains("\r\n.x\r\n") && article.contains("\r\n..\r\n") && article.contains("\r\n.\r\n"));
    EXPECT_TRUE(article.contains("name=data.bin\r\n.")) << "the first yEnc line starts with a dot";
    const QStringList nntp{QStringLiteral("nntp"), QStringLiteral("--host"), servers.host, QStringLiteral("--port"), port};
    // 240 is NNTP's "article posted" reply, read from the tool's stdout.
    EXPECT_TRUE(tool(nntp + QStringList{QStringLiteral("post"), fichier}).out.startsWith("240"));

    // What the server gives back: the body byte for byte.
    NntpPoster lecteur(servers);
    ASSERT_TRUE(lecteur.ready());
    LineClient &c = lecteur.client();
    ASSERT_TRUE(c.command("ARTICLE " + id).startsWith("220"));
    // Rebuilds the article from the response lines as CRLF-terminated text, ready to be compared
    // with the encoded file.
    const QByteArray relu = c.block().join("\r\n") + "\r\n";
    const QByteArray corps = article.mid(article.indexOf("\r\n\r\n") + 4);
    // Only bodies are compared, from the first blank line on, because the server's headers differ
    // from the encoded ones. A file body that lacks a final CRLF gets one so the two can match.
    EXPECT_EQ(relu.mid(relu.indexOf("\r\n\r\n") + 4), corps.endsWith("\r\n") ? corps : corps + "\r\n");
    // 223 means the server still has the article. Each call costs one round trip on this reader
    // session.
    const auto present = [&] { return c.command("STAT " + id).startsWith("223"); };

    // The forum learns the article from the server's overview.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VOSTREL_SOURCE_DIR "/tests/e2e/overview_entry.py"), servers.host,
                                                  port, QStringLiteral("vostrel.test"), QString::fromLatin1(id)});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QByteArray journal = py.readAllStandardOutput();
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // The article number is the journal's second space-separated field. If the output has no
    // space, value(1) gives an empty string instead of failing.
    const QString numero = QString::fromLatin1(journal.split(' ').value(1));
    const QString forum = QStringLiteral("Donnees/Serveur-1/vostrel.test");
    // The journal goes in on stdin and is then integrated, so the local forum holds the article
    // before any cancel. dump-forum later reads its state from there.
    tool({QStringLiteral("write-journal"), forum}, journal);
    tool({QStringLiteral("integrate"), forum});

    // Another installation's key: INN takes the cancel but keeps the article.
    TAnnulation faux;
    // Same From, subject and target (Cible) as a real cancel by the author, so only the
    // Cancel-Lock key tells this cancel apart.
    faux.From = "Jean Test <jean@vostrel.test>";
    faux.Newsgroup = QStringLiteral("vostrel.test");
    faux.MessageID = uniqueMessageId("forged");
    faux.Sujet = "Cancel-Lock e2e";
    faux.Cible = id;
    // A key from a different secret, so the Cancel-Key it produces cannot match the article's
    // Cancel-Lock.
    const TCancelLock autre(QByteArray("another installation's secret, 32+ bytes"));
    writeFile(root.path() + QStringLiteral("faux.nws"), ConstruireAnnulation(faux, &autre));
    EXPECT_TRUE(tool(nntp + QStringList{QStringLiteral("post"), root.path() + QStringLiteral("faux.nws")}).out.startsWith("240"));
    // A fixed wait, because a cancel the server keeps but does not act on gives nothing to poll
    // for.
    QThread::msleep(500);
    EXPECT_TRUE(present()) << "a cancel with the wrong key removed the article";

    // Another identity is not the author: refused unless forced (the master setting).
    tool({QStringLiteral("set-identity"), QStringLiteral("Marie"), QStringLiteral("marie@vostrel.test")});
    // Expected exit code is 1. The refusal must leave both the server's copy and the local forum
    // unchanged.
    const ToolResult refus = tool({QStringLiteral("cancel"), QStringLiteral("vostrel.test"), numero}, {}, 1);
    EXPECT_TRUE(refus.err.contains("il ne vous appartient pas")) << refus.err.toStdString();
    EXPECT_TRUE(present());
    EXPECT_FALSE(tool({QStringLiteral("dump-forum"), forum}).out.contains("Supprime"));

    // Restores the identity that matches the article's From, so the next cancel is accepted as the
    // author's.
    tool({QStringLiteral("set-identity"), QStringLiteral("Jean Test"), QStringLiteral("jean@vostrel.test")});
    EXPECT_TRUE(tool({QStringLiteral("cancel"), QStringLiteral("vostrel.test"), numero}).out.startsWith(QByteArray("cancelled " + id)));
    // Polls for up to 10 s every 200 ms, because the server may remove the article some time after
    // accepting the cancel.
    const QDeadlineTimer fin(10000);
    while (present() && !fin.hasExpired())
        QThread::msleep(200);
    EXPECT_FALSE(present()) << "the program's own cancel did not remove the article";
    const QByteArray vidage = tool({QStringLiteral("dump-forum"), forum}).out;
    EXPECT_TRUE(vidage.contains("Supprime")) << vidage.toStdString();
}

TEST_F(CancelLockTest, SupersedeWithdrawsTheOldArticleOnlyWithItsKey)
{
    // Two roots act as two installations. moi posts the original and the genuine supersede; autre
    // posts the one that must not withdraw it.
    TempRoot moi, autre;
    qputenv("VOSTREL_SECRETS", "file");
    const QStringList nntp{QStringLiteral("nntp"), QStringLiteral("--host"), servers.host, QStringLiteral("--port"),
                           QString::number(servers.nntpPort)};
    // Encodes and posts an article from a root (whose secret signs it); true when the server took it.
    const auto poster = [&](TempRoot &root, const QByteArray &id, const QByteArray &remplace) {
        QJsonObject desc{{QStringLiteral("Sujet"), QStringLiteral("Supersede e2e")},
                         {QStringLiteral("NomAuteur"), QStringLiteral("Jean Test")},
                         {QStringLiteral("AdresseAuteur"), QStringLiteral("jean@vostrel.test")},
                         {QStringLiteral("Newsgroups"), QStringLiteral("vostrel.test")},
                         {QStringLiteral("MessageID"), QString::fromLatin1(id)},
                         {QStringLiteral("Supersedes"), QString::fromLatin1(remplace)},
                         {QStringLiteral("Texte"), QString(QStringLiteral("version ") + QString::fromLatin1(id))}};
        writeFile(root.path() + QStringLiteral("d.json"), QJsonDocument(desc).toJson());
        const QStringList base{QStringLiteral("--root"), root.path()};
        const ToolResult e = runTool(base + QStringList{QStringLiteral("encode"), root.path() + QStringLiteral("d.json"),
                                                        root.path() + QStringLiteral("a.nws")});
        EXPECT_EQ(e.exitCode, 0) << e.err.toStdString();
        const ToolResult p = runTool(base + nntp + QStringList{QStringLiteral("post"), root.path() + QStringLiteral("a.nws")});
        // Returns true only when the post exits 0 and prints 240. If encoding fails, EXPECT
        // records it but the post is still attempted.
        return p.exitCode == 0 && p.out.startsWith("240");
    };
    NntpPoster lecteur(servers);
    ASSERT_TRUE(lecteur.ready());
    LineClient &c = lecteur.client();
    const auto present = [&](const QByteArray &id) { return c.command("STAT " + id).startsWith("223"); };
    // Returns true as soon as the article is gone, or gives a final answer after 10 s by checking
    // once more after the loop.
    const auto attendreAbsent = [&](const QByteArray &id) {
        const QDeadlineTimer fin(10000);
        while (present(id) && !fin.hasExpired())
            QThread::msleep(200);
        return !present(id);
    };

    const QByteArray v1 = uniqueMessageId("v1"), pirate = uniqueMessageId("pirate"), v2 = uniqueMessageId("v2");
    ASSERT_TRUE(poster(moi, v1, {}));
    // Someone else's supersede is posted, but the old article stays.
    ASSERT_TRUE(poster(autre, pirate, v1));
    QThread::msleep(500);
    EXPECT_TRUE(present(pirate));
    EXPECT_TRUE(present(v1)) << "a supersede with another installation's key withdrew the article";
    // The author's own supersede replaces it.
    ASSERT_TRUE(poster(moi, v2, v1));
    // Polled rather than checked once, because the withdrawal may come after the 240 reply.
    EXPECT_TRUE(attendreAbsent(v1));
    EXPECT_TRUE(present(v2));
}
