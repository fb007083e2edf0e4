/*
 * Builds and reads the synchronisation journal: a header holding the last article number, then
 * records appended for new articles, bodies and gone articles. Each record is either tagged by a
 * leading kind byte or in an older form where the record's length gives its kind. reunir and
 * reunirFichier put a ".bak" journal ahead of the current one under one header. LecteurJournal
 * walks the records with a cursor, counting problems, and stops for good at the first record whose
 * framing cannot be read.
 */
#include "store/JournalSynchro.h"

#include "shell/DurableFile.h"
#include "store/OctetsLE.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace vostrel::journal {

using namespace octets;

// Twelve bytes: zero, the last number, then zero. lireEntete reads only the middle one.
QByteArray entete(int32_t dernierNumero)
{
    QByteArray h;
    Ecrivain(h).i32(0).i32(dernierNumero).i32(0);
    return h;
}

bool lireEntete(QByteArrayView bytes, int32_t &dernierNumero)
{
    if (bytes.size() < kTailleEntete)
        return false;
    dernierNumero = lire<int32_t>(bytes.data() + 4);
    return true;
}

void majEntete(QByteArray &journal, int32_t dernierNumero)
{
    if (journal.size() < kTailleEntete)
        journal = entete(dernierNumero);  // a damaged header: start again
    else
        ecrire<int32_t>(journal.data() + 4, dernierNumero);
}

void ecrireNouveau(QByteArray &out, const TNouvelArticle &a, bool tague)
{
    QByteArrayView t[5] = {a.MessageID, a.References, a.Racine, a.Sujet, a.Emetteur};
    qsizetype reste = kMaxTextes;
    // The five texts share one budget in this order, each getting what the earlier ones left. From
    // gives way first and the Message-ID last.
    for (auto &x : t) {
        x = coupeUtf8(x, reste);
        reste -= x.size();
    }
    const qsizetype total = kTailleFixeNouveau + t[0].size() + t[1].size() + t[2].size() + t[3].size() + t[4].size();
    // Sized first and written in place: a pass writes one per article.
    const qsizetype debut = out.size();
    // total counts from the length field, not the tag byte, since lireNouveau measures it from
    // there.
    out.resize(debut + (tague ? 1 : 0) + total);
    char *p = out.data() + debut;
    const auto champ = [&p](auto v) {
        ecrire(p, v);
        p += sizeof v;
    };
    if (tague)
        champ(uint8_t(tjNouveau));
    champ(int32_t(total));
    champ(int32_t(a.Numero));
    champ(int16_t(t[0].size()));
    champ(int16_t(a.DejaLu ? 1 : 0));
    champ(int32_t(t[1].size()));
    champ(int32_t(t[2].size()));
    champ(int16_t(t[3].size()));
    champ(int16_t(t[4].size()));
    champ(double(a.Date));
    champ(int32_t(a.Taille));
    champ(int32_t(a.NbLigne));
    for (const auto &x : t) {
        if (!x.isEmpty())
            std::memcpy(p, x.data(), size_t(x.size()));
        p += x.size();
    }
}

void ecrireCorps(QByteArray &out, int32_t numero, uint32_t ip, bool tague)
{
    Ecrivain w(out);
    if (!tague) {
        // Old form: length 9 counts the whole record, itself included. The IP is not kept in this
        // form.
        w.i32(9).i32(numero).u8(0);
        return;
    }
    if (ip != 0)
        w.u8(tjCorpsIP).i32(numero).u32(ip);
    else
        w.u8(tjCorps).i32(numero);
}

void ecrireDisparu(QByteArray &out, int32_t numero, bool tague)
{
    Ecrivain w(out);
    if (tague)
        w.u8(tjDisparu).i32(numero);
    else
        w.i32(10).i32(numero).u16(0);
}

QByteArray reunir(QByteArrayView bak, QByteArrayView courant)
{
    int32_t dernierBak = 0, dernier = 0;
    const bool avecBak = lireEntete(bak, dernierBak);
    const bool avecCourant = lireEntete(courant, dernier);
    // Example: a .bak at 120 and a current journal at 95 give a header of 120, with the .bak
    // records first. A part shorter than a header adds nothing.
    QByteArray out = entete(std::max(avecBak ? dernierBak : 0, avecCourant ? dernier : 0));
    if (avecBak)
        out.append(bak.sliced(kTailleEntete));
    if (avecCourant)
        out.append(courant.sliced(kTailleEntete));
    return out;
}

static QByteArray lireTout(const QString &chemin, bool &ok)
{
    QFile f(chemin);
    // A missing file reads as empty and leaves ok alone; only a file that exists but won't open
    // clears it.
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        ok = false;
        return {};
    }
    return f.readAll();
}

QByteArray lireReuni(const QString &chemin)
{
    bool ok = true;
    const QString bak = chemin + QStringLiteral(".bak");
    if (!QFileInfo::exists(bak))
        return lireTout(chemin, ok);
    return reunir(lireTout(bak, ok), lireTout(chemin, ok));
}

bool reunirFichier(const QString &chemin)
{
    const QString bak = chemin + QStringLiteral(".bak");
    if (!QFileInfo::exists(bak))
        return true;
    bool ok = true;
    const QByteArray octets = reunir(lireTout(bak, ok), lireTout(chemin, ok));
    if (!ok || !replaceFile(chemin, octets))
        return false;
    // The .bak is removed only after replaceFile succeeds, so a failed replace keeps its records.
    QFile::remove(bak);
    syncFolder(QFileInfo(chemin).absolutePath());
    return true;
}

LecteurJournal::LecteurJournal(QByteArrayView journal, bool tague)
    : m_data(journal), m_pos(kTailleEntete), m_tague(tague)
{
}

bool LecteurJournal::suivant(TEntreeJournal &e)
{
    while (!m_arrete && m_pos < m_data.size()) {
        Lecteur r(m_data, m_pos);
        if (m_tague) {
            const uint8_t tag = r.u8();
            if (tag == tjNouveau) {
                m_pos = r.pos();
                if (lireNouveau(e))
                    return true;
                continue;
            }
            // Kinds above 100 carry an int32 byte count and are skipped whole.
            if (tag > 100) {
                const int32_t n = r.i32();
                // Setting m_arrete makes every later call return false at once.
                if (!r.ok() || n < 0 || !r.sauter(n)) {
                    ++m_problemes;
                    m_arrete = true;
                    return false;
                }
                m_pos = r.pos();
                continue;
            }
            const int32_t numero = r.i32();
            const uint32_t ip = tag == tjCorpsIP ? r.u32() : 0;
            if (!r.ok()) {
                ++m_problemes;
                m_arrete = true;
                return false;
            }
            m_pos = r.pos();
            if (tag == tjCorps || tag == tjCorpsIP || tag == tjDisparu) {
                e = TEntreeJournal{};
                e.Tag = TTagJournal(tag);
                e.Numero = numero;
                e.IP = ip;
                return true;
            }
            continue;  // an unknown tag with 4 bytes: skipped
        }
        // Old form: the length says the kind.
        const int32_t longueur = r.i32();
        if (!r.ok() || longueur <= 0) {
            ++m_problemes;
            m_arrete = true;
            return false;
        }
        // The fixed fields of a new-article record take 40 bytes alone, so a length of 9 or 10 can
        // only be a body or a gone article.
        if (longueur == 9 || longueur == 10) {
            const int32_t numero = r.i32();
            // The length is counted from the record's start, where m_pos still is.
            if (!r.ok() || longueur > m_data.size() - m_pos) {
                ++m_problemes;
                m_arrete = true;
                return false;
            }
            m_pos += longueur;
            e = TEntreeJournal{};
            e.Tag = longueur == 9 ? tjCorps : tjDisparu;
            e.Numero = numero;
            return true;
        }
        // Any other length is a new-article record, reread from its length field. After a failure,
        // the loop goes on past it unless reading stopped.
        if (lireNouveau(e))
            return true;
    }
    return false;
}

// At m_pos: a new-article record. Moves past it (by its length field) whatever happens.
bool LecteurJournal::lireNouveau(TEntreeJournal &e)
{
    Lecteur r(m_data, m_pos);
    const int32_t total = r.i32();
    if (!r.ok() || total <= 0) {
        ++m_problemes;
        m_arrete = true;
        return false;
    }
    const qsizetype fin = m_pos + total;
    const bool tronque = fin > m_data.size();
    // The cursor moves before the fields are checked, so a bad record is passed over once. Since
    // total is above 0, each call moves forward.
    m_pos = qMin(fin, m_data.size());
    if (tronque)
        m_arrete = true;  // nothing can follow a record cut short

    // e is overwritten even when false is returned.
    e = TEntreeJournal{};
    e.Tag = tjNouveau;
    TNouvelArticle &a = e.Article;
    a.Numero = r.i32();
    const qsizetype l1 = r.u16();
    a.DejaLu = r.i16() == 1;
    const int32_t l2 = r.i32();
    const int32_t l3 = r.i32();
    const qsizetype l4 = r.u16();
    const qsizetype l5 = r.u16();
    a.Date = r.f64();
    a.Taille = r.i32();
    a.NbLigne = r.i32();
    // Summed as qsizetype so large int32 lengths cannot overflow. l2 and l3 are signed and are
    // checked for being negative below.
    const qsizetype contenu = kTailleFixeNouveau + l1 + qsizetype(l2) + qsizetype(l3) + l4 + l5;
    if (!r.ok() || l2 < 0 || l3 < 0 || contenu > total || tronque) {
        // The texts do not fit in the record: it cannot be trusted. Later records still can.
        ++m_problemes;
        return false;
    }
    if (contenu != total)
        ++m_problemes;  // extra bytes after the texts: skipped
    a.MessageID = r.octets(l1).toByteArray();
    a.References = r.octets(l2).toByteArray();
    a.Racine = r.octets(l3).toByteArray();
    a.Sujet = r.octets(l4).toByteArray();
    a.Emetteur = r.octets(l5).toByteArray();
    return true;
}

} // namespace vostrel::journal
