#include "rules/MotifRegle.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vostrel;

// Rules written for the earlier engine must keep their meaning: every pattern and subject below
// gets the answer QRegularExpression gives with its default options.
TEST(MotifRegle, AnswersAsQRegularExpression)
{
    const QString sujets[] = {
        QStringLiteral("Re: urgent aide linux"), QStringLiteral("Café au lait"), QStringLiteral("CAFÉ"),
        QString(), QStringLiteral("ligne 1\nligne 2"), QStringLiteral("emoji \U0001F600 fin"),
        QStringLiteral("(a)(b)(c)(d) captures"), QString(5000, u'a') + u'b',
    };
    const QString motifs[] = {
        QStringLiteral("(urgent|aide)\\s+linux"), QStringLiteral("^Caf.\\s"), QStringLiteral("(?i)café"),
        QStringLiteral("^$"), QStringLiteral("^ligne 2$"), QStringLiteral("(?m)^ligne 2$"), QStringLiteral("\\x{1F600}"),
        QStringLiteral("^.{5} fin"), QStringLiteral("(a)(b)(c)(d)"), QStringLiteral("(a|aa)+b"), QStringLiteral("\\w+é"),
    };
    for (const QString &m : motifs) {
        const MotifRegle motif(m);
        const QRegularExpression re(m);
        ASSERT_TRUE(motif.isValid()) << qPrintable(m);
        for (const QString &s : sujets)
            EXPECT_EQ(motif.trouve(s), re.match(s).hasMatch()) << qPrintable(m) << " / " << qPrintable(s.left(40));
    }
}

TEST(MotifRegle, RefusedPatternNeverMatchesAndSaysWhy)
{
    for (const QString &m : {QStringLiteral("(unclosed"), QStringLiteral("[a-"), QStringLiteral("a{2,1}")}) {
        const MotifRegle motif(m);
        EXPECT_FALSE(motif.isValid());
        EXPECT_FALSE(motif.trouve(QStringLiteral("(unclosed [a- a")));
        EXPECT_EQ(motif.errorString(), QRegularExpression(m).errorString());
        EXPECT_FALSE(motif.errorString().isEmpty());
    }
    // A lone surrogate is not valid UTF-16: no match, no crash.
    const MotifRegle motif(QStringLiteral("a"));
    EXPECT_FALSE(motif.trouve(QString(QString(QChar(0xD800)) + u'a')));
}
