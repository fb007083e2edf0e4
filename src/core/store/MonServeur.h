#pragma once
// TMonServeur: the registry of news servers and forums. It keeps the servers (with the built-in
// default server, code -1, which carries the user's identity and the mail settings), the forums
// subscribed on every server plus the group list of at most one server, and reads and writes their
// list files in the data folder with the crash-safe save; it builds every forum's file names,
// computes inherited settings and generates Message-IDs. Lists of other components (formulations,
// signatures, rules, multi-forum messages, local folders) are loaded and saved at their step
// through hooks. Passwords live in a SecretStore; the list files keep their fields, written empty.
// Owner: the main window (one instance, `MonServeur`); the forum stores and the send queue hold a
// reference. Thread: the single UI thread.
#include "compose/ListesSignatures.h"
#include "rules/ReglesMessages.h"
#include "store/ListFile.h"
#include "store/MultiForums.h"
#include "store/UnForum.h"
#include "store/UnServeur.h"

#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace vostrel {

class TEncodageDecodage;

struct AppContext;
class SecretStore;

class TMonServeur : public QObject {
    Q_OBJECT
public:
    explicit TMonServeur(AppContext &ctx, QObject *parent = nullptr);
    ~TMonServeur() override;

    // --- Hooks: the owner answers through the in/out parameter. ---
    std::function<void(int iQuoi, const QString &chFichier, bool &bRestaure)> OnProblemeSauvegarde;
    std::function<void(QString &chRepTravail, QString &chRepInstallation)> OnInitRepertoire;
    std::function<void(bool &b)> OnRAZForumExistant;
    std::function<void(QString &ch)> OnLectureLangue;
    std::function<void(QString &sujet)> OnMiseEnFormeSujet;
    // Decodes a header's encoded words; a text with no "=?", TAB, CR or LF must come back as it
    // stands (the rules test such headers on their raw bytes).
    std::function<void(QString &texte)> OnDecodeCharset;
    // The header decoder when OnDecodeCharset is not set (owned by the caller, outliving the
    // registry's use). Unlike a hook, it can be copied for a worker thread.
    const TEncodageDecodage *DecodeurEntetes = nullptr;
    // A header's encoded words decoded through OnDecodeCharset, else DecodeurEntetes.
    void DecoderEntete(QString &texte) const;

    // Loading steps (the code raised through NotifyLecture).
    enum Etape : int {
        etServeurs = 1,
        etFormulations = 4,
        etSignatures = 5,
        etRegles = 6,
        etMultiForums = 7,
        etDossiersLocaux = 9,
    };
    // The lists of other components, loaded and saved at their step.
    struct ListeAnnexe {
        std::function<void()> charger;
        std::function<bool(bool force)> enregistrer;
    };
    void setListeAnnexe(Etape etape, ListeAnnexe liste);

    // Not owned. When none is set, activation creates the keyring or 0600-file store.
    void setSecretStore(SecretStore *store);
    SecretStore *secretStore() const { return m_secrets; }

    // --- Activation: true loads everything, false saves everything. ---
    bool Active() const { return m_active; }
    void setActive(bool active);
    // Saves the servers file and every dependent list; with force, even under IgnoreModif.
    bool enregistrer(bool force = false, bool sauvegardeAuto = false);

    // --- Folders (every folder ends with "/"). ---
    QString repTravail() const { return m_repTravail; }
    QString repInstallation() const { return m_repInstallation; }
    QString repDonnees() const { return m_repTravail + QStringLiteral("Donnees/"); }
    QString repDossiers() const { return m_repTravail + QStringLiteral("Dossiers/"); }
    QString repConfig() const;
    QString repBackup() const { return repDonnees() + QStringLiteral("Backup/"); }
    QString repServeur(int code) const;
    // The forum's name on disk: control characters and "*/:<>?\| become "_", blanks and "_" are
    // stripped at both ends, at most 200 characters; never "", "." or "..", never a leading "."
    // (leading dots become "_"). Empty when the name gives nothing usable.
    static QString nomFichierSur(const QString &nomForum);
    // server folder + safe name + suffix ("-fix.vrx", "-var.vrx", "-syn.vrx", "-syn.syn",
    // "-corps.syn", "-sui.vrx"); empty when the forum has no usable safe name.
    QString fichierForum(const TUnForum &f, const QString &suffixe) const;
    QString dossierCorpsForum(const TUnForum &f) const;
    // True when path lies strictly inside folder once links are resolved.
    static bool estDansDossier(const QString &chemin, const QString &dossier);

    // --- Servers. ---
    TUnServeur &ServeurDefaut() { return m_defaut; }
    const TUnServeur &ServeurDefaut() const { return m_defaut; }
    TUnServeur *ServeurSelonCode(int code);
    TUnServeur *ServeurSelonAdresse(const QString &hote);
    TUnServeur *ServeurSelonIndex(int i);
    int NbServeur() const { return int(m_serveurs.size()); }
    int NbVraiServeur() const;
    int NouveauCodeServeur() const;
    TUnServeur *EnregistrerServeur(int code, const TUnServeur &modele, bool remplacer);
    // The entries standing for the local folders (codes 10000 and up): never saved, created at
    // every start when missing (an existing one keeps its order).
    TUnServeur *EnregistrerServeurDossiers(int code, const QString &adresse, const QString &nomLocal);
    void SupprimerServeur(int code);
    // Sorts the servers and forums again after their `Ordre` changed, and numbers `Ordre` 1..n
    // (servers; subscribed forums per server).
    void Retrier();

    // --- Forums. ---
    int NbForums() const { return int(m_forums.size()); }
    TUnForum *Forum(int i) { return m_forums.at(size_t(i)).get(); }
    TUnForum *ForumSelonNumero(int numero);
    TUnForum *ForumSelonNom(int serveur, const QString &nom, bool tous = false);
    int NouveauNumeroForum() const { return m_numeroMax + 1; }
    int PremierNumeroLibre(const TUnForum *sauf = nullptr) const;
    // Throws std::runtime_error "Forum inconnu" for an unknown number; false when refused
    // (the forum's safe name is unusable or taken by another forum of the server).
    bool Abonner(int numero, bool abonner);
    // False when the forum's files could not all be removed or the forum has no safe name.
    bool ReinitialiserForum(int numero, bool demander);
    TUnForum *AjouterForum(const TUnForum &modele);
    // A complete forum read from a list file (the local folders).
    TUnForum *AjouterForumLu(const TUnForum &f);
    // Sorts the forums again after their places changed, and renumbers the places 1..n per server.
    void ClasserForums();
    // Drops the forum from the list (its files are the caller's business).
    void SupprimerForum(int numero);
    static TUnForum nouveauForum(const TUnForum &modele);
    // A subscribed forum added by name; nullptr (after a warning) when the server is unknown, the
    // name is empty or unusable on disk, or another forum of the server has the same file name.
    TUnForum *CreerForum(int serveur, const QString &nom, const TUnForum *modele = nullptr);
    // Takes another forum's configuration; the counters of the target stay.
    void copierConfiguration(TUnForum &cible, const TUnForum &source) const;

    // --- Group list of one server. ---
    int ServeurListeChargee() const { return m_serveurListe; }
    bool ChargerListeForums(int serveur);
    bool EnregistrerListeForums(int serveur, bool liberer);
    bool EnregistrerNouveauxForums(int serveur, const QStringList &lignes);
    // Drops the unsubscribed groups of the server (a full list is about to replace them).
    void RetirerListeForums(int serveur);
    // Numbers the unsubscribed groups after the subscribed forums and sorts the forum list; with
    // dedoublonner, an entry from a new-groups list named like an earlier entry of its server is
    // dropped and the earlier one marked Nouveau.
    void RangerListeForums(bool dedoublonner);
    // Merges a LIST NEWSGROUPS reply into the server's descriptions (cleared first); returns the
    // number of lines merged. Names compare byte for byte.
    static constexpr int kDescriptionMax = 1000;
    int IntegrerDescriptifs(int serveur, const QByteArrayList &reponse);

    // --- Inherited settings. ---
    QString InformationServeur(int serveur, int genre);
    QString InformationForum(const TUnForum *forum, int genre);
    bool EnteteDate(int serveur);
    void Charsets(const TUnForum *forum, QString &liste, bool &toujours);
    bool EncoderFrom(const TUnForum *forum);
    QString CharsetsDefaut();

    void CompteForums(int serveur, int &tous, int &abonnes) const;
    int NbForumsAbonnes(int serveur = -1) const;
    int NbForumsServeurs() const;
    bool ServeurANouveaux(int serveur) const;
    uint8_t CouleursServeur(int serveur, bool seulementNouveaux) const;

    // Empty when the server writes no Message-ID, unless `toujours` (an article that must carry
    // one: a cancel, or one protected by Cancel-Lock).
    QString GenererMessageID(int serveur, const QString &from, bool toujours = false);
    // The Message-ID domain used when the user has none: a random name under ".invalid", drawn
    // once per installation and kept in the configuration.
    QString domaineSecours();

    // Secret-store keys.
    static QString cleSecretServeur(int code);
    static QString cleSecretForum(const TUnForum &f);

    // --- Published properties. ---
    int NumLocal = -1;
    int VersionServeur = 5;
    int VersionForumSuivi = 2;
    bool IgnoreModif = false;
    bool ModifForums = false;
    bool ModifMultiForums = false;
    bool ModifSignatures = false;
    bool ModifFormulations = false;
    bool ModifReglesMessages = false;
    bool ModifInfosVostrel = false;
    bool ModifDossiers = false;
    bool CharsetToujoursDefaut = true;
    bool EncoderFromDefaut = true;

    listfile::SafeListFiles &fichiers() { return m_fichiers; }

    // The ordered message rules, loaded and saved at the rules step; names and subjects are decoded
    // through OnDecodeCharset.
    TReglesMessages ReglesMessages;
    // The random signatures with their start text, and the attribution-line templates, loaded and
    // saved at their steps from the configuration folder (ModifSignatures / ModifFormulations
    // force a save as the lists' own flags do).
    TListeSignatures Signatures;
    TListeFormulations Formulations;
    QString cheminServeurs() const { return repDonnees() + QStringLiteral("serveurs.vrx"); }
    QString cheminForumsSuivi() const { return repDonnees() + QStringLiteral("forums-suivi.vrx"); }
    QString cheminMultiForums() const { return repDonnees() + QStringLiteral("msg-multi-forums.vrx"); }

    // The cross-posted messages of every server, loaded at the multi-forum step and saved with the
    // servers when changed (ModifMultiForums here or in the list). Owned by the registry.
    TMultiForums &MultiForums() { return *m_multi; }
    QString cheminListeForums(int serveur) const;
    QString cheminNouveauxForums(int serveur) const;

signals:
    void NotifyLecture(int iQuoi);

private:
    void initRepertoires();
    void charger();
    void chargerServeurs();
    void chargerForums();
    void lireForumsSuivi(const QString &chemin, bool sansServeur);
    void sauvegardeHebdomadaire();
    void nettoyerSauvegardes();
    bool enregistrerServeurs();
    bool enregistrerForumsSuivi(bool sauvegardeAuto);
    void lireSecrets();
    void migrerSecret(const QString &cle, QString &motDePasse);
    bool synchroniserSecrets();
    void trierServeurs();
    void trierForums();
    void renumeroterOrdres();
    void fusionnerNouveauxForums(int serveur, bool &fusion);
    bool nomSurPris(const TUnForum &f) const;
    void beep();
    void journal(const QString &texte);

    AppContext &m_ctx;
    listfile::SafeListFiles m_fichiers;
    std::unique_ptr<TMultiForums> m_multi;  // uses m_fichiers: declared after it, destroyed before it
    SecretStore *m_secrets = nullptr;
    std::unique_ptr<SecretStore> m_secretsPropres;
    QHash<QString, QString> m_secretsConnus;  // what the store holds, to write only changes
    bool m_aMigrer = false;
    bool m_forumsRetires = false;  // the forum file must be written even when the list is empty
    QHash<int, ListeAnnexe> m_annexes;
    QString m_repTravail;
    QString m_repInstallation;
    bool m_repertoiresPrets = false;
    bool m_active = false;
    TUnServeur m_defaut;
    std::vector<std::unique_ptr<TUnServeur>> m_serveurs;
    std::vector<std::unique_ptr<TUnForum>> m_forums;
    int m_serveurListe = -1;
    int m_numeroMax = 0;
    QString m_domaineSecours;
};

} // namespace vostrel
