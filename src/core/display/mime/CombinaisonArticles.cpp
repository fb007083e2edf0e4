#include "display/mime/CombinaisonArticles.h"

#include "store/UnMessageMem.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace vostrel::combinaison {

namespace {

bool finLigne(char c)
{
    return c == '\r' || c == '\n';
}

QByteArrayView sansFinsDeLigne(QByteArrayView t)
{
    while (!t.isEmpty() && finLigne(t.back()))
        t.chop(1);
    return t;
}

// Index where the header ends (the line end before the empty line), or the article's end.
qsizetype finEntete(QByteArrayView a)
{
    qsizetype i = 0;
    while (i < a.size()) {
        qsizetype j = i;
        while (j < a.size() && !finLigne(a[j]))
            ++j;
        if (j >= a.size())
            break;
        if (j + 3 < a.size() && finLigne(a[j + 2]) && finLigne(a[j + 3]))
            return j;
        i = j + 2;  // past this line's CR LF
    }
    return a.size();
}

QList<QByteArrayView> lignes(QByteArrayView t)
{
    QList<QByteArrayView> out;
    qsizetype debut = 0;
    for (qsizetype i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == '\n') {
            QByteArrayView l = t.sliced(debut, i - debut);
            if (l.endsWith('\r'))
                l.chop(1);
            out << l;
            debut = i + 1;
        }
    }
    return out;
}

// The text before the first blank, less its last character (the colon), in lower case.
QByteArray nomChamp(QByteArrayView ligne)
{
    qsizetype blanc = 0;
    while (blanc < ligne.size() && ligne[blanc] != ' ' && ligne[blanc] != '\t')
        ++blanc;
    return ligne.first(blanc > 0 ? blanc - 1 : 0).toByteArray().toLower();
}

// The fields the enclosed message of a partial series owns (RFC 2046, 5.2.2.1).
bool estEnferme(const QByteArray &nom)
{
    return nom == "subject" || nom == "message-id" || nom == "encrypted" || nom == "mime-version"
        || nom.startsWith("content-");
}

// Writes the header lines whose field is (or is not) enclosed, continuations with their line,
// no empty lines.
void ecrireChamps(QByteArray &out, QByteArrayView entete, bool enfermes)
{
    bool garder = false;
    for (QByteArrayView l : lignes(entete)) {
        if (l.isEmpty())
            continue;
        if (l[0] != ' ' && l[0] != '\t')
            garder = estEnferme(nomChamp(l)) == enfermes;
        if (garder) {
            out.append(l);
            out.append("\r\n");
        }
    }
}

bool estPartiel(QByteArrayView entete)
{
    static constexpr QByteArrayView kType = "content-type: ";
    for (QByteArrayView l : lignes(entete))
        if (l.size() >= kType.size() && l.first(kType.size()).compare(kType, Qt::CaseInsensitive) == 0
            && l.sliced(kType.size()).toByteArray().toLower().contains("message/partial"))
            return true;
    return false;
}

} // namespace

qsizetype debutCorps(QByteArrayView article, TUnMessageMem *m)
{
    qsizetype i;
    if (m && m->TailleEntete >= 1) {
        i = std::min<qsizetype>(m->TailleEntete, article.size());
    } else {
        i = finEntete(article);
        // A header too long for the record's field stays unknown rather than wrong.
        if (m && i < article.size() && i + 2 <= std::numeric_limits<decltype(m->TailleEntete)>::max())
            m->TailleEntete = decltype(m->TailleEntete)(i + 2);
    }
    while (i < article.size() && finLigne(article[i]))
        ++i;
    return i;
}

QByteArray combiner(const QList<TPartie> &parties)
{
    QByteArray out;
    for (qsizetype k = 0; k < parties.size(); ++k) {
        const QByteArrayView a = parties[k].article;
        const qsizetype corps = debutCorps(a, parties[k].message);
        if (k > 0) {
            // From the line end before the body: each part's body starts on a new line.
            out.append(sansFinsDeLigne(a.sliced(std::max<qsizetype>(0, corps - 2))));
            continue;
        }
        if (!estPartiel(a.first(corps))) {
            out.append(sansFinsDeLigne(a));
            continue;
        }
        ecrireChamps(out, a.first(corps), false);
        const QByteArrayView interne = a.sliced(corps);
        const qsizetype corpsInterne = debutCorps(interne);
        ecrireChamps(out, interne.first(corpsInterne), true);
        out.append("\r\n");
        out.append(sansFinsDeLigne(interne.sliced(corpsInterne)));
    }
    return out;
}

bool combinerDansFichier(const QString &fichier, const QList<TUnMessageMem *> &messages,
                         const std::function<bool(TUnMessageMem *, QByteArray &)> &lire, QString *erreur)
{
    QFile f(fichier);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (erreur)
            *erreur = f.errorString();
        return false;
    }
    QList<TPartie> parties;
    for (TUnMessageMem *m : messages) {
        TPartie p{{}, m};
        if (!lire(m, p.article)) {
            if (erreur)
                *erreur = QStringLiteral("Lecture impossible du message ") + QString::number(m ? m->Numero : 0);
            return false;
        }
        parties << std::move(p);
    }
    const QByteArray texte = combiner(parties);
    if (f.write(texte) != texte.size() || !f.flush()) {
        if (erreur)
            *erreur = f.errorString();
        return false;
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        if (erreur)
            *erreur = f.errorString();
        return false;
    }
    return true;
}

} // namespace vostrel::combinaison
