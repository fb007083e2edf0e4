// vostrel-tool compose against the real news server: a reply to a synchronised article, posted
// through the send queue and read back, and the same reply when the body was never fetched
// (References from the conversation, the quote says the message is not loaded).
#include "LineClient.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "compose/ArticleSortant.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

class ComposeToolTest : public E2eTest {};

TEST_F(ComposeToolTest, ReplyPostedAndReadBack)
{
    const QString groupe = uniqueGroupName("composetool");
    ASSERT_TRUE(servers.createGroup(groupe));
    GroupCleanup menage{servers, {groupe}};
    const QByteArray idSource = uniqueMessageId("tsource");
    LineClient c(servers, servers.nntpPort, false);
    c.line();
    c.command("MODE READER");
    ASSERT_TRUE(c.command("POST").startsWith("340"));
    ASSERT_TRUE(c.command("From: Jean <jean@vostrel.test>\r\nNewsgroups: " + groupe.toUtf8()
                          + "\r\nSubject: Question\r\nMessage-ID: " + idSource
                          + "\r\nReferences: <r1.tool@vostrel.test>\r\n\r\nLa question.\r\n.")
                    .startsWith("240"));

    qputenv("VOSTREL_SECRETS", "file");
    auto preparer = [&](TempRoot &root, bool corps) {
        auto tool = [&root](QStringList args, const QByteArray &in = {}, int attendu = 0) {
            args = QStringList{QStringLiteral("--root"), root.path()} + args;
            ToolResult res = runTool(args, in);
            EXPECT_EQ(res.exitCode, attendu) << args.join(u' ').toStdString() << "\n" << res.err.toStdString();
            return res;
        };
        tool({QStringLiteral("add-server"), servers.host, QStringLiteral("--port"), QString::number(servers.nntpPort)});
        tool({QStringLiteral("subscribe"), servers.host, groupe});
        tool({QStringLiteral("set-identity"), QStringLiteral("Zoé Écrivain"), QStringLiteral("zoe@vostrel.test")});
        QStringList sync{QStringLiteral("sync"), servers.host, groupe};
        if (corps)
            sync << QStringLiteral("--bodies");
        tool(sync);
        return tool;
    };
    // Headers only: the reply is built from the store.
    TempRoot entetesSeules;
    auto outil = preparer(entetesSeules, false);
    const ToolResult sansCorps = outil({QStringLiteral("compose"), QStringLiteral("--reply"), groupe, QStringLiteral("1")}, "Texte.\n");
    EXPECT_EQ(entetes::valeur(sansCorps.out, "References", true), QByteArray("<r1.tool@vostrel.test> " + idSource));
    EXPECT_TRUE(sansCorps.out.contains("(message non charg")) << sansCorps.out.toStdString();
    EXPECT_EQ(entetes::valeur(sansCorps.out, "Subject", true), "Re: Question");

    TempRoot avecCorps;
    auto tool = preparer(avecCorps, true);
    const ToolResult r = tool({QStringLiteral("compose"), QStringLiteral("--reply"), groupe, QStringLiteral("1"),
                               QStringLiteral("--post"), QStringLiteral("--timeout"), QStringLiteral("20")},
                              "Voici la réponse.\n");
    EXPECT_TRUE(r.out.contains("sent")) << r.out.toStdString();

    // Read back by its subject and References.
    ASSERT_TRUE(c.command("GROUP " + groupe.toUtf8()).startsWith("211"));
    QByteArray lu;
    const QDeadlineTimer fin(10000);
    while (lu.isEmpty() && !fin.hasExpired()) {
        for (int n = 1; n <= 3 && lu.isEmpty(); ++n) {
            if (!c.command("ARTICLE " + QByteArray::number(n)).startsWith("220"))
                continue;
            QByteArray a;
            for (const QByteArray &l : c.block())
                a += l + "\r\n";
            if (a.contains("Subject: Re: Question\r\n"))
                lu = a;
        }
        if (lu.isEmpty())
            QThread::msleep(200);
    }
    ASSERT_FALSE(lu.isEmpty());
    SCOPED_TRACE(lu.toStdString());
    EXPECT_EQ(entetes::valeur(lu, "References", true), QByteArray("<r1.tool@vostrel.test> " + idSource));
    EXPECT_TRUE(lu.contains("\r\n> La question.\r\n"));
    EXPECT_TRUE(lu.contains("\r\nCancel-Lock: sha256:"));
    EXPECT_TRUE(lu.contains("Jean a"));
}
