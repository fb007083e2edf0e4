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

// Texts without the run every match needs are answered without the engine: the run must be one
// that every match really holds, whatever quantifier, group or escape surrounds it.
TEST(MotifRegle, RequiredRunSkipsTheEngineWithoutChangingAnswers)
{
    struct Cas {
        const char *motif;
        const char16_t *litteral;
    };
    const Cas cas[] = {
        {"(urgent|aide)\\s+linux", u"linux"},
        {"linuxe?s", u"linux"},
        {"ab{2}cde", u"cde"},
        {"abc{2,}de", u"ab"},
        {"noyau+x", u"noya"},
        {"a(b)*cd", u"cd"},
        {"caf\u00e9s*", u"caf\u00e9"},
        {"\U0001F600?xy", u"xy"},
        {"^Re: .*linux$", u"linux"},
        {"lin\\.ux", u"lin.ux"},
        {"a\\.b?c", u"a."},
        {"x\\?y", u"x?y"},
        {"linux|windows", u""},
        {"(?i)linux", u""},
        {"[lL]inux", u""},
        {"\\x{6C}inux", u""},
        {"\\Qa.b\\E", u""},
        {"lin{x}ux", u""},
        {"(*UCP)linux", u""},
    };
    const QString sujets[] = {
        QStringLiteral("Re: urgent   linux"), QStringLiteral("linuxs linuxes"), QStringLiteral("abbcde abcccde"),
        QStringLiteral("noyauuux"), QStringLiteral("abbbcd"), QStringLiteral("cafésss"), QStringLiteral("\U0001F600xy xy"),
        QStringLiteral("Re: tout sur linux"), QStringLiteral("lin.ux a.c x?y"), QStringLiteral("windows xy"), QStringLiteral("LINUX"),
        QStringLiteral("a.b"), QStringLiteral("lin{x}ux"), QStringLiteral("autre chose"), QString(),
    };
    for (const Cas &c : cas) {
        const QString m = QString::fromUtf8(c.motif);
        const MotifRegle motif(m);
        const QRegularExpression re(m);
        ASSERT_TRUE(motif.isValid()) << c.motif;
        EXPECT_EQ(motif.litteral(), QStringView(c.litteral)) << c.motif;
        for (const QString &s : sujets) {
            const bool attendu = re.match(s).hasMatch();
            EXPECT_EQ(motif.trouve(s), attendu) << c.motif << " / " << qPrintable(s);
            EXPECT_EQ(motif.trouveUtf8(s.toUtf8()), int(attendu)) << c.motif << " / " << qPrintable(s);
        }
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

// The byte search and its shortcuts: every length of text and needle up to a few words, the
// needle at every place (and absent, or nearly there with only its first and last bytes
// matching), against a plain search.
TEST(MotifRegle, ByteSearchAgreesWithAPlainSearchAtEveryPlace)
{
    for (int n = 1; n <= 20; ++n) {
        QByteArray aiguille;
        for (int k = 0; k < n; ++k)
            aiguille += char('a' + k % 7);
        QByteArray presque = aiguille;
        if (n > 2)
            presque[n / 2] = 'Z';
        for (int taille = 0; taille <= 50; ++taille) {
            for (int place = -1; place + n <= taille; ++place) {
                for (const QByteArray &mis : {aiguille, presque}) {
                    QByteArray texte(taille, 'x');
                    if (place >= 0)
                        texte.replace(place, n, mis);
                    // Without slack after the text: a read past its end would show under a checker.
                    const QByteArray exact(texte.constData(), texte.size());
                    EXPECT_EQ(contientOctets(exact, aiguille), exact.contains(aiguille))
                        << "needle " << n << " text " << taille << " at " << place;
                }
            }
        }
    }
    EXPECT_TRUE(contientOctets("abc", ""));
    EXPECT_FALSE(contientOctets("", "a"));
}
