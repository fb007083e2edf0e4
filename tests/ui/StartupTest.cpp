// The vostrel program as a process: single instance and hand-over, log switches, the order of the
// start-up and shutdown steps, and termination by signal.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace vostrel;

namespace {

// Builds the child's environment from this process's own; autoQuitMs of -1 removes any inherited
// VOSTREL_AUTOQUIT_MS, so the child runs until it is told to stop.
QProcessEnvironment envFor(const QString &root, int autoQuitMs = -1, bool sandboxOff = true)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The main window shows its first page at start; the HTML view's engine refuses to run as root
    // (CI) with its sandbox on, as in the view's own tests.
    if (sandboxOff) {
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    } else {
        // With the sandbox on, both variables are dropped so that an inherited setting cannot
        // switch it off again.
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    }
    env.insert(QStringLiteral("VOSTREL_ROOT"), root);
    if (autoQuitMs >= 0)
        env.insert(QStringLiteral("VOSTREL_AUTOQUIT_MS"), QString::number(autoQuitMs));
    else
        env.remove(QStringLiteral("VOSTREL_AUTOQUIT_MS"));
    return env;
}

// The ini is written only when absent, so a later launch on the same root keeps what the earlier
// runs stored.
std::unique_ptr<QProcess> launch(const QString &root, const QStringList &args, int autoQuitMs = -1,
                                 bool sandboxOff = true)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(envFor(root, autoQuitMs, sandboxOff));
    // Skip the 3 s wait window, and the first-start set-up whose modal dialogs would wait for a user.
    QFile ini(root + QStringLiteral("vostrel2.ini"));
    if (!ini.exists()) {
        ini.open(QIODevice::WriteOnly);
        ini.write("[Init]\nPatienterVisible=0\n[Racine]\nPremierDemarrage=0\n");
        ini.close();
    }
    // VOSTREL_APP_PATH is a build-time macro giving the program's path.
    p->start(QStringLiteral(VOSTREL_APP_PATH), args);
    p->waitForStarted(10000);
    return p;
}

QString text(const QString &path)
{
    return QString::fromUtf8(test::readFile(path));
}

// Polls cond every 50 ms and returns false once more than ms milliseconds have passed; the sleep
// blocks only this test, since the program runs in its own process.
bool waitFor(const std::function<bool()> &cond, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Each needle must appear after the previous one.
void expectInOrder(const QString &log, const QStringList &needles)
{
    // pos moves past each match, so a needle listed twice must appear twice in the log.
    qsizetype pos = 0;
    for (const QString &n : needles) {
        const qsizetype at = log.indexOf(n, pos);
        ASSERT_GE(at, 0) << "missing or out of order: " << n.toStdString() << "\n" << log.toStdString();
        pos = at + n.size();
    }
}

// Twelve marks of a run: indexes 0 to 7 cover start-up up to "Fin WMAppStartup", and 8 to 11 cover
// shutdown.
const QStringList kLifeCycle = {
    QStringLiteral("InitDLL : Dossier VS : "),
    QStringLiteral("FormCreate : Démarrage"),
    QStringLiteral("*  : Travail : "),
    QStringLiteral("FormVostrel : Lecture des charsets"),
    QStringLiteral("FormVostrel : FormCreate (fin)"),
    QStringLiteral("Application : Show"),
    QStringLiteral("Application : Démarrage de l'application"),
    QStringLiteral("Application : Fin WMAppStartup"),
    QStringLiteral("FormVostrel : FormDestroy (début)"),
    QStringLiteral("FormVostrel : FormDestroy : mémorisation"),
    QStringLiteral("FormVostrel : FormDestroy (fin)"),
    QStringLiteral("Arrêt : "),
};

} // namespace

TEST(Startup, DebugLogShowsTheLifeCycleInOrderAndEnCoursIsClearedAfter)
{
    test::TempRoot root;
    auto p = launch(root.path(), {QStringLiteral("/debug")}, 100);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 0);
    const QString log = text(root.path() + QStringLiteral("debug.txt"));
    QStringList quit = kLifeCycle;
    // Inserted at 8 and then 9, the two quit marks land between "Fin WMAppStartup" (index 7) and
    // "FormDestroy (début)", the order an auto-quit run is expected to log.
    quit.insert(8, QStringLiteral("FormVostrel : ARRET DEMANDE"));
    quit.insert(9, QStringLiteral("FormVostrel : CanClose=oui,Terminated=non"));
    expectInOrder(log, quit);
    const QString ini = text(root.path() + QStringLiteral("vostrel2.ini"));
    EXPECT_TRUE(ini.contains(QStringLiteral("EnCours=0")));
    EXPECT_TRUE(ini.contains(QStringLiteral("PremierDemarrage=0")));
    // The registry and the local folders were loaded and saved with the run.
    EXPECT_TRUE(QFile::exists(root.path() + QStringLiteral("Donnees/serveurs.vrx")));
    // The forum file must hold a tab-framed "E" field.
    EXPECT_TRUE(test::readFile(root.path() + QStringLiteral("Dossiers/forums-locaux.vrx")).contains("\tE\t"));
}

TEST(Startup, RunByRootTheTextViewStandsInForTheWebEngine)
{
    // geteuid() of 0 means the test runs as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine refuses to start only for root";
    test::TempRoot root;
    // Passing false keeps the sandbox on, so the engine refuses to start and the run must still
    // end normally.
    auto p = launch(root.path(), {QStringLiteral("/debug")}, 300, false);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    const QString log = text(root.path() + QStringLiteral("debug.txt"));
    EXPECT_TRUE(log.contains(QStringLiteral("le moteur web refuse de démarrer"))) << log.toStdString();
}

TEST(Startup, SigtermSavesLikeANormalEnd)
{
    test::TempRoot root;
    auto p = launch(root.path(), {QStringLiteral("/debug")});
    const QString logPath = root.path() + QStringLiteral("debug.txt");
    // Waiting for the end of start-up makes the signal arrive in a running program and not during
    // its start.
    ASSERT_TRUE(waitFor([&] { return text(logPath).contains(QStringLiteral("Fin WMAppStartup")); }));
    ::kill(pid_t(p->processId()), SIGTERM);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    const QString log = text(logPath);
    // A signal end must log the same twelve marks as a normal run, though without the auto-quit
    // lines.
    expectInOrder(log, kLifeCycle);
    EXPECT_TRUE(log.contains(QStringLiteral("WMEndSession : Signal de fin")));
    EXPECT_TRUE(text(root.path() + QStringLiteral("vostrel2.ini")).contains(QStringLiteral("EnCours=0")));
}

TEST(Startup, SecondLaunchHandsOverAndExits)
{
    test::TempRoot root;
    auto first = launch(root.path(), {QStringLiteral("/debug")});
    const QString logPath = root.path() + QStringLiteral("debug.txt");
    ASSERT_TRUE(waitFor([&] { return text(logPath).contains(QStringLiteral("Fin WMAppStartup")); }));

    // The second process finds the first running on the same root; it must exit 0 while the first
    // logs what it was handed.
    auto second = launch(root.path(), {QStringLiteral("/newsurl:news:Fr.Test")});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return text(logPath).contains(QStringLiteral("Transmis : newsurl=news:Fr.Test")); }));
    EXPECT_TRUE(text(logPath).contains(QStringLiteral("Transmis : maximize")));

    const QString missing = root.path() + QStringLiteral("nothing-here.nws");
    // A file that does not exist must not be handed over: the third process still exits 0, and the
    // name never reaches the log.
    auto third = launch(root.path(), {missing});
    ASSERT_TRUE(third->waitForFinished(15000));
    EXPECT_EQ(third->exitCode(), 0);
    const QString article = root.path() + QStringLiteral("article.nws");
    test::writeFile(article, "Subject: x\r\n\r\nbody\r\n");
    auto fourth = launch(root.path(), {article});
    ASSERT_TRUE(fourth->waitForFinished(15000));
    ASSERT_TRUE(waitFor([&] { return text(logPath).contains(QStringLiteral("Transmis : fichier=") + article); }));
    EXPECT_FALSE(text(logPath).contains(QStringLiteral("nothing-here")));

    // "/multi" never lets a second process write the same root.
    auto multi = launch(root.path(), {QStringLiteral("/MULTI")});
    ASSERT_TRUE(multi->waitForFinished(15000));
    EXPECT_NE(multi->exitCode(), 0);
    EXPECT_TRUE(multi->readAllStandardError().contains("déjà utilisé"));

    // A killed instance leaves no lock that blocks the next start.
    first->kill();
    first->waitForFinished(10000);
    auto next = launch(root.path(), {QStringLiteral("/debug")}, 100);
    ASSERT_TRUE(next->waitForFinished(30000));
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_EQ(text(logPath).count(QStringLiteral("FormDestroy (fin)")), 1);
}

TEST(Startup, LogSwitches)
{
    // The first case shows /pasdebug overriding an earlier /debug; a .debug file in the root turns
    // the log on with no switch.
    struct Case {
        QStringList args;
        bool dotDebug;
        bool expectDebugTxt;
    } cases[] = {
        {{QStringLiteral("/debug"), QStringLiteral("/pasdebug")}, false, false},
        {{QStringLiteral("/pasdebug"), QStringLiteral("/exception")}, false, false},
        {{}, true, true},
        {{}, false, false},
    };
    for (const Case &c : cases) {
        test::TempRoot root;
        if (c.dotDebug)
            test::writeFile(root.path() + QStringLiteral(".debug"), "");
        auto p = launch(root.path(), c.args, 50);
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(QFile::exists(root.path() + QStringLiteral("debug.txt")), c.expectDebugTxt) << c.args.join(u' ').toStdString();
        // No case may produce excep.txt, not even the one passing /exception after /pasdebug.
        EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("excep.txt")));
    }
}
