#pragma once
// The plug-in host: finds the libraries of the plug-in folder, keeps their order and enabled state
// in "liste-plugins2.vrx", loads only the ones the user enabled, and walks the enabled ones at each
// hook (TCrochetsPlugins, plus the synchronisation's vetoes through crochetsSynchro()). Texts go
// through one shared buffer that only grows; answers are read back within its size.
// A reload asked while plug-in code is on the stack (a host function called from a hook) waits
// until the outermost hook has returned. Owner: the main window (one instance). Thread: UI.
#include "plugins/CrochetsPlugins.h"
#include "plugins/Plugin.h"

#include <QObject>
#include <QHash>
#include <QPointer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <functional>
#include <memory>
#include <vector>

namespace vostrel {

struct AppContext;
class TCrochetsSynchro;
class TMonEnvoiBis;
class TMonForum;
class TMonMimeDecode;
class TMonServeur;
struct TUnForum;
struct TUnMessageMem;
struct TUnServeur;
struct TListeImages;

class TPlugins : public QObject, public TCrochetsPlugins {
    Q_OBJECT
public:
    explicit TPlugins(AppContext &ctx, QObject *parent = nullptr);
    ~TPlugins() override;

    static QString nomFichierListe() { return QStringLiteral("liste-plugins2.vrx"); }
    // Read (order and state) only while the file above does not exist.
    static QString nomFichierAncienneListe() { return QStringLiteral("liste-plugins.vrx"); }
    QString Dossier() const;
    // A picture file a plug-in names: as given when absolute and existing, else in the plug-in folder.
    QString FichierImage(const QString &nom) const;

    // Loads the list (deferred while a hook runs). Every plug-in is forgotten and made again.
    void Charger();
    // Sorts by order, renumbers from 1, rebuilds the enabled list and writes the list file.
    bool TrierEtEnregistrer();
    // Enabling loads the library when needed (false, with the reason shown, when it is refused).
    bool Activer(TPlugin &p, bool actif);

    int Count() const { return int(m_plugins.size()); }
    TPlugin *Plugin(int i) const;
    TPlugin *SelonIdentifiant(quintptr id) const;
    TPlugin *SelonNom(const QString &nom) const;
    const QList<TPlugin *> &Actifs() const { return m_actifs; }
    // Shows the plug-in's information (loads it first when enabled); beeps outside the list.
    void AfficherInformation(int i);
    // Changes with every completed load: lets tests and callers see that a reload happened.
    int Generation() const { return m_generation; }
    bool EnAppel() const { return m_profondeur > 0; }
    int TailleBuffer() const { return int(m_tampon.size()); }

    // The window handle given to Init.
    quintptr FenetrePrincipale = 0;
    // The registry the host functions read (servers and forums); null: they answer nothing.
    TMonServeur *Registre = nullptr;
    // The send queue that takes plug-ins' articles and e-mails; null: they are refused.
    TMonEnvoiBis *FileEnvoi = nullptr;
    // What the main window shows, for the host functions on messages (unset: nothing is open).
    struct TFenetrePlugins {
        std::function<TMonForum *()> Store;                   // the open forum's store, or null
        std::function<QList<TUnMessageMem *>()> Selection;    // the selected rows, in tree order
        std::function<TUnMessageMem *()> Affiche;             // the message shown, or null
        std::function<bool(int numero)> Selectionner;         // selects and shows; false: not in the tree
        std::function<void()> Modifie;                        // read or marked states changed
        std::function<QString(const QString &brut)> DecoderEntete;  // encoded words of a header value
        std::function<void(int forum, bool drapeau)> OuvrirForum;    // as a choice in the forum tree
        std::function<void()> Relire;                               // reloads the open forum's list
        std::function<bool(int colonne, bool croissant)> Trier;     // false: no message list
        std::function<bool(int &colonne, bool &croissant)> TriActuel;
        std::function<void()> Reafficher;                           // the shown article again
        std::function<QString()> AdresseIP;                         // dotted IPv4 learned, or empty
        // The list's moves (TDeplacement); false when nothing was found. Never another forum.
        std::function<bool(int deplacement)> Deplacer;
        std::function<bool(int numero, bool ouvrir)> Branche;       // false: not in the list
        std::function<QString()> NouvellePage;                      // the display's next temp page
        std::function<TMonMimeDecode *()> Decodeur;                 // the selected message's article, or null
        std::function<void()> OptionsAppliquees;                    // after the options were read again
    } Fenetre;
    enum TDeplacement { dpSuivantArbre, dpPremierNonLu, dpSuivantNonLu, dpConversationNonLue };
    // Runs `f` now, or once the running hook has returned when plug-in code is on the stack (for
    // host functions that replace the records a hook's caller may be walking).
    void horsAppel(std::function<void()> f);
    AppContext &contexte() const { return m_ctx; }
    // The records of the registry host functions; their texts stay readable until the same
    // record is asked again. False for a null record.
    bool remplirServeur(const TUnServeur *s, VostrelInfoServeur *info, char genre = 'S');
    bool remplirForum(const TUnForum *f, VostrelInfoForum *info, char genre = 'F');
    // The host's own record of a server or forum (the "...2" functions): one per code, at a stable
    // address, refreshed at each call; null for a null one.
    const VostrelInfoServeur *enregistrement(const TUnServeur *s);
    const VostrelInfoForum *enregistrement(const TUnForum *f);
    // The host's copy of entry i of the decoder's attachment list, at a stable address per index.
    const VostrelPieceJointe *pieceJointe(const TMonMimeDecode &decodeur, int i);
    // An HTTP GET asked by a plug-in (OuvreURL): http and https only, one at a time. The answer
    // goes to the display folder's "result-plugin.txt", then OnFinRequeteHTTP, then `fin`.
    bool OuvrirURL(const QString &url, VostrelFinRequete fin);
    bool RequeteEnCours() const { return !m_requete.isNull(); }
    static QString nomFichierRequete() { return QStringLiteral("result-plugin.txt"); }
    // Runs a main-window command by name for a plug-in (ExecuteAction); false when unknown.
    std::function<bool(const QString &commande)> OnExecuteAction;
    // The window's picture lists and HTML view, for the host functions on them (unset: none).
    enum class TListeImage { Bouton, Forum, Serveur, BoutonDouble, Arbre, Affichage, Composition };
    struct TVuePlugins {
        // Changes an element of the page shown (see ModifElementHTML in plugin.h): -100 no view,
        // 255 page not ready, else 1: accepted, applied asynchronously in call order.
        std::function<int(const QString &id, const QString &attribut, const QString &valeur, bool silencieux)>
            ModifElement;
        std::function<QString()> TexteSelectionne;  // the view's selection as text
        std::function<void()> ViderSelection;
        std::function<TListeImages *(TListeImage liste)> Images;  // null: the window has no such list
        std::function<void(TListeImage liste)> ImagesModifiees;   // who shows the list repaints
        // Applies the stored column layout of the message list again; false without a list.
        std::function<bool()> RechargerColonnes;
        // The pages' style sheet was rewritten (another appearance): the view takes it anew.
        std::function<void()> StyleModifie;
    } Vue;
    // The length LgTexteSelectionne last answered: what TexteSelectionne writes at most (-1: not asked).
    int32_t LongueurSelectionAnnoncee = -1;

    // --- TCrochetsPlugins ---
    bool Formulation(const TUnMessageMem *message, QString &texte) override;
    bool Signature(QString &texte) override;
    void PreparationEnvoi(int forum, int source, bool nouveau) override;
    bool AutoriserValidation() override;
    bool ModeFlowed(bool flowed) override;
    QStringList CarnetAdresses() override;
    void FiltreEntete(const QByteArray &nom, QString &valeur) override;
    QStringList LignesEntetePlus() override;
    bool AvantEnvoi(int forum, int source, bool &reecrit) override;
    void DebutDecodage(const TUnMessageMem *message) override;
    void EntetesDecodees(QStringList &lignes) override;
    void FinDecodage(const TUnMessageMem *message) override;
    bool AltFichier(const QString &fichier, QString &texte) override;
    void AffichageCorps(const TUnMessageMem *message, bool avant) override;
    void CouleurCellule(const TUnMessageMem &message, bool selectionne, int colonne, quint32 &couleur,
                        quint8 &style) override;
    bool TexteCellule(const TUnMessageMem &message, int colonne, QString &texte) override;
    bool DoubleClicArbre(int arbre, int colonne) override;
    void Tick() override;
    bool Arret() override;
    bool Raccourci(quint16 raccourci) override;
    bool JouerSon(int son, bool configure) override;
    void ForumSelectionne(int forum) override;
    bool AideID(int contexte) override;
    bool AideDisponible() override;
    bool ICQ(quintptr fenetre, int numero) override;
    void ApresCreationVue(quintptr vue) override;
    void AvantDestructionVue() override;
    bool PageAffichee() override;
    bool FinRequeteHTTP() override;

    // --- Configuration menu and toolbars ---
    // Whether the plug-in at that position has an entry in the Configuration menu.
    bool VisibleDansMenu(int i, bool masquerInactifs);
    struct TBoutonPlugin {
        quintptr Identifiant = 0;  // the item's tag
        QString Legende;           // the plug-in's name
        int Image = -1;            // index in the toolbar's list; -1: Fichier is to be appended
        QString Fichier;           // picture file (folder part kept when it exists, else the plug-in folder)
        int Position = 0;          // as asked; the toolbar clamps it
        int SousMenus = -1;        // -1: a plain button; else the drop-down's count (0..20)
    };
    // The buttons the plug-ins want on a toolbar of that kind (0..6): plain ones first.
    QList<TBoutonPlugin> BoutonsPlugins(int genre);
    struct TSousMenu {
        QString Legende;
        bool Actif = false, Visible = true, Coche = false;
    };
    // Sub-item i of a plug-in's drop-down, each time it opens.
    TSousMenu SousMenu(quintptr identifiant, int i);
    bool ClicSousMenu(quintptr identifiant, int i);
    // A click on a plug-in's toolbar button: its OnGereRaccourci with 0.
    bool ClicBoutonPlugin(quintptr identifiant);

    // The synchronisation's hooks, answered by the enabled plug-ins (owned by this host).
    TCrochetsSynchro &crochetsSynchro();
    bool DebutFinSynchronisation(bool lecture, bool debut);
    bool SynchroniserForum(int forum);
    bool SynchroniserServeur(int serveur);
    bool DesactiverSynchroForums(int serveur);
    void XOver(int forum, QByteArrayView ligne);
    void CorpsCharge(int forum, int numero);

    // Called by the exported host functions.
    static TPlugins *hote();
    bool ExecuterAction(const QString &commande);

    // Size limits of the loops over plug-in answers.
    static constexpr int kMaxCarnet = 1000;
    static constexpr int kMaxLignesPlus = 10;

signals:
    void OnCreationPlugin(const QString &fichier, bool actif);
    void OnArretPlugin(const QString &nom, int index, bool actif);
    // A load has finished: hooks may answer differently (caches built on their answers go).
    void OnCharge();

private:
    friend class TPlugin;
    class Appel;  // marks plug-in code on the stack for the whole walk of a hook
    class CrochetsSynchroPlugins;

    void chargerMaintenant();
    void lireAncienneListe();
    void vider();
    std::unique_ptr<TPlugin> creer(const QString &fichier, const QString &nom, bool actif);
    void reglerDrapeaux();
    void journal(const QString &texte) const;
    void erreur(const QString &texte) const;
    bool ecrireListe();
    QString nomDe(TPlugin &p);

    // The buffer holding at least `minimum` bytes and the text with its zero; returns its start.
    char *tampon(int minimum, const QByteArray &texte = {});
    int32_t *taille();
    QByteArray lireTampon(const char *debut = nullptr) const;
    QString lireTexte() const { return QString::fromUtf8(lireTampon()); }
    QByteArrayList lignesPlus(TPointEntree point, bool trier);

    AppContext &m_ctx;
    std::vector<std::unique_ptr<TPlugin>> m_plugins;
    QList<TPlugin *> m_actifs;
    bool m_fDecodage = true, m_fCouleurs = true, m_fTextes = true, m_fXOver = true, m_fCorps = true;
    std::vector<char> m_tampon;
    int32_t m_taille = 0;
    int m_profondeur = 0;
    bool m_rechargementDiffere = false;
    int m_generation = 0;
    TPlugin *m_enCreation = nullptr;
    std::unique_ptr<CrochetsSynchroPlugins> m_synchro;
    // Texts behind the records' text references, by record ('S'/'F', code; 's'/'f' for the
    // host's own records) and field.
    QHash<QPair<char, int>, QByteArrayList> m_textesEnregistrements;
    QHash<int, std::shared_ptr<VostrelInfoServeur>> m_serveurs2;
    QHash<int, std::shared_ptr<VostrelInfoForum>> m_forums2;
    struct TPieceJointe {
        VostrelPieceJointe Enregistrement{};
        QByteArrayList Textes;
    };
    QHash<int, std::shared_ptr<TPieceJointe>> m_piecesJointes;
    void finRequete(QNetworkReply *r);
    QNetworkAccessManager *m_http = nullptr;  // made on the first request (a child)
    QPointer<QNetworkReply> m_requete;
    VostrelFinRequete m_finRequete = nullptr;
};

} // namespace vostrel
