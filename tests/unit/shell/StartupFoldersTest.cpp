#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/SingleInstance.h"
#include "shell/StartupFolders.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;

TEST(CommandLine, SwitchesAndFileArgument)
{
    test::TempRoot root;
    const QString file = root.path() + QStringLiteral("a.nws");
    test::writeFile(file, "x");
    const CommandLine cmd({file, QStringLiteral("/MULTI"), QStringLiteral("/NewsUrl:news:Fr.Test")});
    EXPECT_TRUE(cmd.HasSwitch(QStringLiteral("/multi")));
    EXPECT_FALSE(cmd.HasSwitch(QStringLiteral("/debug")));
    QString v;
    ASSERT_TRUE(cmd.SwitchValue(QStringLiteral("/newsurl:"), v));
    EXPECT_EQ(v, QStringLiteral("news:Fr.Test"));
    EXPECT_EQ(cmd.fileArgument(), file) << "an absolute path is a file, not a switch";
    EXPECT_TRUE(CommandLine({QStringLiteral("/debug")}).fileArgument().isEmpty());
    EXPECT_TRUE(CommandLine({root.path() + QStringLiteral("missing")}).fileArgument().isEmpty());

    const RunFlags f = evaluateRunFlags(CommandLine({QStringLiteral("/pasdebug"), QStringLiteral("/exception")}), root.path());
    EXPECT_FALSE(f.debugLog);
    EXPECT_TRUE(f.exceptionLog);
    test::writeFile(root.path() + QStringLiteral(".debug"), "");
    EXPECT_TRUE(evaluateRunFlags(CommandLine(), root.path()).debugLog);
}

TEST(HandOver, OnlyTheThreeCommandsAreAccepted)
{
    test::TempRoot root;
    const QString file = root.path() + QStringLiteral("m.eml");
    test::writeFile(file, "x");
    struct Case {
        QString line;
        QString command;
    } cases[] = {
        {QStringLiteral("maximize"), QStringLiteral("maximize")},
        {QStringLiteral("newsurl=news:Fr.Test"), QStringLiteral("newsurl")},
        {QStringLiteral("fichier=") + file, QStringLiteral("fichier")},
        {QStringLiteral("fichier=") + root.path() + QStringLiteral("absent"), QString()},
        {QStringLiteral("fichier=") + root.path(), QString()}, // a folder is not a file
        {QStringLiteral("quit"), QString()},
        {QStringLiteral("newsurl="), QString()},
        {QStringLiteral("newsurl=a\tb"), QString()},
        {QStringLiteral("newsurl=") + QString(5000, u'a'), QString()},
    };
    for (const Case &c : cases) {
        QString value;
        EXPECT_EQ(SingleInstance::acceptLine(c.line, value), c.command) << c.line.left(80).toStdString();
    }
}

TEST(StartupFolders, RedirectMovesTheIniAfterAVerifiedCopy)
{
    test::TempRoot program;
    test::TempRoot data;
    test::writeFile(program.path() + QStringLiteral("vostrel2.ini"), "[Init]\r\nNbCaractereLigne=80\r\n");
    test::writeFile(program.path() + QStringLiteral("vostrel2_data.ini"),
                    QStringLiteral("[Racine]\r\nEmplacementData=%1\r\n").arg(data.path()).toUtf8());
    AppContext ctx;
    ConfigStore config;
    ctx.config = &config;
    ctx.folders.writableRoot = program.path();
    ctx.folders.installRoot = program.path();
    StartupFolders folders(ctx);
    folders.locateConfigFile(CommandLine());
    EXPECT_EQ(folders.configPath(), data.path() + QStringLiteral("vostrel2.ini"));
    EXPECT_FALSE(QFile::exists(program.path() + QStringLiteral("vostrel2.ini")));
    EXPECT_TRUE(QFile::exists(program.path() + QStringLiteral("vostrel2.ini.old")));
    EXPECT_EQ(config.readInteger(QStringLiteral("Init"), QStringLiteral("NbCaractereLigne"), 0), 80);
    ASSERT_TRUE(folders.InitRepertoire(false));
    EXPECT_EQ(ctx.folders.workRoot, data.path());
    EXPECT_TRUE(QDir(data.path() + QStringLiteral("Aff/Brouillon")).exists());
}

TEST(StartupFolders, MissingWorkingRootIsReplacedForThisRunOnly)
{
    test::TempRoot program;
    AppContext ctx;
    ConfigStore config;
    ctx.config = &config;
    ctx.folders.writableRoot = program.path();
    ctx.folders.installRoot = program.path();
    config.open(program.path() + QStringLiteral("vostrel2.ini"));
    const QString gone = program.path() + QStringLiteral("unplugged/");
    config.writeString(QStringLiteral("Racine"), QStringLiteral("EmplacementData"), gone);
    StartupFolders folders(ctx);
    int asked = 0;
    folders.askMissingRoot = [&](const QString &root) {
        EXPECT_EQ(root, gone);
        return ++asked == 1 ? StartupFolders::MissingRootChoice::Retry : StartupFolders::MissingRootChoice::UseInstallRoot;
    };
    ASSERT_TRUE(folders.InitRepertoire(false));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ctx.folders.workRoot, program.path());
    EXPECT_EQ(config.readString(QStringLiteral("Racine"), QStringLiteral("EmplacementData"), QString()), gone)
        << "the stored working root is kept for the next start";
    folders.askMissingRoot = [](const QString &) { return StartupFolders::MissingRootChoice::Quit; };
    EXPECT_FALSE(folders.InitRepertoire(false));
}

TEST(StartupFolders, ShippedListsAndPagesSeedTheUserFoldersWithoutReplacingTheirFiles)
{
    test::TempRoot install;
    test::TempRoot work;
    test::writeFile(install.path() + QStringLiteral("Config/Entetes.vrx"), "shipped");
    test::writeFile(install.path() + QStringLiteral("Config/Smileys-std.vrx"), "shipped");
    test::writeFile(work.path() + QStringLiteral("Config/Entetes.vrx"), "mine");
    // The page templates and their style sheet as well: pages in the working root refer to them.
    test::writeFile(install.path() + QStringLiteral("Smileys/style.css"), "shipped");
    test::writeFile(install.path() + QStringLiteral("Smileys/vide.html"), "shipped");
    test::writeFile(work.path() + QStringLiteral("Smileys/style.css"), "mine");
    AppContext ctx;
    ctx.folders.installRoot = install.path();
    ctx.folders.writableRoot = work.path();
    StartupFolders folders(ctx);
    ASSERT_TRUE(folders.InitRepertoire(false));
    EXPECT_EQ(ctx.folders.configFolder, work.path() + QStringLiteral("Config/"));
    EXPECT_EQ(test::readFile(ctx.folders.configFolder + QStringLiteral("Entetes.vrx")), QByteArray("mine"));
    EXPECT_EQ(test::readFile(ctx.folders.configFolder + QStringLiteral("Smileys-std.vrx")), QByteArray("shipped"));
    EXPECT_EQ(test::readFile(ctx.folders.smileysFolder() + QStringLiteral("style.css")), QByteArray("mine"));
    EXPECT_EQ(test::readFile(ctx.folders.smileysFolder() + QStringLiteral("vide.html")), QByteArray("shipped"));
}
