/*
 * Tests the update check. A fixture builds a VersionCheck on a temporary root and config file, and
 * replaces its clock with a settable counter and its sender with a function that records each URL
 * instead of sending it. schedule decides whether a request goes out, and handleAnswer parses the
 * server's key=value lines. The tests then inspect the recorded URLs, emitted signals, public
 * fields and saved config.
 */
#include "shell/VersionCheck.h"

#include "shell/ConfigStore.h"
#include "TestSupport.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct Fixture {
    test::TempRoot root;
    ConfigStore config;
    // Milliseconds returned by the replaced clock, which tests advance to move past waiting
    // periods.
    qint64 now = 1000;
    QList<QUrl> sent;
    std::unique_ptr<VersionCheck> check;
    Fixture()
    {
        // Accepted answers are saved to this file, as the later readInteger and readString calls
        // confirm.
        config.open(root.path() + QStringLiteral("vostrel2.ini"));
        root.ctx.config = &config;
        check = std::make_unique<VersionCheck>(root.ctx, nullptr);
        check->checkUrl = QStringLiteral("https://vostrel.example/maj");
        check->ownVersion = QStringLiteral("1.08.06.03");
        check->msClock = [this] { return now; };
        check->send = [this](const QUrl &u) {
            sent << u;
            return true;
        };
    }
};
} // namespace

TEST(VersionCheck, OffWithoutAddressHttpsOnlyAndScheduledOncePerPeriod)
{
    Fixture f;
    f.check->checkUrl.clear();
    f.check->schedule();
    EXPECT_TRUE(f.sent.isEmpty()) << "no address configured: no request";

    f.check->checkUrl = QStringLiteral("http://vostrel.example/maj");
    f.check->schedule();
    EXPECT_TRUE(f.sent.isEmpty()) << "plain http is never used";

    Fixture g;
    g.check->languageCode = QStringLiteral("en");
    g.check->schedule();
    ASSERT_EQ(g.sent.size(), 1);
    // The request path appends version.php to the configured path.
    EXPECT_EQ(g.sent[0].path(), QStringLiteral("/maj/version.php"));
    const QUrlQuery q(g.sent[0]);
    // No local number has been received yet, so numlocal is sent as "non".
    EXPECT_EQ(q.queryItemValue(QStringLiteral("numlocal")), QStringLiteral("non"));
    // vers joins the own version and the language code with a hyphen.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("vers")), QStringLiteral("1.08.06.03-en"));
    g.check->schedule();  // still busy
    g.check->handleAnswer("rien\n");
    g.now += 60000;
    g.check->schedule();  // within 5 minutes: done instead of asking again
    EXPECT_EQ(g.sent.size(), 1);
    EXPECT_TRUE(g.check->checked());
    // One day at 3,600,000 ms per hour moves past the period.
    g.now += 24 * 3600000LL;
    g.check->schedule();  // the period is over: cleared ...
    g.check->schedule();  // ... and asked again
    EXPECT_EQ(g.sent.size(), 2);
}

TEST(VersionCheck, AnswerFieldsAreValidated)
{
    Fixture f;
    QStringList newer, ip;
    QObject::connect(f.check.get(), &VersionCheck::newVersion, [&](const QString &v) { newer << v; });
    QObject::connect(f.check.get(), &VersionCheck::publicAddressReceived, [&](const QString &v) { ip << v; });
    // Every line is rejected: text after the number, an out-of-range address, markup in ip and
    // version, and NumLocal=0. So numLocal stays -1, no signal fires and the check is not done.
    f.check->handleAnswer("numlocal=12; DROP\r\nIP=999.1.1.1\r\nip=<script>\r\nversion=2.0<b>\r\n"
                          "NumLocal=0\r\n");
    EXPECT_EQ(f.check->numLocal, -1);
    EXPECT_EQ(ip.count(), 0);
    EXPECT_EQ(newer.count(), 0);
    EXPECT_FALSE(f.check->checked());

    f.check->handleAnswer("NUMLOCAL = 4711\r\nip=192.0.2.7\r\nip=198.51.100.1\r\nversion=1.09\r\nversion=9.9\r\n");
    EXPECT_EQ(f.check->numLocal, 4711);
    EXPECT_EQ(f.config.readInteger(QStringLiteral("Init"), QStringLiteral("NumLocal"), 0), 4711);
    EXPECT_EQ(f.check->publicAddress(), QStringLiteral("192.0.2.7"));
    // The packed form puts the first octet, 192 (0xC0), in the lowest byte and the last octet, 7,
    // in the highest.
    EXPECT_EQ(f.check->publicAddressPacked(), 0x0702'00C0u);
    EXPECT_TRUE(f.check->checked());
    ASSERT_EQ(newer.count(), 1);
    EXPECT_EQ(newer[0], QStringLiteral("1.09"));
    EXPECT_EQ(f.config.readString(QStringLiteral("Racine"), QStringLiteral("DerniereVersionVue"), QString()), QStringLiteral("1.09"));

    // Parts compare as numbers and leading zeros are ignored, so 10 > 9 and 08 equals 8. A missing
    // part acts as zero, which puts 1.8 below 1.8.0.1.
    EXPECT_EQ(VersionCheck::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
    EXPECT_EQ(VersionCheck::compareVersions(QStringLiteral("1.08.06.03"), QStringLiteral("1.8.6.3")), 0);
    EXPECT_EQ(VersionCheck::compareVersions(QStringLiteral("1.8"), QStringLiteral("1.8.0.1")), -1);
}
