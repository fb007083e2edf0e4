/*
 * Turns a forum's files into bytes and back: message records of 40 or 41 bytes behind a
 * "VERSION=n" line, text records whose four texts share one 4000-byte budget, 17-byte body-queue
 * entries and length-prefixed followed-message entries. Encoders append to the caller's
 * QByteArray. Decoders report damage through a flag, a return value or a problem count. LecteurFix
 * keeps its cursor between calls, so numbers must be asked for in rising order, matching the order
 * of the records in the file.
 */
#include "store/FichiersForum.h"

#include "store/OctetsLE.h"

#include <cstring>

namespace vostrel::fichiers {

using namespace octets;

// Only the exact 11-byte form counts: "VERSION=", one digit, then CR LF. A two-digit version or a
// missing CR LF gives the same 0 as no header. Example: "VERSION=6\r\n" gives 6.
int versionVar(QByteArrayView bytes)
{
    if (bytes.size() < kTailleEnteteVar || !bytes.startsWith("VERSION=") || bytes[9] != '\r' || bytes[10] != '\n')
        return 0;
    const char d = bytes[8];
    return (d >= '0' && d <= '9') ? d - '0' : 0;
}

QByteArray enteteVar(int version)
{
    QByteArray h("VERSION=");
    h.append(char('0' + version)).append("\r\n");
    return h;
}

// p must hold tailleEnregistrementVar(version) bytes: versions below 6 read up to byte 39, and
// version 6 also reads byte 40. Bytes 21 to 24 are not read.
LectureVar decoderVar(const char *p, int version, TUnMessageMem &m, bool *longueurOk)
{
    if (longueurOk)
        *longueurOk = uint8_t(p[0]) == tailleEnregistrementVar(version);
    m.Numero = lire<int32_t>(p + 1);
    m.Pere = lire<int32_t>(p + 5);
    m.Origine = lire<int32_t>(p + 9);
    m.Date = lire<double>(p + 13);
    m.NbLigne = lire<uint16_t>(p + 25);
    m.Taille = lire<int32_t>(p + 27);
    m.NbFils = lire<uint16_t>(p + 31);
    m.setDrapeaux1(uint8_t(p[33]));
    m.IP = lire<uint32_t>(p + 34);
    m.TailleEntete = lire<uint16_t>(p + 38);
    m.setDrapeaux2(version >= 6 ? uint8_t(p[40]) : 0);
    // m is already filled here, even for a rejected record.
    if (m.Numero < 1)
        return LectureVar::NumeroInvalide;
    if (m.Pere == 0 || m.Pere == m.Numero)
        m.Pere = -1;
    if (m.Origine <= 0)
        m.Origine = m.Numero;
    if (m.Origine == m.Numero && m.NbFils == 0)
        m.ToutLu = m.Lu;
    return LectureVar::Ok;
}

void encoderVar(QByteArray &out, const TUnMessageMem &m, bool marquerToutLu)
{
    // Zero-filled so bytes 21 to 24 go out as 0. The length byte is always the version 6 size,
    // whatever version was read.
    char r[41] = {};
    r[0] = 41;
    ecrire<int32_t>(r + 1, m.Numero);
    ecrire<int32_t>(r + 5, m.Pere);
    ecrire<int32_t>(r + 9, m.Origine);
    ecrire<double>(r + 13, m.Date);
    // 21..24 reserved, written as 0
    ecrire<uint16_t>(r + 25, sature16(m.NbLigne));
    ecrire<int32_t>(r + 27, m.Taille);
    ecrire<uint16_t>(r + 31, sature16(m.NbFils));
    r[33] = char(m.drapeaux1() | (marquerToutLu ? (4 | 32) : 0));
    ecrire<uint32_t>(r + 34, m.IP);
    ecrire<uint16_t>(r + 38, m.TailleEntete);
    r[40] = char(m.drapeaux2());
    out.append(r, 41);
}

void couperTextes(QByteArrayView (&t)[4])
{
    auto &id = t[0], &sujet = t[1], &emetteur = t[2], &refs = t[3];
    id = coupeUtf8(id, kMaxTextes);
    // References is measured against the subject and From at full size, so it gives way first.
    // Example: ID 100, subject 200, From 50 and References 5000 leave References at 3650 and the
    // others whole, 4000 in all.
    refs = coupeUtf8(refs, kMaxTextes - id.size() - sujet.size() - emetteur.size());
    sujet = coupeUtf8(sujet, kMaxTextes - id.size() - emetteur.size() - refs.size());
    emetteur = coupeUtf8(emetteur, kMaxTextes - id.size() - sujet.size() - refs.size());
}

void encoderFix(QByteArray &out, int32_t numero, QByteArrayView messageId, QByteArrayView sujet,
                QByteArrayView emetteur, QByteArrayView references)
{
    QByteArrayView t[4] = {messageId, sujet, emetteur, references};
    couperTextes(t);
    // The record is sized first and written in place: a save writes one per message.
    const qsizetype taille = 16 + t[0].size() + t[1].size() + t[2].size() + t[3].size();
    Q_ASSERT(taille == tailleFix({messageId, sujet, emetteur, references}));
    const qsizetype debut = out.size();
    out.resize(debut + taille);
    char *p = out.data() + debut;
    ecrire<int32_t>(p, int32_t(taille));
    ecrire<int32_t>(p + 4, numero);
    p += 8;
    for (const auto &x : t) {
        ecrire<int16_t>(p, int16_t(x.size()));
        p += 2;
    }
    for (const auto &x : t) {
        if (!x.isEmpty())
            std::memcpy(p, x.data(), size_t(x.size()));
        p += x.size();
    }
}

qsizetype tailleFix(const QByteArrayView (&textes)[4])
{
    QByteArrayView t[4] = {textes[0], textes[1], textes[2], textes[3]};
    couperTextes(t);
    return 16 + t[0].size() + t[1].size() + t[2].size() + t[3].size();
}

// Files of version 4 and earlier hold no References: their records have three lengths and a
// 14-byte head.
LecteurFix::LecteurFix(QByteArrayView data, int versionVar_)
    : m_data(data), m_tailleEntete(versionVar_ <= 4 ? 14 : 16), m_nbLongueurs(versionVar_ <= 4 ? 3 : 4)
{
}

bool LecteurFix::chercher(int32_t numero, QByteArrayView (&t)[4])
{
    for (auto &x : t)
        x = {};
    while (m_data.size() - m_pos >= 8) {
        Lecteur r(m_data, m_pos);
        qsizetype longueur = r.i32();
        const int32_t num = r.i32();
        // The cursor stays on this record, so a later call with a higher number reads it again.
        if (num > numero)
            return false;
        // A length under the head size could leave the cursor in place; raising it keeps every
        // pass moving forward.
        if (longueur < m_tailleEntete) {
            ++m_problemes;
            longueur = m_tailleEntete;
        }
        const qsizetype fin = m_pos + longueur;
        if (fin > m_data.size())
            ++m_problemes;  // cut short: take what is there
        const qsizetype finBornee = qMin(fin, m_data.size());
        m_pos = finBornee;
        if (num < numero)
            continue;
        // Bounded to the record's end, so text lengths that overrun it fail instead of reading
        // into the next record.
        Lecteur textes(m_data.first(finBornee), r.pos());
        uint16_t l[4] = {};
        for (int i = 0; i < m_nbLongueurs; ++i)
            l[i] = textes.u16();
        for (int i = 0; i < m_nbLongueurs; ++i)
            t[i] = textes.octets(l[i]);
        if (!textes.ok())
            ++m_problemes;
        return true;
    }
    if (m_pos < m_data.size()) {
        ++m_problemes;  // a few stray bytes at the end
        m_pos = m_data.size();
    }
    return false;
}

void encoderCorps(QByteArray &out, const TUnCorpsALire &c)
{
    Ecrivain(out).i32(c.Numero).f64(c.Date).i32(c.Taille).u8(c.Valeur ? 1 : 0);
}

QList<TUnCorpsALire> decoderCorps(QByteArrayView bytes, qsizetype *reste)
{
    QList<TUnCorpsALire> list;
    // Example: 40 bytes give 2 records and a remainder of 6.
    const qsizetype n = bytes.size() / kTailleCorpsSyn;
    list.reserve(n);
    Lecteur r(bytes);
    for (qsizetype i = 0; i < n; ++i) {
        TUnCorpsALire c;
        c.Numero = r.i32();
        c.Date = r.f64();
        c.Taille = r.i32();
        c.Valeur = r.u8() ? 1 : 0;
        list.append(c);
    }
    if (reste)
        *reste = bytes.size() % kTailleCorpsSyn;
    return list;
}

QByteArray enteteSuivi()
{
    // Nine bytes with no CR LF, unlike the record file's header; decoderSuivi reads entries from
    // byte 9.
    return QByteArrayLiteral("VERSION=1");
}

bool encoderSuivi(QByteArray &out, const TUnSuivi &s)
{
    if (s.MessageID.size() >= kMaxIDSuivi)
        return false;
    // A 20-byte ID gives a length of 32, since the 12-byte head counts itself.
    Ecrivain(out).i32(int32_t(12 + s.MessageID.size())).i32(int32_t(s.MessageID.size())).u32(s.Genre).octets(s.MessageID);
    return true;
}

QList<TUnSuivi> decoderSuivi(QByteArrayView bytes, bool *ok)
{
    QList<TUnSuivi> list;
    bool bon = bytes.startsWith("VERSION=1");
    Lecteur r(bytes, 9);
    while (bon && r.reste() > 0) {
        const qsizetype debut = r.pos();
        const int32_t longueur = r.i32();
        const int32_t n = r.i32();
        const uint32_t genre = r.u32();
        if (!r.ok() || n < 0 || n >= kMaxIDSuivi || longueur < 12 + n || longueur - 12 > r.reste()) {
            bon = false;
            break;
        }
        TUnSuivi s;
        s.Genre = genre <= 2 ? uint8_t(genre) : 0;
        s.MessageID = r.octets(n).toByteArray();
        list.append(s);
        // Jumps by the stated length, so extra bytes in a longer entry are skipped.
        r.aller(debut + longueur);
    }
    if (ok)
        *ok = bon;
    return list;
}

} // namespace vostrel::fichiers
