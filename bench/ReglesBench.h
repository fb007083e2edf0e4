#pragma once
// The rule set the benchmarks evaluate: rules of the kinds users write (subject patterns, a
// quarter of them regular expressions, names with sizes, addresses, words with line counts),
// drawn from one seed so every run gets the same.
#include "rules/ReglesMessages.h"

#include <QRandomGenerator>

namespace reglesbench {

inline const char *const kLast[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand"};
inline const char *const kWords[] = {"Re:", "question", "linux", "probleme", "voiture", "recette", "cuisine", "velo",
                                     "politique", "football", "photo", "aide", "urgent", "installation", "reseau"};

inline void addRules(vostrel::TReglesMessages &rules, int count = 50)
{
    QRandomGenerator rng(7);
    for (int i = 0; i < count; ++i) {
        vostrel::TUneRegleMessage r = vostrel::TReglesMessages::NewRule();
        r.Nom = QStringLiteral("r%1").arg(i);
        r.Filtrage = {i % 5 == 0 ? vostrel::fmCouleur : vostrel::fmMarquer};
        switch (i % 4) {
        case 0: // regular expression on the subject
            r.TestSujet = vostrel::ttRegExpVrai;
            r.TexteSujet = QStringLiteral("(urgent|aide)\\s+%1").arg(QString::fromLatin1(kWords[rng.bounded(15)]));
            break;
        case 1:
            r.TestNom = vostrel::ttContientSansCasse;
            r.TexteNom = QString::fromLatin1(kLast[rng.bounded(8)]);
            r.TestTaille = vostrel::tnAuMoins;
            r.Taille = 20000;
            break;
        case 2:
            r.TestEmail = vostrel::ttEgal;
            r.TexteEmail = QStringLiteral("jean.martin@example.invalid");
            break;
        default:
            r.TestSujet = vostrel::ttContient;
            r.TexteSujet = QString::fromLatin1(kWords[rng.bounded(15)]);
            r.UnCritere = true;
            r.TestNbLigne = vostrel::tnAuPlus;
            r.NbLigne = 10;
            break;
        }
        rules.regles().append(r);
    }
    rules.changed();
}

} // namespace reglesbench
