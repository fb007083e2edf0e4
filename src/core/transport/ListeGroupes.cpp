/*
 * Turns raw LIST ACTIVE, NEWGROUPS and description replies into registry changes, and keeps the
 * window's rows of one server filtered and sorted. Lines are checked and parsed by
 * lireLigneGroupe, gathered by TReceptionGroupes::ajouter, then written to the registry in one go
 * by appliquer, whose count bilan turns into the status text. TLignesForums is rebuilt from the
 * registry and takes a filter through setFiltre. appliquerFiltre or trier then mark each row and
 * put the matching rows first. An ASCII filter scans the lower-cased copy of every name that
 * copierNoms builds.
 */
#include "transport/ListeGroupes.h"

#include "shell/DateUtil.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"

#include <QSet>
#include <climits>
#include <algorithm>
#include <string_view>

namespace vostrel {

bool nomGroupeValide(QByteArrayView nom)
{
    if (nom.isEmpty())
        return false;
    // composantVide is true at the start and after each dot, so a leading dot, "a..b" or a
    // trailing "a." is refused, while "comp.lang" passes.
    bool composantVide = true;
    for (const char c : nom) {
        const uchar u = uchar(c);
        // Bytes 0..32 (controls and space) and 127..255 are refused, leaving printable ASCII
        // 33..126.
        if (u <= 32 || u >= 127)
            return false;
        if (c == '.') {
            if (composantVide)
                return false;
            composantVide = true;
        } else {
            composantVide = false;
        }
    }
    return !composantVide;
}

std::optional<TLigneGroupe> lireLigneGroupe(QByteArrayView ligne)
{
    // Fields are separated by runs of blanks (RFC 3977 7.6.3 says one space; servers vary).
    QByteArrayView champs[4];
    int n = 0;
    qsizetype i = 0;
    const qsizetype fin = ligne.size();
    // At most four fields are cut and anything after the fourth is not looked at. A line of blanks
    // only leaves n at 0 and is refused.
    while (n < 4) {
        while (i < fin && (ligne[i] == ' ' || ligne[i] == '\t'))
            ++i;
        if (i >= fin)
            break;
        const qsizetype debut = i;
        while (i < fin && ligne[i] != ' ' && ligne[i] != '\t')
            ++i;
        champs[n++] = ligne.sliced(debut, i - debut);
    }
    if (n == 0 || !nomGroupeValide(champs[0]))
        return std::nullopt;
    TLigneGroupe g;
    g.nom = champs[0].toByteArray();
    const QByteArrayView statut = n >= 4 ? champs[3] : QByteArrayView();
    // "y" or "0" give 0, "m" or "2" give 2, and anything else, a missing status included, gives 1.
    g.statut = statut == "y" || statut == "0" ? 0 : statut == "m" || statut == "2" ? 2 : 1;
    // With fewer than three fields, or a number that does not parse or is negative, estime stays
    // -1.
    if (n >= 3) {
        bool okHaut = false, okBas = false;
        const qint64 haut = champs[1].toLongLong(&okHaut), bas = champs[2].toLongLong(&okBas);
        // Example: high 120 and low 101 give 20, high 5 and low 10 give 0, and a difference of
        // INT_MAX or more would overflow int, so it gives -1.
        if (okHaut && okBas && haut >= 0 && bas >= 0)
            g.estime = haut < bas ? 0 : haut - bas < INT_MAX ? int(haut - bas + 1) : -1;
    }
    return g;
}

void TReceptionGroupes::ajouter(QByteArrayView ligne)
{
    // Every line counts in m_recues, refused ones too, and m_refusees counts the refused part.
    ++m_recues;
    if (m_genre == Genre::Descriptifs) {
        // Description lines are kept whole and unparsed; IntegrerDescriptifs reads them in
        // appliquer.
        m_descriptifs.append(ligne.toByteArray());
        return;
    }
    if (auto g = lireLigneGroupe(ligne))
        m_groupes.push_back(std::move(*g));
    else
        ++m_refusees;
}

int TReceptionGroupes::appliquer(TMonServeur &reg, int serveur, const QDateTime &maintenant)
{
    TUnServeur *s = reg.ServeurSelonCode(serveur);
    // Nothing is touched when the server is unknown or its list is not the loaded one, and the
    // result is then 0.
    if (!s || reg.ServeurListeChargee() != serveur)
        return 0;
    if (m_genre == Genre::Descriptifs) {
        // An empty description reply changes nothing, so the existing descriptions stay.
        if (m_recues <= 0)
            return 0;
        const int integres = reg.IntegrerDescriptifs(serveur, m_descriptifs);
        reg.RangerListeForums(false);
        return integres;
    }
    int ajoutes = 0;
    if (m_genre == Genre::Liste) {
        // The server's list entries are removed before the reply is added back. Forums that
        // ForumSelonNom still finds afterwards only get their status and estimate refreshed and
        // are not counted.
        reg.RetirerListeForums(serveur);
        QSet<QByteArray> vus;
        vus.reserve(qsizetype(m_groupes.size()));
        for (const TLigneGroupe &g : m_groupes) {
            // The first line of a duplicated name wins and later ones are skipped.
            if (vus.contains(g.nom))
                continue;
            vus.insert(g.nom);
            const QString nom = QString::fromLatin1(g.nom);  // checked: ASCII only
            if (TUnForum *abonne = reg.ForumSelonNom(serveur, nom, false)) {
                abonne->Statut = g.statut;
                abonne->NbEstime = g.estime;
                continue;
            }
            TUnForum m;
            m.Serveur = serveur;
            m.Numero = reg.NouveauNumeroForum();
            m.Nom = nom;
            m.NomLocal = nom;
            m.Statut = g.statut;
            TUnForum *f = reg.AjouterForum(m);
            f->NbEstime = g.estime;
            // Groups from a full list are not flagged Nouveau, unlike those from NEWGROUPS below.
            f->Nouveau = false;
            f->IssuNouveauxForums = false;
            ++ajoutes;
        }
        reg.ModifForums = true;
        s->DateNouveauxForums = dates::toDays(maintenant);
        reg.RangerListeForums(true);
        return ajoutes;
    }
    // NEWGROUPS: every parsed line is added flagged Nouveau and IssuNouveauxForums, with no
    // duplicate check here, and each one counts in the result.
    for (const TLigneGroupe &g : m_groupes) {
        TUnForum m;
        m.Serveur = serveur;
        m.Numero = reg.NouveauNumeroForum();
        m.Nom = QString::fromLatin1(g.nom);
        m.NomLocal = m.Nom;
        m.Statut = g.statut;
        m.IssuNouveauxForums = true;
        TUnForum *f = reg.AjouterForum(m);
        f->NbEstime = g.estime;
        f->Nouveau = true;
        ++ajoutes;
    }
    // The date is set even for an empty reply, and only the re-sort is skipped then.
    s->DateNouveauxForums = dates::toDays(maintenant);
    if (!m_groupes.empty())
        reg.RangerListeForums(true);
    return ajoutes;
}

QString TReceptionGroupes::bilan(int resultat) const
{
    QString texte;
    switch (m_genre) {
    case Genre::Liste:
        // For a full list the count is resultat, the groups actually added.
        texte = rsf("[fforum26]%d forums", {resultat});
        break;
    case Genre::Nouveaux:
        // For new groups the count is m_recues, the lines received (refused ones included), not
        // the groups added.
        texte = m_recues >= 2 ? rsf("[fforum07]%d nouveaux forums", {m_recues})
                : m_recues == 1 ? rs("[fforum08]1 nouveau forum")
                                : rs("[fforum09]Pas de nouveau forum");
        break;
    case Genre::Descriptifs:
        if (m_recues <= 0)
            return rs("[fforum19]Pas de descriptif disponible");
        texte = m_recues < 2 ? rs("[fforum17]1 descriptif") : rsf("[fforum16]%d descriptifs", {m_recues});
        // Example: 10 lines received and 7 integrated add a second line "Descriptif non intégré :
        // 3".
        if (resultat < m_recues)
            texte += QStringLiteral("\r\n") + rsf("[fforum18]Descriptif non intégré : %d", {m_recues - resultat});
        return texte;
    }
    // Only the two group commands reach here, so refused names are reported for them alone.
    if (m_refusees > 0)
        texte += QStringLiteral("\r\n") + rsf("[fforum24]Lignes refusées (nom de forum invalide) : %d", {m_refusees});
    return texte;
}

// ---------------------------------------------------------------- rows

void TLignesForums::reconstruire(TMonServeur &reg, int serveur, bool seulementNouveaux)
{
    // Rows are rebuilt in registry order with etat 0. The name cache and the match count are
    // dropped because their offsets belonged to the old rows.
    m_lignes.clear();
    m_lignes.reserve(size_t(reg.NbForums()));
    for (int i = 0; i < reg.NbForums(); ++i) {
        TUnForum *f = reg.Forum(i);
        if (f->Serveur == serveur && (!seulementNouveaux || f->Nouveau))
            m_lignes.push_back({f, 0, -1});
    }
    m_noms.clear();
    m_nbCorrespondances = 0;
}

int TLignesForums::indexDe(const TUnForum *f) const
{
    // Linear scan; -1 when the forum has no row.
    for (size_t i = 0; i < m_lignes.size(); ++i)
        if (m_lignes[i].forum == f)
            return int(i);
    return -1;
}

void TLignesForums::setFiltre(const QString &texte, bool regexp)
{
    m_texte = texte.trimmed();
    m_regexp = regexp;
    m_ascii = false;
    // A regexp leaves m_ascii false, so appliquerFiltre uses correspond for every row, and an
    // invalid pattern matches nothing.
    if (m_regexp) {
        m_re = QRegularExpression(m_texte);
        return;
    }
    // An ASCII-only text is matched byte by byte against the lower-cased name cache, and any other
    // text goes through a case-insensitive QStringMatcher.
    m_ascii = std::all_of(m_texte.cbegin(), m_texte.cend(), [](QChar c) { return c.unicode() < 128; });
    if (m_ascii)
        m_minuscule = m_texte.toLower().toLatin1();
    else
        m_matcher = QStringMatcher(m_texte, Qt::CaseInsensitive);
}

void TLignesForums::copierNoms()
{
    // Two passes: the first sizes the buffer for the rows not copied yet, so m_noms is resized
    // once. Rows added by ajouter after an earlier copy are appended behind the names already
    // there.
    qsizetype total = m_noms.size();
    for (const Ligne &l : m_lignes)
        if (l.debut < 0)
            total += l.forum->Nom.size() + 1;
    qsizetype pos = m_noms.size();
    m_noms.resize(total);
    char *out = m_noms.data();  // written through a pointer: one byte per unit, no per-byte checks
    for (Ligne &l : m_lignes) {
        if (l.debut >= 0)
            continue;
        l.debut = int(pos);
        const QString &nom = l.forum->Nom;
        const char16_t *u = reinterpret_cast<const char16_t *>(nom.utf16());
        for (qsizetype i = 0, n = nom.size(); i < n; ++i) {
            const char16_t c = u[i];
            // One byte per UTF-16 unit keeps each copy exactly Nom.size() long, which
            // appliquerFiltre relies on, and 0x80 never equals a byte of the ASCII needle.
            // Example: "Comp.Élan" becomes "comp.\x80lan".
            out[pos++] = c >= 128 ? '\x80' : c >= u'A' && c <= u'Z' ? char(c + 32) : char(c);
        }
        out[pos++] = '\0';
    }
}

bool TLignesForums::correspond(const TUnForum &f) const
{
    // An empty filter matches nothing, so every row gets etat 1 and the count is 0.
    if (m_texte.isEmpty())
        return false;
    if (m_regexp)
        return m_re.isValid() && m_re.match(f.Nom).hasMatch();
    if (m_ascii)
        return f.Nom.toLower().contains(QLatin1String(m_minuscule));
    return m_matcher.indexIn(f.Nom) >= 0;
}

int TLignesForums::appliquerFiltre()
{
    m_nbCorrespondances = 0;
    // The fast path is taken only for a non-empty plain ASCII text. It compares the lower-case
    // needle with each row's slice of m_noms.
    if (m_ascii && !m_regexp && !m_texte.isEmpty()) {
        copierNoms();
        const std::string_view aiguille(m_minuscule.constData(), size_t(m_minuscule.size()));
        const char *base = m_noms.constData();
        for (Ligne &l : m_lignes) {
            const std::string_view nom(base + l.debut, size_t(l.forum->Nom.size()));
            l.etat = nom.find(aiguille) != std::string_view::npos ? 2 : 1;
            m_nbCorrespondances += l.etat == 2;
        }
    } else {
        for (Ligne &l : m_lignes) {
            l.etat = correspond(*l.forum) ? 2 : 1;
            m_nbCorrespondances += l.etat == 2;
        }
    }
    // stable_partition keeps the relative order inside both the matching and the non-matching
    // groups.
    if (m_nbCorrespondances > 0)
        std::stable_partition(m_lignes.begin(), m_lignes.end(), [](const Ligne &l) { return l.etat == 2; });
    return m_nbCorrespondances;
}

void TLignesForums::trier(int colonne, bool croissant, bool casse)
{
    // Out-of-range columns and colDispo leave the rows as they are, filter state included.
    if (colonne == colDispo || colonne < 0 || colonne >= nbColonnes)
        return;
    // The filter runs again before sorting so that etat, the sort's first key, is fresh.
    for (Ligne &l : m_lignes)
        l.etat = 0;
    appliquerFiltre();
    const Qt::CaseSensitivity cs = casse ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Negative when a comes first in ascending order.
    const auto cle = [colonne, cs](const TUnForum &a, const TUnForum &b) -> int {
        switch (colonne) {
        // For the flag columns, b minus a puts true first in ascending order. colCtrlU counts its
        // flag only on subscribed forums.
        case colAbonne: return int(b.Abonne) - int(a.Abonne);
        case colSynchro: return int(a.TypeSynchro) - int(b.TypeSynchro);
        case colStatut: return int(a.Statut) - int(b.Statut);
        case colCtrlU: return int(b.Abonne && b.ParcoursCtrlU) - int(a.Abonne && a.ParcoursCtrlU);
        case colDuree:
            if (a.Abonne != b.Abonne)
                return int(b.Abonne) - int(a.Abonne);
            // colDuree puts subscribed forums first, then fewer storage days first.
            return a.JoursStockage - b.JoursStockage;
        case colNouveau: return int(b.Nouveau) - int(a.Nouveau);
        case colNumero:
        case colCode: return a.Numero < b.Numero ? -1 : a.Numero > b.Numero;
        case colDescriptif: return a.Description.compare(b.Description, cs);
        // colForum and any other column give 0 here, so the name comparison below decides.
        default: return 0;
        }
    };
    std::stable_sort(m_lignes.begin(), m_lignes.end(), [&](const Ligne &x, const Ligne &y) {
        if (x.etat != y.etat)
            return x.etat > y.etat;  // matches first, whatever the direction
        int c = cle(*x.forum, *y.forum);
        if (c == 0)
            c = x.forum->Nom.compare(y.forum->Nom, cs);
        // Descending only reverses c; the etat grouping above keeps its order.
        return croissant ? c < 0 : c > 0;
    });
}

} // namespace vostrel
