/*
 * Keeps a forum's articles in memory: records in a pool, a list of record pointers in ascending
 * number order with null gaps, shared sender texts and a Message-ID hash index in open-addressed
 * slots. AjouterMessage filters an article, finds its place, stores its texts, indexes it and
 * links it into its conversation through TConversations. Lookups by number interpolate over the
 * list; lookups by ID probe the index and check the record is still in the list. Every listed
 * record's Indice must equal its position, so renumeroter() runs after any insertion that shifts
 * entries. Bodies go through TGestionFichierMessage, and a queue holds the bodies still to fetch.
 */
#include "store/MonForum.h"

#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/Notifier.h"
#include "store/Conversations.h"
#include "store/OctetsLE.h"
#include "store/UnForum.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>

namespace vostrel {

namespace {

// Past this many shared senders, a new sender's text is stored with its own record instead of
// being shared.
constexpr qsizetype kMaxEmetteursPartages = 100000;

// A full hash of the Message-ID ignoring ASCII case, for the index buckets: CodeID samples only
// four characters, so IDs built from dates and counters share it far too often to index on.
// Eight bytes at a time (every new article is hashed once to be indexed and again per reference
// looked up); ASCII capitals are lowered in the word.
uint64_t minusculesMot(uint64_t x)
{
    // Each byte works alone: sept keeps 7 bits, so the additions never carry into the next byte.
    // Adding 0x3F sets a byte's top bit when it is at least 'A' (0x41 + 0x3F = 0x80); adding 0x25
    // sets it when it is above 'Z' (0x5B + 0x25 = 0x80). Shifting 0x80 right by 2 gives 0x20, the
    // ASCII case bit, so 'A' (0x41) becomes 'a' (0x61).
    constexpr uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
    const uint64_t sept = x & ~k80;
    const uint64_t auMoinsA = sept + (0x80 - 'A') * k01;
    const uint64_t apresZ = sept + (0x80 - 'Z' - 1) * k01;
    const uint64_t majuscule = auMoinsA & ~apresZ & ~x & k80;
    return x | (majuscule >> 2);
}

uint32_t hacheID(QByteArrayView id)
{
    const char *p = id.data();
    qsizetype n = id.size();
    // The length goes into the seed, so IDs whose zero-padded tails would match still hash apart.
    uint64_t h = 1469598103934665603ull ^ uint64_t(n);
    const auto melanger = [&h](uint64_t mot) {
        h = (h ^ minusculesMot(mot)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    };
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t mot;
        std::memcpy(&mot, p, 8);
        melanger(mot);
    }
    if (n > 0) {
        uint64_t mot = 0;
        if (id.size() >= 8) {
            // The last eight bytes with the ones already mixed shifted out, rather than a copy of
            // variable length.
            std::memcpy(&mot, p + n - 8, 8);
            // For an 11-byte ID, after one word n is 3: bytes 3 to 10 are read and shifted right
            // by 40 bits. On a little-endian machine this leaves bytes 8 to 10 in the low
            // positions, as the short copy does.
            mot >>= 8 * (8 - n);
        } else {
            std::memcpy(&mot, p, size_t(n));
        }
        melanger(mot);
    }
    // Folds the 64-bit state into 32 bits.
    return uint32_t(h ^ (h >> 32));
}

} // namespace

namespace {

// The store's list as the conversation algorithms see it.
class ListeMonForum : public ListeMessagesForum {
public:
    // Forwards each call to the store; DerniereRecherche passes on the list position of the last
    // lookup by number.
    explicit ListeMonForum(TMonForum &f) : m_f(f) {}
    int NbMessage() const override { return m_f.count(); }
    TUnMessageMem *MessageSelonIndice(int i) override { return m_f.MessageSelonIndice(i); }
    TUnMessageMem *MessageSelonNumero(int numero) override { return m_f.MessageSelonNumero(numero); }
    TUnMessageMem *MessageSelonID(QByteArrayView id, int premier, int dernier) override
    {
        return m_f.MessageSelonID(id, premier, dernier);
    }
    int DerniereRecherche() const override { return m_f.DerniereRecherche; }

private:
    TMonForum &m_f;
};

} // namespace

TMonForum::TMonForum(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_corps(std::make_unique<TGestionFichierMessage>(ctx.notifier)),
      m_fichiersSurs(ctx.notifier), m_listeConv(std::make_unique<ListeMonForum>(*this)),
      m_conv(std::make_unique<TConversations>(*m_listeConv, ctx.notifier))
{
    connect(m_conv.get(), &TConversations::OnReconstruitArborescence, this, &TMonForum::OnReconstruitArborescence);
    // The handler is looked up at call time, so OnProblemeSauvegarde may be set after
    // construction; with none set, `restore` keeps its value.
    m_fichiersSurs.onProblemeSauvegarde = [this](int code, const QString &path, bool &restore) {
        if (OnProblemeSauvegarde)
            OnProblemeSauvegarde(code, path, restore);
    };
}

TMonForum::~TMonForum()
{
    // Releases the pools, the list and the index before the members go.
    vider();
}

void TMonForum::beep()
{
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
}

double TMonForum::aujourdhui() const
{
    return dates::toDays(m_ctx.now());
}

int TMonForum::Serveur() const
{
    return m_forum ? m_forum->Serveur : 0;
}

// ---- pools and index ----

TUnMessageMem *TMonForum::nouveauRecord()
{
    return m_records.add();
}

// Only senders longer than 12 bytes are shared; the shared copy lives in m_textes, and the set
// holds views into it.
const char *TMonForum::stockerTextes(const QByteArrayView (&t)[4])
{
    // Regular posters write most of a forum: each From is kept once and shared.
    QByteArrayView textes[4] = {t[0], t[1], t[2], t[3]};
    bool partages[4] = {false, false, false, false};
    const QByteArrayView &de = t[MessageTexts::iEmetteur];
    if (de.size() > 12) {
        if (auto it = m_emetteurs.constFind(de); it != m_emetteurs.cend()) {
            textes[MessageTexts::iEmetteur] = *it;
            partages[MessageTexts::iEmetteur] = true;
        } else if (m_emetteurs.size() < kMaxEmetteursPartages) {
            char *copie = m_textes.allocate(de.size());
            std::memcpy(copie, de.data(), size_t(de.size()));
            textes[MessageTexts::iEmetteur] = QByteArrayView(copie, de.size());
            m_emetteurs.insert(textes[MessageTexts::iEmetteur]);
            partages[MessageTexts::iEmetteur] = true;
        }
    }
    const qsizetype taille = MessageTexts::blockSize(textes, &partages);
    // For this size no block is allocated, and the record keeps no texts.
    if (taille == 4)
        return nullptr;
    char *p = m_textes.allocate(taille);
    MessageTexts::writeBlock(p, textes, &partages);
    return p;
}

TMonForum::TOctetsMemoire TMonForum::octetsMemoire() const
{
    TOctetsMemoire o;
    o.records = qsizetype(m_records.bytesReserved());
    o.textes = m_textes.bytesUsed();
    o.liste = qsizetype(m_liste.capacity() * sizeof(TUnMessageMem *));
    o.index = qsizetype(m_seaux.capacity() * sizeof(uint32_t));
    return o;
}

namespace {
// The index's slots (see m_seaux): the id + 1 in the low bits, 8 bits of the ID's hash above.
constexpr uint32_t kMasqueId = (1u << 24) - 1;
// The index grows before it is fuller than 7 slots in 10: a lookup that misses then reads a
// few neighbouring slots, most often on one cache line.
constexpr size_t kPlein = 7;
constexpr size_t kSurDix = 10;
} // namespace

uint32_t TMonForum::place(uint32_t id, uint32_t hache) const
{
    // The +1 keeps 0 free to mark an empty slot; without fingerprints the slot holds id + 1 alone.
    return m_empreintes ? (hache & ~kMasqueId) | (id + 1) : id + 1;
}

void TMonForum::indexer(uint32_t id, QByteArrayView messageId)
{
    // The new record is already in the pool, so 1024 slots take 716 records: the 717th gives 7170
    // > 7168 and a rebuild. An empty index (0 slots) also rebuilds, as does an id that would
    // overflow the 24 bits while fingerprints are on.
    if (m_records.size() * kSurDix > m_seaux.size() * kPlein || (m_empreintes && id + 1 > kMasqueId)) {
        reindexer();
        return;  // the rebuild took this record in
    }
    const uint32_t h = hacheID(messageId);
    const uint32_t masque = uint32_t(m_seaux.size() - 1);
    uint32_t b = h & masque;
    // Linear probing always ends, because the load stays under 7 slots in 10.
    while (m_seaux[b])
        b = (b + 1) & masque;
    m_seaux[b] = place(id, h);
}

void TMonForum::ReserverIndex(qsizetype n)
{
    // Sizes the index before a batch of n additions; a negative n counts as 0.
    const size_t voulu = m_records.size() + size_t(std::max<qsizetype>(n, 0));
    if (voulu * kSurDix > m_seaux.size() * kPlein)
        reindexer(voulu);
}

void TMonForum::reindexer(size_t auMoins)
{
    // The size stays a power of two, which the masks need. For 1000 records, 1024 × 7 = 7168 <
    // 10000, so the index doubles to 2048.
    const size_t n = std::max<size_t>(m_records.size(), auMoins);
    size_t taille = 1024;
    while (n * kSurDix > taille * kPlein)
        taille *= 2;
    // Past 2^24 - 1 records the ids take the whole slot and every lookup reads the records.
    m_empreintes = n <= kMasqueId;
    m_seaux.assign(taille, 0);
    const uint32_t masque = uint32_t(taille - 1);
    // Every pooled record is indexed again, including any that have left the list; lookups reject
    // those.
    for (uint32_t id = 0; id < m_records.size(); ++id) {
        const uint32_t h = hacheID(m_records[id].MessageID());
        uint32_t b = h & masque;
        while (m_seaux[b])
            b = (b + 1) & masque;
        m_seaux[b] = place(id, h);
    }
}

void TMonForum::renumeroter(int depuis)
{
    // Null slots keep no record and are skipped.
    for (size_t i = size_t(std::max(depuis, 0)); i < m_liste.size(); ++i)
        if (m_liste[i])
            m_liste[i]->Indice = int(i);
}

void TMonForum::vider()
{
    // Capacities are released as well, and an empty index makes the next indexer() call rebuild
    // it.
    m_liste.clear();
    m_liste.shrink_to_fit();
    m_records.clear();
    m_emetteurs.clear();
    m_emetteurs.squeeze();
    m_textes.clear();
    m_seaux.clear();
    m_seaux.shrink_to_fit();
    m_corpsALire.clear();
    DerniereRecherche = -1;
    CodageIdentique = 0;
    if (m_conv) {
        m_conv->ViderPseudos();
        m_conv->PremierNumeroIntegre = 0;
    }
}

void TMonForum::Compacter()
{
    // Removes the null gaps. The removed records stay in the pool and in the index.
    m_liste.erase(std::remove(m_liste.begin(), m_liste.end(), nullptr), m_liste.end());
    renumeroter(0);
}

// ---- counts ----

int TMonForum::PremierNumMessage() const
{
    // 0 when the list holds no entry.
    for (auto *m : m_liste)
        if (m)
            return m->Numero;
    return 0;
}

int TMonForum::DernierNumMessage() const
{
    for (auto it = m_liste.rbegin(); it != m_liste.rend(); ++it)
        if (*it)
            return (*it)->Numero;
    return 0;
}

int TMonForum::NbNonLu() const
{
    int n = 0;
    // Only records in state emNormal count.
    for (auto *m : m_liste)
        if (m && m->Etat == emNormal && !m->Lu)
            ++n;
    return n;
}

int TMonForum::NbTotal() const
{
    int n = 0;
    for (auto *m : m_liste)
        if (m && m->Etat == emNormal)
            ++n;
    return n;
}

// ---- lookups ----

TUnMessageMem *TMonForum::MessageSelonIndice(int indice) const
{
    if (indice < 0 || size_t(indice) >= m_liste.size())
        return nullptr;
    return m_liste[size_t(indice)];
}

TUnMessageMem *TMonForum::MessageSelonNumero(int numero, int indiceConseil)
{
    // -1 after a miss; on a hit, the position found.
    DerniereRecherche = -1;
    const qsizetype n = qsizetype(m_liste.size());
    if (n == 0 || numero <= 0)
        return nullptr;
    auto trouve = [&](qsizetype i) {
        DerniereRecherche = int(i);
        return m_liste[size_t(i)];
    };
    // Lists of one or two slots are scanned directly.
    if (n <= 2) {
        for (qsizetype i = 0; i < n; ++i)
            if (m_liste[size_t(i)] && m_liste[size_t(i)]->Numero == numero)
                return trouve(i);
        return nullptr;
    }
    qsizetype iPremier = 0, iDernier = n - 1;
    while (iPremier < n && !m_liste[size_t(iPremier)])
        ++iPremier;
    while (iDernier >= 0 && !m_liste[size_t(iDernier)])
        --iDernier;
    if (iPremier > iDernier)
        return nullptr;
    const int64_t premier = m_liste[size_t(iPremier)]->Numero;
    const int64_t dernier = m_liste[size_t(iDernier)]->Numero;
    if (numero < premier || numero > dernier)
        return nullptr;
    qsizetype pos;
    if (indiceConseil >= 0 && indiceConseil < n)
        pos = indiceConseil;
    else if (dernier == premier)
        pos = iPremier;  // one number only: no slope to guess from
    else
        pos = qsizetype(double(n) / double(dernier - premier) * double(numero - premier) + 0.5);
    pos = std::clamp(pos, iPremier, iDernier);
    // Land on an entry.
    qsizetype p = pos;
    while (p <= iDernier && !m_liste[size_t(p)])
        ++p;
    if (p > iDernier) {
        p = pos;
        while (p >= iPremier && !m_liste[size_t(p)])
            --p;
    }
    pos = p;
    auto numeroA = [&](qsizetype i) -> int64_t { return m_liste[size_t(i)]->Numero; };
    // Jumps of 1000, 100 or 10 are taken only onto an entry whose number does not pass the target,
    // which ascending numbers make safe. A next entry above the target means the number is absent.
    if (numeroA(pos) < numero) {
        while (true) {
            const int64_t cur = numeroA(pos);
            if (cur == numero)
                return trouve(pos);
            const int64_t reste = numero - cur;
            bool saute = false;
            for (qsizetype pas : {qsizetype(1000), qsizetype(100), qsizetype(10)}) {
                if (reste >= pas && pos + pas <= iDernier && m_liste[size_t(pos + pas)]
                    && numeroA(pos + pas) <= numero) {
                    pos += pas;
                    saute = true;
                    break;
                }
            }
            if (saute)
                continue;
            qsizetype s = pos + 1;
            while (s <= iDernier && !m_liste[size_t(s)])
                ++s;
            if (s > iDernier || numeroA(s) > numero)
                return nullptr;
            pos = s;
        }
    }
    // The same walk backwards; an exact landing returns at once.
    while (true) {
        const int64_t cur = numeroA(pos);
        if (cur == numero)
            return trouve(pos);
        const int64_t reste = cur - numero;
        bool saute = false;
        for (qsizetype pas : {qsizetype(1000), qsizetype(100), qsizetype(10)}) {
            if (reste >= pas && pos - pas >= iPremier && m_liste[size_t(pos - pas)] && numeroA(pos - pas) >= numero) {
                pos -= pas;
                saute = true;
                break;
            }
        }
        if (saute)
            continue;
        qsizetype s = pos - 1;
        while (s >= iPremier && !m_liste[size_t(s)])
            --s;
        if (s < iPremier || numeroA(s) < numero)
            return nullptr;
        pos = s;
    }
}

TUnMessageMem *TMonForum::MessageSelonID(QByteArrayView id, int debut, int fin)
{
    // Reset on every call, including the early returns.
    CodageIdentique = 0;
    if (m_seaux.empty() || id.isEmpty())
        return nullptr;
    const uint32_t h = hacheID(id);
    const uint32_t masque = uint32_t(m_seaux.size() - 1);
    const uint32_t empreinte = h & ~kMasqueId;
    // The records the slots from the ID's own place to the next empty one name, those whose hash
    // bits agree: most IDs looked up and not stored read no record at all.
    const auto pourCandidats = [&](auto &&f) {
        for (uint32_t b = h & masque;; b = (b + 1) & masque) {
            const uint32_t s = m_seaux[b];
            if (!s)
                return;
            if (m_empreintes && (s & ~kMasqueId) != empreinte)
                continue;
            f(&m_records[(m_empreintes ? s & kMasqueId : s) - 1]);
        }
    };
    const uint32_t code = vostrel::CodeID(id);
    // A negative bound means the list's start or end.
    const int bas = debut < 0 ? 0 : debut;
    const int haut = fin < 0 ? int(m_liste.size()) - 1 : fin;
    TUnMessageMem *meilleur = nullptr;
    // CodageIdentique counts the records of the same sampled hash from the end of the list down to
    // the one found, as a backward scan would pass them: their places are noted on the way, and
    // counted from the one found at the end.
    constexpr int kNotes = 16;
    int places[kNotes];
    int nbCodes = 0;
    pourCandidats([&](TUnMessageMem *m) {
        // Counted before the list check, so records that have left their slot still count.
        if (m->CodeID != code || m->Indice < bas || m->Indice > haut)
            return;
        if (nbCodes < kNotes)
            places[nbCodes] = m->Indice;
        ++nbCodes;
        // The index still names records that were removed or compacted away; only one sitting at
        // its own Indice can be returned.
        if (m_liste[size_t(m->Indice)] != m)
            return;
        // Of several matches, the one furthest down the list wins.
        if (memeMessageID(m->MessageID(), id) && (!meilleur || m->Indice > meilleur->Indice))
            meilleur = m;
    });
    // Past 16 noted places the count is redone: every match is counted, then those below the found
    // one are subtracted. With 20 matches and 12 below Indice 50, the result is 8. When nothing is
    // found, every match counts.
    if (!meilleur || nbCodes > kNotes) {
        CodageIdentique = nbCodes;
        if (meilleur)
            pourCandidats([&](const TUnMessageMem *m) {
                if (m->CodeID == code && m->Indice >= bas && m->Indice < meilleur->Indice)
                    --CodageIdentique;
            });
        return meilleur;
    }
    // The found record counts itself: with places 10, 50 and 80 and the match at 50, the result is
    // 2.
    for (int i = 0; i < nbCodes; ++i)
        CodageIdentique += places[i] >= meilleur->Indice;
    return meilleur;
}

// Prefetches only, with no effect on any result: the new ID's slot is fetched for writing, since
// it will be indexed.
void TMonForum::PrechargerIndex(QByteArrayView id, QByteArrayView references) const
{
    if (m_seaux.empty())
        return;
    const uint32_t masque = uint32_t(m_seaux.size() - 1);
    if (!id.isEmpty())
        __builtin_prefetch(&m_seaux[hacheID(id) & masque], 1);
    // The parent is looked for from the last element back to the first stored one: the last few.
    const char *const p = references.data();
    const char *fin = p + references.size();
    for (int k = 0; k < 4; ++k) {
        // Each round searches only before the '<' found in the previous one, so up to the last
        // four elements are fetched.
        const auto *gt = static_cast<const char *>(memrchr(p, '>', size_t(fin - p)));
        if (!gt)
            return;
        const auto *lt = static_cast<const char *>(memrchr(p, '<', size_t(gt - p)));
        if (!lt)
            return;
        __builtin_prefetch(&m_seaux[hacheID(QByteArrayView(lt, gt - lt + 1)) & masque]);
        fin = lt;
    }
}

int TMonForum::NumeroSelonID(QByteArrayView id)
{
    // -1 when the ID is not found.
    const TUnMessageMem *m = MessageSelonID(id);
    return m ? m->Numero : -1;
}

TUnMessageMem *TMonForum::debutDe(const TUnMessageMem *m)
{
    if (!m)
        return nullptr;
    // A conversation start carries its own number as Origine. Otherwise the start is looked up
    // from the last search position, which gives null when it is not in the list.
    if (m->Origine == m->Numero)
        return const_cast<TUnMessageMem *>(m);
    return MessageSelonNumero(m->Origine, DerniereRecherche);
}

std::vector<TUnMessageMem *> TMonForum::conversation(TUnMessageMem *debut)
{
    std::vector<TUnMessageMem *> membres;
    if (!debut)
        return membres;
    // Expects NbFils + 1 members. The scan goes forward from 10 slots before the start, then
    // backward, and stops once that many are found; members come in scan order.
    const size_t attendu = size_t(std::max(debut->NbFils, 0)) + 1;
    const qsizetype depart = std::max<qsizetype>(0, debut->Indice - 10);
    const qsizetype n = qsizetype(m_liste.size());
    for (qsizetype i = depart; i < n && membres.size() < attendu; ++i)
        if (auto *m = m_liste[size_t(i)]; m && m->Origine == debut->Numero)
            membres.push_back(m);
    for (qsizetype i = depart - 1; i >= 0 && membres.size() < attendu; --i)
        if (auto *m = m_liste[size_t(i)]; m && m->Origine == debut->Numero)
            membres.push_back(m);
    return membres;
}

// ---- new messages ----

TUnMessageMem *TMonForum::AjouterMessage(const TUnMessageMem &record, QByteArrayView references, bool filtrer,
                                         bool &insere, QByteArrayView racine, const TFiltrageMessage *actions)
{
    // insere stays false on every early return.
    insere = false;
    if (record.Numero <= 0)
        return nullptr;
    TFiltrageMessage f;
    if (filtrer) {
        // For a Serveur() of 10000 or more the rules are skipped and the article is only marked
        // read.
        if (Serveur() < 10000) {
            if (actions)
                f = *actions;
            else if (EvaluerRegles)
                f = EvaluerRegles(record);
            if (OnFiltrageMessage)
                OnFiltrageMessage(record, f);
        } else {
            f = {fmMarquerLu};
        }
        // A deleted article is dropped before anything is stored.
        if (f.has(fmSupprimer))
            return nullptr;
    }
    // A known number gives back the record already held, and insere stays false.
    if (TUnMessageMem *existant = MessageSelonNumero(record.Numero))
        return existant;

    // Position: after the last entry lower than the number; an empty slot there is taken.
    const qsizetype n = qsizetype(m_liste.size());
    qsizetype pos = n;
    // A number above the last one goes at the end without a search.
    if (n > 0 && record.Numero < DernierNumMessage()) {
        // Each probe moves to the next entry, skipping gaps. For [3, null, 7], inserting 5 ends
        // with lo = 1, the gap, which is then reused.
        qsizetype lo = 0, hi = n;
        while (lo < hi) {
            const qsizetype mid = lo + (hi - lo) / 2;
            qsizetype k = mid;
            while (k < hi && !m_liste[size_t(k)])
                ++k;
            if (k == hi)
                hi = mid;
            else if (m_liste[size_t(k)]->Numero < record.Numero)
                lo = k + 1;
            else
                hi = mid;
        }
        pos = lo;
    }
    // While a journal is being integrated, gaps are never reused: the record is always inserted.
    const bool prendSlot = pos < n && !m_liste[size_t(pos)] && !m_integrationJournal;

    // The new record's pool index, read before the record is added.
    const uint32_t id = m_records.size();
    TUnMessageMem *m = nouveauRecord();
    m->Numero = record.Numero;
    m->Date = record.Date;
    m->NbLigne = record.NbLigne;
    m->Taille = record.Taille;
    m->IP = record.IP;
    // Reading the clock costs more than the rest of this function: it is read again only for a
    // date that the last reading does not already clear (dates of new articles only grow).
    if (m->Date == 0 || m->Date > m_aujourdhuiLu + 7) {
        m_aujourdhuiLu = aujourdhui();
        if (m->Date == 0 || m->Date > m_aujourdhuiLu + 7)
            m->Date = m_aujourdhuiLu;
    }
    if (f.has(fmMarquerLu)) {
        m->Lu = true;
        m->ToutLu = true;
    }
    m->Proprietaire = f.has(fmProprietaire);

    // The record's texts, read once.
    QByteArrayView t[4];
    record.Textes.texts(t);

    // Multi-forum.
    TInfoMultiForum info;
    if (ChercherMultiForum && ChercherMultiForum(t[MessageTexts::iMessageID], m->Date, info)) {
        m->MultiForum = true;
        if (info.Lu)
            m->Lu = true;
        // Charge is set when another forum holds the article.
        m->Charge = info.ForumDetenteur != 0;
    }
    if (f.has(fmIgnorerConversation) || f.has(fmMarquerLu))
        m->Lu = true;
    if (f.has(fmMarquer))
        m->Marque = true;
    if (f.has(fmSuivreConversation))
        m->Suivi = true;
    if (f.has(fmProprietaire))
        m->Proprietaire = true;

    // The unresolved rest of References is stored with the texts; the links are made below.
    TConversations::PereCherche pere;
    // The References that chercherPere does not resolve are stored in place of the References
    // text.
    pere.pere = m_conv->chercherPere(references, nullptr, pere.reste);
    const QByteArrayView refsRestantes = pere.reste;
    {
        t[MessageTexts::iReferences] = refsRestantes;
        QByteArrayView c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = octets::coupeUtf8(t[i], MessageTexts::kMaxText);
        if (const char *bloc = stockerTextes(c))
            m->Textes.borrow(bloc);
        // resteStocke is true only when the cut left the unresolved References whole.
        pere.resteStocke = c[MessageTexts::iReferences].size() == refsRestantes.size();
    }
    // The stored texts, read once for the hash and the index.
    m->Textes.texts(t);
    m->CodeID = vostrel::CodeID(t[MessageTexts::iMessageID]);

    if (m->MultiForum && m->Origine == m->Numero && m->Lu)
        m->ToutLu = true;
    // Filling a gap shifts nothing; an insertion shifts every later entry, so they are renumbered.
    if (prendSlot)
        m_liste[size_t(pos)] = m;
    else
        m_liste.insert(m_liste.begin() + pos, m);
    m->Indice = int(pos);
    if (!prendSlot && pos < n)
        renumeroter(int(pos) + 1);
    // Must follow the Indice assignment; a rebuild here takes in this record too.
    indexer(id, t[MessageTexts::iMessageID]);
    // A copy that fails leaves no body here after all.
    if (m->MultiForum && DuppliquerMessageMultiForums && info.ForumDetenteur != 0 && CopierCorpsMultiForum
        && !CopierCorpsMultiForum(*m, info.ForumDetenteur))
        m->Charge = false;

    // These flags only accumulate across calls; nothing here resets them.
    if (m->Suivi && !m->Lu && !m->Proprietaire)
        MessageSuivi = true;
    if (!m->Proprietaire)
        QueMessageProprietaire = false;

    // Runs after the record is placed and indexed.
    const auto lien = m_conv->LierMessage(*m, references, racine, f.has(fmIgnorerConversation), &pere);
    PereProprietaire = PereProprietaire || lien.pereProprietaire;
    MessageSuivi = MessageSuivi || lien.messageSuivi;
    m_conv->noterIntegre(m->Numero);
    insere = true;
    FixeModifie = true;
    DernierMessageMemoriseTmp = std::max(DernierMessageMemoriseTmp, m->Numero);
    return m;
}

// ---- states ----

void TMonForum::MarquerLu(TUnMessageMem *m, bool lu, bool tout)
{
    if (m)
        m_conv->MarquerLu(*m, lu, tout);
}

void TMonForum::MarquerConversationLue(int numeroDebut)
{
    m_conv->MarquerConversationLue(numeroDebut);
}

bool TMonForum::ReconstruireThreads(TUnMessageMem *m, bool incremental, bool info)
{
    const bool trouve = m_conv->ReconstruireThreads(m, incremental, info);
    if (trouve)
        FixeModifie = true;  // References texts changed
    return trouve;
}

void TMonForum::MarquerToutLu(int mode, double date)
{
    // Mode 0 marks everything read; mode 1 marks dates up to `date`, and any other mode marks
    // dates from `date` on.
    if (mode == 0) {
        for (auto *m : m_liste)
            if (m) {
                m->Lu = true;
                if (m->Origine == m->Numero)
                    m->ToutLu = true;
            }
        return;
    }
    // Mark, then recompute the all-read state of every start in one pass.
    for (auto *m : m_liste)
        if (m && !m->Lu && (mode == 1 ? m->Date <= date : m->Date >= date))
            m->Lu = true;
    // Lists the start number of every unread record; a start is all-read when its number is absent
    // from it.
    std::vector<int> nonLus;  // starts with an unread member
    for (auto *m : m_liste)
        if (m && !m->Lu)
            nonLus.push_back(m->Origine);
    std::sort(nonLus.begin(), nonLus.end());
    for (auto *m : m_liste)
        if (m && m->Origine == m->Numero)
            m->ToutLu = !std::binary_search(nonLus.begin(), nonLus.end(), m->Numero);
}

void TMonForum::MarquerRemplace(QByteArrayView id)
{
    if (TUnMessageMem *m = MessageSelonID(id))
        m->Remplace = true;
}

void TMonForum::MarquerRepondu(int numero)
{
    if (TUnMessageMem *m = MessageSelonNumero(numero))
        m->Repondu = true;
}

// ---- body queue ----

void TMonForum::AjouterCorpsALire(int numero, int valeur, double date, int taille)
{
    // A number already queued is ignored.
    for (const auto &c : std::as_const(m_corpsALire))
        if (c.Numero == numero)
            return;
    m_corpsALire.append(fichiers::TUnCorpsALire{numero, valeur, date, taille});
}

void TMonForum::RetirerCorpsALire(int numero)
{
    m_corpsALire.removeIf([numero](const fichiers::TUnCorpsALire &c) { return c.Numero == numero; });
}

bool TMonForum::ProchainCorpsALire(int numero, int &numeroTrouve, int &taille)
{
    // A number below 1 takes the first queued body; the entry taken is removed.
    for (qsizetype i = 0; i < m_corpsALire.size(); ++i)
        if (numero < 1 || m_corpsALire[i].Numero == numero) {
            numeroTrouve = m_corpsALire[i].Numero;
            taille = m_corpsALire[i].Taille;
            m_corpsALire.removeAt(i);
            return true;
        }
    return false;
}

void TMonForum::ViderCorpsALire(int jusqua)
{
    // -1 clears the whole queue; any other value drops numbers up to it.
    if (jusqua == -1)
        m_corpsALire.clear();
    else
        m_corpsALire.removeIf([jusqua](const fichiers::TUnCorpsALire &c) { return c.Numero <= jusqua; });
}

void TMonForum::TrierCorpsALire(bool croissant, bool parTaille)
{
    // Stable: entries with equal keys keep their queue order.
    std::stable_sort(m_corpsALire.begin(), m_corpsALire.end(),
                     [croissant, parTaille](const fichiers::TUnCorpsALire &a, const fichiers::TUnCorpsALire &b) {
                         const int64_t x = parTaille ? a.Taille : a.Numero;
                         const int64_t y = parTaille ? b.Taille : b.Numero;
                         return croissant ? x < y : x > y;
                     });
}

// ---- bodies ----

bool TMonForum::LireCorps(TUnMessageMem *m, QByteArray &corps, bool enteteSeule)
{
    corps.clear();
    if (!m)
        return false;
    // Passed on before each read.
    m_corps->RecreerFichierSiBesoin = RecreerFichierSiBesoin;
    // Header only reads TailleEntete bytes; 0 asks for the whole body.
    const bool ok = m_corps->Lire(m->Numero, m->Date, corps, enteteSeule ? m->TailleEntete : 0);
    if (ok || !m->MultiForum || !CopierCorpsMultiForum)
        return ok;
    // A cross-posted article: fetch it from the forum that holds it, then keep a copy here.
    if (CopierCorpsMultiForum(*m, 0) && m_corps->Lire(m->Numero, m->Date, corps, enteteSeule ? m->TailleEntete : 0)) {
        m->Charge = true;
        return true;
    }
    return false;
}

bool TMonForum::EcrireCorps(TUnMessageMem *m, QByteArrayView corps)
{
    // Charge is set only after a successful write.
    if (!m || !m_corps->Ecrire(m->Numero, m->Date, corps))
        return false;
    m->Charge = true;
    return true;
}

bool TMonForum::CorpsPresent(TUnMessageMem *m)
{
    return m && m_corps->Present(m->Numero, m->Date);
}

} // namespace vostrel
