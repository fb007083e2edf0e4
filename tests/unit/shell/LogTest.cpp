/*
 * Tests the debug and exception logs against a fixed clock in a temporary folder, along with the
 * masking of credentials, the beep limiter's spacing and the version text. make() builds a Log
 * from the folder, the debug switch and the exception switch. It pins the clock to fakeNow and
 * sets the product string, so every timestamp in the expected text is known.
 */
#include "shell/BeepLimiter.h"
#include "shell/Log.h"
#include "shell/Product.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct LogFixture : ::testing::Test {
    test::TempRoot root;
    // The 456 ms appear in line timestamps as ".456"; the start and stop banners show whole
    // seconds.
    QDateTime fakeNow{QDate(2026, 3, 4), QTime(10, 20, 30, 456)};
    std::unique_ptr<Log> make(bool debug, bool exceptions)
    {
        auto log = std::make_unique<Log>(Log::Settings{root.path(), debug, exceptions});
        log->setClock([this] { return fakeNow; });
        log->productString = [] { return productString(); };
        return log;
    }
    QString text(const QString &name) { return QString::fromUtf8(test::readFile(root.path() + name)); }
};
} // namespace

TEST_F(LogFixture, DebugLogRotatesAndWritesFramedLines)
{
    // At start, the previous run's debug.txt is moved to debug.old.txt.
    test::writeFile(root.path() + QStringLiteral("debug.txt"), "previous run\r\n");
    auto log = make(true, false);
    log->start();
    log->debugLog(QStringLiteral("Application"), QStringLiteral("Show"));
    log->stop();
    EXPECT_EQ(text(QStringLiteral("debug.old.txt")), QStringLiteral("previous run\r\n"));
    const QString stars(54, u'*');
    // The layout is a line of 54 stars, then the start banner and a blank line. Each line reads
    // "time : source : text", followed by a blank line, the stop banner and the stars again, all
    // ending in CR LF.
    const QString expected = stars + QStringLiteral("\r\nDémarrage : 2026-03-04 10:20:30\r\n\r\n"
                                                    "10:20:30.456 : Application : Show\r\n\r\nArrêt : 2026-03-04 10:20:30\r\n")
        + stars + QStringLiteral("\r\n");
    EXPECT_EQ(text(QStringLiteral("debug.txt")), expected);
    // 0x0077 covers the group and other permission bits of QFile::permissions.
    EXPECT_EQ(QFile::permissions(root.path() + QStringLiteral("debug.txt")) & 0x0077, 0)
        << "only the owner may read the log";
}

TEST_F(LogFixture, TheSwitchStartsTheLogOnceAndStopsItsLines)
{
    test::writeFile(root.path() + QStringLiteral("debug.txt"), "previous run\r\n");
    auto log = make(false, false);
    log->start();
    log->debugLog(QStringLiteral("W"), QStringLiteral("before"));
    // With the switch off, start neither rotates nor writes, and the line is dropped.
    EXPECT_EQ(text(QStringLiteral("debug.txt")), QStringLiteral("previous run\r\n"));
    log->setDebugLogOn(true);
    log->debugLog(QStringLiteral("W"), QStringLiteral("on"));
    log->setDebugLogOn(false);
    log->debugLog(QStringLiteral("W"), QStringLiteral("off"));
    log->setDebugLogOn(true);  // on again: no second rotation or banner
    log->debugLog(QStringLiteral("W"), QStringLiteral("again"));
    log->stop();
    EXPECT_EQ(text(QStringLiteral("debug.old.txt")), QStringLiteral("previous run\r\n"));
    const QString t = text(QStringLiteral("debug.txt"));
    EXPECT_EQ(t.count(QStringLiteral("Démarrage : ")), 1);
    EXPECT_TRUE(t.contains(QStringLiteral("10:20:30.456 : W : on\r\n10:20:30.456 : W : again\r\n")));
    EXPECT_FALSE(t.contains(QStringLiteral(": before")));
    EXPECT_FALSE(t.contains(QStringLiteral(": off")));
    EXPECT_TRUE(t.contains(QStringLiteral("Arrêt : ")));
}

TEST_F(LogFixture, TwoExceptionsShareOneHeaderAndCarryTheRememberedLines)
{
    auto log = make(false, true);
    int opened = 0;
    log->openForUser = [&](const QString &) { ++opened; };
    for (int i = 1; i <= 5; ++i)
        log->debugLog(QStringLiteral("W"), QStringLiteral("line %1").arg(i), true);
    log->logException(QStringLiteral("boom"), QStringLiteral("FormVostrel"), QStringLiteral("Timer"));
    // The second exception is appended under the same header as number 2.
    log->logException(QStringLiteral("again"), QStringLiteral("FormVostrel"), QStringLiteral("Exception non gérée"));
    const QString t = text(QStringLiteral("excep.txt"));
    EXPECT_EQ(t.count(QStringLiteral("Fichier des exceptions")), 1);
    EXPECT_TRUE(t.contains(QStringLiteral("Version : Vostrel/")));
    EXPECT_TRUE(t.contains(QStringLiteral("***** Exception n°1 à 10:20:30.456 *****\r\n[INFO]\r\nFormVostrel,Timer,boom\r\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("***** Exception n°2 à ")));
    // The four most recent remembered lines, oldest first; line 1 has dropped out.
    EXPECT_TRUE(t.contains(QStringLiteral("[DEBUG PRECEDENT]\r\n10:20:30.456 : W : line 2\r\n")));
    EXPECT_FALSE(t.contains(QStringLiteral(": line 1")));
    EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("debug.txt"))) << "debug log is off";
    EXPECT_EQ(opened, 1);
    log->stop();
    // The callback receives the exception file path; it runs once after the first exception and
    // once at stop.
    EXPECT_EQ(opened, 2) << "opened once after the first exception and once at exit";
}

TEST_F(LogFixture, ExceptionLogOffWritesNothing)
{
    auto log = make(false, false);
    log->logException(QStringLiteral("boom"), QStringLiteral("F"), QStringLiteral("w"));
    EXPECT_FALSE(QFile::exists(log->exceptionPath()));
}

TEST(LogMask, SecretsNeverReachTheLog)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"> AUTHINFO PASS s3cr3t", "> AUTHINFO PASS ********"},
        {"authinfo pass with space", "authinfo pass ********"},
        {"AUTHINFO USER bob", "AUTHINFO USER bob"},
        {"AUTH PLAIN AGJvYgBzM2NyM3Q=", "AUTH PLAIN ********"},
        {"AUTH DATA: czNjcjN0", "AUTH DATA: ********"},
        {"GROUP fr.test", "GROUP fr.test"},
    };
    // Whatever follows AUTHINFO PASS, AUTH PLAIN or AUTH DATA: becomes eight stars, in any letter
    // case, even when it contains spaces. Other commands pass unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(Log::maskSecrets(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Beep, AtMostOneEvery500ms)
{
    qint64 now = 1000;
    // The clock is in milliseconds. A refused beep does not restart the interval: at 1600, 600 ms
    // after the allowed beep at 1000, it is allowed; at 2099, 499 ms later, it is refused.
    BeepLimiter limiter([&] { return now; });
    EXPECT_TRUE(limiter.allow());
    now += 300;
    EXPECT_FALSE(limiter.allow());
    now += 300; // 600 ms after the first beep, 300 after the suppressed one
    EXPECT_TRUE(limiter.allow());
    now += 499;
    EXPECT_FALSE(limiter.allow());
}

TEST(Product, VersionTextPadsBelowTen)
{
    // The last three parts are padded to two digits, and 100 is shown as is. productString ends
    // with the language given after a dash.
    EXPECT_EQ(versionText(1, 8, 6, 12), QStringLiteral("1.08.06.12"));
    EXPECT_EQ(versionText(1, 8, 6, 3), QStringLiteral("1.08.06.03"));
    EXPECT_EQ(versionText(2, 10, 0, 100), QStringLiteral("2.10.00.100"));
    EXPECT_TRUE(productString(QStringLiteral("en")).endsWith(QStringLiteral("-en")));
}
