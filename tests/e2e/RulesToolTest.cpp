// Rules on a forum whose headers come from the local news server: posted, read back through the
// server's overview, stored through the synchronisation journal, then tested and applied.
#include "TestServers.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

class RulesToolTest : public E2eTest {};

TEST_F(RulesToolTest, RulesTestAndApplyOnAForumFromTheNewsServer)
{
    TempRoot root;
    const QString r = root.path();
    // Prepending r and then "--root" gives "--root <root> ..." for every call, and every call must
    // exit with 0.
    auto tool = [&](QStringList args, const QByteArray &in = {}) {
        args.prepend(r);
        args.prepend(QStringLiteral("--root"));
        ToolResult res = runTool(args, in);
        EXPECT_EQ(res.exitCode, 0) << args.join(u' ').toStdString() << "\n" << res.err.toStdString();
        return res;
    };
    // Set before the first tool run so every run below sees it.
    qputenv("VOSTREL_SECRETS", "file");
    tool({QStringLiteral("add-server"), servers.host, QStringLiteral("--port"), QString::number(servers.nntpPort)});
    tool({QStringLiteral("subscribe"), servers.host, QStringLiteral("vostrel.test")});

    // A random tag keeps this run's names, addresses and Message-IDs apart from other articles
    // already on the same group.
    const QString tag = QStringLiteral("r%1").arg(QRandomGenerator::global()->generate());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VOSTREL_SOURCE_DIR "/tests/e2e/post_and_overview.py"), servers.host,
                                                  QString::number(servers.nntpPort), QStringLiteral("vostrel.test"), tag});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QByteArray journal = py.readAllStandardOutput();
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // The script's standard output is the journal, and exactly three lines are expected.
    ASSERT_EQ(journal.count('\n'), 3) << journal.toStdString();

    // Path of the subscribed forum under the root, given to write-journal and integrate.
    const QString forum = QStringLiteral("Donnees/Serveur-1/vostrel.test");
    // The journal is fed on standard input, and integrate then stores it in the forum.
    tool({QStringLiteral("write-journal"), forum}, journal);
    tool({QStringLiteral("integrate"), forum});

    // Plonk needs both the name and the tagged address to match. Fil matches any message whose
    // References contain "<t1." followed by the tag.
    tool({QStringLiteral("rules"), QStringLiteral("add"), QStringLiteral("Plonk"), QStringLiteral("--name"), QStringLiteral("eq"),
          QStringLiteral("Troll"), QStringLiteral("--email"), QStringLiteral("eq"), QStringLiteral("troll.") + tag + QStringLiteral("@example.invalid"),
          QStringLiteral("--actions"), QStringLiteral("delete,read")});
    tool({QStringLiteral("rules"), QStringLiteral("add"), QStringLiteral("Fil"), QStringLiteral("--refs"), QStringLiteral("contains"),
          QStringLiteral("<t1.") + tag, QStringLiteral("--actions"), QStringLiteral("follow,colour"), QStringLiteral("--colour"), QStringLiteral("0xff")});

    const QString out = QString::fromUtf8(tool({QStringLiteral("rules"), QStringLiteral("test"), QStringLiteral("vostrel.test")}).out);
    // Cuts one message's part out of the test output, from "who.tag" up to the next line that
    // starts with a digit, or to the end when there is none.
    auto block = [&](const QString &who) {
        const qsizetype at = out.indexOf(who + u'.' + tag);
        const qsizetype next = out.indexOf(QRegularExpression(QStringLiteral("\n\\d")), at);
        return out.mid(at, next < 0 ? -1 : next - at);
    };
    EXPECT_TRUE(block(QStringLiteral("troll")).contains(QStringLiteral("rules: Plonk\n"))) << out.toStdString();
    EXPECT_TRUE(block(QStringLiteral("troll")).contains(QStringLiteral("actions: delete,read (deleted on arrival)")));
    // The reply's ancestors, found through the stored thread, hold the troll's Message-ID.
    EXPECT_TRUE(block(QStringLiteral("alice")).contains(QStringLiteral("rules: Fil\n"))) << out.toStdString();
    EXPECT_TRUE(block(QStringLiteral("alice")).contains(QStringLiteral("style: colour ff")));
    // A message that no rule matches shows "-".
    EXPECT_TRUE(block(QStringLiteral("bob")).contains(QStringLiteral("rules: -\n")));

    const QString applied = QString::fromUtf8(tool({QStringLiteral("rules"), QStringLiteral("apply"), QStringLiteral("vostrel.test"), QStringLiteral("Plonk")}).out);
    // Applying Plonk alone must change exactly one message.
    EXPECT_TRUE(applied.contains(QStringLiteral("Nombre de messages modifiés par la règle : 1"))) << applied.toStdString();
    const QString after = QString::fromUtf8(tool({QStringLiteral("rules"), QStringLiteral("test"), QStringLiteral("vostrel.test")}).out);
    // The deleted start stays as its conversation's placeholder, marked so, and the change was saved.
    EXPECT_TRUE(after.contains(QStringLiteral("Provocation ") + tag + QStringLiteral(" (deleted)"))) << after.toStdString();
    // Only the troll's start is marked deleted. The question is not, and bob's message is still
    // listed.
    EXPECT_FALSE(after.contains(QStringLiteral("Question ") + tag + QStringLiteral(" (deleted)")));
    EXPECT_TRUE(after.contains(QStringLiteral("bob.") + tag));
}
