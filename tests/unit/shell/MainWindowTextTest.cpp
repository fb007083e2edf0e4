#include "shell/MainWindowText.h"

#include "shell/Options.h"
#include "store/UnForum.h"

#include <gtest/gtest.h>

using namespace vostrel;

namespace {
ForumCounts counts(int serveur, int nonLu, int nbSynchro, int total)
{
    TUnForum f;
    f.Serveur = serveur;
    f.Numero = 7;
    f.Nom = QStringLiteral("fr.test.vostrel");
    f.NomLocal = QStringLiteral("Essais");
    f.NbSynchro = nbSynchro;
    return ForumCounts::of(f, total, nonLu);
}
} // namespace

TEST(MainWindowText, TitleTipAndPlaceholders)
{
    const ForumCounts real = counts(1, 3, 2, 10);
    EXPECT_EQ(windowTitleFor(kDefaultTitlePattern, &real), QStringLiteral("Vostrel - fr.test.vostrel (5/10)"));
    EXPECT_EQ(windowTitleFor(QString(), &real), QStringLiteral("Vostrel - Essais (5/10)"));
    EXPECT_EQ(trayTipFor(&real), QStringLiteral("Essais (5/10)"));
    EXPECT_EQ(windowTitleFor(kDefaultTitlePattern, nullptr), QStringLiteral("Vostrel"));
    EXPECT_EQ(trayTipFor(nullptr), QStringLiteral("Vostrel"));

    // Every occurrence, case-sensitive; [NBNONLU] only for a real server with something unread.
    const QString all = QStringLiteral("[IDFORUM]|[NOMFORUM]|[NBNONLU]|[NBNONLU2]|[NBTOTAL]|[NBNONLUSYNCHRO]|[nomforum]|[IDFORUM]");
    EXPECT_EQ(expandForumPlaceholders(all, real),
              QStringLiteral("7|fr.test.vostrel|(non lu = 3)|3|10|5|[nomforum]|7"));
    const ForumCounts folder = counts(10010, 3, 0, 4);
    EXPECT_EQ(expandForumPlaceholders(all, folder), QStringLiteral("7|Essais||3|4|3|[nomforum]|7"));
    EXPECT_EQ(expandForumPlaceholders(QStringLiteral("[NBNONLU]"), counts(1, 0, 4, 9)), QString());
}

TEST(MainWindowText, BytesAndPanelWidths)
{
    const std::pair<qint64, const char *> bytes[] = {
        {0, "0o"}, {2048, "2048o"}, {2049, "2.0ko"}, {2097152, "2048.0ko"}, {2097153, "2.0mo"},
        {qint64(5) * 1024 * 1024 * 1024 * 1024, "5242880.0mo"},  // beyond 32 bits
    };
    for (const auto &[n, text] : bytes)
        EXPECT_EQ(formatBytes(n), QString::fromUtf8(text)) << n;

    for (int width : {154, 155, 301, 777, 1023, 1920}) {
        const QList<int> w = statusPanelWidths(width);
        ASSERT_EQ(w.size(), 5);
        int sum = 0;
        for (int x : w)
            sum += x;
        EXPECT_EQ(sum, width - 34 - 120) << width;
        const double unit = (width - 154) / 20.0;
        const int units[] = {3, 4, 4, 4, 5};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(w[i], units[i] * unit, 1.0) << width << " panel " << i + 1;
    }
    EXPECT_EQ(statusPanelWidths(100), QList<int>({0, 0, 0, 0, 0}));
}

TEST(MainWindowText, TrayStateAndCloseRules)
{
    EXPECT_EQ(trayIconState(true, false, false, true), 1);
    EXPECT_EQ(trayIconState(false, false, true, true), 2);
    EXPECT_EQ(trayIconState(false, true, false, true), 2);
    EXPECT_EQ(trayIconState(false, true, true, true), 3);
    EXPECT_EQ(trayIconState(false, true, true, false), 0);

    struct Case {
        int type;
        bool tray;
        bool icon, closeMinimises, minimiseHides;
    };
    const Case cases[] = {
        {0, true, false, false, false}, {1, true, true, false, false}, {2, true, true, true, false},
        {3, true, true, false, true},   {4, true, true, true, true},
        // Without a notification area nothing may hide the window for good.
        {2, false, false, false, false}, {3, false, false, false, false}, {4, false, false, false, false},
        {9, true, true, false, false},
    };
    for (const Case &c : cases) {
        const CloseRule r = closeRuleFor(c.type, c.tray);
        EXPECT_EQ(r.trayIcon, c.icon) << c.type << c.tray;
        EXPECT_EQ(r.closeMinimises, c.closeMinimises) << c.type << c.tray;
        EXPECT_EQ(r.minimiseHides, c.minimiseHides) << c.type << c.tray;
    }
}

TEST(MainWindowText, ServerMenuEntryCountsAndAlertColour)
{
    TUnForum f;
    f.Nom = QStringLiteral("fr.test");
    f.Total = 10;
    auto entry = [&](int nonLu, int nbSynchro, uint8_t couleurs, bool garder) {
        f.NonLu = nonLu;
        f.NbSynchro = nbSynchro;
        f.Couleurs = couleurs;
        return forumMenuEntry(f, garder);
    };
    ForumMenuEntry e = entry(0, 0, 4, false);
    EXPECT_EQ(e.counts, QStringLiteral("(10)"));
    EXPECT_TRUE(e.resetCouleurs);
    EXPECT_FALSE(e.bold);
    e = entry(3, 0, 0, false);
    EXPECT_EQ(e.counts, QStringLiteral("(3/10)"));
    EXPECT_TRUE(e.bold && !e.alert && !e.resetCouleurs);
    e = entry(3, 2, 0, false);
    EXPECT_EQ(e.counts, QStringLiteral("(2/5/12)"));
    EXPECT_TRUE(e.bold && e.alert);
    e = entry(3, 0, 2, true);
    EXPECT_EQ(e.counts, QStringLiteral("(0/3/10)"));
    EXPECT_TRUE(e.alert);

    Options o;
    o.SynchroMenu_1 = 1;
    o.SynchroMenu_2 = 2;
    o.SynchroMenu_3 = 3;
    o.SynchroMenu_5 = 5;
    EXPECT_EQ(alertColour(4 | 2, o), 1u);
    EXPECT_EQ(alertColour(2 | 1, o), 5u);
    EXPECT_EQ(alertColour(8, o), 2u);
    EXPECT_EQ(alertColour(0, o), 3u);
}
