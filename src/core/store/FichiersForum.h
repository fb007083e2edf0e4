#pragma once
// Byte layouts of a forum's own files: the record file "-var.vrx", the text file "-fix.vrx", the
// body queue "-corps.syn" and the followed-messages file "-sui.vrx". Pure functions over bytes;
// TMonForum does the file handling. Every length read is checked against the bytes left.
#include "store/UnMessageMem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>

namespace vostrel::fichiers {

// ---- record file "-var.vrx" ----
inline constexpr int kVersionVar = 6;
inline constexpr qsizetype kTailleEnteteVar = 11;  // "VERSION=" + digit + CR LF

// The version in the header, or 0 when the file has no header.
int versionVar(QByteArrayView bytes);
QByteArray enteteVar(int version = kVersionVar);
inline qsizetype tailleEnregistrementVar(int version) { return version >= 6 ? 41 : 40; }

enum class LectureVar { Ok, NumeroInvalide };
// Decodes one record of the given version into m (flags, numbers, date; texts untouched) and
// applies the reading rules (Pere 0 or own number -> -1, Origine <= 0 -> Numero, a start with no
// replies takes ToutLu = Lu). longueurOk is false when the record's length byte is not the expected one.
LectureVar decoderVar(const char *p, int version, TUnMessageMem &m, bool *longueurOk = nullptr);
// Appends one version 6 record. marquerToutLu writes Lu and ToutLu as set.
void encoderVar(QByteArray &out, const TUnMessageMem &m, bool marquerToutLu);

// ---- text file "-fix.vrx" ----
inline constexpr qsizetype kMaxTextes = 4000;

// The four texts (Message-ID, subject, From, References) cut to 4000 bytes together: the
// Message-ID is capped at 4000, then References, subject and From are cut in that order to what
// remains, each at a UTF-8 character boundary.
void couperTextes(QByteArrayView (&t)[4]);

void encoderFix(QByteArray &out, int32_t numero, QByteArrayView messageId, QByteArrayView sujet,
                QByteArrayView emetteur, QByteArrayView references);
// The bytes encoderFix writes for these texts (cut as it cuts them).
qsizetype tailleFix(const QByteArrayView (&t)[4]);

// Walks the text file with a forward cursor: each message asks for its number in list order.
class LecteurFix {
public:
    LecteurFix(QByteArrayView data, int versionVar);
    // The texts of the record with this number, when the next records hold it. Records with a
    // lower number are passed over; a higher number leaves the cursor where it is.
    bool chercher(int32_t numero, QByteArrayView (&t)[4]);
    int problemes() const { return m_problemes; }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    qsizetype m_tailleEntete;
    int m_nbLongueurs;
    int m_problemes = 0;
};

// ---- body queue "-corps.syn" ----
inline constexpr qsizetype kTailleCorpsSyn = 17;

struct TUnCorpsALire {
    int32_t Numero = 0;
    int32_t Valeur = 0;  // 1 when the article is also in another subscribed forum
    double Date = 0;
    int32_t Taille = 0;
};

void encoderCorps(QByteArray &out, const TUnCorpsALire &c);
// Complete records only; *reste gets the count of trailing bytes that do not form a record.
QList<TUnCorpsALire> decoderCorps(QByteArrayView bytes, qsizetype *reste = nullptr);

// ---- followed messages "-sui.vrx" ----
inline constexpr int kMaxIDSuivi = 1000;  // readers stop at an entry this long

struct TUnSuivi {
    uint8_t Genre = 0;  // 0 own or followed, 1 followed conversation start, 2 start with LuAuto
    QByteArray MessageID;
};

QByteArray enteteSuivi();
// Appends an entry; an ID of kMaxIDSuivi bytes or more is left out (false), since no reader would
// get past it.
bool encoderSuivi(QByteArray &out, const TUnSuivi &s);
// Entries up to the first damaged one; *ok is false when the header is missing or a length is bad.
QList<TUnSuivi> decoderSuivi(QByteArrayView bytes, bool *ok = nullptr);

} // namespace vostrel::fichiers
