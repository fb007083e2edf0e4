/*
 * Tests the mark-all-read dialog with a fixed clock and a config file. The first time it opens, it
 * offers mode 1 and the current time. After another choice and date are accepted, a new dialog
 * reopens with that mode and date. The value is stored under the MarquerToutLu section.
 */
#include "store/FormMarquerToutLu.h"

#include "shell/ConfigStore.h"
#include "TestSupport.h"

#include <QDateTimeEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace vostrel;

TEST(FormMarquerToutLu, KeepsItsChoiceAndDateUnderItsSection)
{
    test::TempRoot root;
    ConfigStore config;
    config.open(root.path() + QStringLiteral("vostrel2.ini"));
    root.ctx.config = &config;
    const QDateTime maintenant(QDate(2026, 3, 4), QTime(10, 30));
    // A fixed clock makes the default date equal to the chosen moment.
    root.ctx.clock = [maintenant] { return maintenant; };
    {
        TFormMarquerToutLu f(root.ctx);
        EXPECT_EQ(f.mode(), 1);  // before a date, today, the first time
        EXPECT_EQ(f.date(), maintenant);
        auto *posterieurs = f.findChild<QRadioButton *>(QStringLiteral("RBPosterieurs"));
        auto *dateRef = f.findChild<QDateTimeEdit *>(QStringLiteral("DateRef"));
        ASSERT_TRUE(posterieurs && dateRef);
        posterieurs->setChecked(true);
        dateRef->setDateTime(QDateTime(QDate(2025, 1, 2), QTime(8, 0)));
        f.accept();
    }
    // The stored ChoixLu value is 1, while the reopened dialog's mode() reports 2.
    EXPECT_EQ(config.readInteger(QStringLiteral("MarquerToutLu"), QStringLiteral("ChoixLu"), -1), 1);
    TFormMarquerToutLu again(root.ctx);
    EXPECT_EQ(again.mode(), 2);
    EXPECT_EQ(again.date(), QDateTime(QDate(2025, 1, 2), QTime(8, 0)));
}
