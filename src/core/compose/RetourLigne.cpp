#include "compose/RetourLigne.h"

namespace vostrel {

int profondeurCitation(QStringView ligne)
{
    int d = 0;
    while (d < ligne.size() - 1 && ligne[d] == u'>')
        ++d;
    return d;
}

namespace {

QString sansDroite(const QString &t)
{
    qsizetype n = t.size();
    while (n > 0 && t[n - 1].isSpace())
        --n;
    return t.left(n);
}

// The text of a quoted line after its depth prefix and the blanks that follow it.
QStringView texteCite(QStringView ligne, int d)
{
    QStringView t = ligne.sliced(d);
    while (!t.isEmpty() && t.front() == u' ')
        t = t.sliced(1);
    return t;
}

} // namespace

void couperLignes(QStringList &lignes, const ParamsRetourLigne &p)
{
    // Each cut inserts or changes a line further down, which this same loop wraps in turn.
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        QString ligne = lignes[i];
        const int d = profondeurCitation(ligne);
        qsizetype w;
        if (d > 0) {
            w = p.largeurCitation;
        } else {
            ligne = sansDroite(ligne);
            lignes[i] = ligne;
            w = p.nonCitesLibres ? ligne.size() + 10 : p.largeur;
        }
        if (p.pourReponse)
            w -= 2;
        if (ligne.size() < w)
            continue;
        qsizetype coupe = -1;
        for (qsizetype k = qMin(w, ligne.size() - 1); k > d + 1; --k)
            if (ligne[k] == u' ') {
                coupe = k;
                break;
            }
        if (coupe < 0)
            coupe = ligne.indexOf(u' ', w + 1);
        // "> ", ": " and "| " after the blank stay on the first line, as they read as a quote mark.
        if (coupe >= 0 && coupe + 2 < ligne.size() && ligne[coupe + 2] == u' '
            && (ligne[coupe + 1] == u':' || ligne[coupe + 1] == u'>' || ligne[coupe + 1] == u'|'))
            coupe += 2;
        if (coupe <= d + 1 || coupe >= ligne.size() - 1)
            continue;
        const QString reste = ligne.mid(coupe + 1);
        lignes[i] = ligne.left(coupe) + (p.flowed ? QStringLiteral(" ") : QString());
        if (d == 0) {
            lignes.insert(i + 1, reste);
            continue;
        }
        const QString prefixe = QString(d, u'>') + u' ';
        if (p.joindre && i + 1 < lignes.size() && profondeurCitation(lignes[i + 1]) == d
            && !texteCite(lignes[i + 1], d).isEmpty()) {
            lignes[i + 1] = prefixe + reste + u' ' + texteCite(lignes[i + 1], d);
        } else {
            lignes.insert(i + 1, prefixe + reste);
        }
    }
}

} // namespace vostrel
