/*
 * Keeps multi-forum entries in a vector sorted by the Message-ID hash (CodeID). position() finds
 * entries with a binary search on the hash, then walks the entries that share it, comparing server
 * and ID. Additions are inserted at the sorted place, and the Multi… calls set ModifMultiForums
 * when they change the list; enregistrer clears it once the file is saved. charger reads records
 * made of a 29-byte header followed by the ID, then sorts them; contenu writes the same layout.
 * m_derniere holds the index from the last lookup, which MultiRetirer erases.
 */
#include "store/MultiForums.h"

#include "shell/AppContext.h"
#include "shell/DateUtil.h"
#include "shell/Notifier.h"
#include "store/UnMessageMem.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace vostrel {

namespace {

constexpr double kEcartDateMax = 100;    // days either side of today before a date is replaced
constexpr double kAgeOubli = 21;         // entries this old are not written again

// Takes any byte offset, since record fields such as the count at 17 fall on odd addresses.
int32_t lireInt32(const char *p)
{
    return qFromLittleEndian<int32_t>(p);
}

double lireDouble(const char *p)
{
    double d;
    std::memcpy(&d, p, 8);  // little-endian platforms only, like every record file of the program
    return d;
}

void ecrireInt32(QByteArray &out, int32_t v)
{
    char b[4];
    qToLittleEndian<int32_t>(v, b);
    out.append(b, 4);
}

} // namespace

TMultiForums::TMultiForums(AppContext &ctx, listfile::SafeListFiles &fichiers) : m_ctx(ctx), m_fichiers(fichiers) {}

double TMultiForums::maintenant() const
{
    return dates::toDays(m_ctx.now());
}

void TMultiForums::beep()
{
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
}

void TMultiForums::clear()
{
    m_liste.clear();
    m_derniere = 0;
}

// lower_bound lands on the first entry whose hash is not below code, and the loop walks every
// entry with that same hash. On a miss, the returned index is past them all, so an insert there
// keeps the vector sorted by hash.
size_t TMultiForums::position(int serveur, QByteArrayView id, uint32_t code, bool &trouve) const
{
    auto it = std::lower_bound(m_liste.begin(), m_liste.end(), code,
                               [](const TUnMultiForums &e, uint32_t c) { return e.CodeID < c; });
    for (; it != m_liste.end() && it->CodeID == code; ++it) {
        if (it->Serveur == serveur && memeMessageID(it->MessageID, id)) {
            trouve = true;
            return size_t(it - m_liste.begin());
        }
    }
    trouve = false;
    return size_t(it - m_liste.begin());  // the first entry above the hash
}

TUnMultiForums *TMultiForums::MultiSelonID(int serveur, QByteArrayView id)
{
    return MultiSelonID(serveur, id, CodeID(id));
}

TUnMultiForums *TMultiForums::MultiSelonID(int serveur, QByteArrayView id, uint32_t code)
{
    bool trouve = false;
    m_derniere = position(serveur, id, code, trouve);
    return trouve ? &m_liste[m_derniere] : nullptr;
}

TUnMultiForums *TMultiForums::MultiAjouter(int serveur, QByteArrayView id)
{
    // Looks up the ID as given, before it is cut to kMaxID.
    if (TUnMultiForums *e = MultiSelonID(serveur, id))
        return e;
    TUnMultiForums e;
    e.Serveur = serveur;
    e.MessageID = id.first(std::min<qsizetype>(id.size(), kMaxID)).toByteArray();
    // The hash is computed on the cut ID, so a 4100-byte ID is stored as its first 4000 bytes with
    // their own hash, and the full ID's lookup above cannot find it.
    e.CodeID = CodeID(e.MessageID);
    bool trouve = false;
    const size_t pos = position(serveur, e.MessageID, e.CodeID, trouve);
    if (trouve)  // the ID was cut to the stored length and matches an entry already
        return &m_liste[pos];
    ModifMultiForums = true;
    return &*m_liste.insert(m_liste.begin() + std::ptrdiff_t(pos), std::move(e));
}

bool TMultiForums::MultiRetirer(int serveur, QByteArrayView id)
{
    if (!MultiSelonID(serveur, id))
        return false;
    // m_derniere was set to the found index by the MultiSelonID call just above.
    m_liste.erase(m_liste.begin() + std::ptrdiff_t(m_derniere));
    ModifMultiForums = true;
    return true;
}

TUnMultiForums *TMultiForums::MultiEnregistrer(int serveur, QByteArrayView id, double date, bool lu, int numero,
                                               int forum)
{
    TUnMultiForums *e = MultiAjouter(serveur, id);
    e->Forum = forum;
    e->Numero = numero;
    if (lu)
        e->Lu = true;
    if (date > 0)
        e->Date = date;
    ModifMultiForums = true;
    return e;
}

void TMultiForums::MultiMarquerLu(int serveur, QByteArrayView id, bool lu, double date)
{
    // The flag is only raised when the read state changes or a positive date differs, so repeated
    // marks cost no save.
    if (TUnMultiForums *e = MultiSelonID(serveur, id); e && (e->Lu != lu || (date > 0 && e->Date != date))) {
        e->Lu = lu;
        if (date > 0)
            e->Date = date;
        ModifMultiForums = true;
    }
}

void TMultiForums::MultiCopieEchouee(int serveur, QByteArrayView id)
{
    if (TUnMultiForums *e = MultiSelonID(serveur, id)) {
        e->Forum = 0;
        e->Lu = false;
        ModifMultiForums = true;
    }
}

void TMultiForums::charger(const QString &chemin)
{
    // clear() and the reset flag run before any read, so a failed read leaves an empty, unmodified
    // list.
    clear();
    ModifMultiForums = false;
    m_fichiers.restoreIfHalfSaved(listfile::fcMultiForums, chemin);
    QByteArray octets;
    if (m_fichiers.readBytes(chemin, octets) != listfile::LoadStatus::Loaded)
        return;
    const double aujourdhui = maintenant();
    const char *d = octets.constData();
    const qsizetype total = octets.size();
    qsizetype pos = 0;
    // Four bytes or fewer cannot hold a length plus a record, so such a tail is ignored.
    while (total - pos > 4) {
        const qsizetype reste = total - pos;
        const int32_t longueur = lireInt32(d + pos);
        // A length below the fixed part or past the end cannot be followed: stop rather than loop.
        if (longueur < kEnteteEnregistrement || longueur > reste) {
            beep();
            break;
        }
        const char *r = d + pos;
        // The ID length sits at offset 17, after the one-byte read flag at 16; the date follows at
        // 21.
        const int32_t n = lireInt32(r + 17);
        if (n < 0 || n > kMaxID || kEnteteEnregistrement + n > longueur) {
            beep();  // damaged: skipped by its length field
            pos += longueur;
            continue;
        }
        // A record longer than its header plus ID is still loaded, and its extra bytes are passed
        // over by pos += longueur.
        if (kEnteteEnregistrement + n != longueur)
            beep();
        TUnMultiForums e;
        e.Serveur = lireInt32(r + 4);
        e.Forum = lireInt32(r + 8);
        e.Numero = lireInt32(r + 12);
        e.Lu = r[16] != 0;
        e.Date = lireDouble(r + 21);
        // With today at day 45000, a stored 44850 is 150 days off, above 100, so it becomes 45000,
        // as do NaN and infinities.
        if (!std::isfinite(e.Date) || std::fabs(e.Date - aujourdhui) > kEcartDateMax)
            e.Date = aujourdhui;
        e.MessageID = QByteArray(r + kEnteteEnregistrement, n);
        e.CodeID = CodeID(e.MessageID);
        m_liste.push_back(std::move(e));
        pos += longueur;
    }
    // Stable, so entries sharing a hash keep their file order, and position() meets them in that
    // order.
    std::stable_sort(m_liste.begin(), m_liste.end(),
                     [](const TUnMultiForums &a, const TUnMultiForums &b) { return a.CodeID < b.CodeID; });
}

QByteArray TMultiForums::contenu()
{
    const double aujourdhui = maintenant();
    QByteArray out;
    for (TUnMultiForums &e : m_liste) {
        // Undated entries take today's date here, so they are written and start ageing from this
        // save; the list itself is changed.
        if (e.Date == 0)
            e.Date = aujourdhui;
        // Today 45000 and Date 44979 give 21, so the entry is left out of the file but stays in
        // memory until the next charger.
        if (aujourdhui - e.Date >= kAgeOubli)
            continue;
        const QByteArray id = e.MessageID.left(kMaxID);
        ecrireInt32(out, int32_t(kEnteteEnregistrement + id.size()));
        ecrireInt32(out, e.Serveur);
        ecrireInt32(out, e.Forum);
        ecrireInt32(out, e.Numero);
        out.append(char(e.Lu ? 1 : 0));
        ecrireInt32(out, int32_t(id.size()));
        // The date's eight bytes are copied as they lie in memory, matching lireDouble on reading.
        out.append(reinterpret_cast<const char *>(&e.Date), 8);
        out.append(id);
    }
    return out;
}

bool TMultiForums::enregistrer(const QString &chemin)
{
    const bool ok = m_fichiers.save(chemin, contenu());
    // On failure the flag stays set, so a later save tries again.
    if (ok)
        ModifMultiForums = false;
    return ok;
}

} // namespace vostrel
