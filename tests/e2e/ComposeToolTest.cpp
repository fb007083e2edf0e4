// vostrel-tool compose against the real news server: a reply to a synchronised article, posted
// through the send queue and read back, and the same reply when the body was never fetched
// (References from the conversation, the quote says the message is not loaded).
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "compose/ArticleSortant.h"

#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

class ComposeToolTest : public E2eTest {};

TEST_F(ComposeToolTest, ReplyPostedAndReadBack)
{
    const QString groupe = uniqueGroupName("composetool");
    ASSERT_TRUE(servers.createGroup(groupe));
    GroupCleanup menage{servers, {groupe}};
    NntpPoster autre(servers);
    ASSERT_TRUE(autre.ready());
    const QByteArray idSource = autre.post(groupe, "Jean <jean@vostrel.test>", "Question", "La question.", "<r1.tool@vostrel.test>", "tsource");
    ASSERT_FALSE(idSource.isEmpty());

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

    // Read back: the reply is the group's second article.
    const QByteArray lu = NntpPoster::readBackText(servers, {"GROUP " + groupe.toUtf8(), "ARTICLE 2"});
    ASSERT_FALSE(lu.isEmpty());
    SCOPED_TRACE(lu.toStdString());
    EXPECT_EQ(entetes::valeur(lu, "Subject", true), "Re: Question");
    EXPECT_EQ(entetes::valeur(lu, "References", true), QByteArray("<r1.tool@vostrel.test> " + idSource));
    EXPECT_TRUE(lu.contains("\r\n> La question.\r\n"));
    EXPECT_TRUE(lu.contains("\r\nCancel-Lock: sha256:"));
    EXPECT_TRUE(lu.contains("Jean a"));
}
