/*
 * Links forum messages into conversations from their References text and keeps per-conversation
 * counters and states on the list's messages. pourElements splits References into "<...>"
 * elements. chercherPere and LierMessage take the parent from the last stored element, while
 * reparer and fusionner later move a whole conversation under a message found afterwards and
 * announce the move by signal. Membres finds a conversation by scanning out from its start for
 * NbFils + 1 messages, so the start's NbFils must match its stored replies; the read, mark and
 * alert walks build on it. Pseudo-conversations are owned by m_pseudos and indexed by ID hash or
 * by key.
 */
#include "store/Conversations.h"

#include "shell/Notifier.h"
#include "store/UnForum.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>

namespace vostrel {

namespace {

QByteArrayView trimmed(QByteArrayView v)
{
    return v.trimmed();
}

} // namespace

namespace {

// The elements in order, to a sink; one walk for every caller.
template <class Sink>
void pourElements(QByteArrayView refs, Sink &&sink)
{
    const char *const p = refs.data();
    const qsizetype n = refs.size();
    qsizetype pos = 0;
    while (pos < n) {
        // Each element needs a "<" followed later by a ">". A "<" with no ">" after it ends the
        // walk, along with everything after it.
        const auto *lt = static_cast<const char *>(std::memchr(p + pos, '<', size_t(n - pos)));
        if (!lt)
            break;
        const auto *gt = static_cast<const char *>(std::memchr(lt + 1, '>', size_t(p + n - lt - 1)));
        if (!gt)
            break;
        // "<a <b@c>": the element starts at the last "<" before the ">" (lt at the earliest).
        const char *debut = gt - 1;
        while (*debut != '<')
            --debut;
        sink(ElementReference{debut - p, gt - p + 1});
        // The next search starts past this ">", so elements never overlap.
        pos = gt - p + 1;
    }
}

} // namespace

namespace {

// Whether id is the first element of refs (the root most callers pass), found as pourElements
// finds it.
bool estPremierElement(QByteArrayView refs, QByteArrayView id)
{
    // Repeats the first step of pourElements without building a vector, so for "<a <b@c>" it also
    // takes "<b@c>" as the first element.
    if (refs.isEmpty())
        return false;
    const char *const p = refs.data();
    const auto *lt = static_cast<const char *>(std::memchr(p, '<', size_t(refs.size())));
    if (!lt)
        return false;
    const auto *gt = static_cast<const char *>(std::memchr(lt + 1, '>', size_t(p + refs.size() - lt - 1)));
    if (!gt)
        return false;
    const char *debut = gt - 1;
    while (*debut != '<')
        --debut;
    return QByteArrayView(debut, gt + 1 - debut) == id;
}

} // namespace

std::vector<ElementReference> elementsReferences(QByteArrayView refs)
{
    std::vector<ElementReference> out;
    pourElements(refs, [&out](ElementReference e) { out.push_back(e); });
    return out;
}

QByteArrayView premierID(QByteArrayView refs)
{
    // Builds every element only to take the first; gives an empty view when the text holds none.
    const auto el = elementsReferences(refs);
    if (el.empty())
        return {};
    return refs.sliced(el.front().debut, el.front().fin - el.front().debut);
}

TConversations::TConversations(ListeMessagesForum &liste, Notifier *notifier, QObject *parent)
    : QObject(parent), m_liste(liste), m_notifier(notifier)
{
}

TConversations::~TConversations() = default;

void TConversations::beep()
{
    if (m_notifier)
        m_notifier->beep();
}

int TConversations::positionDe(const TUnMessageMem &x)
{
    // Tries the cached Indice first, then the number lookup (whose position DerniereRecherche
    // gives), then a full scan. Returns -1 when x is not in the list.
    if (x.Indice >= 0 && x.Indice < m_liste.NbMessage() && m_liste.MessageSelonIndice(x.Indice) == &x)
        return x.Indice;
    if (m_liste.MessageSelonNumero(x.Numero) == &x)
        return m_liste.DerniereRecherche();
    for (int i = 0; i < m_liste.NbMessage(); ++i)
        if (m_liste.MessageSelonIndice(i) == &x)
            return i;
    return -1;
}

TUnMessageMem *TConversations::chercherID(QByteArrayView id, int premier, int dernier, const TUnMessageMem *sauf)
{
    TUnMessageMem *m = m_liste.MessageSelonID(id, premier, dernier);
    // A message never answers itself (a References naming its own ID).
    return m == sauf ? nullptr : m;
}

std::vector<TUnMessageMem *> TConversations::Membres(int origine)
{
    std::vector<TUnMessageMem *> out;
    const int n = m_liste.NbMessage();
    // When the start is stored and is its own start, the scan begins 10 positions before it.
    // Otherwise it begins at 0 and, expecting n + 1 messages, never stops early.
    TUnMessageMem *debut = m_liste.MessageSelonNumero(origine);
    int depart = 0;
    size_t attendu = size_t(n) + 1;  // start missing: the whole list
    if (debut && debut->Origine == origine) {
        depart = std::max(0, m_liste.DerniereRecherche() - 10);
        attendu = size_t(debut->NbFils) + 1;
    }
    auto prendre = [&](int i) {
        TUnMessageMem *m = m_liste.MessageSelonIndice(i);
        // Deleted replies are no longer counted in the start's NbFils.
        if (m && m->Origine == origine && (m->Etat != emSupprime || m->Numero == origine))
            out.push_back(m);
    };
    // The scan runs forward from depart, then backward from depart - 1. With the start at position
    // 50 and NbFils 3, it runs from 40 until 4 members are found.
    for (int i = depart; i < n && out.size() < attendu; ++i)
        prendre(i);
    for (int i = depart - 1; i >= 0 && out.size() < attendu; --i)
        prendre(i);
    auto it = std::find_if(out.begin(), out.end(), [&](TUnMessageMem *m) { return m->Numero == origine; });
    // std::rotate moves the start to the front and keeps the others in list order.
    if (it != out.end() && it != out.begin())
        std::rotate(out.begin(), it, it + 1);
    return out;
}

std::vector<TUnMessageMem *> TConversations::Descendants(TUnMessageMem &x)
{
    const std::vector<TUnMessageMem *> membres = Membres(x.Origine);
    // Children are indexed by parent number, from the conversation's members only. x is left out
    // so it cannot be its own child.
    QMultiHash<int, TUnMessageMem *> enfants;
    for (TUnMessageMem *m : membres)
        if (m != &x && m->Pere > 0)
            enfants.insert(m->Pere, m);
    std::vector<TUnMessageMem *> out;
    QSet<const TUnMessageMem *> vus{&x};
    std::vector<int> aVoir{x.Numero};
    // Each message is visited once, so a Pere cycle cannot keep the walk going.
    while (!aVoir.empty()) {
        const int numero = aVoir.back();
        aVoir.pop_back();
        // constFind yields all entries of one key together, so the loop stops at the first other
        // key.
        for (auto it = enfants.constFind(numero); it != enfants.cend() && it.key() == numero; ++it) {
            TUnMessageMem *m = it.value();
            if (vus.contains(m))
                continue;
            vus.insert(m);
            out.push_back(m);
            aVoir.push_back(m->Numero);
        }
    }
    return out;
}

void TConversations::noterIntegre(int numero)
{
    // Keeps the lowest positive number; 0 and negative numbers are ignored.
    if (numero > 0 && (PremierNumeroIntegre == 0 || numero < PremierNumeroIntegre))
        PremierNumeroIntegre = numero;
}

TUnMessageMem *TConversations::chercherPere(QByteArrayView references, const TUnMessageMem *sauf,
                                           QByteArrayView &reste)
{
    // Most References hold a few elements: kept on the stack, looked up from the last.
    QVarLengthArray<ElementReference, 32> elements;
    pourElements(references, [&elements](ElementReference e) { elements.append(e); });
    // Going from the last element, the first stored one is the parent. For "<a> <b> <c>" with only
    // b stored, the parent is b and reste is "<c>".
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (TUnMessageMem *pere = chercherID(references.sliced(it->debut, it->fin - it->debut), -1, -1, sauf)) {
            reste = trimmed(references.sliced(it->fin));
            return pere;
        }
    }
    reste = trimmed(references);
    return nullptr;
}

TConversations::ResultatLien TConversations::LierMessage(TUnMessageMem &x, QByteArrayView references,
                                                         QByteArrayView idRacine, bool ignorerConversation,
                                                         const PereCherche *dejaCherche)
{
    ResultatLien r;
    // Both links are reset, so a message linked again starts from scratch.
    x.Pere = -1;
    x.Origine = -1;
    QByteArrayView reste;
    // With dejaCherche, its answer stands even when its pere is nullptr.
    TUnMessageMem *pere = dejaCherche ? dejaCherche->pere : chercherPere(references, &x, reste);
    if (dejaCherche)
        reste = dejaCherche->reste;
    // The store may already hold the rest with the other texts.
    if (!(dejaCherche && dejaCherche->resteStocke) && x.References() != reste)
        x.setReferences(reste.toByteArray());
    if (pere) {
        x.Pere = pere->Numero;
        x.Origine = pere->Origine;
        // A reply brings a deleted parent and its deleted ancestors back. Most replies have a
        // parent: the walk keeps no set of the numbers seen; a cycle of damaged links ends when
        // the walk meets a marker again (moved to where the walk is at every power of two steps).
        TUnMessageMem *repere = pere;
        TUnMessageMem *a = pere;
        qsizetype pas = 0, limite = 1;
        // Each ancestor met is set back to emNormal. The walk also stops at a missing parent or at
        // Pere <= 0.
        while (a) {
            if (a->Etat == emSupprime)
                a->Etat = emNormal;
            a = a->Pere > 0 ? m_liste.MessageSelonNumero(a->Pere) : nullptr;
            if (a == repere)
                break;
            if (++pas == limite) {
                repere = a;
                limite *= 2;
                pas = 0;
            }
        }
        if (pere->Proprietaire && !x.Proprietaire)
            r.pereProprietaire = true;
    } else if (!idRacine.isEmpty() && !estPremierElement(references, idRacine)) {
        // Without a parent, every element of References was looked up and none is stored (x
        // aside): the root is looked up only when it is not the first of them.
        if (TUnMessageMem *racine = chercherID(idRacine, -1, -1, &x))
            x.Origine = racine->Origine;
    }
    // With no parent and no stored root, x starts its own conversation.
    if (x.Origine <= 0)
        x.Origine = x.Numero;
    // A message placed by its root alone hangs directly under the start.
    if (x.Pere == -1 && x.Origine != x.Numero)
        x.Pere = x.Origine;

    if (x.Origine == x.Numero) {
        // A read start with no replies yet counts as wholly read.
        if (x.Lu)
            x.ToutLu = true;
    } else {
        // Joining adds one to the start's NbFils, which Membres relies on. With LuAuto on the
        // start, x becomes read; otherwise an unread x clears the start's ToutLu. A followed x
        // makes the conversation followed.
        if (TUnMessageMem *debut = m_liste.MessageSelonNumero(x.Origine)) {
            ++debut->NbFils;
            if (ignorerConversation)
                debut->LuAuto = true;
            if (debut->LuAuto)
                x.Lu = true;
            else if (!x.Lu)
                debut->ToutLu = false;
            if (x.Suivi)
                debut->Suivi = true;
            if (debut->Suivi && !x.Lu && !x.Proprietaire)
                r.messageSuivi = true;
        }
    }
    return r;
}

bool TConversations::reparer(TUnMessageMem &x, bool incremental, bool info)
{
    const QByteArray refs = x.References().toByteArray();
    const auto elements = elementsReferences(refs);
    // A message with no element left in References has nothing to retry.
    if (elements.empty())
        return false;
    int premier = -1, dernier = -1;
    if (incremental) {
        // Incremental lookups search only 500 positions either side of x, clamped to the list.
        const int pos = positionDe(x);
        premier = std::max(0, pos - kFenetreIncrementale);
        dernier = std::min(m_liste.NbMessage() - 1, pos + kFenetreIncrementale);
    }
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        TUnMessageMem *trouve = chercherID(QByteArrayView(refs).sliced(it->debut, it->fin - it->debut), premier,
                                           dernier, &x);
        if (!trouve)
            continue;
        // Any found element ends the loop with true, whether or not x moves.
        if (x.Pere > 0) {
            // Repair never moves a message that already has a parent.
            if (trouve->Origine != x.Origine)
                beep();
            return true;
        }
        if (trouve->Origine == x.Origine) {
            // The referenced message is in x's own conversation (below x): linking would loop.
            beep();
            return true;
        }
        // The old links are kept for the signal, so the tree can move x from where it was.
        const int ancOrigine = x.Origine;
        const int ancPere = x.Pere;
        fusionner(x, *trouve);
        // fusionner gave x's conversation the found message's start. x now hangs under the found
        // message, and its References keeps only the elements after it.
        x.Pere = trouve->Numero;
        x.setReferences(trimmed(QByteArrayView(refs).sliced(it->fin)));
        emit OnReconstruitArborescence(&x, ancOrigine, ancPere, info);
        return true;
    }
    return false;
}

void TConversations::fusionner(TUnMessageMem &x, TUnMessageMem &trouve)
{
    // Collects x's whole conversation, x included, before any Origine changes, because Membres
    // finds messages by the old Origine.
    const int nouvelle = trouve.Origine;
    const std::vector<TUnMessageMem *> deplaces = Membres(x.Origine);
    for (TUnMessageMem *m : deplaces) {
        m->Origine = nouvelle;
        if (m->Pere <= 0)
            m->Pere = nouvelle;
    }
    x.Origine = nouvelle;
    x.NbFils = 0;  // no longer a conversation start
    if (TUnMessageMem *debut = m_liste.MessageSelonNumero(nouvelle)) {
        // If x was a start with two replies, three messages move and the new start's NbFils grows
        // by 3. NbFils is raised before aucunNonLu, so its bounded Membres scan also expects the
        // moved messages.
        debut->NbFils += int(deplaces.size());
        debut->ToutLu = aucunNonLu(nouvelle);
    }
}

bool TConversations::aucunNonLu(int origine)
{
    const auto membres = Membres(origine);
    return std::none_of(membres.begin(), membres.end(), [](const TUnMessageMem *m) { return !m->Lu; });
}

bool TConversations::ReconstruireThreads(TUnMessageMem *x, bool incremental, bool info)
{
    if (x)
        return reparer(*x, incremental, info);
    bool trouve = false;
    // A PremierNumeroIntegre of 1200 gives a threshold of 700. With nothing integrated, an
    // incremental pass returns false at once.
    const int seuil = incremental ? PremierNumeroIntegre - kFenetreIncrementale : 0;
    if (incremental && PremierNumeroIntegre == 0)
        return false;
    for (int i = 0; i < m_liste.NbMessage(); ++i) {
        TUnMessageMem *m = m_liste.MessageSelonIndice(i);
        // Only messages from the threshold on that still hold References are retried. reparer
        // comes first in the || below, so every message is retried even after one succeeds.
        if (m && m->Numero >= seuil && !m->References().isEmpty())
            trouve = reparer(*m, incremental, info) || trouve;
    }
    if (!incremental)
        PremierNumeroIntegre = 0;
    return trouve;
}

void TConversations::appliquerLu(TUnMessageMem &x, bool lu)
{
    x.Lu = lu;
    if (x.MultiForum && OnMultiForumLu)
        OnMultiForumLu(x);
}

void TConversations::MarquerLu(TUnMessageMem &x, bool lu, bool tout)
{
    // Without tout, an unchanged state does nothing; with tout the call always goes on.
    if (x.Lu == lu && !tout)
        return;
    appliquerLu(x, lu);
    // Read with tout reads the whole conversation. Unread with tout marks only x, and the start's
    // ToutLu is then cleared below.
    if (lu && tout) {
        MarquerConversationLue(x.Origine);
        return;
    }
    TUnMessageMem *debut = x.estDebutConversation() ? &x : m_liste.MessageSelonNumero(x.Origine);
    if (!debut)
        return;
    // Marking read recounts the conversation; marking unread clears ToutLu without a scan.
    debut->ToutLu = lu ? aucunNonLu(x.Origine) : false;
}

void TConversations::MarquerConversationLue(int debutNumero)
{
    for (TUnMessageMem *m : Membres(debutNumero))
        if (!m->Lu)
            appliquerLu(*m, true);
    if (TUnMessageMem *debut = m_liste.MessageSelonNumero(debutNumero))
        debut->ToutLu = true;
}

void TConversations::MarquerBrancheLu(TUnMessageMem &x, bool lu)
{
    // A start is handed to MarquerLu with tout.
    if (x.estDebutConversation()) {
        MarquerLu(x, lu, true);
        return;
    }
    bool change = false;
    for (TUnMessageMem *m : Descendants(x)) {
        if (m->Lu != lu) {
            appliquerLu(*m, lu);
            change = true;
        }
    }
    // The message itself always takes the state (a leaf has no descendants to change).
    if (x.Lu != lu) {
        // MarquerLu also refreshes the start's ToutLu. When only descendants changed, it is
        // recounted here.
        MarquerLu(x, lu, false);
    } else if (change) {
        if (TUnMessageMem *debut = m_liste.MessageSelonNumero(x.Origine))
            debut->ToutLu = aucunNonLu(x.Origine);
    }
}

int TConversations::NbNonLuSousArbre(TUnMessageMem &x)
{
    TUnMessageMem *debut = x.estDebutConversation() ? &x : m_liste.MessageSelonNumero(x.Origine);
    // A wholly read conversation answers 0 without a scan.
    if (debut && debut->ToutLu)
        return 0;
    const auto membres = Membres(x.Origine);
    const int nonLus = int(std::count_if(membres.begin(), membres.end(), [](const TUnMessageMem *m) { return !m->Lu; }));
    // The conversation's unread count is the answer for a start, when nothing is unread, or when x
    // is the only unread message. For example, one unread message that is x gives 1 with no
    // descendant walk.
    if (x.estDebutConversation() || nonLus == 0 || (nonLus == 1 && !x.Lu))
        return nonLus;
    const auto dessous = Descendants(x);
    return (x.Lu ? 0 : 1)
           + int(std::count_if(dessous.begin(), dessous.end(), [](const TUnMessageMem *m) { return !m->Lu; }));
}

void TConversations::Marquer(TUnMessageMem &x, bool valeur, bool propager)
{
    x.Marque = valeur;
    // Only a reply with no unresolved References passes its mark to the start.
    if (!propager || x.estDebutConversation() || !x.References().isEmpty())
        return;
    TUnMessageMem *debut = m_liste.MessageSelonNumero(x.Origine);
    if (!debut)
        return;
    if (valeur) {
        debut->Marque = true;
        return;
    }
    // Clearing a mark recomputes the start's mark from the other members; the start's own mark is
    // left out of that test.
    const auto membres = Membres(x.Origine);
    debut->Marque = std::any_of(membres.begin(), membres.end(),
                                [&](const TUnMessageMem *m) { return m != debut && m->Marque; });
}

QByteArray TConversations::ConstruireReferences(int numero, bool avecSoi)
{
    TUnMessageMem *x = m_liste.MessageSelonNumero(numero);
    if (!x)
        return {};
    std::vector<QByteArrayView> ids;
    // x is in vus from the start, so a Pere chain leading back to x stops there. A missing
    // ancestor also stops the walk.
    QSet<int> vus{x->Numero};
    if (avecSoi)
        ids.push_back(x->MessageID());
    for (int p = x->Pere; p > 0 && !vus.contains(p);) {
        TUnMessageMem *a = m_liste.MessageSelonNumero(p);
        if (!a)
            break;
        vus.insert(p);
        ids.push_back(a->MessageID());
        p = a->Pere;
    }
    QByteArray out;
    // ids runs from nearest to furthest, so reversing it puts the start first. For start A, reply
    // B and x under B, avecSoi gives A's ID, then B's, then x's.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (!out.isEmpty())
            out += ' ';
        out += *it;
    }
    return out;
}

uint8_t TConversations::AlertesNonLus()
{
    uint8_t bits = 0;
    constexpr uint8_t kTous = rrReponseThread | rrReponseBranche | rrReponseDirecte;
    for (int i = 0; i < m_liste.NbMessage(); ++i) {
        TUnMessageMem *m = m_liste.MessageSelonIndice(i);
        // Read, deleted and start messages raise no alert.
        if (!m || m->Lu || m->Etat == emSupprime || m->estDebutConversation())
            continue;
        TUnMessageMem *pere = m->Pere > 0 ? m_liste.MessageSelonNumero(m->Pere) : nullptr;
        // An unread reply to an own message sets every bit at once and ends the scan.
        if (pere && pere->Proprietaire)
            return kTous;
        // Each bit is tested only until some message sets it.
        if (!(bits & rrReponseThread)) {
            TUnMessageMem *debut = m_liste.MessageSelonNumero(m->Origine);
            if (debut && (debut->Suivi || debut->Proprietaire))
                bits |= rrReponseThread;
        }
        if (!(bits & rrReponseBranche)) {
            QSet<int> vus{m->Numero};
            // Walks up Pere links from the parent, with a visited set that stops a cycle. Any
            // followed or own ancestor sets the branch bit.
            for (TUnMessageMem *a = pere; a && !vus.contains(a->Numero);
                 a = a->Pere > 0 ? m_liste.MessageSelonNumero(a->Pere) : nullptr) {
                vus.insert(a->Numero);
                if (a->Suivi || a->Proprietaire) {
                    bits |= rrReponseBranche;
                    break;
                }
            }
        }
    }
    return bits;
}

TPseudoFils *TConversations::PseudoSelonID(QByteArrayView idRacine)
{
    const qint64 code = CodeID(idRacine);
    // The oldest group of that ID first, as a scan of the list would find it.
    TPseudoFils *trouve = nullptr;
    // Equal hash codes are checked with memeMessageID. Every match is visited and the last one is
    // kept.
    for (auto it = m_pseudosParCode.find(code); it != m_pseudosParCode.end() && it.key() == code; ++it)
        if (memeMessageID((*it)->IDRacine, idRacine))
            trouve = *it;
    return trouve;
}

TPseudoFils *TConversations::PseudoSelonCle(int cle)
{
    return m_pseudosParCle.value(cle, nullptr);
}

TPseudoFils *TConversations::AjouterAuPseudo(TPseudoFils *pseudo, QByteArrayView idRacine, int cle,
                                             const TUnMessageMem &x)
{
    // A group given by the caller is used as it is. Otherwise the group is looked up by root ID,
    // or by key when the ID is empty.
    if (!pseudo)
        pseudo = idRacine.isEmpty() ? PseudoSelonCle(cle) : PseudoSelonID(idRacine);
    if (!pseudo) {
        auto p = std::make_unique<TPseudoFils>();
        if (idRacine.isEmpty()) {
            p->Cle = cle;
        } else {
            p->IDRacine = idRacine.toByteArray();
            p->CodeID = CodeID(idRacine);
        }
        p->Membres.reserve(10);
        m_pseudos.push_back(std::move(p));
        pseudo = m_pseudos.back().get();
        // Only the first group made for a key is indexed. Keyed groups keep CodeID -1 and are not
        // hashed.
        if (idRacine.isEmpty()) {
            if (!m_pseudosParCle.contains(cle))
                m_pseudosParCle.insert(cle, pseudo);
        } else {
            m_pseudosParCode.insert(pseudo->CodeID, pseudo);
        }
    }
    // Adding the same message twice lists it twice and counts its NbFils twice.
    pseudo->Membres.push_back(x.Numero);
    pseudo->NbFilsTotal += x.NbFils;
    pseudo->SuiviPseudo = pseudo->SuiviPseudo || x.Suivi;
    return pseudo;
}

bool TConversations::PseudoToutLu(const TPseudoFils *pseudo, const TUnMessageMem &x)
{
    // No group counts as wholly read. Members missing from the list are skipped.
    if (!pseudo)
        return true;
    if (!x.ToutLu)
        return false;
    for (int numero : pseudo->Membres) {
        const TUnMessageMem *m = m_liste.MessageSelonNumero(numero);
        if (m && !m->ToutLu)
            return false;
    }
    return true;
}

} // namespace vostrel
