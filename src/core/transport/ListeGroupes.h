#pragma once
// The group list of one server as the subscription window and the tool see it: the check of group
// names coming from outside, the reply of a list command gathered aside and applied to the registry
// only once the command succeeded, and the rows (forum pointers with their filter state) with the
// filter and the sort. Owner: the group list window or the tool. Thread: the UI thread.
#include "store/UnForum.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <optional>
#include <vector>

namespace vostrel {

class TMonServeur;

// Printable ASCII without blanks or control characters, made of non-empty components separated
// by dots (so never "." nor ".."). A name that fails would reach commands and file names.
bool nomGroupeValide(QByteArrayView nom);

struct TLigneGroupe {
    QByteArray nom;
    uint8_t statut = 1;  // as TUnForum::Statut
    // Articles the server announces (high - low + 1; 0 for an empty group, high below low); -1
    // when the numbers are missing or absurd (a GROUP counts it later).
    int estime = -1;
};
// A LIST ACTIVE or NEWGROUPS line: name, high, low, status separated by blanks or TABs. Nothing
// when the name is refused.
std::optional<TLigneGroupe> lireLigneGroupe(QByteArrayView ligne);

// One list command's reply, kept aside while it arrives: a failed or cancelled command leaves the
// registry (and so the saved list) as it was.
class TReceptionGroupes {
public:
    enum class Genre { Liste, Nouveaux, Descriptifs };
    explicit TReceptionGroupes(Genre genre) : m_genre(genre) {}

    Genre genre() const { return m_genre; }
    void ajouter(QByteArrayView ligne);
    int recues() const { return m_recues; }
    int refusees() const { return m_refusees; }

    // Applies the reply to the server's group list, which must be the loaded one: a full list
    // replaces the unsubscribed groups, new groups are added as new (merged with an existing entry
    // of the same name), descriptions are merged. Sets the server's DateNouveauxForums for the two
    // group commands. Returns the groups added or the descriptions merged. Saving is the caller's.
    int appliquer(TMonServeur &reg, int serveur, const QDateTime &maintenant);
    // The text the window and the tool show after a successful command (resultat: appliquer's).
    QString bilan(int resultat) const;

private:
    Genre m_genre;
    std::vector<TLigneGroupe> m_groupes;
    QByteArrayList m_descriptifs;
    int m_recues = 0;
    int m_refusees = 0;
};

// The rows of the window: one per forum of the server, pointing into the registry's records, with
// a filter state (0 not yet tested, 1 no match, 2 match). Matching rows come first.
class TLignesForums {
public:
    struct Ligne {
        TUnForum *forum;
        uint8_t etat;
        int debut = -1;  // the name's place in m_noms (-1: not copied yet)
    };
    enum Colonne {
        colNumero = 0, colAbonne, colSynchro, colStatut, colCtrlU, colDuree, colNouveau, colCode,
        colForum, colDescriptif, colDispo, nbColonnes
    };

    void reconstruire(TMonServeur &reg, int serveur, bool seulementNouveaux);
    void ajouter(TUnForum *f) { m_lignes.push_back({f, 0, -1}); }
    int count() const { return int(m_lignes.size()); }
    TUnForum *forum(int i) const { return m_lignes[size_t(i)].forum; }
    uint8_t etat(int i) const { return m_lignes[size_t(i)].etat; }
    int indexDe(const TUnForum *f) const;

    // The trimmed text; an empty text matches nothing and hides the count.
    void setFiltre(const QString &texte, bool regexp);
    QString filtre() const { return m_texte; }
    bool filtreValide() const { return !m_regexp || m_re.isValid(); }
    bool correspond(const TUnForum &f) const;
    // Tests every row and moves the matching ones first, keeping the order otherwise; returns
    // the number of matches (0 with no filter).
    int appliquerFiltre();
    int nbCorrespondances() const { return m_nbCorrespondances; }

    // By column (colDispo does not sort); equal values fall back to the name. casse: names and
    // descriptions compare exactly, else ignoring case.
    void trier(int colonne, bool croissant, bool casse);

private:
    std::vector<Ligne> m_lignes;
    QString m_texte;
    bool m_regexp = false;
    QRegularExpression m_re;
    QStringMatcher m_matcher;
    bool m_ascii = false;
    QByteArray m_minuscule;  // the ASCII text in lower case
    // Every row's name, one byte per UTF-16 unit (ASCII lower case, 0x80 for anything else), one
    // after the other: an ASCII filter scans this instead of 100,000 scattered strings. Made at
    // the first such filter and kept while the rows are.
    QByteArray m_noms;
    void copierNoms();
    int m_nbCorrespondances = 0;
};

} // namespace vostrel
