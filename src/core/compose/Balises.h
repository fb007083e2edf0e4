#pragma once
// The placeholder engine: "[NOM] a écrit :" and the other templates ("[SUJET]  ([NOM])", the
// columns of the message list) filled from a stored message. A template is compiled once into
// literal runs and placeholders; expanding it writes into the caller's string, whose capacity is
// kept, and looks decoded names and subjects up in bounded caches, so painting a list of messages
// allocates nothing once the caches are warm. Values taken from articles are never scanned again,
// and the one recursive placeholder ("[SUJETCHANGE+NOM]") is expanded one level deep only, so no
// template can loop or grow without bound. CR, LF and NUL from an article become blanks: the
// expansion may go into a header or an attribution line.
// Owner: whoever paints or composes (the message list, the composition window). Thread: the
// single UI thread (the caches are not shared).
#include <QLocale>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vostrel {

struct TUnMessageMem;
class TConversations;

enum class TBalise : int8_t {
    bTexte = -1,  // a literal run
    bNom,
    bDate,
    bID,
    bJour,
    bSujet,
    bHeure,
    bMail,
    bNumID,
    bTaille,
    bNbFils,
    bIP,
    bTailleEntete,
    bDateHeure,
    bSujetChangeNom,
    bNbLignes,
    bIDNews,
    bNbNonLu,
    bNbNonLu2,
    bTailleCorps,
    bForum,   // attribution lines only
    bForums,  // attribution lines only
};

// A template cut into literal runs and placeholders. Scanning goes left to right: a "[" followed,
// before any other "[", by "]" encloses a word; a word that is a placeholder name (case-sensitive)
// becomes that placeholder, any other stays as written.
class TModeleBalises {
public:
    TModeleBalises() = default;
    explicit TModeleBalises(const QString &modele);
    const QString &texte() const { return m_texte; }
    bool utilise(TBalise b) const;

private:
    friend class TMoteurBalises;
    struct Morceau {
        int32_t debut;
        int32_t longueur;
        TBalise balise;
    };
    QString m_texte;
    std::vector<Morceau> m_morceaux;
};

// What a template is expanded for.
struct TContexteBalises {
    const TUnMessageMem *message = nullptr;  // none: every placeholder of the message is removed
    bool plusieurs = false;                   // the line stands for several messages
    const TUnMessageMem *autre = nullptr;     // "[SUJETCHANGE+NOM]": the message answered
    int nbReponses = 0;                       // "[NBFILS]" of a message that has a parent
    int nbNonLu = -1;                         // unread replies below, itself included; -1: ask `conversations`
    TConversations *conversations = nullptr;
    // Attribution lines: "[FORUM]" and "[FORUMS]" take these values (as every placeholder, never
    // scanned again); elsewhere they stay as written.
    bool avecForum = false;
    QString forum;
    QString forums;
};

class TMoteurBalises {
public:
    TMoteurBalises();

    // The registry's hooks: charset decoding of names and addresses, the subject's normalisation.
    std::function<void(QString &texte)> OnDecodeCharset;
    std::function<void(QString &sujet)> OnMiseEnFormeSujet;

    // `SujetChangeNomDiff` and `SujetChangeNomIdent`.
    void setSujetChange(const QString &diff, const QString &ident);
    // Date and time formats (short date, long time without zone, weekday names) taken from the locale.
    void setLocale(const QLocale &locale);
    // To call when the hooks start answering differently.
    void viderCaches();

    // out is emptied (its capacity kept) and receives the expansion.
    void expand(const TModeleBalises &modele, const TContexteBalises &contexte, QString &out);
    QString ExpandPlaceholders(const QString &modele, const TContexteBalises &contexte);

private:
    struct FormatDate {
        struct Jeton {
            char16_t lettre;  // 0: literal
            int8_t nombre;
            QString litteral;
        };
        std::vector<Jeton> jetons;
        bool douzeHeures = false;  // an AM/PM mark: "h" counts 1 to 12
        bool avecDate = false;     // day, month or year fields
        void compiler(const QString &format, bool sansZone);
    };
    struct EntreeTexte {
        QByteArray brut;
        QString valeur;   // name, or subject after the hook
        QString valeur2;  // address
        bool pleine = false;
    };
    struct EntreeJour {
        int jour = INT32_MIN;
        QString date;
        QString nomJour;
    };

    void ecrire(const TModeleBalises &modele, const TContexteBalises &c, QString &out, int profondeur);
    void valeur(TBalise b, const TContexteBalises &c, QString &out, int profondeur);
    const EntreeTexte &auteur(const TUnMessageMem &m);
    const EntreeTexte &sujet(QByteArrayView brut);
    const EntreeJour &jour(int jour);
    void ecrireHeure(int secondes, QString &out) const;
    void ecrireDate(const FormatDate &f, int jour, int secondes, QString &out) const;
    bool memeSujet(const TUnMessageMem &m, const TUnMessageMem &autre);

    // Two ways per set: a window of a few thousand rows keeps its names and subjects.
    static constexpr int kTailleCache = 8192;  // a power of two
    EntreeTexte &chercher(std::vector<EntreeTexte> &cache, std::vector<uint8_t> &recents, QByteArrayView brut,
                          bool &trouve);
    static constexpr int kTailleCacheJours = 256;
    std::vector<EntreeTexte> m_auteurs;
    std::vector<EntreeTexte> m_sujets;
    std::vector<uint8_t> m_auteursRecents;  // per set: the way used last
    std::vector<uint8_t> m_sujetsRecents;
    std::vector<EntreeJour> m_jours;
    QLocale m_locale;
    FormatDate m_formatDate;
    FormatDate m_formatHeure;
    std::array<QString, 7> m_nomsJours;
    TModeleBalises m_sujetChangeDiff;
    TModeleBalises m_sujetChangeIdent;
    QString m_pasDeSujet;
};

} // namespace vostrel
