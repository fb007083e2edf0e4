/*
 * A Qt item model that shows one forum's article records as a tree. Roots live in m_racines. Every
 * lower row is a node in m_noeuds, and child lists sit in m_listes, referenced by 1-based indexes
 * where 0 means not built. Remplir chooses and sorts the roots, and a root's children are built
 * only when it opens, through Ouvrir, fetchMore or OuvrirTout, from the conversation store or a
 * pseudo group. Integrer, ArbreChangePere and sort then keep parent codes, ranks and child lists
 * consistent and announce each change to the views. Cell texts come from each column's compiled
 * template; pictures, colours and styles come from the record's flags, the options and the message
 * rules.
 */
#include "display/tree/ModeleArbreMessage.h"
#include "shell/Adresses.h"

#include "compose/Balises.h"
#include "rules/ReglesMessages.h"
#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vostrel {

namespace {

// Bits of a row's style. They are combined by OR with the options' marked and followed styles and
// with a rule's style.
constexpr int kStyleGras = 1, kStyleBarre = 8;

// Index ids: 0 for a root row; for a node, its number + 1 in the high half and a scrambled copy in
// the low half. Qt hashes an index as row * 16 + column + id: consecutive ids would fill one run of
// buckets of the views' persistent index tables, and every branch opened (a persistent index each)
// would walk that whole run.
quintptr idDeNoeud(uint32_t n)
{
    // On 64-bit, node 0 gets 1 in its high half, so a node id is never 0 and never taken for a
    // root. noeudDeId reads only the high half, so the scrambled low half never needs undoing.
    if constexpr (sizeof(quintptr) >= 8)
        return (quintptr(n) + 1) << 32 | quintptr((n + 1) * 2654435761u);
    else
        return quintptr(n) + 1;
}

uint32_t noeudDeId(quintptr id)
{
    // Inverse of idDeNoeud: the high half (or the whole id on 32-bit) minus one.
    if constexpr (sizeof(quintptr) >= 8)
        return uint32_t(id >> 32) - 1;
    else
        return uint32_t(id - 1);
}

// Days a view's date criterion stands for (its low 7 bits); 0 for "no criterion".
int joursCritere(uint8_t critere)
{
    // Example: criterion 3 reads index 3 and gives 30 days. Bit 7 is masked off first, and an
    // index past the table gives 0, the same as no criterion.
    static const int jours[] = {0, 7, 14, 30, 61, 91, 122, 152, 183, 274, 365, 730, 1, 2, 3, 5};
    const int v = critere & 0x7F;
    return v < int(std::size(jours)) ? jours[v] : 0;
}

QString texteBrut(QByteArrayView v)
{
    return QString::fromUtf8(v.data(), v.size());
}

// Lower case first on ties: texts equal but for case compare reversed.
int comparerTextes(const QString &a, const QString &b)
{
    // Example: "abc" and "ABC" tie without case. The case-sensitive compare then ranks "ABC"
    // first, and the negation puts "abc" first.
    const int c = a.compare(b, Qt::CaseInsensitive);
    if (c != 0)
        return c;
    return -a.compare(b, Qt::CaseSensitive);
}

template <typename T>
int signe(T a, T b)
{
    // Only operator< is used, so any ordered type works. The result is -1, 0 or 1.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// One sort: the key of the column's template, on records.
struct Comparateur {
    TCleTri cle = TCleTri::ctAucune;
    bool croissant = true;

    // Keys compared as text. Callers precompute these once per row (see Remplir and sort) instead
    // of decoding on each comparison.
    bool texte() const
    {
        return cle == TCleTri::ctNom || cle == TCleTri::ctID || cle == TCleTri::ctSujet || cle == TCleTri::ctSujetChangeNom
               || cle == TCleTri::ctMail;
    }
    // Name sorting uses the display name and falls back on the address when the sender has none;
    // ctID splits the message id the same way. Any other key that reaches here sorts on the
    // subject, which covers ctSujet and ctSujetChangeNom.
    QString cleTexte(const TUnMessageMem &m) const
    {
        QString nom, adresse;
        switch (cle) {
        case TCleTri::ctNom:
            SplitAddress(texteBrut(m.Emetteur()), nom, adresse);
            return nom.isEmpty() ? adresse : nom;
        case TCleTri::ctMail:
            SplitAddress(texteBrut(m.Emetteur()), nom, adresse);
            return adresse;
        case TCleTri::ctID:
            SplitAddress(texteBrut(m.MessageID()), nom, adresse);
            return nom.isEmpty() ? adresse : nom;
        default:
            return texteBrut(m.Sujet());
        }
    }
    int comparerValeurs(const TUnMessageMem &p, const TUnMessageMem &q) const
    {
        switch (cle) {
        case TCleTri::ctNumID: return signe(p.Numero, q.Numero);
        case TCleTri::ctTaille: return signe(p.Taille, q.Taille);
        case TCleTri::ctNbFils: return signe(p.NbFils, q.NbFils);
        case TCleTri::ctIP: {
            // First byte first: the first byte is the lowest of the stored value.
            auto ordre = [](uint32_t ip) {
                // Reverses the byte order, so a stored 0x04030201 becomes 0x01020304 and addresses
                // compare on their first byte, then the next.
                return ((ip & 0xFF) << 24) | ((ip & 0xFF00) << 8) | ((ip >> 8) & 0xFF00) | (ip >> 24);
            };
            return signe(ordre(p.IP), ordre(q.IP));
        }
        case TCleTri::ctTailleEntete: return signe(p.TailleEntete, q.TailleEntete);
        case TCleTri::ctNbLignes: return signe(p.NbLigne, q.NbLigne);
        // Body size is the whole size minus the header size.
        case TCleTri::ctTailleCorps: return signe(p.Taille - p.TailleEntete, q.Taille - q.TailleEntete);
        case TCleTri::ctDate:
        case TCleTri::ctJour:
        case TCleTri::ctHeure:
        case TCleTri::ctDateHeure: return signe(p.Date, q.Date);
        case TCleTri::ctSuivi:
            // In ascending order a followed record comes after any unfollowed one. Ties fall to
            // marked, then to auto-read, each set flag sorting later.
            if (p.Suivi != q.Suivi) return p.Suivi ? 1 : -1;
            if (p.Marque != q.Marque) return p.Marque ? 1 : -1;
            return p.LuAuto != q.LuAuto ? (p.LuAuto ? 1 : -1) : 0;
        case TCleTri::ctEtat: {
            // For a conversation start the flag means "not all read"; for any other record it
            // means "read".
            const bool fp = p.estDebutConversation() ? !p.ToutLu : p.Lu;
            const bool fq = q.estDebutConversation() ? !q.ToutLu : q.Lu;
            if (fp != fq) return fp ? 1 : -1;
            if (p.Charge != q.Charge) return p.Charge ? 1 : -1;
            return p.AvecPiecesJointes != q.AvecPiecesJointes ? (p.AvecPiecesJointes ? 1 : -1) : 0;
        }
        case TCleTri::ctMulti: return p.MultiForum != q.MultiForum ? (p.MultiForum ? 1 : -1) : 0;
        default: return 0;
        }
    }
    // Strict weak order in the chosen direction; every tie ends on the article number.
    bool avant(const TUnMessageMem *p, const TUnMessageMem *q, const QString *tp = nullptr, const QString *tq = nullptr) const
    {
        // A null record comes before any real one whichever the direction, and two nulls compare
        // false both ways.
        if (!p || !q)
            return (p == nullptr) > (q == nullptr);
        int c;
        if (texte())
            c = comparerTextes(tp ? *tp : cleTexte(*p), tq ? *tq : cleTexte(*q));
        else
            c = comparerValeurs(*p, *q);
        if (c == 0)
            c = signe(p->Numero, q->Numero);
        // The direction is applied after the tie-break, so equal keys also reverse their
        // article-number order when sorting descending.
        return croissant ? c < 0 : c > 0;
    }
};

Comparateur comparateurDe(const TConfigGestion &config)
{
    Comparateur c;
    // An out-of-range sort column falls back to column 6, as when a layout is loaded.
    const int col = config.ColonneTri >= 0 && config.ColonneTri < TConfigGestion::kNbColonnes ? config.ColonneTri : 6;
    c.cle = cleTri(col, config.Colonnes[size_t(col)].Modele);
    c.croissant = config.TriCroissant;
    return c;
}

} // namespace

TModeleArbreMessage::TModeleArbreMessage(AppContext &ctx, QObject *parent)
    : QAbstractItemModel(parent), m_ctx(ctx), m_config(TConfigGestion::parDefaut())
{
    // Templates are compiled from the default layout, so cells can render before any layout is
    // applied.
    compilerModeles();
}

TModeleArbreMessage::~TModeleArbreMessage() = default;

void TModeleArbreMessage::setMoteur(TMoteurBalises *moteur)
{
    m_moteur = moteur;
}

void TModeleArbreMessage::compilerModeles()
{
    // m_modeles is indexed by column, so it is rebuilt whole whenever m_config changes.
    m_modeles.clear();
    for (const TUneColonne &c : m_config.Colonnes)
        m_modeles.emplace_back(c.Modele);
}

void TModeleArbreMessage::appliquerDisposition(const TConfigGestion &config)
{
    m_config = config;
    compilerModeles();
    // Titles and templates may both have changed, so the header and the top-level rows across
    // every column are announced as changed.
    emit headerDataChanged(Qt::Horizontal, 0, TConfigGestion::kNbColonnes - 1);
    if (!m_racines.empty())
        emit dataChanged(index(0, 0), index(int(m_racines.size()) - 1, TConfigGestion::kNbColonnes - 1));
}

// ---------------------------------------------------------------- filling

bool TModeleArbreMessage::critere1(const TUnMessageMem &m) const
{
    const TOptionAffichage &v = m_vue;
    // A record passes when any enabled flag matches it; with every flag off, nothing passes.
    return (v.AfficherLu && m.Lu) || (v.AfficherNonLu && !m.Lu) || (v.AfficherSupprime && m.Supprime)
           || (v.AfficherSuivi && m.Suivi) || (v.AfficherMarque && m.Marque) || (v.AfficherPieceJointe && m.AvecPiecesJointes);
}

bool TModeleArbreMessage::testVue(const TUnMessageMem &m) const
{
    const TOptionAffichage &v = m_vue;
    bool t;
    // Modes 1 and 2 show only conversation starts, judged by the whole conversation's read state
    // (ToutLu) rather than the record's own.
    if (m_groupe == 1 || m_groupe == 2) {
        if (!m.estDebutConversation())
            return false;
        t = (v.AfficherLu && m.ToutLu) || (v.AfficherNonLu && !m.ToutLu) || (v.AfficherSuivi && m.Suivi);
        // A deleted start stays only while its conversation has unread records or deleted records
        // are shown.
        if (t && m.Supprime)
            t = !m.ToutLu || v.AfficherSupprime;
    } else {
        t = critere1(m);
    }
    // m_limiteDate is 0 when no date criterion applies (see Remplir).
    const bool c2 = m.Date > m_limiteDate;
    // With CritereOu, either test alone is enough.
    if (v.CritereOu)
        return t || c2;
    if (t && c2)
        return true;
    // Under AND, an old record still shows when the flag test passed, its conversation is not all
    // read and unread records are shown.
    return t && !c2 && !m.ToutLu && v.AfficherNonLu;
}

void TModeleArbreMessage::reparer(TUnMessageMem &m, bool &tous, bool &arreter)
{
    if (arreter)
        return;
    bool oui = tous;
    if (!oui) {
        // Without an asker, the repair goes ahead for this record and every later one, as if "Yes
        // to all" had been chosen.
        const Answer r = m_ctx.asker
                             ? m_ctx.asker->questionYesToAll(
                                   rsf("[princ13]ATTENTION : correction nécessaire sur le message %d\n\rCela ne devrait jamais "
                                       "arriver :-(((\r\nFaire la correction ?",
                                       {m.Numero}),
                                   false)
                             : Answer::YesToAll;
        tous = r == Answer::YesToAll;
        oui = r == Answer::Yes || tous;
    }
    if (!oui)
        return;
    ++m_nbReparations;
    // Example: record 12 with no origin and parent 7 gets origin 7. With parent -1 as well, it
    // gets origin 12.
    if (m.Origine < 0)
        m.Origine = m.Pere;
    // With no parent either, the record starts its own conversation (else it would stay
    // invalid, hidden, and asked about at every fill).
    if (m.Origine < 0)
        m.Origine = m.Numero;
    // A record that is its own parent: a start loses its parent (-1), and any other record is hung
    // under its conversation's start.
    if (m.Pere == m.Numero)
        m.Pere = m.Numero == m.Origine ? -1 : m.Origine;
}

void TModeleArbreMessage::Remplir(TMonForum *forum, const TOptionAffichage &vue, bool dossierLocal)
{
    // The whole tree is rebuilt between beginResetModel and endResetModel, so views drop every
    // index, persistent ones included.
    beginResetModel();
    oublierApparence();
    m_forum = forum;
    m_vue = vue;
    m_dossier = dossierLocal;
    // Clamped into 0 to 3, the range every later test of m_groupe relies on.
    m_groupe = std::clamp(int(vue.Conversation), 0, 3);
    m_racines.clear();
    m_noeuds.clear();
    m_enfantsNoeud.clear();
    m_listes.clear();
    m_pseudos.clear();
    m_nbReparations = 0;
    // Today in whole days. With a 30-day criterion the limit is today minus 30, and only records
    // dated after it pass testVue's date test.
    const double aujourdhui = std::floor(dates::toDays(m_ctx.now()));
    const int jours = joursCritere(vue.CritereDate);
    m_limiteDate = jours ? aujourdhui - jours : 0;

    if (forum) {
        if (m_ctx.notifier) {
            m_ctx.notifier->debugLog(QStringLiteral("Remplir"), QStringLiteral("Copie des messages dans l'arbre"));
            m_ctx.notifier->status(rs("[princ12]Copie des messages dans l'arbre"));
        }
        // Pseudo groups are emptied first, because ajouterRacine fills them again during this
        // fill.
        forum->conversations().ViderPseudos();
        const int n = forum->count();
        // Only a capacity hint: in grouped modes, about half the records are expected to become
        // roots.
        m_racines.reserve(size_t(m_groupe == 0 ? n : n / 2 + 16));
        bool tous = false, arreter = false;
        for (int i = 0; i < n; ++i) {
            TUnMessageMem *m = forum->MessageSelonIndice(i);
            if (!m)
                continue;
            // A record with no origin, or that is its own parent, would break the tree, so reparer
            // asks whether to mend it first.
            if (m->Origine < 0 || m->Pere == m->Numero)
                reparer(*m, tous, arreter);
            // A reply with no parent but a known origin is put under its start. The beep is
            // skipped once the user chose "Yes to all".
            if (m->Pere == -1 && m->Origine > 0 && m->Numero != m->Origine) {
                m->Pere = m->Origine;
                if (!tous && m_ctx.notifier) {
                    m_ctx.notifier->debugLog(QStringLiteral("Beep"), QStringLiteral("bAuto=false"));
                    m_ctx.notifier->beep();
                }
            }
            // Only records in the normal state ever become rows.
            if (m->Etat != emNormal)
                continue;
            if (m_dossier) {
                // Local folders ignore the view filters: every record shows when flat, and only
                // starts show when grouped.
                if (m_vue.Conversation != 0 && !m->estDebutConversation())
                    continue;
            } else {
                if (!testVue(*m))
                    continue;
                // In mode 3, a reply becomes a root of its own only when its start is not shown;
                // otherwise it appears when that start opens.
                if (m_groupe == 3 && !m->estDebutConversation()) {
                    TUnMessageMem *debut = forum->MessageSelonNumero(m->Origine);
                    if (debut && debut->Etat == emNormal && debut->estDebutConversation() && testVue(*debut))
                        continue;
                }
            }
            ajouterRacine(m, false);
        }
        if (m_ctx.notifier)
            m_ctx.notifier->debugLog(QStringLiteral("Remplir"),
                                     QStringLiteral("Nb message mémorisé=") + QString::number(m_racines.size()));
    }
    // Rows are sorted before the view sees them: no layout change to announce.
    const Comparateur c = comparateurDe(m_config);
    // Text keys are decoded once per root rather than once per comparison. An index array is
    // sorted stably, and the roots are then copied into that order.
    if (c.texte()) {
        std::vector<QString> cles(m_racines.size());
        for (size_t i = 0; i < m_racines.size(); ++i)
            cles[i] = c.cleTexte(*m_racines[i].message);
        std::vector<uint32_t> ordre(m_racines.size());
        std::iota(ordre.begin(), ordre.end(), 0u);
        std::stable_sort(ordre.begin(), ordre.end(), [&](uint32_t a, uint32_t b) {
            return c.avant(m_racines[a].message, m_racines[b].message, &cles[a], &cles[b]);
        });
        std::vector<TRacine> tries(m_racines.size());
        for (size_t i = 0; i < ordre.size(); ++i)
            tries[i] = m_racines[ordre[i]];
        m_racines.swap(tries);
    } else {
        // Value keys are compared directly on the roots.
        std::sort(m_racines.begin(), m_racines.end(),
                  [&](const TRacine &a, const TRacine &b) { return c.avant(a.message, b.message); });
    }
    endResetModel();
}

TPseudoFils *TModeleArbreMessage::pseudoPour(const TUnMessageMem &m, bool creer, const TUnMessageMem *debut)
{
    // Pseudo groups exist only in modes 2 and 3 of a server forum. With creer, a missing group is
    // made with m as its first member.
    if (!m_forum || m_dossier || m_groupe < 2)
        return nullptr;
    TConversations &conv = m_forum->conversations();
    const TUnMessageMem &d = debut ? *debut : m;
    // A start that has references joins the group of its first referenced id. An empty first id
    // gives no group.
    if (d.estDebutConversation() && !d.References().isEmpty()) {
        const QByteArrayView id = premierID(d.References());
        if (id.isEmpty())
            return nullptr;
        TPseudoFils *p = conv.PseudoSelonID(id);
        return p || !creer ? p : conv.AjouterAuPseudo(nullptr, id, 0, m);
    }
    // In mode 3, a reply shown on its own is grouped under its conversation number (Origine).
    if (m_groupe == 3 && !m.estDebutConversation()) {
        TPseudoFils *p = conv.PseudoSelonCle(m.Origine);
        return p || !creer ? p : conv.AjouterAuPseudo(nullptr, {}, m.Origine, m);
    }
    return nullptr;
}

int TModeleArbreMessage::indexPseudo(TPseudoFils *p)
{
    if (!p)
        return -1;
    // Searched from the end, where recent groups sit. An unknown group is appended, and its new
    // index is returned.
    for (size_t i = m_pseudos.size(); i-- > 0;)
        if (m_pseudos[i] == p)
            return int(i);
    m_pseudos.push_back(p);
    return int(m_pseudos.size()) - 1;
}

void TModeleArbreMessage::ajouterRacine(TUnMessageMem *m, bool integration)
{
    TRacine r{m, -1, 0};
    // Starts without references, and every record of a local folder, never join a pseudo group.
    const bool plain = m_dossier || (m->estDebutConversation() && m->References().isEmpty());
    if (!plain && m_groupe >= 2) {
        TPseudoFils *p = pseudoPour(*m, false, nullptr);
        if (p) {
            // Already grouped: the group's row only gains a member.
            m_forum->conversations().AjouterAuPseudo(p, {}, 0, *m);
            return;
        }
        // No group yet, so one is made and the new root remembers the group's index.
        p = pseudoPour(*m, true, nullptr);
        // Numbers of pseudo groups are kept apart from the rows: a new group is looked up from the
        // end, where it was just added.
        r.pseudo = p ? int(m_pseudos.size()) : -1;
        if (p)
            m_pseudos.push_back(p);
    }
    // During a fill, rows are appended and sorted all at once afterwards. An integration instead
    // inserts the row at its sorted place and announces it.
    if (!integration) {
        m_racines.push_back(r);
        return;
    }
    const Comparateur c = comparateurDe(m_config);
    // upper_bound places the new row after every row that compares equal to it.
    const auto it = std::upper_bound(m_racines.begin(), m_racines.end(), m,
                                     [&](const TUnMessageMem *x, const TRacine &y) { return c.avant(x, y.message); });
    const int pos = int(it - m_racines.begin());
    beginInsertRows({}, pos, pos);
    m_racines.insert(m_racines.begin() + pos, r);
    // Roots after pos moved down one row, so the parent codes of their children are rewritten.
    majParentsRacines(size_t(pos) + 1);
    endInsertRows();
}

// ---------------------------------------------------------------- rows

std::vector<uint32_t> &TModeleArbreMessage::liste(uint32_t &champ)
{
    // A field of 0 means no list yet: one is created and the field receives its index + 1. The
    // returned reference is invalidated by any later growth of m_listes.
    if (champ == 0) {
        m_listes.emplace_back();
        champ = uint32_t(m_listes.size());
    }
    return m_listes[champ - 1];
}

const std::vector<uint32_t> *TModeleArbreMessage::enfantsDe(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return nullptr;
    uint32_t l;
    // A root keeps its list number in TRacine::enfants; a node keeps it in m_enfantsNoeud under
    // its node id.
    if (parent.internalId() == 0) {
        if (parent.row() < 0 || size_t(parent.row()) >= m_racines.size())
            return nullptr;
        l = m_racines[size_t(parent.row())].enfants;
    } else {
        l = m_enfantsNoeud[noeudDeId(parent.internalId())];
    }
    // List numbers are 1-based, so 0 can mean "no list".
    return l ? &m_listes[l - 1] : nullptr;
}

std::vector<uint32_t> *TModeleArbreMessage::enfantsDe(const QModelIndex &parent)
{
    // The const overload does the work, and the cast only removes const again.
    return const_cast<std::vector<uint32_t> *>(std::as_const(*this).enfantsDe(parent));
}

uint32_t TModeleArbreMessage::nouveauNoeud(TUnMessageMem *m, uint32_t parent, uint32_t rang)
{
    // Node ids are positions in m_noeuds. m_enfantsNoeud grows in step, so both tables are indexed
    // by the same id.
    m_noeuds.push_back(TNoeud{m, parent, rang});
    m_enfantsNoeud.push_back(0);
    return uint32_t(m_noeuds.size() - 1);
}

void TModeleArbreMessage::majParentsRacines(size_t depuis)
{
    // kSousRacine marks a parent code as a root row rather than a node id, so the code has to
    // follow every shift of the roots.
    for (size_t r = depuis; r < m_racines.size(); ++r)
        if (m_racines[r].enfants)
            for (uint32_t id : m_listes[m_racines[r].enfants - 1])
                m_noeuds[id].parent = kSousRacine | uint32_t(r);
}

QModelIndex TModeleArbreMessage::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= TConfigGestion::kNbColonnes)
        return {};
    if (!parent.isValid())
        return size_t(row) < m_racines.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    const std::vector<uint32_t> *l = enfantsDe(parent);
    if (!l || size_t(row) >= l->size())
        return {};
    // A node gives the same id in every column, so any column's index leads back to the same node.
    return createIndex(row, column, idDeNoeud((*l)[size_t(row)]));
}

QModelIndex TModeleArbreMessage::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const TNoeud &n = m_noeuds[noeudDeId(child.internalId())];
    // The parent is a root: its row is the code with the flag removed.
    if (n.parent & kSousRacine)
        return createIndex(int(n.parent & ~kSousRacine), 0, quintptr(0));
    // The parent is a node: its row is the rank stored in it, which sorts, removals and moves keep
    // current.
    return createIndex(int(m_noeuds[n.parent].rang), 0, idDeNoeud(n.parent));
}

int TModeleArbreMessage::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_racines.size());
    // Only column 0 has children, as Qt tree views expect.
    if (parent.column() > 0)
        return 0;
    const std::vector<uint32_t> *l = enfantsDe(parent);
    return l ? int(l->size()) : 0;
}

int TModeleArbreMessage::columnCount(const QModelIndex &) const
{
    return TConfigGestion::kNbColonnes;
}

bool TModeleArbreMessage::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !m_racines.empty();
    if (parent.column() > 0)
        return false;
    // Built lists answer exactly. An unopened root is judged from its counters, so views can draw
    // an expander before anything is built.
    if (parent.internalId() != 0 || m_racines[size_t(parent.row())].enfants)
        return rowCount(parent) > 0;
    if (grouper() == 0)
        return false;
    const TRacine &r = m_racines[size_t(parent.row())];
    // A root with replies, or whose pseudo group has more than one member, can open.
    if (r.message->NbFils > 0 || (r.pseudo >= 0 && m_pseudos[size_t(r.pseudo)]->NbMembres() > 1))
        return true;
    // A mode 3 reply shown as a root opens onto its conversation when the start has more than one
    // reply.
    if (m_groupe == 3 && !r.message->estDebutConversation() && m_forum) {
        const TUnMessageMem *d = m_forum->MessageSelonNumero(r.message->Origine);
        return d && d->NbFils > 1;
    }
    return false;
}

bool TModeleArbreMessage::canFetchMore(const QModelIndex &parent) const
{
    // Only unopened roots are fetched lazily; nodes are built together with their root.
    return estRacine(parent) && parent.column() == 0 && m_racines[size_t(parent.row())].enfants == 0 && hasChildren(parent);
}

void TModeleArbreMessage::fetchMore(const QModelIndex &parent)
{
    Ouvrir(parent);
}

bool TModeleArbreMessage::estOuvert(const QModelIndex &index) const
{
    // Any valid node counts as open, since nodes exist only inside opened roots.
    return estRacine(index) ? m_racines[size_t(index.row())].enfants != 0 : index.isValid();
}

TUnMessageMem *TModeleArbreMessage::message(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.internalId() == 0)
        return size_t(index.row()) < m_racines.size() ? m_racines[size_t(index.row())].message : nullptr;
    return m_noeuds[noeudDeId(index.internalId())].message;
}

TPseudoFils *TModeleArbreMessage::pseudo(const QModelIndex &index) const
{
    if (!estRacine(index))
        return nullptr;
    const int p = m_racines[size_t(index.row())].pseudo;
    return p >= 0 ? m_pseudos[size_t(p)] : nullptr;
}

QModelIndex TModeleArbreMessage::racineDe(const QModelIndex &index) const
{
    // Climbs from column 0 until a root (id 0) is reached. An invalid index stays invalid.
    QModelIndex i = index.sibling(index.row(), 0);
    while (i.isValid() && i.internalId() != 0)
        i = parent(i);
    return i;
}

bool TModeleArbreMessage::conversationNonLue(const QModelIndex &racine) const
{
    const TUnMessageMem *m = message(racine);
    if (!m)
        return false;
    const TPseudoFils *p = pseudo(racine);
    // A lone reply uses its own read flag, a grouped root asks the conversations store, and a
    // start uses ToutLu.
    if (!m->estDebutConversation() && !p)
        return !m->Lu;
    if (p && m_forum)
        return !m_forum->conversations().PseudoToutLu(p, *m);
    return !m->ToutLu;
}

QModelIndex TModeleArbreMessage::indexDe(int numero, int colonne) const
{
    // Roots first, then every node built so far; the first match wins. Nodes whose record was
    // forgotten never match.
    for (size_t r = 0; r < m_racines.size(); ++r)
        if (m_racines[r].message && m_racines[r].message->Numero == numero)
            return createIndex(int(r), colonne, quintptr(0));
    for (size_t i = 0; i < m_noeuds.size(); ++i)
        if (m_noeuds[i].message && m_noeuds[i].message->Numero == numero)
            return createIndex(int(m_noeuds[i].rang), colonne, idDeNoeud(i));
    return {};
}

// Depth-first search over built rows only; unopened branches are not entered.
QModelIndex TModeleArbreMessage::chercherDessous(const QModelIndex &racine, int numero) const
{
    const std::vector<uint32_t> *l = enfantsDe(racine);
    if (!l)
        return {};
    for (size_t i = 0; i < l->size(); ++i) {
        const QModelIndex e = createIndex(int(i), 0, idDeNoeud((*l)[i]));
        if (m_noeuds[(*l)[i]].message && m_noeuds[(*l)[i]].message->Numero == numero)
            return e;
        const QModelIndex d = chercherDessous(e, numero);
        if (d.isValid())
            return d;
    }
    return {};
}

QModelIndex TModeleArbreMessage::suivant(const QModelIndex &index, bool ouvrir)
{
    // A walk from no index starts at the first root.
    if (!index.isValid())
        return this->index(0, 0);
    // Pre-order: the first child, else the next sibling of the nearest ancestor that has one. With
    // ouvrir, an unopened root is built first so that its children are visited.
    QModelIndex i = index.sibling(index.row(), 0);
    if (ouvrir && canFetchMore(i))
        fetchMore(i);
    if (rowCount(i) > 0)
        return this->index(0, 0, i);
    while (i.isValid()) {
        const QModelIndex p = parent(i);
        if (i.row() + 1 < rowCount(p))
            return this->index(i.row() + 1, 0, p);
        i = p;
    }
    return {};
}

QModelIndex TModeleArbreMessage::dernier() const
{
    // Descends to the last row of the last built list. With no roots, the index is invalid.
    QModelIndex i = index(int(m_racines.size()) - 1, 0);
    while (i.isValid() && rowCount(i) > 0)
        i = index(rowCount(i) - 1, 0, i);
    return i;
}

qsizetype TModeleArbreMessage::octetsLignes() const
{
    // Counts capacities rather than sizes, so reserved but unused space is included.
    qsizetype n = qsizetype(m_racines.capacity() * sizeof(TRacine) + m_noeuds.capacity() * sizeof(TNoeud)
                            + m_enfantsNoeud.capacity() * sizeof(uint32_t) + m_pseudos.capacity() * sizeof(void *)
                            + m_listes.capacity() * sizeof(std::vector<uint32_t>));
    for (const auto &l : m_listes)
        n += qsizetype(l.capacity() * sizeof(uint32_t));
    return n;
}

// ---------------------------------------------------------------- opening

void TModeleArbreMessage::construireConversation(const QModelIndex &, uint32_t parentCode, std::vector<uint32_t> &cible,
                                                 TUnMessageMem *debut, const TUnMessageMem *exclu)
{
    if (!m_forum || !debut)
        return;
    // Hangs the conversation of debut below parentCode, into cible. exclu is the record the parent
    // row already shows: it is counted as found but not placed again.
    const std::vector<TUnMessageMem *> membres = m_forum->conversations().Membres(debut->Numero);
    std::vector<TUnMessageMem *> pris;
    int trouves = 0;
    bool nonLu = false;
    for (TUnMessageMem *m : membres) {
        if (m == debut)
            continue;
        ++trouves;
        nonLu = nonLu || !m->Lu;
        if (m == exclu || (m_groupe == 3 && !m_dossier && !testVue(*m)))
            continue;
        pris.push_back(m);
    }
    // Building also corrects the start's counters: with no other member ToutLu follows Lu, any
    // unread member clears it, and NbFils is lowered to what was actually found.
    if (debut->estDebutConversation()) {
        if (trouves == 0)
            debut->ToutLu = debut->Lu;
        else if (nonLu)
            debut->ToutLu = false;
        if (trouves < debut->NbFils)
            debut->NbFils = trouves;
    }
    // Parents by number: the conversation's top stands for the start (and the excluded record
    // the top already shows).
    QHash<int, uint32_t> placeDe;  // number -> node id + 1, 0 for the top
    // The start and exclu both map to 0 (the top), so their direct replies land in cible.
    placeDe.insert(debut->Numero, 0);
    if (exclu)
        placeDe.insert(exclu->Numero, 0);
    // sous 0 appends m to cible; any other value is a node id + 1, and m is appended to that
    // node's own list.
    auto placer = [&](TUnMessageMem *m, uint32_t sous) {
        if (sous == 0) {
            const uint32_t id = nouveauNoeud(m, parentCode, uint32_t(cible.size()));
            cible.push_back(id);
            placeDe.insert(m->Numero, id + 1);
        } else {
            std::vector<uint32_t> &l = liste(m_enfantsNoeud[sous - 1]);
            const uint32_t id = nouveauNoeud(m, sous - 1, uint32_t(l.size()));
            // liste() may have grown m_listes: take the list again.
            m_listes[m_enfantsNoeud[sous - 1] - 1].push_back(id);
            placeDe.insert(m->Numero, id + 1);
        }
    };
    QSet<int> montres;
    for (TUnMessageMem *m : pris)
        montres.insert(m->Numero);
    bool place = true;
    // Each pass places the records whose parent already has a place, and a pass that places
    // nothing ends the loop. Example: reply 5 (parent 4) listed before reply 4 (parent the start)
    // takes two passes.
    while (place && !pris.empty()) {
        place = false;
        for (auto it = pris.begin(); it != pris.end();) {
            TUnMessageMem *m = *it;
            const auto p = placeDe.constFind(m->Pere);
            if (p != placeDe.cend()) {
                placer(m, *p);
            } else if (m_groupe == 3 && !montres.contains(m->Pere)) {
                placer(m, 0);
            } else {
                ++it;
                continue;
            }
            it = pris.erase(it);
            place = true;
        }
    }
    // Records whose parent is not in the conversation (a broken link) still show, under the top.
    for (TUnMessageMem *m : pris)
        placer(m, 0);
}

bool TModeleArbreMessage::Ouvrir(const QModelIndex &racine)
{
    if (!estRacine(racine) || !m_forum) {
        // Only an invalid index is logged.
        if (!racine.isValid() && m_ctx.notifier)
            m_ctx.notifier->debugLog(QStringLiteral("TVExpanding"), QStringLiteral("Erreur : Node=nil"));
        return false;
    }
    const size_t r = size_t(racine.row());
    // A root that is already opened, or that has nothing to show, is left as it is.
    if (m_racines[r].enfants || !hasChildren(racine))
        return false;
    std::vector<uint32_t> enfants;
    if (!construireEnfants(racine, enfants)) {
        // Building may have corrected the start's counters, so the row is redrawn to show that it
        // cannot open.
        emit dataChanged(racine, racine.sibling(racine.row(), TConfigGestion::kNbColonnes - 1));
        return false;
    }
    // The list is attached between beginInsertRows and endInsertRows, so rowCount reports the new
    // rows only after views were warned.
    beginInsertRows(racine.sibling(racine.row(), 0), 0, int(enfants.size()) - 1);
    m_listes.push_back(std::move(enfants));
    m_racines[r].enfants = uint32_t(m_listes.size());
    endInsertRows();
    return true;
}

void TModeleArbreMessage::OuvrirTout()
{
    if (!m_forum)
        return;
    // Opening every root at once is announced as one reset rather than as insertions root by root.
    beginResetModel();
    for (size_t r = 0; r < m_racines.size(); ++r) {
        const QModelIndex racine = index(int(r), 0);
        std::vector<uint32_t> enfants;
        if (m_racines[r].enfants || !hasChildren(racine) || !construireEnfants(racine, enfants))
            continue;
        m_listes.push_back(std::move(enfants));
        m_racines[r].enfants = uint32_t(m_listes.size());
    }
    endResetModel();
}

bool TModeleArbreMessage::construireEnfants(const QModelIndex &racine, std::vector<uint32_t> &enfants)
{
    const size_t r = size_t(racine.row());
    TUnMessageMem *m = m_racines[r].message;
    TPseudoFils *p = pseudo(racine);
    const uint32_t code = kSousRacine | uint32_t(r);
    // There are three cases. A mode 3 reply root shows its conversation without itself. A pseudo
    // group shows its members, each with its own conversation below it. Any other root shows its
    // own conversation.
    if (m_groupe == 3 && !m_dossier && !m->estDebutConversation()) {
        construireConversation(racine, code, enfants, m_forum->MessageSelonNumero(m->Origine), m);
    } else if (p && !m_dossier && (p->NbMembres() > 1 || m_vue.AfficherPseudoFils)) {
        for (int i = 0; i < p->NbMembres(); ++i) {
            TUnMessageMem *membre = m_forum->MessageSelonNumero(p->Membres[size_t(i)]);
            if (!membre)
                continue;
            // When group members are not shown, the first member's replies go straight under the
            // root, which already shows that member.
            if (i == 0 && !m_vue.AfficherPseudoFils) {
                construireConversation(racine, code, enfants, membre, membre);
                continue;
            }
            const uint32_t id = nouveauNoeud(membre, code, uint32_t(enfants.size()));
            enfants.push_back(id);
            std::vector<uint32_t> sous;
            // A member's replies go into a list of their own, attached only when it is not empty.
            construireConversation({}, id, sous, membre, membre);
            if (!sous.empty()) {
                m_listes.push_back(std::move(sous));
                m_enfantsNoeud[id] = uint32_t(m_listes.size());
            }
        }
    } else {
        construireConversation(racine, code, enfants, m, m);
    }
    // Returns false when no row was built, so callers leave the root unopened.
    if (enfants.empty())
        return false;
    // Children in the current sort order.
    const Comparateur c = comparateurDe(m_config);
    // Sorting also rewrites each node's rank, which parent() and index lookups return as its row.
    auto trierListe = [&](std::vector<uint32_t> &l) {
        std::stable_sort(l.begin(), l.end(), [&](uint32_t a, uint32_t b) { return c.avant(m_noeuds[a].message, m_noeuds[b].message); });
        for (size_t i = 0; i < l.size(); ++i)
            m_noeuds[l[i]].rang = uint32_t(i);
    };
    for (uint32_t id : enfants)
        if (m_enfantsNoeud[id])
            trierListe(m_listes[m_enfantsNoeud[id] - 1]);
    // Nodes below the new ones may have lists of their own: sort every list made here.
    const size_t premiereListe = m_listes.size();
    (void)premiereListe;
    // The recursion reaches every list hanging below the new rows, whatever its depth.
    std::function<void(uint32_t)> trierSous = [&](uint32_t id) {
        if (!m_enfantsNoeud[id])
            return;
        auto &l = m_listes[m_enfantsNoeud[id] - 1];
        trierListe(l);
        for (uint32_t e : l)
            trierSous(e);
    };
    for (uint32_t id : enfants)
        trierSous(id);
    // The root's own list is sorted last, and its ranks become the child rows.
    trierListe(enfants);
    return true;
}

// ---------------------------------------------------------------- integration

QModelIndex TModeleArbreMessage::Integrer(TUnMessageMem *m, bool *marque)
{
    if (marque)
        *marque = false;
    if (!m || !m_forum)
        return {};
    const int g = grouper();
    auto marquer = [&] {
        if (marque)
            *marque = true;
    };
    auto racineDeMessage = [&](const TUnMessageMem *x) -> int {
        for (size_t i = 0; i < m_racines.size(); ++i)
            if (m_racines[i].message == x)
                return int(i);
        return -1;
    };
    // In a flat list the record becomes a root at its sorted place and is always marked.
    if (g == 0) {
        ajouterRacine(m, true);
        marquer();
        return {};
    }
    TUnMessageMem *debut = m->estDebutConversation() ? m : m_forum->MessageSelonNumero(m->Origine);
    TPseudoFils *p = nullptr;
    // A pseudo group is looked up only for server forums: always in mode 3, and in mode 2 for
    // replies and for starts with references. A reply is looked up through its start when that
    // start is known.
    if (!m_dossier && (g == 3 || (g == 2 && (!m->estDebutConversation() || !m->References().isEmpty()))))
        p = pseudoPour(debut && !m->estDebutConversation() && debut->estDebutConversation() ? *debut : *m, false,
                       nullptr);
    // A start outside any group becomes its own root, unless a root already shows it.
    if (m->estDebutConversation() && !p) {
        marquer();
        if (racineDeMessage(m) < 0)
            ajouterRacine(m, true);
        return {};
    }
    int r = -1;
    // A group's root shows its first member; otherwise the root showing the conversation's start
    // is used.
    if (p && !p->Membres.empty())
        r = racineDeMessage(m_forum->MessageSelonNumero(p->Membres.front()));
    else if (debut)
        r = racineDeMessage(debut);
    QModelIndex aOuvrir;
    TUnMessageMem *s = r >= 0 ? m_racines[size_t(r)].message : debut;
    bool ajoute = false;
    // No root shows the conversation, so a root is added for the record (mode 3) or for its start.
    // The exception is an auto-read record while read records are hidden.
    if (r < 0) {
        const TUnMessageMem *concerne = g == 3 ? m : debut;
        if (concerne && !(concerne->LuAuto && !m_vue.AfficherLu)) {
            ajouterRacine(g == 3 ? m : debut, true);
            ajoute = true;
            marquer();
        }
    } else {
        const QModelIndex R = index(r, 0);
        if (s && !s->LuAuto)
            marquer();
        if (m_racines[size_t(r)].enfants) {
            // The new row's place is tried in order: the built row of its parent; the root when
            // the parent is the root's record; the root for a grouped record whose parent is
            // unknown.
            QModelIndex P = m->Pere > 0 ? chercherDessous(R, m->Pere) : QModelIndex();
            if (!P.isValid() && m_racines[size_t(r)].message->Numero == m->Pere)
                P = R;
            if (!P.isValid() && p && (m->Pere <= 0 || !m_forum->MessageSelonNumero(m->Pere)))
                P = R;
            // A record already shown below the root is not added twice; the root is redrawn
            // instead.
            if (P.isValid() && !chercherDessous(R, m->Numero).isValid()) {
                const int n = rowCount(P);
                beginInsertRows(P, n, n);
                uint32_t code = P.internalId() == 0 ? (kSousRacine | uint32_t(P.row())) : noeudDeId(P.internalId());
                uint32_t &champ = P.internalId() == 0 ? m_racines[size_t(P.row())].enfants : m_enfantsNoeud[noeudDeId(P.internalId())];
                // Creates the parent's list when it has none. The returned reference is not kept,
                // because nouveauNoeud runs next.
                liste(champ);
                const uint32_t id = nouveauNoeud(m, code, uint32_t(n));
                // nouveauNoeud may move m_enfantsNoeud: read the field again.
                const uint32_t l = P.internalId() == 0 ? m_racines[size_t(P.row())].enfants : m_enfantsNoeud[noeudDeId(P.internalId())];
                m_listes[l - 1].push_back(id);
                endInsertRows();
                ajoute = true;
                // With options present, a node parent is always handed back to open; a root parent
                // only with OuvrirBranches.
                if (m_ctx.options && (m_ctx.options->OuvrirBranches || P.internalId() != 0))
                    aOuvrir = P;
            } else {
                emit dataChanged(R, R.sibling(r, TConfigGestion::kNbColonnes - 1));
            }
        } else {
            // An unopened root is only redrawn, since its counters may have changed. It is handed
            // back to open when either open option is set.
            emit dataChanged(R, R.sibling(r, TConfigGestion::kNbColonnes - 1));
            if (m_ctx.options && (m_ctx.options->OuvrirBranches || m_ctx.options->OuvrirBranchesNonLues))
                aOuvrir = R;
        }
        // The shown row takes on the new record's unread state (unless it was read automatically)
        // and its followed state.
        if (s && !s->LuAuto && !m->Lu)
            s->ToutLu = false;
        if (s && m->Suivi)
            s->Suivi = true;
    }
    // Records that became rows are also entered in the pseudo groups, so later lookups by
    // ajouterRacine or pseudoPour find them.
    if (ajoute && g >= 2 && !m_dossier) {
        TConversations &conv = m_forum->conversations();
        if (m->estDebutConversation() && m->Pere <= 0) {
            if (p)
                conv.AjouterAuPseudo(p, {}, 0, *m);
            else if (!m->References().isEmpty())
                conv.AjouterAuPseudo(nullptr, premierID(m->References()), 0, *m);
        } else if (g == 3) {
            if (TPseudoFils *pc = conv.PseudoSelonCle(m->Origine))
                conv.AjouterAuPseudo(pc, {}, 0, *m);
            else if (!(debut && debut->estDebutConversation()))
                conv.AjouterAuPseudo(nullptr, {}, m->Origine, *m);
        }
    }
    // Invalid unless the caller should expand a branch.
    return aOuvrir;
}

void TModeleArbreMessage::Rafraichir(int numero)
{
    oublierApparence();
    // A record can show in more than one place, so every root and node carrying the number is
    // redrawn across all columns.
    for (size_t r = 0; r < m_racines.size(); ++r)
        if (m_racines[r].message && m_racines[r].message->Numero == numero)
            emit dataChanged(index(int(r), 0), index(int(r), TConfigGestion::kNbColonnes - 1));
    for (size_t i = 0; i < m_noeuds.size(); ++i)
        if (m_noeuds[i].message && m_noeuds[i].message->Numero == numero)
            emit dataChanged(createIndex(int(m_noeuds[i].rang), 0, idDeNoeud(i)),
                             createIndex(int(m_noeuds[i].rang), TConfigGestion::kNbColonnes - 1, idDeNoeud(i)));
}

// ---------------------------------------------------------------- moving after a thread repair

int TModeleArbreMessage::racineDeNumero(int numero) const
{
    for (size_t r = 0; r < m_racines.size(); ++r)
        if (m_racines[r].message && m_racines[r].message->Numero == numero)
            return int(r);
    return -1;
}

// Rows that left the tree keep their slot (node ids are indexes) but no longer name a message,
// so no lookup by number finds them again.
void TModeleArbreMessage::oublierSousArbre(uint32_t l)
{
    // Recurses into each node's own list. A list is cleared but keeps its slot, because node ids
    // and list numbers never shift.
    if (!l)
        return;
    for (uint32_t id : m_listes[l - 1]) {
        m_noeuds[id].message = nullptr;
        oublierSousArbre(m_enfantsNoeud[id]);
    }
    m_listes[l - 1].clear();
}

// Takes row i out of its parent's list (the caller signals the removal).
void TModeleArbreMessage::detacher(const QModelIndex &i)
{
    if (i.internalId() == 0) {
        // Removing a root moves every later root up one row, so their children's parent codes are
        // rewritten from that row on.
        m_racines.erase(m_racines.begin() + i.row());
        majParentsRacines(size_t(i.row()));
        return;
    }
    std::vector<uint32_t> &l = *enfantsDe(parent(i));
    l.erase(l.begin() + i.row());
    // Later siblings move up one rank.
    for (size_t k = size_t(i.row()); k < l.size(); ++k)
        m_noeuds[l[k]].rang = uint32_t(k);
}

void TModeleArbreMessage::supprimerLigne(const QModelIndex &i)
{
    const QModelIndex p = parent(i);
    // The child list number is read before detacher shifts roots or ranks.
    const uint32_t enfants = i.internalId() == 0 ? m_racines[size_t(i.row())].enfants : m_enfantsNoeud[noeudDeId(i.internalId())];
    beginRemoveRows(p, i.row(), i.row());
    // A root has no node to clear; its record simply leaves m_racines.
    if (i.internalId() != 0)
        m_noeuds[noeudDeId(i.internalId())].message = nullptr;
    oublierSousArbre(enfants);
    detacher(i);
    endRemoveRows();
}

QModelIndex TModeleArbreMessage::ArbreChangePere(TUnMessageMem *x, int ancOrigine, bool info, bool *sansOrigine)
{
    if (sansOrigine)
        *sansOrigine = false;
    if (!x || !m_forum)
        return {};
    oublierApparence();
    // A flat list has no parents to move under: the row only shows new texts.
    if (grouper() == 0) {
        Rafraichir(x->Numero);
        return indexDe(x->Numero);
    }
    // The new conversation must already have a root. If it has none, nothing moves and the caller
    // is told through sansOrigine.
    int rs = racineDeNumero(x->Origine);
    if (rs < 0) {
        if (m_ctx.notifier) {
            m_ctx.notifier->debugLog(QStringLiteral("Beep"), QStringLiteral("Pas trouvé origine"));
            m_ctx.notifier->beep();
        }
        if (sansOrigine)
            *sansOrigine = true;
        return {};
    }
    // With info, the new conversation is opened so that the parent's row can be found below it.
    if (info && !m_racines[size_t(rs)].enfants)
        Ouvrir(index(rs, 0));
    const QPersistentModelIndex R = index(rs, 0);

    // The row that showed x until now.
    QModelIndex ancien;
    // The old row is found in one of three places: a root when x was its own start, under the new
    // root when only the parent changed, or under the old start's root.
    if (ancOrigine == x->Numero) {
        const int r = racineDeNumero(x->Numero);
        ancien = r >= 0 ? index(r, 0) : QModelIndex();
    } else if (ancOrigine == x->Origine) {
        ancien = chercherDessous(R, x->Numero);
    } else {
        const int r = racineDeNumero(ancOrigine);
        ancien = r >= 0 ? chercherDessous(index(r, 0), x->Numero) : QModelIndex();
    }
    if (!ancien.isValid()) {
        Rafraichir(x->Numero);
        return indexDe(x->Numero);
    }
    if (ancien == QModelIndex(R)) {
        // x was its own start and still is: nothing moves.
        Rafraichir(x->Numero);
        return ancien;
    }

    QModelIndex P;
    if (m_racines[size_t(R.row())].enfants)
        P = x->Pere == R.data(raNumero).toInt() ? QModelIndex(R) : chercherDessous(R, x->Pere);
    // Opening the new conversation may already have given x a row there; a row never moves
    // under itself.
    QModelIndex deja = m_racines[size_t(R.row())].enfants ? chercherDessous(R, x->Numero) : QModelIndex();
    if (deja == ancien)
        deja = {};
    bool dessousLuiMeme = false;
    for (QModelIndex q = P; q.isValid(); q = parent(q))
        if (q == ancien)
            dessousLuiMeme = true;
    // When there is no place for x, a row for it is already there, or the move would go under its
    // own subtree, the old row is removed instead of moved.
    if (!P.isValid() || deja.isValid() || dessousLuiMeme) {
        supprimerLigne(ancien);
        return deja.isValid() ? QModelIndex(deja) : QModelIndex();
    }

    // Persistent, because detaching the old row can shift the target's row.
    const QPersistentModelIndex cible = P;
    if (ancien.internalId() != 0) {
        // A row below a root: one move, the rows below it follow, selections hold.
        const uint32_t id = noeudDeId(ancien.internalId());
        const QModelIndex pa = parent(ancien);
        int n = rowCount(cible);
        // Moving to the end of its own list: Qt's destination counts the row still in place, but
        // once the row is detached its rank is one less.
        if (pa == QModelIndex(cible)) {
            if (ancien.row() == n - 1)
                return ancien;  // already the parent's last row
            --n;  // moving to the end of its own list
        }
        // beginMoveRows refuses moves Qt considers invalid; the row is then simply removed.
        if (!beginMoveRows(pa, ancien.row(), ancien.row(), cible, rowCount(cible))) {
            supprimerLigne(ancien);
            return {};
        }
        detacher(ancien);
        const QModelIndex c = cible;
        const uint32_t code = c.internalId() == 0 ? (kSousRacine | uint32_t(c.row())) : noeudDeId(c.internalId());
        uint32_t &champ = c.internalId() == 0 ? m_racines[size_t(c.row())].enfants : m_enfantsNoeud[noeudDeId(c.internalId())];
        // The moved node keeps its id and its children, so only its parent code and rank change.
        liste(champ).push_back(id);
        m_noeuds[id].parent = code;
        m_noeuds[id].rang = uint32_t(n);
        endMoveRows();
        return createIndex(n, 0, idDeNoeud(id));
    }

    // x was a root: its row goes and comes back below the parent with the rows it had.
    TUnMessageMem *m = m_racines[size_t(ancien.row())].message;
    const uint32_t enfants = m_racines[size_t(ancien.row())].enfants;
    // A root has no node id, so a new node is made that takes over its child list. Views see a
    // removal, then an insertion.
    beginRemoveRows({}, ancien.row(), ancien.row());
    detacher(ancien);
    endRemoveRows();
    const QModelIndex c = cible;
    const int n = rowCount(c);
    beginInsertRows(c, n, n);
    const uint32_t code = c.internalId() == 0 ? (kSousRacine | uint32_t(c.row())) : noeudDeId(c.internalId());
    uint32_t &champ = c.internalId() == 0 ? m_racines[size_t(c.row())].enfants : m_enfantsNoeud[noeudDeId(c.internalId())];
    liste(champ);
    const uint32_t id = nouveauNoeud(m, code, uint32_t(n));
    const uint32_t l = c.internalId() == 0 ? m_racines[size_t(c.row())].enfants : m_enfantsNoeud[noeudDeId(c.internalId())];
    m_listes[l - 1].push_back(id);
    m_enfantsNoeud[id] = enfants;
    // The children's parent codes change from a root code to the new node id.
    if (enfants)
        for (uint32_t e : m_listes[enfants - 1])
            m_noeuds[e].parent = id;
    endInsertRows();
    return createIndex(n, 0, idDeNoeud(id));
}

// ---------------------------------------------------------------- sorting

void TModeleArbreMessage::sort(int colonne, Qt::SortOrder ordre)
{
    // An invalid column sorts like column 6.
    if (colonne < 0 || colonne >= TConfigGestion::kNbColonnes)
        colonne = 6;
    m_config.ColonneTri = colonne;
    m_config.TriCroissant = ordre == Qt::AscendingOrder;
    oublierApparence();
    const Comparateur c = comparateurDe(m_config);
    // Persistent indexes are remapped rather than reset, so selections and expanded branches
    // survive the sort.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList anciens = persistentIndexList();

    std::vector<uint32_t> ordreRacines(m_racines.size());
    std::iota(ordreRacines.begin(), ordreRacines.end(), 0u);
    if (c.texte()) {
        std::vector<QString> cles(m_racines.size());
        for (size_t i = 0; i < m_racines.size(); ++i)
            cles[i] = c.cleTexte(*m_racines[i].message);
        std::stable_sort(ordreRacines.begin(), ordreRacines.end(), [&](uint32_t a, uint32_t b) {
            return c.avant(m_racines[a].message, m_racines[b].message, &cles[a], &cles[b]);
        });
    } else {
        std::stable_sort(ordreRacines.begin(), ordreRacines.end(),
                         [&](uint32_t a, uint32_t b) { return c.avant(m_racines[a].message, m_racines[b].message); });
    }
    // nouvelleLigne maps each old root row to its new row, for the persistent index update.
    std::vector<uint32_t> nouvelleLigne(m_racines.size());
    std::vector<TRacine> tries(m_racines.size());
    for (size_t i = 0; i < ordreRacines.size(); ++i) {
        tries[i] = m_racines[ordreRacines[i]];
        nouvelleLigne[ordreRacines[i]] = uint32_t(i);
    }
    m_racines.swap(tries);
    // Every built list is sorted and its ranks rewritten, including lists in collapsed branches.
    // Node ids do not change.
    for (auto &l : m_listes) {
        std::stable_sort(l.begin(), l.end(), [&](uint32_t a, uint32_t b) { return c.avant(m_noeuds[a].message, m_noeuds[b].message); });
        for (size_t i = 0; i < l.size(); ++i)
            m_noeuds[l[i]].rang = uint32_t(i);
    }
    // Roots moved, so the root code of every child is rewritten.
    majParentsRacines(0);

    QModelIndexList nouveaux;
    nouveaux.reserve(anciens.size());
    for (const QModelIndex &i : anciens) {
        // A root gets its new row from nouvelleLigne. A node keeps its id and column, and only its
        // row changes, to its new rank.
        if (i.internalId() == 0)
            nouveaux << createIndex(int(nouvelleLigne[size_t(i.row())]), i.column(), quintptr(0));
        else
            nouveaux << createIndex(int(m_noeuds[noeudDeId(i.internalId())].rang), i.column(), i.internalId());
    }
    changePersistentIndexList(anciens, nouveaux);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------- the walk

QModelIndex TModeleArbreMessage::Chercher(const QModelIndex &depuis, const TParcours &options,
                                          const std::function<bool(const TUnMessageMem &)> &predicat)
{
    QElapsedTimer horloge;
    horloge.start();
    qint64 dernierAvis = 0;
    // One step in the chosen mode. From an invalid index, each mode starts at its own end of the
    // tree.
    auto pas = [&](QModelIndex i) -> QModelIndex {
        switch (options.mode) {
        case mpOrdre:
            return suivant(i, false);
        case mpRacineSuivante:
            i = racineDe(i);
            return i.isValid() ? index(i.row() + 1, 0) : index(0, 0);
        case mpRacinePrecedente:
            i = racineDe(i);
            // From row 0 this asks for row -1, an invalid index that ends the search.
            return i.isValid() ? index(i.row() - 1, 0) : index(int(m_racines.size()) - 1, 0);
        case mpFrereSuivant:
            if (!i.isValid())
                return index(0, 0);
            while (i.isValid()) {
                const QModelIndex p = parent(i);
                if (i.row() + 1 < rowCount(p))
                    return index(i.row() + 1, 0, p);
                i = p;
            }
            return {};
        case mpFrerePrecedent:
            if (!i.isValid())
                return dernier();
            // Stepping back gives the previous sibling, else the parent. It does not descend into
            // the previous sibling's last row.
            return i.row() > 0 ? index(i.row() - 1, 0, parent(i)) : parent(i);
        }
        return {};
    };
    QModelIndex i = depuis.isValid() ? depuis.sibling(depuis.row(), 0) : QModelIndex();
    for (;;) {
        i = pas(i);
        if (!i.isValid())
            return {};
        // The progress callback runs at most once a second, and returning false stops the search.
        if (horloge.elapsed() - dernierAvis >= 1000 && options.avancement) {
            dernierAvis = horloge.elapsed();
            if (!options.avancement(racineDe(i).row(), nbRacines()))
                return {};
        }
        TUnMessageMem *m = message(i);
        if (estRacine(i)) {
            // When a conversation's root is not newer than dateMini, it is skipped. In ordered
            // mode, the walk jumps to the root's last direct child and steps on from there instead
            // of passing through every earlier row.
            if (options.dateMini > 0 && m && m->Date <= options.dateMini) {
                if (options.mode == mpOrdre) {
                    // Skip the whole conversation.
                    const QModelIndex s = index(i.row() + 1, 0);
                    if (!s.isValid())
                        return {};
                    i = index(i.row(), 0);
                    if (rowCount(i) > 0)
                        i = index(rowCount(i) - 1, 0, i);
                }
                continue;
            }
            // A closed root's members are tested without building rows. The root is opened only
            // when one member matches, so the walk then enters it.
            if (options.regarderMembres && m && m_forum && hasChildren(i) && !estOuvert(i)) {
                bool trouve = false;
                for (TUnMessageMem *x : m_forum->conversations().Membres(m->estDebutConversation() ? m->Numero : m->Origine))
                    if (x != m && predicat(*x)) {
                        trouve = true;
                        break;
                    }
                if (trouve)
                    Ouvrir(i);
            }
        }
        if (m && predicat(*m))
            return i;
    }
}

// ---------------------------------------------------------------- cells

bool TModeleArbreMessage::ferme(const QModelIndex &index) const
{
    if (!estRacine(index) || grouper() == 0 || !hasChildren(index.sibling(index.row(), 0)))
        return false;
    // A row is closed when it is a grouped root that could open and the view does not report it as
    // expanded. Without estDeploye, every such root counts as closed.
    return !(estDeploye && estDeploye(index.sibling(index.row(), 0)));
}

int TModeleArbreMessage::nbDescendants(const QModelIndex &index) const
{
    const QModelIndex i = index.sibling(index.row(), 0);
    int n = rowCount(i);
    // Counts built rows at every depth; unbuilt branches count 0.
    for (int r = 0; r < rowCount(i); ++r)
        n += nbDescendants(this->index(r, 0, i));
    return n;
}

void TModeleArbreMessage::texteCellule(const QModelIndex &index, int colonne, QString &sortie) const
{
    const TUnMessageMem *m = message(index);
    if (!m) {
        // A row whose record was forgotten shows a placeholder text.
        sortie = QStringLiteral("???????");
        return;
    }
    // Picture columns and out-of-range columns have no text. resize(0) keeps the buffer for reuse.
    if (colonne < 3 || colonne >= TConfigGestion::kNbColonnes) {
        sortie.resize(0);
        return;
    }
    TMoteurBalises *moteur = m_moteur;
    // Without an engine set, one is made lazily on first use and kept for the model's lifetime.
    if (!moteur) {
        auto *self = const_cast<TModeleArbreMessage *>(this);
        if (!self->m_moteurPropre)
            self->m_moteurPropre = std::make_unique<TMoteurBalises>();
        moteur = m_moteurPropre.get();
    }
    TContexteBalises c;
    c.message = m;
    c.conversations = m_forum ? &m_forum->conversations() : nullptr;
    const QModelIndex p = parent(index);
    // The engine also receives the parent row's record and, for replies, the number of built rows
    // below.
    c.autre = message(p);
    if (!m->estDebutConversation())
        c.nbReponses = nbDescendants(index);
    if (estRacine(index) && m_groupe >= 2 && m_vue.AfficherPseudoFils) {
        const TPseudoFils *ps = pseudo(index);
        c.plusieurs = ps && ps->NbMembres() > 1;
    }
    moteur->expand(m_modeles[size_t(colonne)], c, sortie);
    // The expanded text then passes through m_crochets.
    m_crochets->texteCellule(m, colonne, sortie);
}

QString TModeleArbreMessage::texteCellule(const QModelIndex &index, int colonne) const
{
    QString t;
    texteCellule(index, colonne, t);
    return t;
}

QString TModeleArbreMessage::texte(const QModelIndex &index) const
{
    return texteCellule(index, index.column());
}

void TModeleArbreMessage::calculerLigne(const QModelIndex &index, TLigne &l) const
{
    l.valide = true;
    l.id = index.internalId();
    l.rang = index.row();
    l.message = message(index);
    l.regle.reset();
    l.ferme = ferme(index);
    // The unread-conversation state applies only to closed roots; an open one shows each row's own
    // state.
    l.nonLue = l.ferme && conversationNonLue(index);
    // Alternates between 0 and 1 from one conversation to the next, following the root's row.
    l.flagRacine = racineDe(index).row() & 1;
    l.finConversation = finConversation(index);
    l.style = 0;
    const TUnMessageMem *m = l.message;
    if (!m)
        return;
    if (!m->Lu || l.nonLue)
        l.style |= kStyleGras;
    if (m->Supprime)
        l.style |= kStyleBarre;
    if (const Options *o = m_ctx.options) {
        if (m->Marque)
            l.style |= o->MessageMarqueStyle;
        else if (m->Suivi)
            l.style |= o->MessageSuiviStyle;
    }
}

const TModeleArbreMessage::TLigne &TModeleArbreMessage::ligne(const QModelIndex &index) const
{
    // One-row cache: the painter asks for every column of a row in turn, so the row state is
    // worked out once. It is recomputed when another row, or another record in the same slot, is
    // asked for.
    if (!m_ligne.valide || m_ligne.id != index.internalId() || m_ligne.rang != index.row() || m_ligne.message != message(index))
        calculerLigne(index, m_ligne);
    return m_ligne;
}

bool TModeleArbreMessage::finConversation(const QModelIndex &index) const
{
    const QModelIndex r = racineDe(index);
    if (!r.isValid())
        return false;
    if (r.row() == index.row() && index.internalId() == 0)
        return !(estDeploye && estDeploye(r)) || rowCount(r) == 0;
    QModelIndex d = r;
    while (rowCount(d) > 0 && (!estDeploye || estDeploye(d)))
        d = this->index(rowCount(d) - 1, 0, d);
    return d.internalId() == index.internalId() && d.row() == index.row();
}

int TModeleArbreMessage::image(const QModelIndex &index, int colonne, const TLigne &l) const
{
    const TUnMessageMem *m = l.message;
    if (!m)
        return -1;
    switch (colonne) {
    case 0: {
        const QModelIndex p = parent(index);
        const TPseudoFils *ps = estRacine(index) ? pseudo(index) : (estRacine(p) ? pseudo(p) : nullptr);
        // A group of several members takes precedence over the record's own flags, on its root and
        // on that root's direct children.
        if (ps && ps->NbMembres() > 1)
            return 25;
        if (m->Remplace) return 24;
        if (m->LuAuto) return 4;
        if (m->Suivi) return 0;
        return -1;
    }
    case 1: {
        // The download place is checked first: -2, and every place from 0, get pictures of their
        // own, with places above 8 sharing one.
        const int place = placeTelechargement ? placeTelechargement(*m) : -1;
        if (place == -2) return 7;
        if (place >= 0) return place <= 8 ? 8 + place : 17;
        bool nonLu = !m->Lu;
        // A closed conversation shows the conversation's unread state rather than the start's own.
        if (l.ferme) {
            if (l.nonLue)
                return 1;
            nonLu = false;  // an all-read closed conversation shows as a read message
        }
        if (!m->Charge) return 23;
        if (m->AvecPiecesJointes) return 22;
        return nonLu ? 2 : -1;
    }
    case 2:
        return m->MultiForum ? 3 : -1;
    default:
        return -1;
    }
}

void TModeleArbreMessage::couleurs(const QModelIndex &, int colonne, TLigne &l, uint32_t &texte, uint32_t &fond, int &styleRegle) const
{
    texte = fond = Options::kNoColour;
    styleRegle = 0;
    const TUnMessageMem *m = l.message;
    const Options *o = m_ctx.options;
    if (!m || !o)
        return;
    // Marked colours apply outright only when both text and background are set, then followed
    // colours the same way. Otherwise rules or the own-message colour come first, and the
    // followed, then marked, colours overlay whichever part each sets.
    if (m->Marque && o->MessageMarqueCouleur != Options::kNoColour && o->MessageMarqueCouleurFond != Options::kNoColour) {
        texte = o->MessageMarqueCouleur;
        fond = o->MessageMarqueCouleurFond;
        return;
    }
    if (m->Suivi && o->MessageSuiviCouleur != Options::kNoColour && o->MessageSuiviCouleurFond != Options::kNoColour) {
        texte = o->MessageSuiviCouleur;
        fond = o->MessageSuiviCouleurFond;
        return;
    }
    bool regle = false;
    if (m_regles && m_forum && m_forum->Forum()) {
        // The decoded texts are stored in the cached row, so later columns of the same row reuse
        // them.
        if (!l.regle) {
            // The record's texts are decoded once per row, not once per column.
            l.regle = std::make_shared<TMessageRegle>();
            TMessageRegle &r = *l.regle;
            r.De = texteBrut(m->Emetteur());
            r.Sujet = texteBrut(m->Sujet());
            r.MessageID = texteBrut(m->MessageID());
            r.References = texteBrut(m->References());
            r.IP = m->IP;
            r.Taille = m->Taille;
            r.NbLigne = m->NbLigne;
            r.APere = m->Pere > 0;
        }
        // Rules are asked per column, so one row can be styled differently from column to column.
        const TStyleRegle st = m_regles->StyleFor(m_forum->Forum()->Serveur, m_forum->Forum()->Numero, *l.regle, colonne);
        if (st.trouve) {
            regle = true;
            if (st.aCouleur)
                texte = st.couleur;
            if (st.aCouleurFond)
                fond = st.couleurFond;
            styleRegle = st.style;
        }
    }
    // The own-message colour applies only when no rule matched.
    if (!regle && estMessagePropre && estMessagePropre(*m))
        texte = o->MessageMoi;
    if (m->Suivi) {
        if (o->MessageSuiviCouleur != Options::kNoColour)
            texte = o->MessageSuiviCouleur;
        if (o->MessageSuiviCouleurFond != Options::kNoColour)
            fond = o->MessageSuiviCouleurFond;
    }
    if (m->Marque) {
        if (o->MessageMarqueCouleur != Options::kNoColour)
            texte = o->MessageMarqueCouleur;
        if (o->MessageMarqueCouleurFond != Options::kNoColour)
            fond = o->MessageMarqueCouleurFond;
    }
}

namespace {
int alignementQt(uint8_t a)
{
    return int((a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
}
} // namespace

void TModeleArbreMessage::apparence(const QModelIndex &index, TApparenceCellule &a) const
{
    const int col = index.column();
    // The row is shared by all columns of a row. The cast lets couleurs store the decoded rule
    // texts in the cache.
    TLigne &l = const_cast<TLigne &>(ligne(index));
    a.flagRacine = l.flagRacine;
    a.finConversation = l.finConversation;
    a.alignement = alignementQt(m_config.Colonnes[size_t(col)].Alignement);
    if (col <= 2) {
        a.texte.clear();
        a.image = image(index, col, l);
    } else {
        a.image = -1;
        // Into the painter's own string: its buffer is reused from cell to cell.
        texteCellule(index, col, a.texte);
    }
    int styleRegle;
    couleurs(index, col, l, a.couleurTexte, a.couleurFond, styleRegle);
    a.style = l.style | styleRegle;
    m_crochets->policeCellule(l.message, col, a.style);
}

QVariant TModeleArbreMessage::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // Picture columns give no display text.
        return col >= 3 ? QVariant(texteCellule(index, col)) : QVariant();
    case Qt::TextAlignmentRole:
        return alignementQt(m_config.Colonnes[size_t(col)].Alignement);
    case raNumero: {
        const TUnMessageMem *m = message(index);
        return m ? m->Numero : 0;
    }
    case raPseudo: {
        const TPseudoFils *p = pseudo(index);
        return p && p->NbMembres() > 1;
    }
    case raFlagRacine:
        return racineDe(index).row() & 1;
    case raFinConversation:
        return finConversation(index);
    case raImage:
    case raStyle:
    case raCouleurTexte:
    case raCouleurFond: {
        // Asked one role at a time (tests, accessibility): worked out afresh, never from the
        // painter's row.
        TLigne l;
        calculerLigne(index, l);
        if (role == raImage)
            return image(index, col, l);
        uint32_t t, f;
        int sr;
        couleurs(index, col, l, t, f, sr);
        if (role == raStyle) {
            int s = l.style | sr;
            m_crochets->policeCellule(l.message, col, s);
            return s;
        }
        return qlonglong(role == raCouleurTexte ? t : f);
    }
    default:
        return {};
    }
}

QVariant TModeleArbreMessage::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= TConfigGestion::kNbColonnes)
        return {};
    if (role == Qt::DisplayRole)
        return m_config.Colonnes[size_t(section)].Titre;
    if (role == Qt::ToolTipRole) {
        // Picture columns have fixed tooltips; text columns show their template.
        switch (section) {
        case 0: return QStringLiteral("Suivi");
        case 1: return QStringLiteral("Non lu, chargement, etc.");
        case 2: return QStringLiteral("Multi-forums");
        default: return m_config.Colonnes[size_t(section)].Modele;
        }
    }
    return {};
}

Qt::ItemFlags TModeleArbreMessage::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace vostrel
