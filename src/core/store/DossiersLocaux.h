#pragma once
// TDossiersLocaux: the local folders. Two server entries stand for them (10000, the message box
// with the fixed folders "E" sent, "A" outbox and "B" drafts; 10010, the user's save folders); the
// folders are ordinary forums of the registry, listed in "forums-locaux.vrx" in the folders
// folder. This component creates the folder servers and fixed folders at every start, reads and
// writes the list at the registry's steps, adds, renames and deletes save folders (moving or
// removing every file of a folder, only ever inside its server's folder) and stores a message in
// a folder. Owner: the composition root, next to the registry. Thread: the single UI thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace vostrel {

struct AppContext;
struct TUnForum;
struct TUnMessageMem;
class TMonForum;
class TMonServeur;

class TDossiersLocaux {
public:
    static constexpr int kServeurMessages = 10000;
    static constexpr int kServeurSauvegarde = 10010;

    TDossiersLocaux(AppContext &ctx, TMonServeur &serveur);

    // Hangs loading and saving on the registry's local-folder step.
    void brancher();
    // The folder servers, the list file and the fixed folders (the registry's step 9).
    void charger();
    // Writes "forums-locaux.vrx" (nothing when there is no forum or IgnoreModif is set).
    bool enregistrer(bool force = false);
    QString chemin() const;

    TUnForum *Envoyes();
    TUnForum *AEnvoyer();
    TUnForum *Brouillons();
    TUnForum *DossierSelonNom(int serveur, const QString &nom);

    // Save folders (server 10010). Each shows its notice and answers null / false when refused.
    TUnForum *AjouterDossier(const QString &nom);
    // ouvert: the store of the open forum, closed and reopened when it shows this folder. A file
    // that cannot be moved, or a folder list that cannot be saved, undoes the moves already made:
    // the folder keeps its name (a beep). Both save the folder list themselves.
    bool RenommerDossier(int numero, const QString &nouveauNom, TMonForum *ouvert = nullptr);
    // Asks first; true when the folder was deleted.
    bool SupprimerDossier(int numero, TMonForum *ouvert = nullptr);
    // The same through the asker: a name typed by the user.
    TUnForum *DemanderAjout();
    bool DemanderRenommage(int numero, TMonForum *ouvert = nullptr);

    // Stores an article in a folder as a new message counted as read: through the folder's
    // journal and body files, integrated when the folder is next opened. Refused (with a beep)
    // when the source's Message-ID is already there. remplace > 0 drops that older copy.
    // Without a source the values come from the article's header; `date` (days) > 0 replaces now.
    bool AjouterAuDossier(TUnForum &dossier, const TUnMessageMem *source, const QByteArray &article, int remplace,
                          bool combine, QByteArrayView racine, QByteArrayView references, double date = 0);
    // Drops a message of a folder through its journal (a draft sent or replaced).
    bool RetirerDuDossier(TUnForum &dossier, int numero);

    // The subject of combined messages loses its trailing part count ("(1/3)", "[2/5]").
    static QByteArray sujetCombine(QByteArrayView sujet);

private:
    bool nomPris(int serveur, const QString &nom, const TUnForum *sauf) const;
    // A copy into the folder whose list save was cut short: its journal says what the counters missed.
    void rattraperCompteurs(TUnForum &dossier);
    // A rename or a delete of a save folder's files, noted before the first file changes.
    QString fichierEnCours() const;
    bool noterEnCours(const QString &ligne);
    void reprendreEnCours();
    void supprimerFichiers(const QString &nomSur);
    static QStringList suffixesDossier();
    bool lireJournal(const QString &chemin, QByteArray &journal);
    bool deplacer(const QString &de, const QString &vers, const QString &dossierServeur);
    void beep();

    AppContext &m_ctx;
    TMonServeur &m_serveur;
    int m_numeros[3] = {0, 0, 0};  // E, A, B
};

} // namespace vostrel
