// The main window's command table: the commands attached to their handlers in one place, the
// state their enabling rules read, the menus, toolbar and pop-up menus built from the table, the
// shortcut files, and the commands whose work the window does itself (read state, mark, follow,
// save as, cancel, supersede, compose, change the subject, mark all read). Each handler checks its
// preconditions again: a command may be run by name or by a key press after the state changed.
#include "shell/FormVostrel.h"

#include "compose/AnnulationMessage.h"
#include "compose/ArticleSortant.h"
#include "compose/CancelLock.h"
#include "compose/FormMessage.h"
#include "compose/FormSignature.h"
#include "compose/MonEnvoiBis.h"
#include "display/charset/EncodageDecodage.h"
#include "plugins/Plugins.h"
#include "shell/ActionPrinc.h"
#include "display/FrameAffiche.h"
#include "display/FrameArbreMessage.h"
#include "display/page/AffichageArticle.h"
#include "display/page/FichiersTemporaires.h"
#include "shell/ConfigStore.h"
#include "shell/Log.h"
#include "shell/DateUtil.h"
#include "shell/FormRaccourci.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/Raccourci.h"
#include "shell/Raccourcis.h"
#include "shell/ResourceString.h"
#include "store/Conversations.h"
#include "store/DossiersLocaux.h"
#include "store/FormMarquerToutLu.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "store/UnMessageMem.h"
#include "transport/NntpCliPlus.h"
#include "transport/Rafraichissement.h"
#include "ui_FormVostrel.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace vostrel {

namespace {

// A server counts as real only when it exists, its code is above 0 and below
// TDossiersLocaux::kServeurMessages, and its VraiServeur flag is set. The commands that talk to a
// server (refresh, forum properties, follow, cancel) test this first, so a forum on any other code
// never reaches the network code.
bool serveurReel(const TUnServeur *s)
{
    return s && s->Code > 0 && s->Code < TDossiersLocaux::kServeurMessages && s->VraiServeur;
}

// ConstruireBoutonsPlugins marks each plug-in action with this property and finds the old ones
// again by it. Any toolbar action that holds a valid value for it is removed at the next rebuild.
constexpr const char *kPlugin = "Plugin";  // a toolbar item's plug-in identifier

} // namespace

// ---- The table and where its commands appear ----

void FormVostrel::createActionPrinc()
{
    // The table must exist before anything below uses it. Until this line runs, MajCommandes and
    // ExecuteAction return at once because m_actionPrinc is still null.
    m_actionPrinc = new TActionPrinc(this);
    TActionPrinc &t = *m_actionPrinc;
    // The state is built again by EtatCommandes each time the table asks for it. The enabling
    // rules therefore read the live selection, focus and connection, not a copy taken here.
    t.etatCourant = [this] { return EtatCommandes(); };
    // An exception thrown by a handler goes to the log with the command's name and "TFormVostrel"
    // as its origin. When no log is set in the context it is dropped silently.
    t.surException = [this](const QString &nom, const QString &message) {
        if (m_ctx.log)
            m_ctx.log->logException(message, QStringLiteral("TFormVostrel"), nom);
    };
    // Registers a name with its handler. An empty handler `{}` puts the command in the table while
    // its real work comes from a connection made elsewhere, as with the four names in the loop
    // below.
    const auto attacher = [&t](const char *nom, std::function<void()> h) { t.attacher(QString::fromLatin1(nom), std::move(h)); };
    // Made and connected by the window's creation.
    for (const char *nom : {"ActQuitter", "MnuOptEnLigne", "MnuSynchroniser", "ActRaffraichirSynchro"})
        attacher(nom, {});
    // The two reading toggles keep their state in the settings (on by default); the open forum's
    // refresh follows the body one at once.
    for (const auto &[nom, cle] : {std::pair{"MnuOptRelire", "Relire"}, std::pair{"MnuRecupererCorps", "RecupererCorps"}}) {
        // An action that the table does not know is skipped. It then gets no saved state and no
        // toggle connection.
        QAction *a = t.action(QString::fromLatin1(nom));
        if (!a)
            continue;
        const QString k = QString::fromLatin1(cle);
        const bool corps = k == QLatin1String("RecupererCorps");
        // The value is read from section "Init" and defaults to on. With no configuration at all,
        // both toggles also start checked.
        const bool on = !m_ctx.config || m_ctx.config->readBool(QStringLiteral("Init"), k, true);
        {
            // Blocking the signals while the first state is set keeps any slot already connected
            // to toggled from running for this initial value.
            const QSignalBlocker bloque(a);
            a->setChecked(on);
        }
        // Only "RecupererCorps" is copied into the refresh component. "Relire" lives only in the
        // action and the configuration.
        if (corps && m_rafraichissement)
            m_rafraichissement->RecupererCorps = on;
        // From now on, each toggle writes the new state back under the same key. The body toggle
        // also reaches the open forum's refresh at once, without waiting for a restart.
        connect(a, &QAction::toggled, this, [this, k, corps](bool coche) {
            if (m_ctx.config)
                m_ctx.config->writeBool(QStringLiteral("Init"), k, coche);
            if (corps && m_rafraichissement)
                m_rafraichissement->RecupererCorps = coche;
        });
        // The command is registered with no handler because its whole effect comes from the
        // toggled connection made just above.
        attacher(nom, {});
    }
    attacher("ActIconize", [this] { minimiser(); });
    attacher("ActICQ", [this] { commandeICQ(); });
    // The refresh runs only for an open forum whose server is real. On a local folder the command
    // does nothing, even when it is run by name.
    attacher("ActRaffraichir", [this] {
        if (m_currentForum && serveurReel(m_MonServeur->ServeurSelonCode(m_currentForum->Serveur)))
            m_rafraichissement->Rafraichir(true);
    });
    attacher("ActAnnulerTousChargement", [this] { m_rafraichissement->AnnulerChargements(); });
    attacher("ActParametrage", [this] { parametrage(); });
    // "ActListeForums" and "ActForums" run the same code. Both open the group list of the server
    // that serveurCourant returns.
    attacher("ActListeForums", [this] { ouvrirListeForums(serveurCourant()); });
    attacher("ActForums", [this] { ouvrirListeForums(serveurCourant()); });
    attacher("ActNouveauServeur", [this] { proprietesServeur(0); });
    // serveurCourant returns 0 when no server exists, and in that case the properties window is
    // not opened.
    attacher("ActProprieteServeur", [this] {
        if (const int code = serveurCourant())
            proprietesServeur(code);
    });
    attacher("ActProprieteForum", [this] {
        if (m_currentForum && serveurReel(m_MonServeur->ServeurSelonCode(m_currentForum->Serveur)))
            proprietesForum(m_currentForum->Numero);
    });
    attacher("ActOrdreForums", [this] { ordreForums(); });
    attacher("ActChoixInterface", [this] { choixInterface(); });
    attacher("ActOccupation", [this] { occupation(); });
    attacher("MnuChoixPlugins", [this] { ChoixPlugins(); });
    attacher("ActRaccourciClavier", [this] { RaccourcisClavier(); });
    // The five compose commands differ only in the mode they pass. composer checks the forum, the
    // single selection and the command's enabling rule again before it opens a window.
    attacher("ActNouveauMessage", [this] { composer(mcNouveau); });
    attacher("ActRepondreMessage", [this] { composer(mcReponse); });
    attacher("ActTransfererMessage", [this] { composer(mcTransfert); });
    attacher("ActTransfererMessage2", [this] { composer(mcTransfertSansCitation); });
    attacher("ActEditerMessage", [this] { composer(mcEdition); });
    attacher("ActSupersedesMessage", [this] { RemplacerMessage(); });
    attacher("ActSupprimerMessage", [this] { SupprimerMessageServeur(); });
    attacher("ActSauveMessage", [this] { SauverMessage(); });
    attacher("ActMarquerLu", [this] { MarquerSelection(true); });
    attacher("ActMarquerNonLu", [this] { MarquerSelection(false); });
    attacher("ActMarquer", [this] { BasculerMarque(); });
    attacher("ActMessageSuivi", [this] { BasculerSuivi(false); });
    attacher("ActConversationSuivie", [this] { BasculerSuivi(true); });
    attacher("ActMarquerToutLu", [this] { MarquerToutLu(false); });
    attacher("ActMarquerToutLuConfirm", [this] { MarquerToutLu(true); });
    attacher("ActMarquerToutLuDate", [this] { MarquerToutLuDate(); });
    attacher("ActChangerSujet", [this] { ChangerSujet(); });
    attacher("ActCombiner", [this] { Combiner(); });
    attacher("ActChargerMessage", [this] { ChargerMessage(); });
    attacher("ActMarquerConversationLu", [this] { MarquerConversationLue(); });
    attacher("ActMarquerReponsesLues", [this] { MarquerReponsesLues(); });
    attacher("ActReconstruireThreads", [this] { ReconstruireThreads(); });
    attacher("ActMessagesEnvoyes", [this] { ouvrirDossier(m_dossiers->Envoyes()); });
    attacher("ActMessagesAttente", [this] { ouvrirDossier(m_dossiers->AEnvoyer()); });
    attacher("ActMessagesBrouillons", [this] { ouvrirDossier(m_dossiers->Brouillons()); });
    // The signatures window is a modal dialog on the stack. exec() blocks until it closes, and the
    // window is destroyed when the handler returns.
    attacher("Signatures1", [this] {
        TFormSignature signatures(m_ctx, *m_MonServeur, this);
        signatures.exec();
    });
    attacher("ActMessageSuivant", [this] { MessageSuivant(); });
    attacher("ActMessagePrecedent", [this] { MessagePrecedent(); });
    // The unread walks of the message list: (skip read, from the top, only unread).
    attacher("ActTrouveNonLuSuivant", [this] { TrouveNonLu(false, true, true); });
    attacher("ActTrouveNonLuSuivant2", [this] { TrouveNonLu(true, true, true); });
    // Compared with ActTrouveNonLuSuivant2, this walk differs only in its second flag: it starts
    // where the list stands instead of from the top.
    attacher("ActTrouveNonLuSuivant3", [this] { TrouveNonLu(true, false, true); });
    // Full screen, source and print are the display frame's.
    attacher("ActPleinEcran", [this] { m_FrameAffiche1->PleinEcran(); });
    attacher("ActSourceMessage", [this] { m_FrameAffiche1->SourceMessage(); });
    // The print command belongs to the display frame. Its own "ActImprimer" action is found by
    // object name and triggered; when the frame has no such action, nothing happens.
    attacher("ActImprimer", [this] {
        if (QAction *imprimer = m_FrameAffiche1->findChild<QAction *>(QStringLiteral("ActImprimer")))
            imprimer->trigger();
    });
    // The message list's branches and selections by kind.
    attacher("ActOuvrirTout", [this] {
        if (TFrameArbreMessage *liste = listeMessages())
            liste->OuvrirTout();
    });
    attacher("ActFermerTout", [this] {
        if (TFrameArbreMessage *liste = listeMessages())
            liste->FermerTout();
    });
    // The predicate keeps every message, so the whole list becomes selected.
    attacher("ActSelectionTout", [this] { SelectionnerMessages([](const TUnMessageMem &, int) { return true; }); });
    // Being downloaded: in the body queue or in flight.
    attacher("ActSelectionChargement", [this] { SelectionnerMessages([](const TUnMessageMem &, int place) { return place != -1; }); });
    attacher("ActSelectionNonCharge", [this] { SelectionnerMessages([](const TUnMessageMem &m, int) { return !m.Charge; }); });
    attacher("ActSelectionNonLu", [this] { SelectionnerMessages([](const TUnMessageMem &m, int) { return !m.Lu; }); });
    attacher("ActSelectionNonChargeNonLu",
             [this] { SelectionnerMessages([](const TUnMessageMem &m, int) { return !m.Charge && !m.Lu; }); });

    // Screen layouts and views join the list (connected where they are made).
    for (int n = 0; n <= 152; ++n)
        if (QAction *a = findChild<QAction *>(QStringLiteral("ActEcran%1").arg(n))) {
            // Only the ActEcran names that exist, from 0 to 152, join the table, and gaps are
            // skipped. Each joins with an empty second argument and no handler, because
            // ExecuterEcran is connected where the actions are made.
            t.ajouter(a, QString());
            t.attacher(a->objectName(), {});
        }
    for (int n = 0; n <= 10; ++n)
        if (QAction *a = findChild<QAction *>(QStringLiteral("ActAfficherX%1").arg(n))) {
            // Existing view commands ActAfficherX0 to ActAfficherX10 join with "Message" as their
            // second argument, where the screen layouts get an empty one.
            t.ajouter(a, QStringLiteral("Message"));
            t.attacher(a->objectName(), {});
        }

    // Menus.
    QMenuBar *barre = m_ui->MainMenu;
    // Builds a named top-level menu and inserts it before `avant`. Since every call passes the
    // Options menu's action, the menus keep their creation order: Serveur, Forum, Message,
    // Configuration, then Options.
    const auto menu = [&](const char *nom, const QString &titre, QAction *avant) {
        auto *m = new QMenu(titre, this);
        m->setObjectName(QString::fromLatin1(nom));
        barre->insertMenu(avant, m);
        return m;
    };
    QMenu *fichier = m_ui->MnuFichier;
    // The designer's File items are cleared so that the menu holds only the table's commands, in
    // the order of the list.
    fichier->clear();
    TActionPrinc::remplir(fichier, {"ActParametrage", "-", "ActMessagesAttente", "ActMessagesEnvoyes", "ActMessagesBrouillons",
                                    "ActDossierSauvegarde", "-", "ActIconize", "-", "ActQuitter"}, t);
    QAction *options = m_ui->MnuOptions->menuAction();
    QMenu *serveur = menu("MnuServeur", QStringLiteral("&Serveur"), options);
    TActionPrinc::remplir(serveur, {"ActNouveauServeur"}, t);
    // The property and group-list entries get a submenu with one item per server, filled each time
    // it opens. The chosen server's code goes to the callback.
    sousMenuServeurs(serveur, "ActProprieteServeur", [this](int code) { proprietesServeur(code); });
    sousMenuServeurs(serveur, "ActSupprimerServeur", {});
    sousMenuServeurs(serveur, "ActForums", [this](int code) { ouvrirListeForums(code); });
    TActionPrinc::remplir(serveur, {"ActOrdreForums", "ActActionServeur", "-", "ActChercherMessage"}, t);
    QMenu *forum = menu("MnuForum", QStringLiteral("Forum"), options);
    TActionPrinc::remplir(forum, {"ActRaffraichir", "ActRecupMessages", "-", "ActListeForums",
                                  "ActProprieteForum", "ActReinitialiserForum", "-", "ActRecherche", "ActRechercheID",
                                  "ActStatistique"}, t);
    QMenu *message = menu("MnuMessage", QStringLiteral("&Message"), options);
    // Adds a named submenu under `parent`, fills it from the table and returns it so it can be
    // found later by its object name.
    const auto sousMenu = [this, &t](QMenu *parent, const char *nom, const QString &titre, const QList<const char *> &noms) {
        QMenu *m = parent->addMenu(titre);
        m->setObjectName(QString::fromLatin1(nom));
        TActionPrinc::remplir(m, noms, t);
        return m;
    };
    TActionPrinc::remplir(message, {"ActNouveauMessage", "ActRepondreMessage", "ActTransfererMessage", "ActTransfererMessage2",
                                    "ActEditerMessage", "ActSupersedesMessage", "ActSupprimerMessage", "-", "ActMarquerLu",
                                    "ActMarquerNonLu", "ActMarquerToutLu"}, t);
    sousMenu(message, "MnuMarquer", QStringLiteral("Marquer"),
             {"ActMarquerLuConv", "ActMarquerConversationLu", "ActMarquerReponsesLues", "ActMarquerNonCharge",
              "ActMarquerToutLuConfirm", "ActMarquerToutLuDate", "-", "ActMarquer", "ActMessageSuivi", "ActConversationSuivie",
              "MnuConversationAuto"});
    message->addSeparator();
    TActionPrinc::remplir(message, {"ActSauveMessage", "ActSourceMessage", "ActImprimer", "ActPiecesJointes", "ActChangerSujet"}, t);
    sousMenu(message, "MnuOutils", QStringLiteral("Outils"), {"ActCombiner", "ActRot13", "ActVoirXFace", "ActChargerMessage"});
    sousMenu(message, "MnuDossiers", QStringLiteral("Dossiers"),
             {"ActCopierDansDossier", "ActCopierDansDossierThread", "ActDeplacerDansDossier", "-", "ActSupprimerMessageLocalUn",
              "ActSupprimerMessageLocalThread"});
    message->addSeparator();
    sousMenu(message, "MnuNavigation", QStringLiteral("Navigation"),
             {"ActMessagePrecedent", "ActMessageSuivant", "ActTrouveNonLuSuivant", "ActTrouveNonLuSuivant2",
              "ActTrouveNonLuSuivant3", "-", "ActOuvrirTout", "ActFermerTout", "-", "ActPleinEcran"});
    sousMenu(message, "MnuSelection", QStringLiteral("Sélection"),
             {"ActSelectionTout", "ActSelectionChargement", "ActSelectionNonCharge", "ActSelectionNonLu", "ActSelectionNonChargeNonLu"});
    sousMenu(message, "MnuTelechargement", QStringLiteral("Téléchargement"),
             {"MnuTelechargerConversation", "MnuTelechargerMessage", "MnuRetelechargerMessage", "MnuAnnulerChargementBis",
              "MnuAnnulerChargement", "ActAnnulerTousChargement"});
    QMenu *config = menu("MnuConfiguration", QStringLiteral("Configuration"), options);
    TActionPrinc::remplir(config, {"Signatures1", "Formulations1", "MnuOptEditerSmileys", "MnuFiltrage", "ActNouvelleRegle",
                                   "ActPlonker", "-", "ActApparence", "MnuChoixPlugins"}, t);
    QMenu *opt = m_ui->MnuOptions;
    // The Options menu is refilled in place, so the action that anchors the inserted menus keeps
    // its position in the menu bar.
    opt->clear();
    TActionPrinc::remplir(opt, {"MnuOptEnLigne", "MnuOptRelire", "MnuRecupererCorps", "MnuSynchroniser", "ActRaffraichirSynchro", "MnuVerification",
                                "ActReconstruireThreads", "-", "ActPreference", "ActChoixLangue", "ActChoixInterface",
                                "ActChoixAffichage", "ActColonnes", "MnuColonneChoix", "ActVue", "ActRaccourciClavier",
                                "ActOccupation"}, t);

    // Toolbar: the composing and reading commands.
    QToolBar *outils = m_ui->ToolBarPrinc;
    // Each entry pairs a command with a short button text. A "-" entry stands for a separator.
    const struct {
        const char *nom;
        const char *court;  // the button's text; the caption stays its hint
    } boutons[] = {{"ActNouveauMessage", "Nouveau"}, {"ActRepondreMessage", "Répondre"}, {"-", ""},
                   {"ActRaffraichir", "Rafraîchir"}, {"ActRaffraichirSynchro", "Tout rafraîchir"}, {"-", ""},
                   {"ActMarquerToutLu", "Tout lu"}, {"ActRecherche", "Rechercher"}, {"-", ""}};
    for (const auto &b : boutons) {
        if (b.nom[0] == '-') {
            outils->addSeparator();
            continue;
        }
        QAction *a = t.action(QString::fromLatin1(b.nom));
        // Only the icon text is shortened. The action's caption is left alone, so the menus still
        // show the full caption and the button keeps it as its hint.
        a->setIconText(QString::fromUtf8(b.court));
        outils->addAction(a);
    }

    // The send button (not a command: enabled while the queue holds messages) and the posting label.
    m_btnEnvoi = new QToolButton(this);
    m_btnEnvoi->setObjectName(QStringLiteral("BtnEnvoi"));
    m_btnEnvoi->setText(QStringLiteral("Envoyer"));
    connect(m_btnEnvoi, &QToolButton::clicked, this, [this] {
        // The queue is told the current online state before each send, so a click always acts on
        // the state shown in the window.
        m_MonEnvoi->setEnLigne(online());
        m_MonEnvoi->Envoyer(false);
    });
    outils->addWidget(m_btnEnvoi);
    // The queue's indication text becomes the button's tooltip as it changes.
    connect(m_MonEnvoi.get(), &TMonEnvoiBis::OnIndication, m_btnEnvoi, &QToolButton::setToolTip);
    connect(m_MonEnvoi.get(), &TMonEnvoiBis::OnListeModifiee, this, [this] {
        // Any change to the queue refreshes the commands. This also turns the send button on or
        // off as the count crosses zero.
        MajCommandes();
        // An open outbox follows the queue, once the change at hand is over (the records shown
        // are replaced).
        if (!m_outboxARelire && m_currentForum && m_currentForum == m_dossiers->AEnvoyer()) {
            // The flag merges a burst of queue changes into one refill. Later changes skip
            // scheduling until the queued call has cleared it.
            m_outboxARelire = true;
            // The queued call runs after the current change has finished. It checks again that the
            // window is not closing, that the outbox is still the open forum and that no forum
            // change or list fill is under way, then reads the list again with mode 0, saving and
            // rereading.
            QMetaObject::invokeMethod(this, [this] {
                m_outboxARelire = false;
                const TUnForum *a = m_dossiers->AEnvoyer();
                if (closing() || !a || m_currentForum != a || m_changementForum || m_remplissage)
                    return;
                LireListeMessagesForum(a->Numero, 0, true, true);
            }, Qt::QueuedConnection);
        }
    });
    m_labelPeutPoster = new QLabel(this);
    m_labelPeutPoster->setObjectName(QStringLiteral("LabelPeutPoster"));
    // Plain text keeps a server-supplied or translated string from being read as rich text.
    m_labelPeutPoster->setTextFormat(Qt::PlainText);
    outils->addWidget(m_labelPeutPoster);

    // Pop-up menus of the message list and the forum tree (the trees show them).
    m_menuMessages = new QMenu(this);
    m_menuMessages->setObjectName(QStringLiteral("PopupMessages"));
    TActionPrinc::remplir(m_menuMessages, {"ActRepondreMessage", "ActTransfererMessage", "-", "ActMarquerLu", "ActMarquerNonLu",
                                           "ActMarquerConversationLu", "ActMarquer", "ActMessageSuivi", "ActConversationSuivie",
                                           "-", "ActSauveMessage", "ActSourceMessage", "ActCopierDansDossier",
                                           "ActSupprimerMessageLocalUn", "ActSupprimerMessage", "ActChangerSujet", "-",
                                           "ActNouvelleRegle", "ActPlonker"}, t);
    m_menuForums = new QMenu(this);
    m_menuForums->setObjectName(QStringLiteral("PopupForums"));
    TActionPrinc::remplir(m_menuForums, {"ActRaffraichir", "ActMarquerToutLu", "ActMarquerToutLuConfirm", "-",
                                         "ActProprieteForum", "ActStatistique", "ActReinitialiserForum"}, t);

    // The shortcut files: the built-in set first, then the user's.
    m_raccourcis = std::make_unique<Raccourcis>(m_ctx);
    // The list is fetched through a lambda each time it is asked for, so the shortcut files always
    // see the table's actions as they stand.
    m_raccourcis->ajouterListe({TActionPrinc::nomListe(), [this] { return m_actionPrinc->actions(); }});
    // The display frame's command list joins here when it has one:
    // m_raccourcis->ajouterListe({QStringLiteral("ActionWeb"), [this] { return <display frame's commands>; }});
    m_raccourcis->SaveShortcuts(true);
    m_raccourcis->LoadShortcuts(false);

    // A key a plug-in registered goes to it before the commands see it.
    if (!OffrirRaccourci)
        OffrirRaccourci = [this](QKeyCombination k) {
            // The default is installed only when nothing was set before. A key with no plug-in
            // value (0) is never offered, and a true answer from the plug-ins takes the key before
            // the commands see it.
            const quint16 v = raccourci::valeur(k);
            return v != 0 && m_Plugins->Raccourci(v);
        };
    // Connecting and closing the main session change the "connecte" state that several enabling
    // rules read.
    connect(m_NntpCliPlus1.get(), &TNntpCli::OnSessionConnected, this, [this] { MajCommandes(); });
    connect(m_NntpCliPlus1.get(), &TNntpCli::OnSessionClosed, this, [this] { MajCommandes(); });
    connect(m_ui->MnuOptEnLigne, &QAction::toggled, this, [this] { MajCommandes(); });
    // A cancel reported as sent is marked on the local copy through annulationEnvoyee, and not
    // before.
    connect(m_MonEnvoi.get(), &TMonEnvoiBis::OnAnnulationEnvoyee, this, &FormVostrel::annulationEnvoyee);
    // Every load makes the plug-ins again: their buttons are asked for anew.
    connect(m_Plugins.get(), &TPlugins::OnCharge, this, &FormVostrel::ConstruireBoutonsPlugins);
    // The first pass gives every command its starting enabled and checked state.
    MajCommandes();
}

void FormVostrel::ConstruireBoutonsPlugins()
{
    // During close the toolbar is left alone, even when a plug-in load arrives late.
    if (closing())
        return;
    QToolBar *barre = m_ui->ToolBarPrinc;
    // actions() returns a copy of the list, so removing actions inside the loop does not disturb
    // the loop. deleteLater frees each removed action once control returns to the event loop.
    for (QAction *a : barre->actions())
        if (a->property(kPlugin).isValid()) {
            barre->removeAction(a);
            a->deleteLater();
        }
    // Small icons use picture set 0 and large ones set 1. value() gives an empty set when the
    // lists are not loaded, so index lookups then find no picture.
    const bool petites = options().AfficherPetitesIcones;
    const QList<QImage> images = m_images.value(petites ? 0 : 1).images;
    for (const TPlugins::TBoutonPlugin &b : m_Plugins->BoutonsPlugins(petites ? 0 : 1)) {
        QPixmap image;
        // A negative index means the plug-in brings its own picture file.
        if (b.Image < 0) {
            // The plug-in's own picture: its top-left colour is transparent.
            const QImage fichier(b.Fichier);
            // A file that cannot be read drops that button, with a beep, while the other buttons
            // are still built.
            if (fichier.isNull()) {
                if (m_ctx.notifier)
                    m_ctx.notifier->beep();
                continue;
            }
            // The pixel at (0,0) is the colour made transparent. A picture whose corner is part of
            // the drawing loses that colour everywhere.
            image = QPixmap::fromImage(avecTransparence(fichier, fichier.pixel(0, 0)));
        } else if (b.Image < images.size()) {
            image = QPixmap::fromImage(images[b.Image]);
        }
        auto *a = new QAction(QIcon(image), b.Legende, barre);
        // The identifier is kept as a property both for the next rebuild's removal pass and as the
        // value passed back to the plug-in on a click.
        a->setProperty(kPlugin, QVariant::fromValue(quint64(b.Identifiant)));
        const quintptr id = b.Identifiant;
        // A negative SousMenus gives a plain button. Any other value gives a drop-down menu whose
        // entries are labelled by index until it first opens.
        if (b.SousMenus < 0) {
            connect(a, &QAction::triggered, this, [this, id] { m_Plugins->ClicBoutonPlugin(id); });
        } else {
            auto *menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("MenuPlugin"));
            // At most 20 entries are made. For example, SousMenus 25 yields entries 0 to 19, and 0
            // yields an empty menu.
            for (int i = 0; i < qMin(b.SousMenus, 20); ++i) {
                QAction *sous = menu->addAction(QString::number(i));
                connect(sous, &QAction::triggered, this, [this, id, i] { m_Plugins->ClicSousMenu(id, i); });
            }
            // The labels and states are asked of the plug-in every time the menu opens, so they
            // follow the plug-in's state without rebuilding the toolbar.
            connect(menu, &QMenu::aboutToShow, this, [this, menu, id] {
                const QList<QAction *> sous = menu->actions();
                for (int i = 0; i < sous.size(); ++i) {
                    const TPlugins::TSousMenu m = m_Plugins->SousMenu(id, i);
                    sous[i]->setText(m.Legende);
                    sous[i]->setEnabled(m.Actif);
                    sous[i]->setVisible(m.Visible);
                    // Checkable is set from the same flag as checked, so an entry shows a check
                    // mark only while it is checked.
                    sous[i]->setCheckable(m.Coche);
                    sous[i]->setChecked(m.Coche);
                }
            });
            a->setMenu(menu);
        }
        // At the position asked, within the toolbar's items less the online button's.
        const QList<QAction *> presentes = barre->actions();
        // The position is clamped to the last existing item. With 5 items, a Position of 9 becomes
        // 4 and the button goes before the last item, and a negative Position becomes 0. On an
        // empty toolbar, value() returns null and the action is appended.
        const int position = qBound(0, b.Position, qMax(0, int(presentes.size()) - 1));
        barre->insertAction(presentes.value(position), a);
    }
}

void FormVostrel::sousMenuServeurs(QMenu *parent, const char *nom, std::function<void(int)> action)
{
    // The submenu takes the command's caption and hangs from the command's action, which is the
    // entry added to `parent`.
    QAction *a = m_actionPrinc->action(QString::fromLatin1(nom));
    auto *sous = new QMenu(a->text(), this);
    sous->setObjectName(QString::fromLatin1(nom));
    a->setMenu(sous);
    parent->addAction(a);
    // Without a callback the submenu is never filled and stays empty.
    if (action)
        connect(sous, &QMenu::aboutToShow, this, [this, sous, action] { remplirMenuServeurs(sous, action); });
}

bool FormVostrel::ExecuteAction(const QString &nom)
{
    // Returns false before the table exists, as well as for an unknown or disabled command.
    return m_actionPrinc && m_actionPrinc->ExecuteAction(nom);
}

// ---- State ----

bool FormVostrel::estDossierEnvoyes(const TUnForum *f) const
{
    // Only the exact folder object that the folder registry returns counts as the sent folder. A
    // null forum never does.
    return f && f == m_dossiers->Envoyes();
}

void FormVostrel::setSelection(const QList<TUnMessageMem *> &messages, TUnMessageMem *focus, bool pseudo)
{
    m_selection = messages;
    // When the caller gives no focus, the first selected message takes its place. An empty
    // selection gives a null focus, because value(0) returns a null pointer.
    m_focus = focus ? focus : messages.value(0);
    m_pseudo = pseudo;
    MajCommandes();
}

void FormVostrel::SelectionnerMessages(const std::function<bool(const TUnMessageMem &, int place)> &garder)
{
    TFrameArbreMessage *liste = listeMessages();
    if (!liste)
        return;
    const auto &place = liste->modele().placeTelechargement;
    // When the list model gives no queue lookup, every message reports -1, as if none were queued.
    liste->SelectionnerSelon([&](const TUnMessageMem &m) { return garder(m, place ? place(m) : -1); });
}

void FormVostrel::viderSelection()
{
    // The commands are not refreshed here, so callers must call MajCommandes themselves.
    m_selection.clear();
    m_focus = nullptr;
    m_pseudo = false;
}

TEtatCommandes FormVostrel::EtatCommandes()
{
    TEtatCommandes e;
    const TUnForum *f = m_currentForum;
    e.forum = f != nullptr;
    e.serveurReel = f && serveurReel(m_MonServeur->ServeurSelonCode(f->Serveur));
    e.dossierEnvoyes = f && estDossierEnvoyes(f);
    // Unread messages count only when the store holds the open forum. Otherwise its counters
    // belong to another forum.
    e.forumNonLus = f && m_MonForum->Forum() == f && m_MonForum->NbNonLu() > 0;
    e.selection = int(m_selection.size());
    if (const TUnMessageMem *m = m_focus) {
        e.message = true;
        e.corps = m->Charge;
        e.lu = m->Lu;
        e.marque = m->Marque;
        e.suivi = m->Suivi;
        // The conversation's first message is found by the focus's Origine in the open store. When
        // it is not there, the conversation counts as read only when the focus itself is read.
        const TUnMessageMem *debut = m_MonForum->Forum() ? m_MonForum->MessageSelonNumero(m->Origine) : nullptr;
        e.conversationLue = debut ? debut->ToutLu : m->Lu;
        e.conversationSuivie = debut && debut->Suivi;
        // The instant-messaging command is enabled only when the focus is the message shown and
        // the display reports a number above 0.
        e.numeroICQ = m->Numero == m_shownMessage && numeroICQAffiche() > 0;
    }
    e.pseudo = m_pseudo;
    e.enLigne = online();
    // The session counts as connected both when it is ready and while it waits for an answer.
    e.connecte = m_NntpCliPlus1->State() == nntpReady || m_NntpCliPlus1->State() == nntpWaitingResponse;
    e.peutRepondreNonCharge = options().PeutRepondreMessageNonCharge;
    e.serveurExiste = serveurCourant() != 0;
    return e;
}

void FormVostrel::MajCommandes()
{
    // Before the table exists and while the window closes, no state is computed.
    if (!m_actionPrinc || closing())
        return;
    m_actionPrinc->MettreAJour(EtatCommandes());
    m_btnEnvoi->setEnabled(m_MonEnvoi->Count() > 0);
    MajPeutPoster();
    // The online command's hint says where it goes.
    QAction *enLigne = m_actionPrinc->action(QStringLiteral("MnuOptEnLigne"));
    // The hint names the current state, then the one a click leads to. Online it reads "en ligne
    // => hors ligne", and offline the reverse.
    const QString a = QStringLiteral("en ligne"), b = QStringLiteral("hors ligne");
    enLigne->setStatusTip(online() ? a + QStringLiteral(" => ") + b : b + QStringLiteral(" => ") + a);
    enLigne->setToolTip(enLigne->statusTip());
    // One leftover file of the display folder goes at each refresh of the commands.
    if (m_fichiersTemp)
        m_fichiersTemp->deleteOne();
}

// The first matching case wins: offline, then not connected (no text), then posting forbidden,
// then a forum on a real server. Text is red unless a forum's status sets it: 0 gives green "Post
// autorisé", 2 gives olive "Forum modéré", and any other status gives olive "Post autorisé". A
// connected session with no real forum open leaves the label empty.
void FormVostrel::MajPeutPoster()
{
    QString texte;
    QColor couleur(Qt::red);
    const TUnForum *f = m_currentForum;
    const TNntpState etat = m_NntpCliPlus1->State();
    if (!online()) {
        texte = rs("[princ07]Travail hors ligne : post impossible.");
    } else if (etat == nntpNotConnected) {
        texte.clear();
    } else if (!m_NntpCliPlus1->PostingPermited()) {
        texte = QStringLiteral("Post interdit");
    } else if (f && serveurReel(m_MonServeur->ServeurSelonCode(f->Serveur))) {
        texte = f->Statut == 2 ? rs("[princ98]Forum modéré") : QStringLiteral("Post autorisé");
        couleur = f->Statut == 0 ? QColor(Qt::darkGreen) : QColor(128, 128, 0);  // green, else olive
    }
    m_labelPeutPoster->setText(texte);
    QPalette p = m_labelPeutPoster->palette();
    p.setColor(QPalette::WindowText, couleur);
    m_labelPeutPoster->setPalette(p);
}

// ---- Handlers ----

TUnMessageMem *FormVostrel::messageSeul()
{
    // A message is returned only when the store holds the open forum and exactly one message is
    // selected. This is the rule that most single-message commands share.
    if (!m_currentForum || m_MonForum->Forum() != m_currentForum || m_selection.size() != 1)
        return nullptr;
    return m_selection[0];
}

void FormVostrel::apresModification()
{
    // The open forum's record takes its totals from the store, so the title and the forum tree
    // show the counts after the change.
    if (m_currentForum && m_MonForum->Forum() == m_currentForum) {
        m_currentForum->Total = m_MonForum->NbTotal();
        m_currentForum->NonLu = m_MonForum->NbNonLu();
    }
    RefreshTitle();
    MajCommandes();
}

void FormVostrel::MarquerSelection(bool lu)
{
    // A pseudo-conversation node is not a stored message, so marking it does nothing.
    if (!m_currentForum || m_MonForum->Forum() != m_currentForum || m_pseudo)
        return;
    for (TUnMessageMem *m : std::as_const(m_selection))
        m_MonForum->MarquerLu(m, lu);
    apresModification();
}

void FormVostrel::BasculerMarque()
{
    if (!m_focus || m_MonForum->Forum() != m_currentForum)
        return;
    // The new value is the opposite of the focus's value and is applied to every selected message.
    // If the focus is marked, for example, the whole selection becomes unmarked.
    const bool valeur = !m_focus->Marque;
    for (TUnMessageMem *m : std::as_const(m_selection))
        m_MonForum->conversations().Marquer(*m, valeur, false);
    // Like the other handlers that change a message's flags here, this one sets FixeModifie on the
    // store.
    m_MonForum->FixeModifie = true;
    apresModification();
}

void FormVostrel::BasculerSuivi(bool conversation)
{
    TUnMessageMem *m = messageSeul();
    if (!m || m_pseudo || !serveurReel(m_MonServeur->ServeurSelonCode(m_currentForum->Serveur)))
        return;
    // For a conversation, the flag is toggled on the message found by Origine, not on the one
    // selected. When that message is not in the store, nothing changes.
    if (conversation) {
        m = m_MonForum->MessageSelonNumero(m->Origine);
        if (!m)
            return;
    }
    m->Suivi = !m->Suivi;
    m_MonForum->FixeModifie = true;
    apresModification();
}

void FormVostrel::MarquerToutLu(bool confirmer)
{
    if (!m_currentForum || m_MonForum->Forum() != m_currentForum || estDossierEnvoyes(m_currentForum))
        return;
    // The confirmed variant needs a way to ask. Without an asker, or with any answer other than
    // Yes, nothing is marked.
    if (confirmer && (!m_ctx.asker
                      || m_ctx.asker->question(rs("[princ101]Marquer tous les messages comme lus dans le forum sélectionné ?"))
                          != Answer::Yes))
        return;
    m_MonForum->MarquerToutLu(0);
    apresModification();
}

void FormVostrel::MarquerToutLuDate()
{
    if (!m_currentForum || m_MonForum->Forum() != m_currentForum || estDossierEnvoyes(m_currentForum))
        return;
    TFormMarquerToutLu dialogue(m_ctx, this);
    // The store is checked again after the dialog, since the open forum may have changed while it
    // was shown.
    if (dialogue.exec() != QDialog::Accepted || m_MonForum->Forum() != m_currentForum)
        return;
    // The chosen date is passed as a day count together with the dialog's mode.
    m_MonForum->MarquerToutLu(dialogue.mode(), dates::toDays(dialogue.date()));
    apresModification();
}

void FormVostrel::MarquerConversationLue()
{
    // Only a focused, real message in the open forum of a real server qualifies. The whole
    // conversation is found by the focus's Origine.
    if (!m_focus || m_pseudo || m_MonForum->Forum() != m_currentForum || !m_currentForum
        || !serveurReel(m_MonServeur->ServeurSelonCode(m_currentForum->Serveur)))
        return;
    m_MonForum->MarquerConversationLue(m_focus->Origine);
    apresModification();
}

void FormVostrel::MarquerReponsesLues()
{
    if (!m_focus || m_pseudo || m_MonForum->Forum() != m_currentForum || !m_currentForum)
        return;
    // Each message that conversations() lists as a descendant of the focus is marked read, one by
    // one.
    for (TUnMessageMem *reponse : m_MonForum->conversations().Descendants(*m_focus))
        m_MonForum->MarquerLu(reponse, true);
    apresModification();
}

void FormVostrel::ReconstruireThreads()
{
    if (!m_currentForum || m_MonForum->Forum() != m_currentForum || estDossierEnvoyes(m_currentForum))
        return;
    // Panel 2 shows progress, and the wait cursor covers only the rebuild. restoreOverrideCursor
    // must follow every setOverrideCursor, or the wait cursor would stay.
    SetStatus(2, rs("[princ81]Reconstruction des threads ..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_MonForum->ReconstruireThreads(nullptr, false, true);
    QApplication::restoreOverrideCursor();
    apresModification();
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
    SetStatus(2, QStringLiteral("Fini"));
    if (m_ctx.notifier)
        m_ctx.notifier->warning(rs("[princ80]Fin de la reconstruction"));
}

// The sent, outbox and drafts folders open on the page "vide", with no unread message chosen.
void FormVostrel::ouvrirDossier(const TUnForum *dossier)
{
    // The folder is looked up again by its number in the registry. A null folder or an unknown
    // number opens nothing.
    TUnForum *f = dossier ? m_MonServeur->ForumSelonNumero(dossier->Numero) : nullptr;
    if (!f)
        return;
    // The fixed page is shown before the selection, so the folder opens on the page "vide" and
    // mode 0 picks no unread message.
    AfficherPageFixe(pfVide);
    SelectionneForum(f, 0);
}

void FormVostrel::ChangerSujet()
{
    // A multiple selection is refused with a warning before the single-message checks, which would
    // otherwise fail silently.
    if (m_selection.size() > 1) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rs("[princ57]Impossible de changer le sujet de plusieurs messages en une fois"));
        return;
    }
    TUnMessageMem *m = messageSeul();
    if (!m || estDossierEnvoyes(m_currentForum) || !m_ctx.asker)
        return;
    const QString avant = QString::fromUtf8(m->Sujet());
    QString sujet = avant;
    if (!m_ctx.asker->askText(QStringLiteral("Changer le sujet du message"), QStringLiteral("Nouveau sujet"), sujet))
        return;
    // A subject is one header line: no line breaks.
    sujet = composition::sansControle(sujet);
    // An unchanged subject writes nothing and leaves the message and the store unflagged.
    if (sujet == avant)
        return;
    // The new subject is stored as UTF-8 and flagged as changed by hand through SujetModifie.
    m->setSujet(sujet.toUtf8());
    m->SujetModifie = true;
    m_MonForum->FixeModifie = true;
    apresModification();
}

QString FormVostrel::nomSauvegarde(const QString &sujetBrut) const
{
    // The raw subject is first decoded as a header and then turned into a file name. When nothing
    // usable is left, the name becomes "sauvemail.nws".
    QString nom = TMonServeur::nomFichierSur(m_EncodageDecodage1->DecodeHeader(sujetBrut));
    if (nom.isEmpty())
        nom = QStringLiteral("sauvemail");
    return nom + QStringLiteral(".nws");
}

void FormVostrel::SauverMessage()
{
    TUnMessageMem *m = messageSeul();
    // Only a single real message whose body is loaded can be saved.
    if (!m || m_pseudo || !m->Charge)
        return;
    QByteArray article;
    if (!m_MonForum->LireCorps(m, article)) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    const QString propose = nomSauvegarde(QString::fromUtf8(m->Sujet()));
    // The hook replaces the dialog when it is set. The dialog offers text, News and all files.
    const QString chemin = m_hooks.choisirFichierSauvegarde
        ? m_hooks.choisirFichierSauvegarde(propose)
        : QFileDialog::getSaveFileName(this, QString(), propose,
                                       QStringLiteral("Fichier text (*.txt);;Fichier News (*.nws);;Tous les fichiers (*)"));
    if (chemin.isEmpty())
        return;
    QFile f(chemin);
    // Open, write and flush are tried in order. A failure at any step, including a short write,
    // shows one error with the path, while success says nothing.
    if (!f.open(QIODevice::WriteOnly) || f.write(article) != article.size() || !f.flush()) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(QStringLiteral("Impossible d'écrire le fichier ") + chemin);
    }
}

TArticleSource FormVostrel::sourceDe(TUnMessageMem *m, const QString &dossierFichiers)
{
    TArticleSource s;
    QByteArray article;
    // A loaded body is parsed in full, with its files put in `dossierFichiers`. Otherwise only
    // three headers are built, Subject and From decoded and Message-ID as stored, and corpsCharge
    // is set to false.
    if (m->Charge && m_MonForum->LireCorps(m, article)) {
        s = TArticleSource::lire(article, *m_EncodageDecodage1, dossierFichiers);
    } else {
        s.corpsCharge = false;
        s.entetes = {{QStringLiteral("Subject"), m_EncodageDecodage1->DecodeHeader(QString::fromUtf8(m->Sujet()))},
                     {QStringLiteral("From"), m_EncodageDecodage1->DecodeHeader(QString::fromUtf8(m->Emetteur()))},
                     {QStringLiteral("Message-ID"), QString::fromUtf8(m->MessageID())}};
    }
    // Whatever the case, the raw stored subject, the message number and the pointer are carried
    // along.
    s.sujetStocke = QString::fromUtf8(m->Sujet());
    s.code = m->Numero;
    s.message = m;
    return s;
}

TFormMessage *FormVostrel::composer(int mode, const QString &supersedes)
{
    TUnForum *f = m_currentForum;
    if (!f || m_MonForum->Forum() != f)
        return nullptr;
    const TEtatCommandes e = EtatCommandes();
    TUnMessageMem *m = nullptr;
    if (mode != mcNouveau) {
        m = messageSeul();
        if (!m || m_pseudo)
            return nullptr;
    }
    // The same rules as the commands' enabling ones, again: the state may have changed since.
    const bool ok = mode == mcNouveau  ? CommandeActive(QStringLiteral("ActNouveauMessage"), e)
        : mode == mcReponse            ? CommandeActive(QStringLiteral("ActRepondreMessage"), e)
        : mode == mcEdition            ? CommandeActive(QStringLiteral("ActEditerMessage"), e)
        : mode == mcSupersedes         ? CommandeActive(QStringLiteral("ActSupersedesMessage"), e)
                                       : CommandeActive(QStringLiteral("ActTransfererMessage"), e);
    // Modes other than the four named are checked against ActTransfererMessage's rule. This covers
    // both forward modes.
    if (!ok)
        return nullptr;
    // A forward or a re-edit keeps the article's files for the new message.
    const bool garderFichiers = mode == mcTransfert || mode == mcTransfertSansCitation || mode == mcEdition;
    // Forwards and re-edits extract the article's files into "Brouillon/" under the display
    // folder. Other modes extract none.
    const TArticleSource source = m ? sourceDe(m, garderFichiers ? m_ctx.folders.displayFolder() + QStringLiteral("Brouillon/") : QString())
                                    : TArticleSource();
    // TFormMessage::ouvrir may return a window that already exists. Only a growth of the list
    // shows that a new window was made and needs wiring.
    const qsizetype avant = m_fenetresMessage.size();
    TFormMessage *w = TFormMessage::ouvrir(m_fenetresMessage, m_ctx, *m_MonServeur, *m_EncodageDecodage1, m_MonEnvoi.get(),
                                           mode, f, m ? &source : nullptr, supersedes, {}, true, m_Plugins.get());
    if (w && m_fenetresMessage.size() > avant) {  // a new window, not one reused
        // The guarded pointer lets dropped files reach the window only while it still exists.
        QPointer<TFormMessage> p(w);
        ajouterFenetreComposition(w, [p](const QStringList &fichiers) {
            if (p)
                for (const QString &x : fichiers)
                    p->ajouterPieceJointe(x);
        });
        // The window leaves the list when it is destroyed, so fenetresMessage never keeps a
        // deleted window.
        connect(w, &QObject::destroyed, this, [this, w] { m_fenetresMessage.removeAll(w); });
    }
    return w;
}

void FormVostrel::RemplacerMessage()
{
    TUnMessageMem *m = messageSeul();
    if (!m || m_pseudo) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    // Only the poster's own messages can be superseded, going by the From header. The new window
    // receives that message's Message-ID to replace.
    if (!IsOwnMessage(QString::fromUtf8(m->Emetteur()))) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rs("[princ69]Impossible de remplacer le message : il ne vous appartient pas"));
        return;
    }
    composer(mcSupersedes, QString::fromUtf8(m->MessageID()));
}

bool FormVostrel::SupprimerMessageServeur()
{
    if (m_selection.size() > 1) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rs("[princ22]Impossible de supprimer plusieurs messages en une fois"), true);
        return false;
    }
    TUnForum *f = m_currentForum;
    TUnMessageMem *m = messageSeul();
    // A single real message on a real server is needed, along with an asker. Any miss returns
    // false without a word.
    if (!f || !m || m_pseudo || !serveurReel(m_MonServeur->ServeurSelonCode(f->Serveur)) || !m_ctx.asker)
        return false;
    if (m_ctx.asker->question(rs("[princ23]Supprimer le message sur le serveur ?")) != Answer::Yes)
        return false;
    // Preparation uses the context's current time. An error is both logged and shown, and stops
    // the deletion.
    TPreparationAnnulation prep = PreparerAnnulation(*m_MonServeur, *m_EncodageDecodage1, *f, *m, m_ctx.now());
    if (!prep.erreur.isEmpty()) {
        log(QStringLiteral("ActSupprimerMessage"), prep.erreur);
        if (m_ctx.notifier)
            m_ctx.notifier->error(prep.erreur);
        return false;
    }
    // Cancelling another poster's message needs the "Maitre" key of section "Plus" and a second
    // confirmation.
    if (!prep.proprietaire) {
        // Cancelling another poster's message stays an expert setting edited by hand.
        const bool maitre = m_ctx.config && m_ctx.config->readBool(QStringLiteral("Plus"), QStringLiteral("Maitre"), false);
        if (!maitre) {
            if (m_ctx.notifier)
                m_ctx.notifier->warning(rs("[princ24]Impossible de supprimer le message : il ne vous appartient pas"));
            return false;
        }
        if (m_ctx.asker->question(QStringLiteral("ATTENTION : ce message ne vous appartient pas : êtes-vous sur de vouloir le supprimer ?"))
            != Answer::Yes)
            return false;
        // Each use is kept: in the activity list (panel 4) and, when on, the debug log.
        const QString trace = QStringLiteral("Annulation d'un message d'un autre auteur : ") + QString::fromUtf8(prep.annulation.Cible)
            + QStringLiteral(" dans ") + f->Nom;
        log(QStringLiteral("ActSupprimerMessage"), trace);
        noteActivity(trace);
    }
    SecretStore *secrets = m_MonServeur->secretStore();
    // The cancel lock comes from the server's secret store when there is one, and otherwise is
    // built from an empty byte array.
    const TCancelLock cl = secrets ? TCancelLock::fromStore(*secrets) : TCancelLock(QByteArray());
    QByteArray article;
    try {
        // Each header passes through the plug-ins' header filter. An encoding failure shows its
        // message and nothing is queued.
        article = ConstruireAnnulation(prep.annulation, &cl,
                                       [this](const QByteArray &nom, QString &valeur) { m_Plugins->FiltreEntete(nom, valeur); });
    } catch (const TMimeEncodeException &e) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(e.message());
        return false;
    }
    // An Enqueue result of 0 stops here with false, before any sending starts.
    if (m_MonEnvoi->Enqueue(f->Numero, prep.annulation.Sujet, article, prep.annulation.MessageID) == 0)
        return false;
    // Marked deleted when the queue reports the cancel sent (annulationEnvoyee).
    m_MonEnvoi->setEnLigne(online());
    m_MonEnvoi->Envoyer(false);
    MajCommandes();
    return true;
}

void FormVostrel::annulationEnvoyee(int forum, const QByteArray &cible)
{
    const auto marquer = [&cible](TMonForum &store) {
        if (TUnMessageMem *m = store.MessageSelonID(cible)) {
            m->Supprime = true;
            store.MarquerLu(m, true);
            store.FixeModifie = true;
        }
    };
    // When the store holds the open forum, the message is changed in place and the counts, title
    // and commands follow.
    if (m_currentForum && m_currentForum->Numero == forum && m_MonForum->Forum() == m_currentForum) {
        marquer(*m_MonForum);
        apresModification();
        return;
    }
    // A forum number unknown to the registry is ignored.
    if (!m_MonServeur->ForumSelonNumero(forum))
        return;
    // Any other forum is opened in a temporary store, changed and closed again. If it does not
    // load, nothing is marked, and the window's display is not refreshed for it.
    TMonForum store(m_ctx);
    store.Ouvrir(*m_MonServeur, forum);
    if (store.estCharge()) {
        marquer(store);
        store.Fermer();
    }
}

// ---- Shortcut editor ----

void FormVostrel::RaccourcisClavier()
{
    // The view captions are set first, so the editor lists the view commands with their names, or
    // hidden.
    nommerVues();
    TFormRaccourci::executer(this, m_ctx, *m_raccourcis);
}

} // namespace vostrel
