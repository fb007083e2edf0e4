#pragma once
// The main window: owns the run's central components, runs the creation sequence, the deferred
// start-up once it is first shown, and the ordered shutdown (close query, close, destroy). It shows
// the program's state (title, notification icon, status bar, server bar), runs the timers and the
// private messages, switches between online and offline, and opens news URLs.
// Components still to come are stand-ins (ComposantEnAttente) that only log, so the order stays
// visible. The refresh of the open forum and the background pass run on the two sessions; their
// status model feeds the status bar and the activity list. Owner: the composition root. Thread: the UI thread; every deferred handler and timer
// first tests the closing flag.
#include "shell/CommandLine.h"
#include "shell/EtatCommandes.h"
#include "shell/FormBase.h"
#include "shell/JeuImages.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QDockWidget;
class QModelIndex;
class QLabel;
class QMenu;
class QNetworkAccessManager;
class QTimer;
class QToolButton;

namespace Ui {
class FormVostrel;
}

namespace vostrel {

class ComposantEnAttente;
class Raccourcis;
class TActionPrinc;
class TFormMessage;
struct TArticleSource;
class Patienter;
class StartupFolders;
class TDossiersLocaux;
class TEncodageDecodage;
class TAffichageArticle;
class TFichiersTemporaires;
class TFormSuivi;
class TFrameAffiche;
class TFrameArbreMessage;
class THistoriqueNavigation;
class TMonForum;
class TMonMimeDecode;
class TMonEnvoiBis;
class TMonServeur;
class TMonSmileyEntete;
class TMoteurBalises;
class TNntpCliPlus;
class TPlugins;
class TCrochetsArbrePlugins;
class TMonForumSynchro;
class TPasseSynchro;
class TRafraichissement;
class TStatutSynchro;
class VersionCheck;
struct TUnForum;
struct TUnMessageMem;
struct TUnServeur;
class BarreServeurLignes;
class BoutonServeur;
class PanneauSockets;
class PanneauJauge;
class Options;
struct NewsUrl;

class FormVostrel : public FormBaseMainWindow {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> readAllOptions;   // options and views
        std::function<void()> writeAllOptions;
        std::function<QString()> versionText;
        // Whether the desktop offers a notification area (default: ask the desktop).
        std::function<bool()> trayAvailable;
        // Starts an outside program with an argument list, never through a shell (default:
        // QProcess::startDetached). Help pages and web pages go through it.
        std::function<bool(const QString &program, const QStringList &args)> startDetached;
        // The file a message is saved to, from the name offered (default: the save dialog); "" cancels.
        std::function<QString(const QString &propose)> choisirFichierSauvegarde;
        // The article file to open, given the dialog's filters (default: the open dialog); "" cancels.
        std::function<QString(const QString &filtres)> choisirFichierOuverture;
    };

    FormVostrel(AppContext &ctx, const CommandLine &cmd, StartupFolders &folders, Hooks hooks);
    ~FormVostrel() override;

    // --- Owned components, by the names the other parts use. ---
    TMonServeur &MonServeur() { return *m_MonServeur; }
    TMonForum &MonForum() { return *m_MonForum; }
    TMonEnvoiBis &MonEnvoi() { return *m_MonEnvoi; }
    TNntpCliPlus &NntpCliPlus1() { return *m_NntpCliPlus1; }
    TNntpCliPlus &NntpCliPlusSynchro() { return *m_NntpCliPlusSynchro; }
    TMonForumSynchro &MonForumSynchro();
    TRafraichissement &Rafraichissement() { return *m_rafraichissement; }
    TPasseSynchro &PasseSynchro() { return *m_passe; }
    TStatutSynchro &StatutSynchro() { return *m_statut; }
    TEncodageDecodage &EncodageDecodage1() { return *m_EncodageDecodage1; }
    TDossiersLocaux &Dossiers() { return *m_dossiers; }
    // The plug-in host; the trees, the display and the composition call its hooks (TCrochetsPlugins).
    TPlugins &Plugins() { return *m_Plugins; }
    // MnuChoixPlugins: the plug-in dialog, then a reload.
    void ChoixPlugins();
    const ComposantEnAttente *enAttente(const QString &name) const;

    void setPatienter(Patienter *p) { m_patienter = p; }
    // A hand-over from a second launch.
    void handOver(const QString &command, const QString &value);
    // The desktop session ends or a termination signal arrived: save everything, then quit.
    void endSession(const QString &why);
    bool isQuitting() const { return m_quitting; }
    QString pendingUrl() const { return m_pendingUrl; }

    // --- State shown. ---
    void SetStatus(int panel, const QString &text);
    QString statusText(int panel) const;
    QString statusHint(int panel) const;
    QWidget *statusPanelStrip() const { return m_panelStrip; }
    // While set (bulk operations), panel texts are left alone.
    void setBulkOperation(bool on) { m_bulk = on; }
    // Download gauge of panel 3; expected <= 0 empties the panel.
    void setDownloadGauge(qint64 received, qint64 expected);
    // A completion line for the activity list (the last 10 are kept, shown in panel 4's hint).
    void noteActivity(const QString &line);
    QStringList activity() const { return m_activity; }
    // What the background pass is doing, for the icon and panel 5's hint: a forum number, or a
    // server code with newGroups for a new-groups check; running false when idle.
    void setSynchroEnCours(bool running, int forumOuServeur = 0, bool newGroups = false, int corpsRestants = 0);
    bool synchroEnCours() const { return m_synchroRunning; }
    TUnForum *CurrentForum() const { return m_currentForum; }
    // Opens a forum of the registry as the user's choice (SelectionneForum); false when unknown.
    bool OuvrirForum(int numero);

    // --- Forum and message selection (FormVostrelSelection.cpp). ---
    // Opens a forum as the user's choice; mode: what is selected once the list is filled
    // (0 none or the last, 1 the next unread, 2 the last, 3 the next unread skipping read ones).
    void SelectionneForum(TUnForum *forum, int mode);
    // Closes the open forum and opens another (number < 0: none), then fills the message list.
    void LireListeMessagesForum(int numero, int mode, bool sauver, bool relire);
    // A forum's counters follow the store; none when the forum is unknown.
    TUnForum *MajDonnesForum(int numero, bool garderPlusGrand, int dernierXOver, int premierDispo, int annonce);
    // Shows one message (none: the list's focused one).
    void AfficherCorpMessage(TUnMessageMem *message = nullptr);
    // Queues the body of a message of a real server's forum for download.
    void RequestBody(TUnMessageMem *message, bool force, bool demarrer);
    void ShowServerPage(TUnServeur *serveur);
    TUnServeur *serveurAffiche() const { return m_serveurAffiche; }
    TFrameArbreMessage *listeMessages() const;
    // The rule list changed (the rules window, a plonk): the rules forget what they worked out and
    // the message list paints its rows with the new colours and styles.
    void ReglesModifiees();
    TFrameAffiche &frameAffiche() { return *m_FrameAffiche1; }
    // The number of the message whose stored article is shown (0: none).
    int messageAffiche() const { return m_shownMessage; }

    // --- Article display and navigation (FormVostrelAffichage.cpp). ---
    // Display kinds: 0 "info", 1 "vide", 2 "supprime", 3 the article, 4 "encours".
    void Afficher(int genre);
    void Reafficher(bool forcerHtml, bool nouvelAffichage);
    void AfficherPageFixe(int index);
    void AfficherImage(const QString &fichier);  // the page of a clicked picture
    QString PageCourante() const;
    QByteArray ArticleCourant() const { return m_flux; }
    void RetourArriere();
    void RetourAvant();
    bool PeutRetourArriere() const;
    bool PeutRetourAvant() const;
    const THistoriqueNavigation &historique() const { return *m_historique; }
    TFichiersTemporaires &fichiersTemporaires() { return *m_fichiersTemp; }
    // The next unread message, across forums when none is left here (asking first when
    // ConfirmerChangementForum is set); true when one was found.
    // autreForum false: never leaves the open forum.
    bool TrouveNonLu(bool sauterLus, bool depuisDebut, bool seulementNonLus, bool autreForum = true);
    void MessageSuivant();
    void MessagePrecedent();
    void ConversationSuivante();
    void AfficherPere();
    bool PeutAfficherPere() const;
    void FermerBranche();
    void RefreshTitle();
    QString trayTip() const { return m_trayTip; }
    int trayState() const { return m_trayState; }
    bool trayIconShown() const;

    // --- Close, minimise, notification icon. ---
    bool closeMeansMinimise() const { return m_closeMeansMinimise; }
    void InstallTrayIcon();
    void SetTrayIcon(const QString &tip, int state);
    QMenu *trayMenu() const { return m_trayMenu; }
    void WMIconeNotification(QSystemTrayIcon::ActivationReason reason);
    void Ouvrir();          // "Ouvrir": bring the window back
    void quitCommand();     // the quit commands: quit even where close means minimise

    // --- Online and offline, background synchronisation. ---
    bool online() const;
    void setOnline(bool online);
    // "Synchroniser les autres forums" (MnuSynchroniser) and "Rafraîchir tous les forums/serveurs".
    void setSynchroniser(bool on);
    bool RafraichirTousLesForums();
    // The send queue answered a message: flagged in the forum shown.
    void MessageRepondu(int forum, int source);

    // --- Server bar, folders menu, screen layouts and views. ---
    void ConstruireBarreServeur();
    void ConstruireMenuDossiersLocaux();
    QToolButton *serverButton(int code) const;
    // Rebuilds a server button's menu as it is about to open.
    void remplirMenuServeur(QMenu *menu, int code);
    void ExecuterEcran(int n);  // ActEcran<n>
    void AfficherVue(int n);    // ActAfficherX<n>

    // --- Set-up commands (modal windows). ---
    // The group list of a server; subscription changes rebuild the server bar and menus.
    void ouvrirListeForums(int serveur);
    void proprietesServeur(int code);  // code 0: a new server
    bool proprietesForum(int numero);
    // The server of the open forum, else the first real one (0: none).
    int serveurCourant();
    // Loads the picture set of "Interface" into the toolbar's picture lists.
    void InitImagesBoutons(bool repaint);
    const QList<TListeImages> &imagesBoutons() const { return m_images; }

    // --- Services for the other parts. ---
    bool OpenNewsURL(const QString &url, bool createMode, bool messageMode, bool searchOtherForums);
    bool ProcessMessagesThrottled(bool force);
    bool ShowHelp(int topic);
    // F1: the topic of the control's help context (dynamic property "HelpContext"), else that of
    // its nearest parent that has one or is a window.
    bool ShowHelpFor(const QWidget *control);
    static int helpContext(const QWidget *control);
    static constexpr const char *kHelpContext = "HelpContext";
    void AutoSave();
    // The debug menu's tracking window (made on first use); null until then.
    void AfficherSuivi();
    TFormSuivi *formSuivi() const { return m_formSuivi; }
    void MarkShownMessageRead(TUnMessageMem *message);
    bool IsOwnMessage(const QString &from);
    void appliquerFonteGlobale();
    // The message the display shows (0 when none); the display frame sets it.
    void setShownMessage(int numero) { m_shownMessage = numero; }
    VersionCheck &versionCheck() { return *m_version; }

    // --- The command table (ActionPrinc) and the selection its rules read. ---
    TActionPrinc &ActionPrinc() { return *m_actionPrinc; }
    // Runs a command by name through its QAction: false when unknown or disabled.
    bool ExecuteAction(const QString &nom);
    Raccourcis &raccourcis() { return *m_raccourcis; }
    // The message list reports its selection (messages of the open store), the focused message
    // and whether the focused node is a pseudo-conversation; the commands follow.
    void setSelection(const QList<TUnMessageMem *> &messages, TUnMessageMem *focus, bool pseudo = false);
    const QList<TUnMessageMem *> &selection() const { return m_selection; }
    // Selects the list's messages that pass `garder` (place: where the body stands in the download
    // queue, -2 in flight, -1 not queued).
    void SelectionnerMessages(const std::function<bool(const TUnMessageMem &, int place)> &garder);
    TEtatCommandes EtatCommandes();
    // Recomputes every command's enabled and checked state (selection, focus or display changed).
    void MajCommandes();
    // Pop-up menus of the message list and the forum tree, built from the table.
    QMenu *menuMessages() const { return m_menuMessages; }
    QMenu *menuForums() const { return m_menuForums; }
    // The name offered when saving a message: its decoded subject made a safe file name.
    QString nomSauvegarde(const QString &sujetBrut) const;
    const QList<TFormMessage *> &fenetresMessage() const { return m_fenetresMessage; }
    void RaccourcisClavier();
    // The plug-ins' buttons on the main toolbar, rebuilt after every plug-in load.
    void ConstruireBoutonsPlugins();
    // The options were read again from the configuration file: what depends on them follows.
    void appliquerOptions();

    // --- Keyboard and dropped files. ---
    // A key pressed anywhere in the window marks the display as changed (the display frame redraws).
    bool affichageModifie() const { return m_affichageModifie; }
    void setAffichageModifie(bool v) { m_affichageModifie = v; }
    // The plug-in host takes shortcuts here before the commands do; true: taken.
    std::function<bool(QKeyCombination)> OffrirRaccourci;
    // Open composition windows, most recent last; `joindre` attaches files to one.
    void ajouterFenetreComposition(QWidget *fenetre, std::function<void(const QStringList &)> joindre);
    // Files dropped at a screen point go to the composition window there; elsewhere a beep.
    bool DeposerFichiers(const QPoint &global, const QStringList &fichiers);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void create();
    void createComponents();
    void createStatusBar();
    void createTimers();
    void createCommands();
    void nommerVues();  // the view commands' captions, hidden when the view has no name
    void createActionPrinc();
    void sousMenuServeurs(QMenu *parent, const char *nom, std::function<void(int)> action);
    void viderSelection();
    bool estDossierEnvoyes(const TUnForum *f) const;
    TUnMessageMem *messageSeul();
    void apresModification();
    void MarquerSelection(bool lu);
    void BasculerMarque();
    void BasculerSuivi(bool conversation);
    void MarquerToutLu(bool confirmer);
    void MarquerToutLuDate();
    void ChangerSujet();
    void MarquerConversationLue();
    void MarquerReponsesLues();
    void ReconstruireThreads();
    void ouvrirDossier(const TUnForum *dossier);
    void SauverMessage();
    // ActCombiner and ActChargerMessage: an article that is no stored message, shown from a file.
    void Combiner();
    void ChargerMessage();
    bool AfficherFichierArticle(const QString &chemin);
    TArticleSource sourceDe(TUnMessageMem *m, const QString &dossierFichiers);
    TFormMessage *composer(int mode, const QString &supersedes = {});
    void RemplacerMessage();
    bool SupprimerMessageServeur();
    void annulationEnvoyee(int forum, const QByteArray &cible);
    void ordreForums();
    void MajPeutPoster();
    void occupation();
    void premierDemarrage();
    void parametrage();
    void choixInterface();
    void apresChangementForums();
    void avantDesabonner(int numero);
    void remplirMenuServeurs(QMenu *menu, const std::function<void(int)> &action);
    void log(const QString &where, const QString &text);
    void placeholder(const QString &what);
    void NotifyLecture(int etape);
    void layoutStatusPanels();
    void refreshBytes();
    void refreshSocketPanel();
    void minimiser();
    bool closeQuery();
    void closeHandler();
    void onlineChanged(bool online);
    bool routerTouche(QObject *watched, QEvent *event);
    void synchroniserChanged(bool on);
    bool closing() const;
    Options &options() const;

    // Private messages and timer ticks.
    void WMAppStartup();
    void WMOuvrirURL();
    void WMNouvelleVersion();
    void WMFin(int result, int numero);
    void onTimerRelire();
    void onTimerSynchroniser();
    void onTimerEnvoi();
    void wireSendQueue();
    void onTimer10secondes();
    void onTimerMarquerLu();
    void onTimerErreur();
    void createSynchro();
    void createPlugins();
    void arreterSynchro();
    void etatPasse();

    QString helpFile() const;
    // Help mode > 0 and a help file, or a plug-in that gives help.
    bool aideDisponible() const;
    int m_modeAide = 0;
    // ActICQ: the poster's instant-messaging number of the article shown (0 none), to the plug-ins,
    // else to the program named by "ProgrammeICQ" of section "Plus".
    int numeroICQAffiche() const;
    void commandeICQ();
    // The toolbar's pictures from the lists as they stand.
    void appliquerImagesBoutons(bool repaint);
    int hauteurBoutonServeur() const;
    int serveurPourUrl(const NewsUrl &url, const QString &header, bool createMode, bool &stop, bool &created);
    TUnForum *forumCourantOuPremier() const;
    void installerSelection();
    void brancherArbre(class TFrameArbre *arbre);
    void brancherListe(TFrameArbreMessage *liste);
    void ConnexionForumSelectionne();
    void pagePseudo(const QModelIndex &noeud);
    // The process's current folder becomes the working root (as each message is shown).
    void entrerRacineTravail();
    void suivi(const QString &categorie, const QString &texte);
    void apresSelectionMessage(TUnMessageMem *m);
    bool estMessageCharge(int numero) const;
    TUnForum *forumNonLuSuivant();

    std::unique_ptr<Ui::FormVostrel> m_ui;
    const CommandLine &m_cmd;
    StartupFolders &m_folders;
    Hooks m_hooks;

    // Central components, created in this order and freed in the reverse one.
    std::unique_ptr<TEncodageDecodage> m_EncodageDecodage1;
    std::unique_ptr<TMonMimeDecode> m_MonMimeDecode;
    std::unique_ptr<TMonMimeDecode> m_MonMimeDecodeTmp;
    std::unique_ptr<TMonServeur> m_MonServeur;
    std::unique_ptr<TDossiersLocaux> m_dossiers;
    std::unique_ptr<TMonSmileyEntete> m_MonSmileyEntete;
    std::unique_ptr<TMonForum> m_MonForum;
    std::unique_ptr<TMonEnvoiBis> m_MonEnvoi;
    std::unique_ptr<TNntpCliPlus> m_NntpCliPlus1;
    std::unique_ptr<TNntpCliPlus> m_NntpCliPlusSynchro;
    // The status model and the plug-in hooks outlive the two flows that use them; the background
    // pass holds the background store (MonForumSynchro).
    std::unique_ptr<TStatutSynchro> m_statut;
    std::unique_ptr<TPlugins> m_Plugins;
    std::unique_ptr<TCrochetsArbrePlugins> m_crochetsArbre;  // the message list's plug-in hooks
    std::unique_ptr<TMoteurBalises> m_moteurListe;            // the message list's cell texts
    std::unique_ptr<TRafraichissement> m_rafraichissement;
    std::unique_ptr<TPasseSynchro> m_passe;
    std::unique_ptr<QNetworkAccessManager> m_HttpCli1;
    std::unique_ptr<VersionCheck> m_version;
    std::unique_ptr<ComposantEnAttente> m_SMTPMail;
    std::unique_ptr<ComposantEnAttente> m_SpellChecker1;
    std::unique_ptr<TFrameAffiche> m_FrameAffiche1;
    std::unique_ptr<TAffichageArticle> m_affichage;
    std::unique_ptr<THistoriqueNavigation> m_historique;
    std::unique_ptr<TFichiersTemporaires> m_fichiersTemp;  // the display folder's files to delete

    QTimer *m_TimerRelire = nullptr;
    QTimer *m_TimerSynchroniser = nullptr;
    QTimer *m_TimerEnvoi = nullptr;
    QTimer *m_Timer10secondes = nullptr;
    QTimer *m_TimerMarquerLu = nullptr;
    QTimer *m_TimerErreur = nullptr;

    QWidget *m_panelStrip = nullptr;
    QList<QLabel *> m_panels;  // 0..6; 0 and 3 are drawn
    PanneauSockets *m_panel0 = nullptr;
    PanneauJauge *m_panel3 = nullptr;
    QStringList m_activity;
    bool m_bulk = false;

    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    QString m_trayTip;
    int m_trayState = -1;
    bool m_wasMaximised = false;

    Patienter *m_patienter = nullptr;
    QMenu *m_debugMenu = nullptr;
    TUnForum *m_currentForum = nullptr;
    int m_shownMessage = 0;
    // Selection state: one forum change at a time; the server whose page is shown; a forum chosen
    // from a server button's menu; the list being filled (its events ignored); the raw article.
    bool m_changementForum = false;
    TUnServeur *m_serveurAffiche = nullptr;
    bool m_choisiBarre = false;
    bool m_remplissage = false;
    bool m_outboxARelire = false;
    TFormSuivi *m_formSuivi = nullptr;  // a refill of the open outbox is on its way
    QByteArray m_flux;
    int m_markReadTag = 0;
    QDateTime m_lastSave;
    QElapsedTimer m_lastPump;
    bool m_pumping = false;
    bool m_shown = false;
    bool m_startupPosted = false;
    bool m_startupDone = false;
    bool m_closeMeansMinimise = true;
    bool m_quitting = false;
    bool m_closed = false;
    bool m_inClose = false;
    bool m_quitWithoutSaving = false;
    bool m_synchroRunning = false;
    bool m_passeDemandee = false;  // a pass started by "Tout rafraîchir" with the synchronisation off
    int m_synchroCible = 0;
    bool m_synchroNouveaux = false;
    int m_synchroCorps = 0;
    QString m_pendingUrl;
    QString m_publicAddress;
    QToolButton *m_btnEnLigne = nullptr;
    // The server bar: one scrolling line in the toolbar, or wrapped on several lines in a dock.
    QDockWidget *m_dockServeur = nullptr;
    BarreServeurLignes *m_lignesServeur = nullptr;
    QList<QPointer<BoutonServeur>> m_boutonsServeur;
    bool m_barreUneLigne = true;
    bool m_affichageModifie = false;
    int m_raccourciPris = 0;
    struct FenetreComposition {
        QPointer<QWidget> fenetre;
        std::function<void(const QStringList &)> joindre;
    };
    QList<FenetreComposition> m_compositions;
    QList<TListeImages> m_images;  // ImgBouton, ImgBoutonDouble
    TActionPrinc *m_actionPrinc = nullptr;
    std::unique_ptr<Raccourcis> m_raccourcis;
    QMenu *m_menuMessages = nullptr;
    QMenu *m_menuForums = nullptr;
    QToolButton *m_btnEnvoi = nullptr;
    QLabel *m_labelPeutPoster = nullptr;
    QList<TUnMessageMem *> m_selection;
    TUnMessageMem *m_focus = nullptr;
    bool m_pseudo = false;
    QList<TFormMessage *> m_fenetresMessage;
};

} // namespace vostrel
