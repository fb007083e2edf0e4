/*
 * Copies a forum fixture whose parent references form a cycle (<a@x> and <b@x> refer to each
 * other) and runs the tool's relink on it. It checks the printed thread tree and that one message
 * was moved. A second pass with --dry-run then finds nothing to move, showing the first pass saved
 * its result.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel::test;

TEST(RelinkTool, ACycleOfParentsRelinksInBoundedTime)
{
    TempRoot root;
    const QString base = root.path() + QStringLiteral("Donnees/Serveur-1/fr.test");
    QDir().mkpath(root.path() + QStringLiteral("Donnees/Serveur-1"));
    for (const char *suffixe : {"-var.vrx", "-fix.vrx"})
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("store/cycle/fr.test") + QString::fromUtf8(suffixe)),
                                base + QString::fromUtf8(suffixe)));
    // The call passes no standard input and 20000 as runTool's last argument.
    const ToolResult r = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("relink"),
                                  QStringLiteral("Donnees/Serveur-1/fr.test")},
                                 {}, 20000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Each depth level is indented by two more spaces, so the chain prints as a, b, c, d nested
    // four deep.
    EXPECT_EQ(r.out, QByteArray("1 <a@x> *  (3)  refs=<b@x>\n"
                                "  2 <b@x> *  refs=<a@x>\n"
                                "    3 <c@x> *\n"
                                "      4 <d@x> *\n"
                                "moved=1\n"));
    // Saved: a second pass has nothing left to move.
    const ToolResult again = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("relink"),
                                      QStringLiteral("--dry-run"), QStringLiteral("Donnees/Serveur-1/fr.test")});
    EXPECT_TRUE(again.out.endsWith("moved=0\n")) << again.out.constData();
}
