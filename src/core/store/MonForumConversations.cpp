// TMonForum: deleting, expiring and purging messages, missing ranges, verification, body search.
#include "store/MonForum.h"

#include "shell/AppContext.h"
#include "shell/DateUtil.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vostrel {

// Removes message numero from view, and m_supprimeSession records that something was deleted this
// session. With avecReponses, m and every reply beneath it become emSupprime and read. Without it,
// only m goes: its replies are hung on m's own parent, or become starts of their own when m had
// none. When no start is found, the conversation is taken from m itself.
void TMonForum::SupprimerMessage(int numero, bool avecReponses)
{
    TUnMessageMem *m = MessageSelonNumero(numero);
    if (!m)
        return;
    m_supprimeSession = true;
    TUnMessageMem *debut = debutDe(m);
    const std::vector<TUnMessageMem *> membres = conversation(debut ? debut : m);
    if (avecReponses) {
        // The message and, recursively, every reply to one of them.
        QSet<int> supprimes{m->Numero};
        m->Etat = emSupprime;
        m->Lu = true;
        // Passes repeat until one adds nothing, because a reply can come before its parent in the
        // member list. For example, with chain 5 → 7 → 9 and 9 listed before 7, the first pass
        // marks 7, the second marks 9 and the third stops.
        for (bool encore = true; encore;) {
            encore = false;
            for (auto *x : membres)
                if (x->Etat != emSupprime && supprimes.contains(x->Pere)) {
                    x->Etat = emSupprime;
                    x->Lu = true;
                    supprimes.insert(x->Numero);
                    encore = true;
                }
        }
        if (debut && debut != m) {
            // supprimes counts m too, so removing m with two replies lowers a start's NbFils of 5
            // to 2; the clamp keeps it at zero or above.
            debut->NbFils = std::max(0, debut->NbFils - int(supprimes.size()));
            // All-read is recomputed from the start's own Lu and every member still emNormal.
            bool toutLu = debut->Lu;
            for (auto *x : membres)
                if (x->Etat == emNormal && !x->Lu)
                    toutLu = false;
            debut->ToutLu = toutLu;
        }
        return;
    }
    m->Supprime = true;
    m->Charge = false;
    MarquerLu(m, true);
    // A start is emSupprime only without replies; with replies it keeps its Etat (only Supprime is
    // set), and nothing is reparented.
    if (m->Origine == m->Numero) {
        // A start with replies stays as the conversation's placeholder.
        if (m->NbFils == 0)
            m->Etat = emSupprime;
        return;
    }
    m->Etat = emSupprime;
    const QByteArray id = m->MessageID().toByteArray();
    for (auto *x : membres) {
        if (x->Pere != m->Numero)
            continue;
        // The reply moves up to m's parent; a negative parent means m had none, so the reply
        // becomes its own start.
        x->Pere = m->Pere;
        if (x->Pere < 0) {
            x->Origine = x->Numero;
            x->Pere = -1;
        }
        // The deleted message's ID is put in front of the reply's References, so its link to the
        // removed message stays in its text; FixeModifie notes the changed text.
        if (!id.isEmpty()) {
            QByteArray refs = id;
            if (!x->References().isEmpty())
                refs.append(' ').append(x->References());
            x->setReferences(refs);
            FixeModifie = true;
        }
    }
    if (debut && debut != m)
        debut->NbFils = std::max(0, debut->NbFils - 1);
}

void TMonForum::SupprimerAuDela(int numero)
{
    // Every record numbered above numero is deleted and read; empty slots are skipped.
    for (auto *m : m_liste)
        if (m && m->Numero > numero) {
            m->Supprime = true;
            m->Lu = true;
            m->Etat = emSupprime;
            m_supprimeSession = true;
        }
}

void TMonForum::ExpirerJusqua(int numero, int capacite)
{
    // Only Supprime and Lu are set here, on records without a body; Etat changes below, per
    // conversation.
    for (auto *m : m_liste)
        if (m && m->Numero <= numero && !m->Charge) {
            m->Supprime = true;
            m->Lu = true;
        }
    // Snapshot the starts first: conversation() scans the list.
    std::vector<TUnMessageMem *> debuts;
    for (auto *m : m_liste)
        if (m && m->Numero <= numero && m->Origine == m->Numero && m->Supprime)
            debuts.push_back(m);
    for (TUnMessageMem *d : debuts) {
        if (d->NbFils == 0) {
            d->ToutLu = true;
            d->Lu = true;
            d->Etat = emSupprime;
            continue;
        }
        std::vector<TUnMessageMem *> reponses;
        bool bloque = false, unCorps = false;
        // Replies above numero are left out; any unread reply with a body that is not flagged
        // keeps the whole conversation.
        for (auto *x : conversation(d)) {
            if (x == d || x->Numero > numero)
                continue;
            if (!x->Lu && !x->Supprime && x->Charge) {
                bloque = true;
                break;
            }
            unCorps = unCorps || x->Charge;
            reponses.push_back(x);
        }
        // Also kept when fewer replies qualify than NbFils counts. For example, NbFils 3 with one
        // reply above numero gives 2 < 3.
        if (bloque || int(reponses.size()) < d->NbFils)
            continue;
        d->ToutLu = true;
        d->Lu = true;
        // The start is marked read in any case; the conversation is removed only when no collected
        // reply has a body.
        if (!unCorps) {
            d->Etat = emSupprime;
            for (auto *x : reponses)
                x->Etat = emSupprime;
        }
    }
    // Room for what remains above numero plus capacite. For example, size 1000, numero 900 and
    // capacite 500 give 600. The list only grows this way, and only under 2^28 entries.
    const int64_t voulu = int64_t(m_liste.size()) - numero + capacite;
    if (voulu > int64_t(m_liste.capacity()) && voulu < (int64_t(1) << 28))
        m_liste.reserve(size_t(voulu));
}

int TMonForum::Purger(int jours, bool garderSuivi, bool supprimerNonLu)
{
    if (jours <= 0)
        return 0;
    // Dates count in days. For example, today 45000.7 and jours 30 give a limit of 44969, and only
    // starts dated on or before it are candidates.
    const double limite = std::floor(aujourdhui()) - jours - 1;
    std::vector<TUnMessageMem *> debuts;
    for (auto *m : m_liste)
        if (m && m->Origine == m->Numero && m->Date <= limite)
            debuts.push_back(m);
    int compte = 0;
    for (TUnMessageMem *d : debuts) {
        const std::vector<TUnMessageMem *> membres = conversation(d);
        bool garder = false;
        for (auto *x : membres)
            if (x->Date > limite || (garderSuivi && x->Suivi) || (!supprimerNonLu && !x->Lu && x->Etat == emNormal)) {
                garder = true;
                break;
            }
        if (garder)
            continue;
        // Only emNormal members count in the returned total.
        for (auto *x : membres)
            if (x->Etat == emNormal) {  // a deleted message stays deleted whatever the purge's fate
                x->Etat = emPurge;
                ++compte;
            }
        // When conversation() finds fewer members than the start plus NbFils, the count drops to
        // what was found. For example, NbFils 4 with 3 members gives manquants 2, so NbFils
        // becomes 2.
        const int manquants = d->NbFils + 1 - int(membres.size());
        if (manquants > 0)
            d->NbFils = std::max(0, d->NbFils - manquants);
    }
    return compte;
}

int TMonForum::Manquants(int premier, int dernier, QString &texte)
{
    texte.clear();
    if (premier < 1)
        premier = 1;
    if (dernier < premier)
        return 0;
    std::vector<TUnMessageMem *> nouvelle;
    nouvelle.reserve(m_liste.size());
    QStringList plages;
    int64_t compte = 0;
    int64_t attendu = premier;  // next number of [premier, dernier] not yet accounted for
    // Closes the gap by adding one "a-b" range and one null slot per missing number before the
    // entry being placed; attendu is 64-bit so dernier + 1 cannot overflow.
    auto combler = [&](int64_t jusqua) {  // the gap [attendu, jusqua)
        if (jusqua <= attendu)
            return;
        plages << QStringLiteral("%1-%2").arg(attendu).arg(jusqua - 1);
        for (int64_t k = attendu; k < jusqua; ++k)
            nouvelle.push_back(nullptr);
        compte += jusqua - attendu;
        attendu = jusqua;
    };
    // List order is kept: an entry inside [attendu, dernier] fills the gap before it, and the
    // first entry past dernier fills the tail before itself. Null slots and numbers below attendu
    // pass through unchanged. For example, premier 1, dernier 6 and numbers 2 and 5 give
    // "1-1,3-4,6-6" and 4 new slots.
    for (TUnMessageMem *m : m_liste) {
        if (m && m->Numero >= attendu && m->Numero <= dernier) {
            combler(m->Numero);
            attendu = int64_t(m->Numero) + 1;
        } else if (m && m->Numero > dernier) {
            combler(int64_t(dernier) + 1);
        }
        nouvelle.push_back(m);
    }
    combler(int64_t(dernier) + 1);
    m_liste.swap(nouvelle);
    // Positions changed from the front, so renumbering starts at 0.
    renumeroter(0);
    texte = plages.join(u',');
    return int(std::min<int64_t>(compte, std::numeric_limits<int>::max()));
}

int TMonForum::Verifier(const std::function<bool(const TUnMessageMem &)> &stop, int &nbCorrections)
{
    nbCorrections = 0;
    int bits = 0;
    auto corrige = [&](int bit) {
        bits |= bit;
        ++nbCorrections;
    };
    const TUnMessageMem *precedent = nullptr;
    for (auto *m : m_liste) {
        if (!m)
            continue;
        // Only neighbours are compared, since the list is ordered by number. precedent stays on
        // the first copy, so a third copy is also renumbered -1 and marked read, loaded and
        // all-read.
        if (precedent && m->Numero == precedent->Numero && m->Numero > 0) {
            m->Numero = -1;
            m->Lu = m->Charge = m->ToutLu = true;
            corrige(rvNumeroDouble);
        } else {
            precedent = m;
        }
        if (m->Origine == -1 && m->Numero > 0) {
            m->Origine = m->Numero;
            corrige(rvOrigine);
        }
        // A stop in the first pass also skips the second pass.
        if (stop && stop(*m))
            return bits;
    }
    for (auto *m : m_liste) {
        if (!m)
            continue;
        // This also catches the -1 numbers given by the first pass; checking Etat reports each
        // record only once.
        if (m->Numero <= 0) {
            if (m->Etat != emSupprime) {
                m->Etat = emSupprime;
                corrige(rvNumeroInvalide);
            }
        } else if (m->Origine != m->Numero) {
            TUnMessageMem *d = MessageSelonNumero(m->Origine);
            // An origin that is absent or not itself a start makes the message a start with no
            // parent.
            if (!d || d->Origine != d->Numero) {
                m->Origine = m->Numero;
                m->Pere = -1;
                corrige(rvDebutManquant);
            } else {
                if (d->NbFils == 0) {
                    d->NbFils = 1;
                    corrige(rvNbFils);
                }
                // An unread reply only clears the start's all-read state; the count is left to
                // the step above and to the message tree, which lowers a count that is too high.
                if (!m->Lu && d->ToutLu && m->Etat == emNormal) {
                    d->ToutLu = false;
                    corrige(rvToutLu);
                }
            }
        }
        if (stop && stop(*m))
            break;
    }
    return bits;
}

namespace {

QByteArray minusculesAscii(QByteArrayView v)
{
    QByteArray r = v.toByteArray();
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    return r;
}

bool estCitation(QByteArrayView ligne)
{
    for (char c : ligne) {
        if (c == ' ' || c == '\t')
            continue;
        return c == ':' || c == '>' || c == '|';
    }
    return false;
}

} // namespace

bool TMonForum::ChercherDansCorps(TUnMessageMem *m, const QString &mots, int partie, bool ignorerCitations,
                                  bool ignorerSignature)
{
    if (!m)
        return false;
    QList<QByteArray> liste;
    // Only the first 10 whitespace-separated words are used, lowered the same way as the text.
    for (const QString &mot : mots.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (liste.size() == 10)
            break;
        liste << minusculesAscii(mot.toUtf8());
    }
    if (liste.isEmpty())
        return false;
    QByteArray article;
    if (!LireCorps(m, article))
        return false;
    // The header size is kept in the record. If there is no blank line in the first 4096 bytes it
    // stays 0 and is looked for again on the next search; the size is capped at 65535 to fit 16
    // bits.
    if (m->TailleEntete == 0) {
        // The header ends at the first blank line within the first 4096 bytes.
        const QByteArrayView debut = QByteArrayView(article).first(std::min<qsizetype>(article.size(), 4096));
        qsizetype fin = debut.indexOf("\r\n\r\n");
        qsizetype saut = 4;
        if (fin < 0) {
            fin = debut.indexOf("\n\n");
            saut = 2;
        }
        if (fin >= 0)
            m->TailleEntete = uint16_t(std::min<qsizetype>(fin + saut, 65535));
    }
    QByteArrayView zone = article;
    // With TailleEntete 0, body-only and header-only both search the whole article.
    if (partie == orCorpsSeul)
        zone = zone.sliced(std::min<qsizetype>(m->TailleEntete, zone.size()));
    else if (partie == orEnteteSeule)
        zone = zone.first(std::min<qsizetype>(m->TailleEntete ? m->TailleEntete : zone.size(), zone.size()));

    QList<QByteArrayView> lignes;
    // Lines split on '\n' keep any '\r'; a final newline adds no empty line.
    for (qsizetype debut = 0; debut < zone.size();) {
        qsizetype fin = zone.indexOf('\n', debut);
        if (fin < 0)
            fin = zone.size();
        lignes << zone.sliced(debut, fin - debut);
        debut = fin + 1;
    }
    if (ignorerSignature)
        for (qsizetype i = std::max<qsizetype>(0, lignes.size() - 15); i < lignes.size(); ++i)
            if (lignes[i].startsWith("--")) {
                lignes.resize(i);
                break;
            }
    QByteArray texte;
    texte.reserve(zone.size());
    for (const auto &l : std::as_const(lignes))
        if (!ignorerCitations || !estCitation(l))
            texte.append(l).append('\n');
    texte = minusculesAscii(texte);
    // Every word must appear somewhere in the text, even inside a longer word.
    for (const QByteArray &mot : std::as_const(liste))
        if (!texte.contains(mot))
            return false;
    return true;
}

} // namespace vostrel
