/*
 * Runs the command-line tool against a temporary root to add a server with a login, password and
 * TLS pin, then subscribe, dump the registry and unsubscribe. It checks the refusals along the way
 * and that a dumped server shows only "MotDePasse=set". Across the whole root, the password
 * appears in exactly one file, the secret store, which has no group or other read permission.
 */
#include "store/SecretStore.h"

#include "TestSupport.h"

#include <QDirIterator>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

TEST(RegistryTool, AddServerSubscribeDumpUnsubscribeKeepPasswordsOutOfTheLists)
{
    // Selects the file secret store, so the password lands in FileSecretStore::fileName() under
    // the root.
    qputenv("VOSTREL_SECRETS", "file");
    TempRoot root;
    const QStringList r = {QStringLiteral("--root"), root.path()};
    const QString pin = QStringLiteral("AB:") + QString(62, u'c');

    ToolResult add = runTool(r + QStringList{QStringLiteral("add-server"), QStringLiteral("News.Example.org"),
                                             QStringLiteral("--ssl"), QStringLiteral("--login"), QStringLiteral("moi"),
                                             QStringLiteral("--password-stdin"), QStringLiteral("--pin"), pin},
                             "tr3s-secret\n");
    ASSERT_EQ(add.exitCode, 0) << add.err.toStdString();
    // The host is stored lowercased, so the second add-server with the lowercase name is a
    // duplicate and exits 1.
    EXPECT_EQ(add.out, QByteArray("server 1 news.example.org\n"));
    EXPECT_EQ(runTool(r + QStringList{QStringLiteral("add-server"), QStringLiteral("news.example.org")}).exitCode, 1);
    // An address with a space and CR/LF is refused with exit code 2, distinct from the duplicate's
    // 1.
    EXPECT_EQ(runTool(r + QStringList{QStringLiteral("add-server"), QStringLiteral("bad host\r\nx")}).exitCode, 2);

    ToolResult sub = runTool(r + QStringList{QStringLiteral("subscribe"), QStringLiteral("news.example.org"), QStringLiteral("fr.test")});
    ASSERT_EQ(sub.exitCode, 0) << sub.err.toStdString();
    // Numbers 1 to 3 belong to the fixed local folders.
    EXPECT_EQ(sub.out, QByteArray("forum 4 fr.test\n"));
    // An empty group name is refused.
    EXPECT_EQ(runTool(r + QStringList{QStringLiteral("subscribe"), QStringLiteral("1"), QString()}).exitCode, 1);
    ToolResult dots = runTool(r + QStringList{QStringLiteral("subscribe"), QStringLiteral("1"), QStringLiteral("..")});
    ASSERT_EQ(dots.exitCode, 0);
    // ".." is accepted as a group name, and its folder is created as "__" inside the server
    // folder.
    EXPECT_TRUE(QFileInfo(root.path() + QStringLiteral("Donnees/Serveur-1/__")).isDir());
    EXPECT_EQ(runTool(r + QStringList{QStringLiteral("unsubscribe"), QStringLiteral("1"), QStringLiteral("..")}).exitCode, 0);

    ToolResult dump = runTool(r + QStringList{QStringLiteral("dump-registry")});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const QByteArray text = dump.out;
    // The pin is dumped lowercased and without its colon, after SSL was set.
    EXPECT_TRUE(text.contains("server 1\n  Adresse=news.example.org\n  Port=563\n  SSL=1\n  EmpreinteTLS=abcccc"));
    EXPECT_TRUE(text.contains("  Login=moi\n  MotDePasse=set\n"));
    EXPECT_TRUE(text.contains("forum 4 fr.test\n  Serveur=1\n  Abonne=1\n"));
    // After the unsubscribe, forum 5 (the ".." group) no longer appears.
    EXPECT_FALSE(text.contains("forum 5 .."));
    EXPECT_FALSE(text.contains("tr3s-secret"));

    // Hidden files are included so that a dot-named file holding the password is also found.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int secretFiles = 0;
    while (it.hasNext()) {
        const QString p = it.next();
        if (!readFile(p).contains("tr3s-secret"))
            continue;
        ++secretFiles;
        EXPECT_EQ(p, root.path() + FileSecretStore::fileName());
        EXPECT_EQ(QFileInfo(p).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
    EXPECT_EQ(secretFiles, 1);
}
