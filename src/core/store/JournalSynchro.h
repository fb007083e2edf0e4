#pragma once
// The synchronisation journal of a closed forum: "-syn.vrx" (each record tagged) and the older
// "-syn.syn" (no tags; the record length tells the kind). The background synchronisation writes it
// and the forum store reads it when the forum opens; both go through this one codec.
//
// Layout (little-endian): a 12-byte header (int32 0, int32 highest number seen, int32 0), then
// records. Tagged form: tag 1 + int32 number (body stored); tag 4 + int32 number + int32 IP;
// tag 2 + int32 number (article gone); tag 3 + a new-article record; tag > 100 + int32 length +
// that many bytes (skipped); any other tag + 4 bytes (skipped).
// New-article record: int32 total length (40 + the five text lengths), int32 number, int16 l1,
// int16 flag (1 = read and body present), int32 l2, int32 l3, int16 l4, int16 l5, double date,
// int32 size, int32 lines, then Message-ID, References, root ID, subject, From.
// Old form: every record starts with its int32 length, counting itself. Length 9 = body stored
// (int32 length, int32 number, one zero byte); length 10 = article gone (int32 length, int32
// number, two zero bytes); anything longer is a new-article record.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace vostrel::journal {

inline constexpr qsizetype kTailleEntete = 12;
inline constexpr qsizetype kTailleFixeNouveau = 40;
inline constexpr qsizetype kMaxTextes = 4000;

enum TTagJournal : uint8_t { tjCorps = 1, tjDisparu = 2, tjNouveau = 3, tjCorpsIP = 4 };

struct TNouvelArticle {
    int32_t Numero = 0;
    bool DejaLu = false;  // read and body present
    double Date = 0;
    int32_t Taille = 0;
    int32_t NbLigne = 0;
    QByteArray MessageID;
    QByteArray References;  // up to the last ">"
    QByteArray Racine;      // the first Message-ID of References
    QByteArray Sujet;       // decoded and normalised
    QByteArray Emetteur;    // decoded
};

struct TEntreeJournal {
    TTagJournal Tag = tjCorps;
    int32_t Numero = 0;
    uint32_t IP = 0;
    TNouvelArticle Article;  // for tjNouveau
};

QByteArray entete(int32_t dernierNumero);
// False when the bytes are shorter than the header.
bool lireEntete(QByteArrayView bytes, int32_t &dernierNumero);
// Rewrites the header of a whole journal in place.
void majEntete(QByteArray &journal, int32_t dernierNumero);

// Appenders. The texts of a new article are cut to 4000 bytes in their order (each to what the
// texts before it leave), at UTF-8 character boundaries.
void ecrireNouveau(QByteArray &out, const TNouvelArticle &a, bool tague);
// Tag 4 with the IP, or tag 1 when the IP is 0; a 9-byte record in the old form.
void ecrireCorps(QByteArray &out, int32_t numero, uint32_t ip, bool tague);
void ecrireDisparu(QByteArray &out, int32_t numero, bool tague);

// A journal with the records of its leftover ".bak" first: the .bak is either the journal before a
// save that was cut short, or a journal set aside by an opening that never closed. Taking a record
// twice does no harm, losing one does: the two are folded, the highest number is the larger one.
QByteArray reunir(QByteArrayView bak, QByteArrayView courant);
// The journal as its readers must see it, its .bak folded in; nothing is written.
QByteArray lireReuni(const QString &chemin);
// Folds a leftover .bak into the journal on disk (in one step), then drops the .bak. False when
// the journal could not be written: the .bak then stays.
bool reunirFichier(const QString &chemin);

// Reads the records after the header, one at a time.
class LecteurJournal {
public:
    LecteurJournal(QByteArrayView journal, bool tague);
    // The next entry; false at the end or when the reading had to stop.
    bool suivant(TEntreeJournal &e);
    // Records whose length disagreed with their contents (read on) plus the reason of a stop.
    int problemes() const { return m_problemes; }
    bool arrete() const { return m_arrete; }
    // Bytes read so far (after the header at first).
    qsizetype position() const { return m_pos; }

private:
    bool lireNouveau(TEntreeJournal &e);
    QByteArrayView m_data;
    qsizetype m_pos;
    bool m_tague;
    int m_problemes = 0;
    bool m_arrete = false;
};

} // namespace vostrel::journal
