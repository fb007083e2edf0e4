/*
 * Checks VerifierEntetesPlus, which validates the extra header lines a user writes. Blank lines
 * are removed from the list in place. The rest are checked from the last line upward, and the
 * first fault found is reported with its 1-based line number. Names the header block writes are
 * refused whatever their case, while a third argument of true allows Distribution and X-No-Archive
 * but still refuses To.
 */
#include "compose/EntetesPlus.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(EntetesPlus, LinesCheckedFromTheLast)
{
    struct Cas {
        QStringList lignes;
        const char *erreur;  // empty: accepted
    };
    // "X-Ok :1" gets the plain refusal, while "X-Ok : 1" gets the message that names the space
    // before the colon.
    const Cas cas[] = {
        {{QStringLiteral("X-Pas-Archive: yes"), QStringLiteral("X-Suite: a,"), QStringLiteral("\tb")}, ""},
        {{QStringLiteral("X-Ok: 1"), QStringLiteral("Pas un en-tête")}, "Ligne 2 : en-tête invalide."},
        {{QStringLiteral("X-Ok :1")}, "Ligne 1 : en-tête invalide."},
        {{QStringLiteral("X-Ok : 1")}, "Ligne 1 : en-tête invalide (pas d'espace avant les :)"},
        {{QStringLiteral("Message-ID: <a@b>")}, "Ligne 1 : l'en-tête \"Message-ID\" est réservée."},
        {{QStringLiteral("user-AGENT: moi")}, "Ligne 1 : l'en-tête \"user-AGENT\" est réservée."},
        {{QStringLiteral("X Nom: v")}, "Ligne 1 : en-tête invalide."},
        {{QStringLiteral(": v")}, "Ligne 1 : en-tête invalide."},
        {{QStringLiteral("X-A: v\rBcc: x")}, "Ligne 1 : en-tête invalide."},
        // The first fault found from the end is the one reported.
        {{QStringLiteral("From: moi"), QStringLiteral("faux")}, "Ligne 2 : en-tête invalide."},
    };
    for (const Cas &c : cas) {
        // Copied because the function may rewrite the list it is given.
        QStringList lignes = c.lignes;
        QString erreur;
        const bool ok = VerifierEntetesPlus(lignes, &erreur);
        // An empty expected text means the lines must be accepted and the error left empty.
        EXPECT_EQ(ok, !*c.erreur) << c.lignes.join(u'|').toStdString();
        EXPECT_EQ(erreur, QString::fromUtf8(c.erreur));
    }
}

TEST(EntetesPlus, EmptyLinesDropped)
{
    // Both the empty line and the line of spaces disappear, and a null error pointer is accepted.
    QStringList lignes{QStringLiteral(""), QStringLiteral("X-A: 1"), QStringLiteral("   "), QStringLiteral("X-B: 2")};
    ASSERT_TRUE(VerifierEntetesPlus(lignes, nullptr));
    EXPECT_EQ(lignes, (QStringList{QStringLiteral("X-A: 1"), QStringLiteral("X-B: 2")}));
}

// Every header the block writes is reserved in a message's lines, Organization in both
// spellings; a forum's own lines may still carry Distribution and X-No-Archive.
TEST(EntetesPlus, HeaderBlockNamesReserved)
{
    for (const char *nom : {"Organization", "ORGANISATION", "To", "MIME-Version", "Distribution", "X-No-Archive",
                            "Cancel-Lock", "X-To", "X-Newsgroups"}) {
        QStringList lignes{QString::fromLatin1(nom) + QStringLiteral(": x")};
        QString erreur;
        EXPECT_FALSE(VerifierEntetesPlus(lignes, &erreur)) << nom;
        EXPECT_TRUE(erreur.contains(QString::fromLatin1(nom))) << nom;
    }
    QStringList forum{QStringLiteral("Distribution: fr"), QStringLiteral("X-No-Archive: yes")};
    EXPECT_TRUE(VerifierEntetesPlus(forum, nullptr, true));
    QStringList forumTo{QStringLiteral("To: a@b.c")};
    EXPECT_FALSE(VerifierEntetesPlus(forumTo, nullptr, true));
}
