#pragma once
// The line formats of the registry's list files: one server of "serveurs.vrx" (versions 0-5) and
// one forum of "forums-suivi.vrx" (versions 0-2). Pure functions over one line; the registry
// decides which file, which version and what to do with passwords.
#include "store/UnForum.h"
#include "store/UnServeur.h"

#include <QDateTime>
#include <QString>

namespace vostrel::registre {

inline constexpr int kVersionServeurs = 5;
inline constexpr int kVersionForumsSuivi = 2;

// Reading a server line. Passwords are returned as found (an old file may hold them in clear).
struct LectureServeur {
    int version = kVersionServeurs;
    int nombreServeurs = 0;          // servers read so far, for a missing order
    QString charsetsDefaut;          // the default list, for a default server of an older file
    int *champMotDePasse = nullptr;  // when given: index of the password field, -1 when the line has none
};
TUnServeur lireServeur(const QString &line, const LectureServeur &options);
// Version 5; the password field is always written empty.
QString ecrireServeur(const TUnServeur &s);

struct LectureForum {
    int version = kVersionForumsSuivi;
    int versionServeurs = kVersionServeurs;
    bool sansServeur = false;        // lines of the first format start at the forum number
    bool copie = false;              // take the configuration only: the counters of the target stay
    bool abonne = true;
    int *champMotDePasse = nullptr;  // when given: index of the password field
};
// Fills f from the line; in copy mode f keeps its counters, number and names.
void lireForum(const QString &line, TUnForum &f, const LectureForum &options);
// Version 2; fields 6, 28 and 32 give way to a lower `NumeroMemo`; the password field is empty.
QString ecrireForum(const TUnForum &f);

// The line with its password field emptied (the field positions of its version); `vide` tells
// whether there was one to empty. For backups written by older versions, which kept passwords.
QString sansMotDePasseServeur(const QString &line, int version, bool *vide = nullptr);
QString sansMotDePasseForum(const QString &line, int version, bool sansServeur, bool *vide = nullptr);

// Message-ID domain characters: "-", ".", "0"-"9", "@"-"Z", "a"-"z".
QString filtrerDomaine(const QString &domaine);

// "y"/"n"/"m" (also "0"/"1"/"2"); anything else reads as 1.
uint8_t lireStatut(QStringView text);
QString ecrireStatut(uint8_t statut);

// DOS packed date-time (date in the high word, time in two-second steps in the low word).
QDateTime depuisDatePaquet(qint64 paquet);
qint64 versDatePaquet(const QDateTime &dt);

} // namespace vostrel::registre
