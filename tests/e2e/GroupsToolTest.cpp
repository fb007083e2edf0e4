// `vostrel-tool groups` against the local news server: groups made with ctlinnd come back with
// their marks and descriptions, new groups since the remembered date are marked, and a refused
// LIST leaves the saved list as it was.
#include "TestServers.h"
#include "TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

class GroupsToolTest : public E2eTest {};

TEST_F(GroupsToolTest, ListsNewGroupsAndDescriptionsWithTheirMarks)
{
    TempRoot root;
    qputenv("VOSTREL_SECRETS", "file");
    auto tool = [&](QStringList args, int rc = 0) {
        args = QStringList{QStringLiteral("--root"), root.path()} + args;
        ToolResult res = runTool(args);
        EXPECT_EQ(res.exitCode, rc) << args.join(u' ').toStdString() << "\n" << res.err.toStdString();
        return res;
    };
    const QString base = uniqueGroupName("i20t");
    const QString mod = base + QStringLiteral(".moderated"), neuf = base + QStringLiteral(".neuf");
    GroupCleanup nettoyage{servers, {mod, neuf}};
    QString err;
    ASSERT_TRUE(servers.createGroup(mod, QStringLiteral("m"), QStringLiteral("Un groupe  modéré"), &err)) << err.toStdString();
    // NEWGROUPS counts whole seconds and the servers file keeps the date to two seconds: the
    // refresh's date must come well after this group.
    QThread::msleep(2500);
    tool({QStringLiteral("add-server"), servers.host, QStringLiteral("--port"), QString::number(servers.nntpPort)});
    tool({QStringLiteral("add-server"), QStringLiteral("localhost"), QStringLiteral("--port"), QString::number(servers.nntpAuthPort)});

    ToolResult r = tool({QStringLiteral("groups"), servers.host, QStringLiteral("--refresh"), QStringLiteral("--descriptions"), base});
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("--m\t%1\t%2\tUn groupe  modéré\n").arg(
                  QString::fromUtf8(r.out).section(u'\t', 1, 1), mod)) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(" descriptifs")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(", 1 matching"));
    const QByteArray liste = readFile(root.path() + QStringLiteral("Donnees/forums-1.vrx"));
    EXPECT_TRUE(liste.contains(QByteArray(mod.toUtf8() + "\tm\tUn groupe")));

    // The refresh remembered its date: a group made afterwards is new, one known before is not.
    QThread::msleep(2500);
    ASSERT_TRUE(servers.createGroup(neuf, QStringLiteral("y"), QString(), &err)) << err.toStdString();
    r = tool({QStringLiteral("groups"), servers.host, QStringLiteral("--new"), base});
    EXPECT_TRUE(r.out.contains("-Ny\t") && r.out.contains(neuf.toUtf8())) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("--m\t")) << r.out.toStdString();  // known before: not new
    // Tests running beside this one may create groups on the shared server meanwhile.
    EXPECT_TRUE(r.err.contains("nouveau forum") || r.err.contains("nouveaux forums")) << r.err.toStdString();

    // A LIST the server refuses (no AUTHINFO on that port) leaves the saved list untouched.
    const QString autre = root.path() + QStringLiteral("Donnees/forums-2.vrx");
    writeFile(autre, "1\tfr.garde\ty\t\r\n");
    tool({QStringLiteral("groups"), QStringLiteral("localhost")});  // written back in the program's own form
    const QByteArray avant = readFile(autre);
    ASSERT_TRUE(avant.contains("fr.garde"));
    r = tool({QStringLiteral("groups"), QStringLiteral("localhost"), QStringLiteral("--refresh")}, 1);
    EXPECT_TRUE(r.err.contains("480")) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("fr.garde"));
    EXPECT_EQ(readFile(autre), avant);

}
