/*
 * Tests the address check at three levels: the verdict analyseEmail gives a single address, the
 * dialogue CheckEmail holds through the test context's notifier and asker, and the kilobyte text
 * FormatKilobytes produces. The second test reuses one TempRoot across calls, so notifier errors,
 * asker questions and the page counter pile up and each expectation counts everything before it.
 */
#include "shell/CheckEmail.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(CheckEmail, Rules)
{
    struct Cas {
        const char *adresse;
        EmailVerdict attendu;
    };
    // Surrounding spaces are accepted and a leading plus passes, but a leading dash or dot does
    // not. A missing "@" gives NoAt rather than Refused, and an embedded CR LF header line is
    // refused.
    const Cas cas[] = {
        {"a@b", EmailVerdict::Ok},
        {"  jean.dupont+news@exemple.fr ", EmailVerdict::Ok},
        {"j_d-x@sous-domaine.exemple.fr", EmailVerdict::Ok},
        {"+a@b", EmailVerdict::Ok},
        {"jean", EmailVerdict::NoAt},
        {"a@b@c", EmailVerdict::Refused},
        {"@ab", EmailVerdict::Refused},
        {"ab@", EmailVerdict::Refused},
        {"-a@b", EmailVerdict::Refused},
        {".a@b", EmailVerdict::Refused},
        {"a@b_", EmailVerdict::Refused},
        {"a-@b", EmailVerdict::Refused},  // separator just before the "@"
        {"a.@b", EmailVerdict::Refused},
        {"a_@b", EmailVerdict::Refused},
        {"a@-b", EmailVerdict::Refused},  // and just after it
        {"a@.b", EmailVerdict::Refused},
        {"jean dupont@b", EmailVerdict::Refused},
        {"a@b+c", EmailVerdict::Refused},
        {"é@b", EmailVerdict::Refused},
        {"a@b\r\nBcc: x", EmailVerdict::Refused},
    };
    for (const Cas &c : cas)
        EXPECT_EQ(analyseEmail(QString::fromUtf8(c.adresse)), c.attendu) << c.adresse;
}

TEST(CheckEmail, FromMayBeKeptReplyToNever)
{
    test::TempRoot root;
    // The callback runs once for each refused address: twice for the From that is asked about,
    // once for the Reply-To. It does not run for the NoAt case or for a valid address.
    int pages = 0;
    const auto page = [&] { ++pages; };

    EXPECT_FALSE(CheckEmail(root.ctx, QStringLiteral("sans-arobase"), false, page));
    ASSERT_EQ(root.notifier.errors.size(), 1);
    EXPECT_EQ(root.notifier.errors[0], QStringLiteral("Email incorrect (doit contenir un @)"));
    EXPECT_EQ(pages, 0);

    // Answers are used in order: Yes keeps the doubtful From, so CheckEmail returns true; No
    // returns false.
    root.asker.answers = {Answer::Yes, Answer::No};
    EXPECT_TRUE(CheckEmail(root.ctx, QStringLiteral("moi.@exemple.fr"), false, page));
    EXPECT_FALSE(CheckEmail(root.ctx, QStringLiteral("moi.@exemple.fr"), false, page));
    ASSERT_EQ(root.asker.asked.size(), 2);
    EXPECT_TRUE(root.asker.asked[0].contains(QStringLiteral("Garder ce mail ?")));

    // A Yes default would keep the address if asked, so the false result and the unchanged
    // question count show a Reply-To fails without any question.
    root.asker.defaultAnswer = Answer::Yes;
    EXPECT_FALSE(CheckEmail(root.ctx, QStringLiteral("moi.@exemple.fr"), true, page));
    EXPECT_EQ(root.asker.asked.size(), 2) << "a Reply-To is never asked about";
    ASSERT_EQ(root.notifier.errors.size(), 2);
    EXPECT_TRUE(root.notifier.errors[1].contains(QStringLiteral("Reply-to DOIT être correct")));
    EXPECT_EQ(pages, 3);

    EXPECT_TRUE(CheckEmail(root.ctx, QStringLiteral("moi@exemple.fr"), true, page));
    EXPECT_EQ(pages, 3);
}

TEST(CheckEmail, Kilobytes)
{
    // Bytes are rounded up to whole units of 1024, and thousands are grouped with a space. For
    // example, 1 gives 1ko, 2049 gives 3ko, and 1300000 / 1024 ≈ 1269.5 gives "1 270ko".
    const std::pair<quint64, const char *> cas[] = {
        {0, "0ko"}, {1, "1ko"}, {1500, "2ko"}, {2048, "2ko"}, {2049, "3ko"}, {1300000, "1 270ko"},
        {1024ull * 999, "999ko"}, {1024ull * 1000, "1 000ko"}, {1024ull * 1234567, "1 234 567ko"},
    };
    for (const auto &[octets, texte] : cas)
        EXPECT_EQ(FormatKilobytes(octets), QString::fromUtf8(texte)) << octets;
}
