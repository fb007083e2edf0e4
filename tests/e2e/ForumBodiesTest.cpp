// Articles posted to and fetched from the INN test server by Python's nntplib are stored with
// put-body and read back byte for byte with get-body.
#include "TestServers.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace vostrel::test;

class ForumBodies : public E2eTest {};

TEST_F(ForumBodies, ArticlesFromTheServerComeBackByteExact)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QProcess fetch;
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    fetch.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(VOSTREL_SOURCE_DIR "/tests/e2e/fetch_articles.py"), servers.host,
                 QString::number(servers.nntpPort), servers.groups.first(), tmp.path(), tag});
    ASSERT_TRUE(fetch.waitForFinished(60000));
    ASSERT_EQ(fetch.exitCode(), 0) << fetch.readAllStandardError().constData();
    const QList<QByteArray> lignes = fetch.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lignes.size(), 3);

    const QString forum = tmp.path() + QStringLiteral("/Donnees/Serveur-1/") + servers.groups.first();
    const QString date = QStringLiteral("2026-12-12T10:00:00");  // all on one day: one day file
    for (const QByteArray &l : lignes) {
        const QList<QByteArray> champs = l.split(' ');
        ASSERT_EQ(champs.size(), 2);
        const QString numero = QString::fromUtf8(champs[0]);
        const QByteArray article = readFile(QString::fromUtf8(champs[1]));
        ASSERT_FALSE(article.isEmpty());
        ToolResult r = runTool({QStringLiteral("put-body"), forum, numero, date}, article);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    }
    for (const QByteArray &l : lignes) {
        const QList<QByteArray> champs = l.split(' ');
        const ToolResult r = runTool({QStringLiteral("get-body"), forum, QString::fromUtf8(champs[0]), date});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.out, readFile(QString::fromUtf8(champs[1]))) << champs[0].constData();
    }
    // Dot-stuffing is undone on the way in and never redone in the store.
    EXPECT_TRUE(readFile(tmp.path() + QStringLiteral("/article-1.txt")).contains("\r\n.leading dot\r\n..two dots\r\n.\r\n"));
}
