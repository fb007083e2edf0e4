// The main window's life cycle: its components, creation, deferred start-up, private messages and
// timers, the close and minimise rules, the notification icon, and the ordered shutdown.
#include "shell/FormVostrel.h"

#include "display/page/FichiersTemporaires.h"
#include "shell/FormSuivi.h"

#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/page/MonSmileyEntete.h"
#include "rules/OwnMessage.h"
#include "compose/Balises.h"
#include "compose/MonEnvoiBis.h"
#include "shell/ComposantEnAttente.h"
#include "display/FrameAffiche.h"
#include "display/FrameArbre.h"
#include "display/FrameArbreMessage.h"
#include "display/page/AffichageArticle.h"
#include "display/page/HistoriqueNavigation.h"
#include "shell/ConfigStore.h"
#include "shell/IconesVostrel.h"
#include "shell/Log.h"
#include "shell/MainWindowText.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/Patienter.h"
#include "shell/Raccourcis.h"
#include "shell/ResourceString.h"
#include "shell/StartupFolders.h"
#include "shell/VersionCheck.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "plugins/FormChoixPlugins.h"
#include "plugins/CrochetsArbrePlugins.h"
#include "plugins/Plugins.h"
#include "plugins/VuePlugins.h"
#include "display/PeintreArbre.h"
#include "transport/CrochetsSynchro.h"
#include "transport/NntpCliPlus.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"
#include "ui_FormVostrel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QToolButton>

namespace vostrel {

namespace {
// Configuration section names used throughout the window's settings.
const QString kRacine = QStringLiteral("Racine");
const QString kInit = QStringLiteral("Init");
const QString kWhere = QStringLiteral("FormVostrel");

Options &fallbackOptions()
{
    // A default-built Options that lives for the whole process. It is used when the context has
    // none, so options() never hands back a null reference; changes made to it persist.
    static Options o;
    return o;
}
} // namespace

Options &FormVostrel::options() const
{
    return m_ctx.options ? *m_ctx.options : fallbackOptions();
}

// Missing hooks get working defaults: the real system-tray test and QProcess::startDetached.
FormVostrel::FormVostrel(AppContext &ctx, const CommandLine &cmd, StartupFolders &folders, Hooks hooks)
    : FormBaseMainWindow(ctx, QStringLiteral("TFormVostrel"))
    , m_ui(std::make_unique<Ui::FormVostrel>())
    , m_cmd(cmd)
    , m_folders(folders)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.trayAvailable)
        m_hooks.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_hooks.startDetached)
        m_hooks.startDetached = [](const QString &program, const QStringList &args) {
            return QProcess::startDetached(program, args);
        };
    m_ui->setupUi(this);
    // A first start on a large screen: room for the forum names and the list's columns.
    formBase().setFirstSizeFromScreen(0.8, QSize(1600, 1000));
    // Runs after setupUi, because create() wires the widgets and actions built from the form.
    create();
}

void FormVostrel::log(const QString &where, const QString &text)
{
    if (m_ctx.log)
        m_ctx.log->debugLog(where, text);
}

void FormVostrel::placeholder(const QString &what)
{
    log(kWhere, what + QStringLiteral(" : composant non disponible"));
}

bool FormVostrel::closing() const
{
    // Shared with everything else that holds the context: create() clears it and the destructor
    // sets it first. Every timer tick and queued call tests it.
    return m_ctx.flags.closing;
}

const ComposantEnAttente *FormVostrel::enAttente(const QString &name) const
{
    // Looks up only the two pending components, by object name ("SMTPMail" or "SpellChecker1"). It
    // gives null before they are created or for any other name.
    for (const auto *c : {m_SMTPMail.get(), m_SpellChecker1.get()})
        if (c && c->objectName() == name)
            return c;
    return nullptr;
}

void FormVostrel::createComponents()
{
    // The decoders hold the charset converter; the stores and the queue hold the registry.
    m_EncodageDecodage1 = std::make_unique<TEncodageDecodage>();
    m_MonMimeDecode = std::make_unique<TMonMimeDecode>();
    m_MonMimeDecode->EncodageDecodage = m_EncodageDecodage1.get();
    m_MonMimeDecodeTmp = std::make_unique<TMonMimeDecode>();
    m_MonMimeDecodeTmp->EncodageDecodage = m_EncodageDecodage1.get();
    // The registry comes before the local folders and the send queue, which take it by reference.
    m_MonServeur = std::make_unique<TMonServeur>(m_ctx);
    m_dossiers = std::make_unique<TDossiersLocaux>(m_ctx, *m_MonServeur);
    m_dossiers->brancher();
    m_MonSmileyEntete = std::make_unique<TMonSmileyEntete>(m_ctx);
    m_MonForum = std::make_unique<TMonForum>(m_ctx);
    m_MonEnvoi = std::make_unique<TMonEnvoiBis>(m_ctx, *m_MonServeur, *m_dossiers);
    m_MonEnvoi->setObjectName(QStringLiteral("MonEnvoi"));
    m_NntpCliPlus1 = std::make_unique<TNntpCliPlus>();
    m_NntpCliPlusSynchro = std::make_unique<TNntpCliPlus>();
    // Marks the second NNTP session as the background one; the first stays the interactive session
    // used by the refresh.
    m_NntpCliPlusSynchro->ModeSynchro = true;
    // This order matters: createPlugins reads the registry and the send queue, and createSynchro
    // needs the plug-in host's hooks, both sessions and the forum store.
    createPlugins();
    createSynchro();
    m_HttpCli1 = std::make_unique<QNetworkAccessManager>();
    // The HTTP manager used by the version check never goes through a proxy.
    m_HttpCli1->setProxy(QNetworkProxy::NoProxy);
    m_version = std::make_unique<VersionCheck>(m_ctx, m_HttpCli1.get());
    m_SMTPMail = std::make_unique<ComposantEnAttente>(QStringLiteral("SMTPMail"), m_ctx.log);
    m_SpellChecker1 = std::make_unique<ComposantEnAttente>(QStringLiteral("SpellChecker1"), m_ctx.log);
    m_FrameAffiche1 = std::make_unique<TFrameAffiche>(m_ctx);
    // Called each time the display needs a forum tree. Each tree is built over the registry and
    // connected to this window before it is handed back.
    m_FrameAffiche1->fabriqueArbre = [this](QWidget *parent) -> QWidget * {
        auto *arbre = new TFrameArbre(m_ctx, *m_MonServeur, parent);
        arbre->Construire();
        brancherArbre(arbre);
        return arbre;
    };
    installerSelection();
    m_FrameAffiche1->charsetsWeb = m_EncodageDecodage1.get();
    m_FrameAffiche1->crochetsWeb = m_Plugins.get();  // the plug-in host already exists here
    m_FrameAffiche1->actionsWeb.ouvrirNewsUrl = [this](const QString &url, bool autresForums) {
        return OpenNewsURL(url, false, false, autresForums);
    };
    m_ui->LabelAccueil->hide();
    m_ui->LayoutAffichage->addWidget(m_FrameAffiche1.get());

    connect(m_version.get(), &VersionCheck::failed, this, [this](const QString &message) {
        log(QStringLiteral("ChercheNouvelleVersion"), QStringLiteral("Exception : ") + message);
        // A failed check is logged, and the notifier beeps when there is one.
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
    });
    connect(m_version.get(), &VersionCheck::numLocalReceived, this, [this](int n) { m_MonServeur->NumLocal = n; });
    connect(m_version.get(), &VersionCheck::publicAddressReceived, this, [this](const QString &ip) {
        log(QStringLiteral("ChercheNouvelleVersion"), QStringLiteral("IP : ") + ip);
        m_publicAddress = ip;
        RefreshTitle();
    });
    connect(m_version.get(), &VersionCheck::newVersion, this, [this](const QString &) {
        // Queued, so the question box opens after the version check's signal has returned.
        QMetaObject::invokeMethod(this, &FormVostrel::WMNouvelleVersion, Qt::QueuedConnection);
    });
}

void FormVostrel::createTimers()
{
    // Every timer is owned by the window and connected to a handler, but none is started here.
    // WMAppStartup starts the synchronisation and 10-second timers; the send timer is handed to
    // the queue.
    auto make = [this](const char *name, int interval, bool singleShot, void (FormVostrel::*handler)()) {
        auto *t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        t->setSingleShot(singleShot);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    // The refresh interval is read once, here; later option changes do not reach this timer.
    m_TimerRelire = make("TimerRelire", options().synchroniserForumMs(), false, &FormVostrel::onTimerRelire);
    m_TimerSynchroniser = make("TimerSynchroniser", 10000, false, &FormVostrel::onTimerSynchroniser);
    m_TimerEnvoi = make("TimerEnvoi", 60000, false, &FormVostrel::onTimerEnvoi);
    m_Timer10secondes = make("Timer10secondes", 10000, false, &FormVostrel::onTimer10secondes);
    // At least 1 ms, so a delay option of 0 or less still gives a valid single-shot interval of 1.
    m_TimerMarquerLu = make("TimerMarquerLu", qMax(1, options().TempoMarqueLu), true, &FormVostrel::onTimerMarquerLu);
    m_TimerErreur = make("TimerErreur", 3000, true, &FormVostrel::onTimerErreur);
}

void FormVostrel::create()
{
    ConfigStore *cfg = m_ctx.config;
    log(QStringLiteral("FormCreate"), QStringLiteral("Démarrage"));
    // 2: the closing flag is clear while the window lives.
    m_ctx.flags.closing = false;
    // 3: help mode: the help menu shows only for a positive mode with a help file.
    m_modeAide = m_cmd.HasSwitch(QStringLiteral("/desactiveaide")) || !cfg ? 0 : cfg->readInteger(kRacine, QStringLiteral("AideActive2"), 3);
    m_ui->MnuAide->menuAction()->setVisible(aideDisponible());
    // 5: caption from the application title; the global font is applied by the window base.
    setWindowTitle(QStringLiteral("Vostrel"));
    setWindowIcon(applicationIcon());
    m_ui->LabelAccueil->setText(rs("[princ01]Bienvenue dans Vostrel"));
    // 6: a true value at the next start means this run did not end normally.
    if (cfg)
        cfg->writeBool(kRacine, QStringLiteral("EnCours"), true);
    // 8: options and views.
    if (m_hooks.readAllOptions)
        m_hooks.readAllOptions();
    else
        placeholder(QStringLiteral("Lecture des options"));
    createComponents();
    createTimers();
    createStatusBar();
    // 10: folders.
    m_folders.InitRepertoire(false);
    // 11: first run of this installation.
    if (cfg && cfg->readString(kRacine, QStringLiteral("VersionActuelle"), QString()).isEmpty())
        log(kWhere, QStringLiteral("Première exécution de cette installation"));
    // 13: registry, smileys and header lists, send queue.
    TMonServeur &reg = *m_MonServeur;
    reg.OnInitRepertoire = [this](QString &travail, QString &installation) {
        m_folders.OnInitRepertoire(travail, installation);
    };
    // A list that could not be saved last time: the user decides whether its backup comes back.
    const auto problemeSauvegarde = [this](int code, const QString &, bool &restaure) {
        if (m_ctx.asker)
            restaure = m_ctx.asker->question(listfile::restoreMessage(code), true) == Answer::Yes;
    };
    reg.OnProblemeSauvegarde = problemeSauvegarde;
    m_MonForum->OnProblemeSauvegarde = problemeSauvegarde;
    m_MonSmileyEntete->onProblemeSauvegarde = problemeSauvegarde;
    // Given as a decoder, not a hook: a long refresh copies it for its worker thread.
    reg.DecodeurEntetes = m_EncodageDecodage1.get();
    // Every subject the registry formats goes through the charset converter's subject
    // normalisation.
    reg.OnMiseEnFormeSujet = [this](QString &sujet) { sujet = m_EncodageDecodage1->NormaliseSubject(sujet, false, false); };
    connect(&reg, &TMonServeur::NotifyLecture, this, &FormVostrel::NotifyLecture);
    reg.setActive(true);
    m_MonSmileyEntete->setActive(true);
    // The send queue's timer and handlers are set before it is made active.
    wireSendQueue();
    m_MonEnvoi->setActive(true);
    m_MonForum->OnFiltrageMessage = [this](const TUnMessageMem &m, TFiltrageMessage &filtrage) {
        // A message counts as the user's own by its sender, decoded as UTF-8; the tracking option
        // decides which actions are added.
        addOwnMessageActions(filtrage, IsOwnMessage(QString::fromUtf8(m.Emetteur())), options().ProprietaireSuivi);
    };
    // 15
    if (cfg && m_hooks.versionText)
        cfg->writeString(kRacine, QStringLiteral("VersionActuelle"), m_hooks.versionText());
    // 16
    createCommands();
    // Only layouts 0..50 are kept; any other value, such as 60 or -1, gives layout 0.
    const int layout = options().AffichageZones3 >= 0 && options().AffichageZones3 <= 50 ? options().AffichageZones3 : 0;
    // For example, layout 7 with the server bar at the bottom runs screen 7 + 102 = 109. The same
    // offsets are read back by the shortcut editor's drawing.
    ExecuterEcran(layout + (options().BarreServeur ? (options().BarreServeurHaut ? 51 : 102) : 0));
    // 17: plug-ins.
    if (m_patienter)
        m_patienter->setStatus(rs("[princ107]Plugins") + QStringLiteral("..."));
    m_Plugins->Charger();
    if (m_patienter)
        m_patienter->setStatus(rs("[princ107]Plugins") + QStringLiteral(" - qté = ") + QString::number(m_Plugins->Count()));
    // 19
    log(kWhere, QStringLiteral("Lecture des charsets"));
    m_EncodageDecodage1->Load(m_ctx.folders.charsetFolder());
    // 20
    if (cfg && cfg->readBool(kRacine, QStringLiteral("PremierDemarrage"), true)) {
        log(kWhere, QStringLiteral("Premier démarrage"));
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
    } else {
        log(kWhere, QStringLiteral("Pas premier démarrage"));
    }
    // 21: the quit commands and the debug menu.
    connect(m_ui->ActQuitter, &QAction::triggered, this, &FormVostrel::quitCommand);
    m_ui->ActQuitter->setText(rs("[princ04]&Quitter"));
    m_ui->MnuFichier->setTitle(rs("[princ03]&Fichier"));
    // Offered with the debug menu or with the /quittersans switch.
    if (m_ctx.flags.debugMenu || m_cmd.HasSwitch(QStringLiteral("/quittersans"))) {
        QAction *without = m_ui->MnuFichier->addAction(rs("[princ05]&Quitter sans sauvegarder"));
        without->setObjectName(QStringLiteral("ActQuitterSansSauver"));
        connect(without, &QAction::triggered, this, [this] {
            // This flag makes closeHandler and the destructor skip every save; IgnoreModif is set
            // on the registry as well.
            m_quitWithoutSaving = true;
            m_MonServeur->IgnoreModif = true;
            quitCommand();
        });
    }
    if (m_ctx.flags.debugMenu) {
        m_debugMenu = menuBar()->addMenu(QStringLiteral("Debug"));
        QAction *boom = m_debugMenu->addAction(QStringLiteral("Provoquer une exception"));
        // Thrown from inside a slot, for testing how an uncaught exception is handled.
        connect(boom, &QAction::triggered, this, [] { throw std::runtime_error("exception de test"); });
        QAction *ecrire = m_debugMenu->addAction(QStringLiteral("Ecrire dans le fichier debug.txt"));
        ecrire->setObjectName(QStringLiteral("MnuEcrireDebug"));
        ecrire->setCheckable(true);
        // Shows the log's current state and is disabled when there is no log.
        ecrire->setChecked(m_ctx.log && m_ctx.log->debugLogOn());
        ecrire->setEnabled(m_ctx.log != nullptr);
        connect(ecrire, &QAction::toggled, this, [this](bool on) {
            if (m_ctx.log)
                m_ctx.log->setDebugLogOn(on);
        });
        QAction *suivi = m_debugMenu->addAction(QStringLiteral("Afficher la fenêtre de suivi"));
        suivi->setObjectName(QStringLiteral("MnuSuivi"));
        connect(suivi, &QAction::triggered, this, &FormVostrel::AfficherSuivi);
    }
    // F1 anywhere in the program: help for the focused control.
    m_ui->ActAide->setShortcutContext(Qt::ApplicationShortcut);
    // Follows the help menu's visibility; the plug-in load handler updates both again.
    m_ui->ActAide->setEnabled(m_ui->MnuAide->menuAction()->isVisible());
    addAction(m_ui->ActAide);
    connect(m_ui->ActAide, &QAction::triggered, this, [this] { ShowHelpFor(QApplication::focusWidget()); });
    // Keys reach the window's filter wherever the focus is in it; files may be dropped on it.
    qApp->installEventFilter(this);
    setAcceptDrops(true);
    connect(m_ui->MnuOptEnLigne, &QAction::toggled, this, &FormVostrel::onlineChanged);
    {
        // Blocked so that setting the stored state does not run synchroniserChanged before it is
        // connected.
        const QSignalBlocker block(m_ui->MnuSynchroniser);
        m_ui->MnuSynchroniser->setChecked(options().Synchroniser);
    }
    connect(m_ui->MnuSynchroniser, &QAction::toggled, this, &FormVostrel::synchroniserChanged);
    connect(m_ui->ActRaffraichirSynchro, &QAction::triggered, this, &FormVostrel::RafraichirTousLesForums);
    // 21 (cont.): the sessions find servers and forums in the registry (installed by the flows
    // that use them); the background one is silent; with the debug log on both report their
    // traffic to it.
    for (TNntpCliPlus *session : {m_NntpCliPlus1.get(), m_NntpCliPlusSynchro.get()}) {
        // Only the background session is silent.
        session->Silence = (session == m_NntpCliPlusSynchro.get());
        const bool interactive = session == m_NntpCliPlus1.get();
        // Read once here; turning the debug log on later does not connect these traffic reports.
        if (m_ctx.flags.debugLog) {
            const QString where = interactive ? QStringLiteral("Nntp") : QStringLiteral("NntpSynchro");
            connect(session, &TNntpCliPlus::OnMsgDebug, this, [this, where](const QString &info, const QString &value) {
                log(where, info + QStringLiteral(" : ") + value);
            });
        }
        connect(session, &TNntpCli::OnDataAvailable, this, [this] { refreshBytes(); });
        connect(session, &TNntpCli::OnSessionConnected, this, [this] { refreshSocketPanel(); });
        connect(session, &TNntpCliPlus::OnNegociee, this, [this] { refreshSocketPanel(); });
        connect(session, &TNntpCli::OnSessionClosed, this, [this] {
            refreshSocketPanel();
            refreshBytes();
        });
        // The completion lines reach the activity list through the status model.
        connect(session, &TNntpCli::OnRequestDone, this, [this, interactive](TNntpRequest, quint16) {
            refreshSocketPanel();
            refreshBytes();
            // Only the interactive session's completed requests trigger AutoSave.
            if (interactive)
                AutoSave();
        });
    }
    // 27
    m_FrameAffiche1->InitialiserBase();
    RefreshTitle();
    log(kWhere, QStringLiteral("FormCreate (fin)"));
}

void FormVostrel::showEvent(QShowEvent *event)
{
    FormBaseMainWindow::showEvent(event);
    // Runs once; later shows, such as after a restore from the tray, skip it.
    if (m_shown)
        return;
    m_shown = true;
    if (m_cmd.HasSwitch(QStringLiteral("/maximize")))
        setWindowState(windowState() | Qt::WindowMaximized);
    if (m_ctx.notifier)
        m_ctx.notifier->playEventSound(1);
    log(QStringLiteral("Application"), QStringLiteral("Show"));
    if (m_ctx.config)
        m_ctx.config->writeInteger(kInit, QStringLiteral("VersionStyle"), 1);
}

bool FormVostrel::event(QEvent *e)
{
    // The deferred start-up runs once, after the first activation (or the first show on platforms
    // that never activate, such as the offscreen one).
    if (!m_startupPosted && !closing() && (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)) {
        // Set before posting, so a second activation cannot post WMAppStartup again. The call is
        // queued, so it runs after this event has been handled.
        m_startupPosted = true;
        QMetaObject::invokeMethod(this, &FormVostrel::WMAppStartup, Qt::QueuedConnection);
    }
    return FormBaseMainWindow::event(e);
}

void FormVostrel::WMAppStartup()
{
    log(QStringLiteral("Application"), QStringLiteral("Démarrage de l'application"));
    // The closing test comes after the log line, so a start-up reached while closing is still
    // logged.
    if (closing())
        return;
    ConfigStore *cfg = m_ctx.config;
    // Online by default, and when there is no config.
    const bool online = cfg ? cfg->readBool(kInit, QStringLiteral("EnLigne"), true) : true;
    log(QStringLiteral("Application"), online ? QStringLiteral("En ligne") : QStringLiteral("Hors ligne"));
    // The handler runs even when the state does not change, so the button and timers follow.
    {
        const QSignalBlocker block(m_ui->MnuOptEnLigne);
        m_ui->MnuOptEnLigne->setChecked(online);
    }
    onlineChanged(online);
    if (m_ctx.flags.debugLog) {
        log(QStringLiteral("Application"), QStringLiteral("Nb serveur : %1").arg(m_MonServeur->NbServeur()));
        log(QStringLiteral("Application"), QStringLiteral("Nb forum : %1").arg(m_MonServeur->NbForums()));
        log(QStringLiteral("Application"), QStringLiteral("Nb multi-forums : %1").arg(m_MonServeur->MultiForums().count()));
    }
    // Status panel 1 carries the progress text; panel 5 shows the synchronisation state below.
    SetStatus(1, rs("[princ02]Création de la liste des serveurs ..."));
    ConstruireBarreServeur();
    ConstruireMenuDossiersLocaux();
    InstallTrayIcon();
    SetStatus(1, QStringLiteral("Prêt"));
    log(QStringLiteral("Application"), QStringLiteral("Test si premier démarrage"));
    // Reads the same flag as create() step 20; it stays true until a normal close.
    if (cfg && cfg->readBool(kRacine, QStringLiteral("PremierDemarrage"), true))
        premierDemarrage();
    if (options().Synchroniser) {
        // The 10-second synchronisation timer is started only when synchronisation is on. A later
        // toggle goes through synchroniserChanged.
        m_TimerSynchroniser->start();
        SetStatus(5, QString());
    } else {
        SetStatus(5, QStringLiteral("Synchro désactivée"));
    }
    refreshSocketPanel();
    log(QStringLiteral("Application"), QStringLiteral("Recherche des fichiers temporaires"));
    if (m_fichiersTemp)
        m_fichiersTemp->startup();
    QString url;
    // A /newsurl: value wins over a file argument, which wins over the default forum. The file
    // argument is only logged here.
    if (m_cmd.SwitchValue(QStringLiteral("/newsurl:"), url) && !url.isEmpty()) {
        m_pendingUrl = url;
        log(QStringLiteral("Application"), QStringLiteral("URL à ouvrir : ") + url);
        // Opened on a later turn of the event loop, through the same pending-URL path as handOver.
        QMetaObject::invokeMethod(this, &FormVostrel::WMOuvrirURL, Qt::QueuedConnection);
    } else if (!m_cmd.fileArgument().isEmpty()) {
        log(QStringLiteral("Application"), QStringLiteral("Fichier à afficher : ") + m_cmd.fileArgument());
    } else if (TUnForum *f = m_MonServeur->ForumSelonNumero(cfg ? cfg->readInteger(kInit, QStringLiteral("CodeForumDefaut"), -1) : -1);
               f && f->Abonne) {
        log(QStringLiteral("AppStartup"), QStringLiteral("Affichage du forum par défaut (début)"));
        OuvrirForum(f->Numero);
        log(QStringLiteral("AppStartup"), QStringLiteral("Affichage du forum par défaut (fin)"));
    }
    log(QStringLiteral("Application"), QStringLiteral("Fin WMAppStartup"));
    if (m_cmd.HasSwitch(QStringLiteral("/iconize")))
        minimiser();
    // The queue learns the online state before its first sending attempt.
    m_MonEnvoi->setEnLigne(FormVostrel::online());
    m_MonEnvoi->Envoyer(false);
    m_Timer10secondes->start();
    m_startupDone = true;

    bool ok = false;
    // When the variable holds an integer of 0 or more, the window quits that many milliseconds
    // later. For example, 0 quits on the next turn of the event loop; a missing or non-numeric
    // value does nothing.
    const int autoQuit = qEnvironmentVariableIntValue("VOSTREL_AUTOQUIT_MS", &ok);
    if (ok && autoQuit >= 0)
        QTimer::singleShot(autoQuit, this, &FormVostrel::quitCommand);
}

void FormVostrel::handOver(const QString &command, const QString &value)
{
    // Every command is logged, with "=value" added when the value is not empty. Commands other
    // than the two below do nothing else.
    log(QStringLiteral("Application"), QStringLiteral("Transmis : ") + command + (value.isEmpty() ? QString() : u'=' + value));
    if (closing())
        return;
    if (command == QStringLiteral("maximize")) {
        Ouvrir();
    } else if (command == QStringLiteral("newsurl")) {
        // Replaces any URL still pending. If two arrive before the first queued call runs, the
        // first call opens the later URL and the second finds nothing pending.
        m_pendingUrl = value;
        QMetaObject::invokeMethod(this, &FormVostrel::WMOuvrirURL, Qt::QueuedConnection);
    }
}

void FormVostrel::WMOuvrirURL()
{
    if (closing() || m_pendingUrl.isEmpty())
        return;
    // Clearing the pending URL while taking it makes any other queued call return early.
    const QString url = std::exchange(m_pendingUrl, QString());
    OpenNewsURL(url, true, false, true);
}

void FormVostrel::WMNouvelleVersion()
{
    if (closing() || !m_ctx.asker)
        return;
    const QString text = rs("[princ45]Une version plus récente de Vostrel est disponible.") + QStringLiteral("\r\n\r\n")
        + rs("[princ47]Choisissez [OUI] pour accèder au site de Vostrel.");
    if (m_ctx.asker->question(text, true) != Answer::Yes)
        return;
    // Drops the file name and the query of the version check's request. For example, the path
    // "/dir/check.php?x=1" becomes "/dir/", and the lines below make it
    // "/dir/lien-exe.php?quoi=version&langue=…".
    QUrl page = m_version->requestUrl().adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery);
    if (page.isEmpty())
        return;
    page.setPath(page.path() + QStringLiteral("lien-exe.php"));
    QString query = QStringLiteral("quoi=version");
    // The language code is percent-encoded before it is appended; an empty code adds no langue
    // parameter.
    if (!m_ctx.languageCode.isEmpty())
        query += QStringLiteral("&langue=") + QString::fromLatin1(QUrl::toPercentEncoding(m_ctx.languageCode));
    page.setQuery(query);
    // Opened through the startDetached hook with xdg-open, in the fully encoded form.
    m_hooks.startDetached(QStringLiteral("xdg-open"), {page.toString(QUrl::FullyEncoded)});
}

// The send queue rides on this window's send timer and online switch; its progress and hint go
// to the status bar (the delivery panel is the composition work's).
void FormVostrel::wireSendQueue()
{
    TMonEnvoiBis &q = *m_MonEnvoi;
    q.setTimerEnvoi(m_TimerEnvoi);
    // The queue asks this at each call, so it always sees the current notice flag.
    q.AlerteOuverte = [this] { return m_ctx.flags.noticeOpen; };
    if (m_ctx.config)
        q.SmtpAuthEnClair = m_ctx.config->readBool(QStringLiteral("Plus"), QStringLiteral("SmtpAuthEnClair"), false);
    auto statut = [this](const QString &t) {
        if (m_ctx.notifier)
            m_ctx.notifier->status(t);
    };
    connect(&q, &TMonEnvoiBis::OnIndication, this, statut);
    // The delivery's size argument is dropped; only its description reaches the status bar.
    connect(&q, &TMonEnvoiBis::OnDebutLivraison, this, [statut](const QString &d, qint64) { statut(d); });
    connect(&q, &TMonEnvoiBis::OnReponseServeur, this, statut);
    connect(&q, &TMonEnvoiBis::OnFinLivraison, this, [this](int numero, int r) {
        // The hook's (numero, r) arrives at WMFin in the order (result, numero). It is queued, so
        // WMFin runs after the queue's handler returns.
        QMetaObject::invokeMethod(this, [this, numero, r] { WMFin(r, numero); }, Qt::QueuedConnection);
    });
    // The queue can put the whole window online.
    connect(&q, &TMonEnvoiBis::OnDemandeEnLigne, this, [this] { setOnline(true); });
    connect(&q, &TMonEnvoiBis::OnMessageRepondu, this, &FormVostrel::MessageRepondu);
}

void FormVostrel::WMFin(int result, int numero)
{
    if (closing())
        return;
    // The queue applied the result; what is shown of it follows.
    log(QStringLiteral("WMFin"), QStringLiteral("Fin d'envoi : résultat %1, file %2").arg(result).arg(numero));
    RefreshTitle();
}

// ---- Synchronisation: the refresh of the open forum and the background pass. ----

TMonForumSynchro &FormVostrel::MonForumSynchro()
{
    // Only valid once createSynchro has made the pass.
    return m_passe->Store();
}

void FormVostrel::createPlugins()
{
    m_Plugins = std::make_unique<TPlugins>(m_ctx);
    // Opaque to the plug-ins, as the view's handle is: it only tells the window apart.
    m_Plugins->FenetrePrincipale = quintptr(this);
    // Both pointers are read here, so the registry and the send queue must already exist;
    // createComponents makes them before calling createPlugins.
    m_Plugins->Registre = m_MonServeur.get();
    m_Plugins->FileEnvoi = m_MonEnvoi.get();
    // The host functions on messages see the open forum as the window shows it.
    TPlugins::TFenetrePlugins &f = m_Plugins->Fenetre;
    f.Store = [this]() -> TMonForum * {
        // Null unless a forum is open, the store currently holds that same forum, and m_pseudo is
        // false.
        return m_currentForum && m_MonForum->Forum() == m_currentForum && !m_pseudo ? m_MonForum.get() : nullptr;
    };
    f.Selection = [this] { return m_selection; };
    // A shown-message number of 0 or less means that nothing is shown.
    f.Affiche = [this] { return m_shownMessage > 0 ? m_MonForum->MessageSelonNumero(m_shownMessage) : nullptr; };
    f.Selectionner = [this](int numero) {
        TFrameArbreMessage *liste = listeMessages();
        return liste && liste->selectionner(numero);
    };
    f.Modifie = [this] { apresModification(); };
    f.DecoderEntete = [this](const QString &brut) { return m_EncodageDecodage1->DecodeHeader(brut); };
    f.OuvrirForum = [this](int forum, bool drapeau) {
        // An unknown forum number, or a call made while closing, does nothing.
        if (TUnForum *x = m_MonServeur->ForumSelonNumero(forum); x && !closing())
            SelectionneForum(x, drapeau ? 1 : 0);
    };
    // The list's own model sorts (the header's sort mark follows), as a click on a header does.
    const auto vueListe = [this]() -> QTreeView * {
        TFrameArbreMessage *liste = listeMessages();
        return liste ? liste->findChild<QTreeView *>(QStringLiteral("VirtualTV")) : nullptr;
    };
    f.Trier = [vueListe](int colonne, bool croissant) {
        QTreeView *v = vueListe();
        // Refuses when there is no list, no model, or a column past the model's last.
        if (!v || !v->model() || colonne >= v->model()->columnCount())
            return false;
        const Qt::SortOrder ordre = croissant ? Qt::AscendingOrder : Qt::DescendingOrder;
        v->model()->sort(colonne, ordre);
        v->header()->setSortIndicator(colonne, ordre);
        return true;
    };
    f.TriActuel = [vueListe](int &colonne, bool &croissant) {
        QTreeView *v = vueListe();
        if (!v)
            return false;
        // Reports the header's sort mark, whether it was set by a click or by Trier.
        colonne = v->header()->sortIndicatorSection();
        croissant = v->header()->sortIndicatorOrder() == Qt::AscendingOrder;
        return true;
    };
    f.Reafficher = [this] {
        if (!closing())
            Reafficher(false, false);
    };
    // Taken from the version check, or empty when there is none.
    f.AdresseIP = [this] { return m_version ? m_version->publicAddress() : QString(); };
    f.Relire = [this] {
        // Does nothing when no forum is open or the window is closing.
        if (m_currentForum && !closing())
            LireListeMessagesForum(m_currentForum->Numero, 0, true, true);
    };
    // The list's moves stay in the open forum: another forum would replace the records a hook's
    // caller may hold (a plug-in asks for that through SelectionneForum).
    f.Deplacer = [this](int d) {
        TFrameArbreMessage *liste = listeMessages();
        if (!liste || closing())
            return false;
        switch (d) {
        // Each movement maps to TrouveNonLu with its own flags; a direction not listed gives
        // false.
        case TPlugins::dpSuivantArbre: return TrouveNonLu(true, false, false, false);
        case TPlugins::dpPremierNonLu: return TrouveNonLu(true, true, true, false);
        case TPlugins::dpSuivantNonLu: return TrouveNonLu(true, false, true, false);
        case TPlugins::dpConversationNonLue: return liste->ConversationNonLueSuivante();
        default: return false;
        }
    };
    f.Branche = [this](int numero, bool ouvrir) {
        TFrameArbreMessage *liste = listeMessages();
        return liste && !closing() && liste->Branche(numero, ouvrir);
    };
    // Empty without the article display.
    f.NouvellePage = [this] { return m_affichage ? m_affichage->nouvellePage() : QString(); };
    // The decoder still holds the last article shown while a message without a stored body is
    // selected: it answers only for the selected message's own article.
    f.Decodeur = [this]() -> TMonMimeDecode * {
        TFrameArbreMessage *liste = listeMessages();
        const TUnMessageMem *choisi = liste ? liste->messageSelectionne() : nullptr;
        return m_affichage && m_affichage->aUnArticle() && choisi && choisi->Numero == m_shownMessage ? m_MonMimeDecode.get()
                                                                                                   : nullptr;
    };
    f.OptionsAppliquees = [this] {
        // Runs through horsAppel, and tests the closing flag again when it actually runs.
        m_Plugins->horsAppel([this] {
            if (!closing())
                appliquerOptions();
        });
    };
    // The window's picture lists, the message list's columns and the main HTML view.
    TPlugins::TVuePlugins &v = m_Plugins->Vue;
    v.Images = [this](TPlugins::TListeImage l) -> TListeImages * {
        switch (l) {
        // Slot 0 is the button list and slot 1 the double-button list. Either gives null when the
        // window has fewer lists.
        case TPlugins::TListeImage::Bouton: return m_images.isEmpty() ? nullptr : &m_images[0];
        case TPlugins::TListeImage::BoutonDouble: return m_images.size() < 2 ? nullptr : &m_images[1];
        case TPlugins::TListeImage::Arbre: return &listeImagesArbre();
        case TPlugins::TListeImage::Forum: return &listeImagesForum();
        default: return nullptr;
        }
    };
    v.ImagesModifiees = [this](TPlugins::TListeImage l) {
        // The tree and forum lists go through the trees' change notice; the other lists are
        // applied back to the buttons.
        if (l == TPlugins::TListeImage::Arbre || l == TPlugins::TListeImage::Forum)
            emit avisImagesArbres().changees();
        else
            appliquerImagesBoutons(true);
    };
    v.RechargerColonnes = [this] {
        TFrameArbreMessage *liste = listeMessages();
        if (liste)
            liste->RechargerDisposition();
        // True only when a message list existed to reload.
        return liste != nullptr;
    };
    brancherVuePlugins(*m_Plugins, [this] { return m_FrameAffiche1 ? m_FrameAffiche1->FrameWeb() : nullptr; });
    // Plug-ins may offer help, so whether there is help is asked again after each load.
    connect(m_Plugins.get(), &TPlugins::OnCharge, this, [this] {
        m_ui->MnuAide->menuAction()->setVisible(aideDisponible());
        m_ui->ActAide->setEnabled(m_ui->MnuAide->menuAction()->isVisible());
    });
    m_MonEnvoi->AvantEnvoi = [this](int forum, int source, const QString &, bool &reecrit) {
        // The text argument is not passed on; the plug-ins get the forum, the source and the
        // rewrite flag.
        return m_Plugins->AvantEnvoi(forum, source, reecrit);
    };
    if (m_ctx.notifier)
        m_ctx.notifier->soundVeto = [this](int son) { return m_Plugins->JouerSon(son, true); };
    // A plug-in runs a command by its object name; the plug-in dialog has its own way in.
    m_Plugins->OnExecuteAction = [this](const QString &commande) {
        if (commande == QStringLiteral("MnuChoixPlugins")) {
            // Queued, so the plug-in's call returns true before the modal dialog opens.
            QMetaObject::invokeMethod(this, [this] { ChoixPlugins(); }, Qt::QueuedConnection);
            return true;
        }
        return ExecuteAction(commande);
    };
}

void FormVostrel::ChoixPlugins()
{
    if (closing())
        return;
    TFormChoixPlugins::executer(this, m_ctx, *m_Plugins);
}

void FormVostrel::createSynchro()
{
    // One status model is shared by the open forum's refresh and by the background pass; both also
    // get the plug-ins' synchronisation hooks.
    m_statut = std::make_unique<TStatutSynchro>();
    m_rafraichissement = std::make_unique<TRafraichissement>(m_ctx, *m_MonServeur, *m_MonForum, *m_NntpCliPlus1, *m_statut,
                                                             &m_Plugins->crochetsSynchro());
    // The refresh is connected to the forum store here, once.
    m_rafraichissement->BrancherForum();
    m_passe = std::make_unique<TPasseSynchro>(m_ctx, *m_MonServeur, *m_NntpCliPlusSynchro, *m_statut,
                                              &m_Plugins->crochetsSynchro());
    // The window's timers drive both flows; the pass leaves the open forum alone.
    m_passe->ForumOuvert = [this] { return m_currentForum ? m_currentForum->Numero : 0; };

    // The model numbers panels from 1, the status bar from 0.
    connect(m_statut.get(), &TStatutSynchro::OnStatut, this, [this](const QString &texte) { SetStatus(1, texte); });
    connect(m_statut.get(), &TStatutSynchro::OnPanneau, this, [this](int panneau, const QString &texte) {
        // For example, the model's panel 6 is written to status-bar panel 5.
        SetStatus(panneau - 1, texte);
    });
    // Only the latest history is kept, replacing the previous one.
    connect(m_statut.get(), &TStatutSynchro::OnHistorique, this, [this](const QStringList &lignes) { m_activity = lignes; });

    connect(m_passe.get(), &TPasseSynchro::OnDebutPasse, this, &FormVostrel::etatPasse);
    connect(m_passe.get(), &TPasseSynchro::OnProgression, this, &FormVostrel::etatPasse);
    connect(m_passe.get(), &TPasseSynchro::OnForumModifie, this, [this](int numero) {
        etatPasse();
        // The forum tree shows the counts the pass just changed.
        if (auto *arbre = m_FrameAffiche1 ? qobject_cast<TFrameArbre *>(m_FrameAffiche1->zone(0)) : nullptr)
            if (TUnForum *f = m_MonServeur->ForumSelonNumero(numero))
                arbre->Rafraichir(nullptr, f, false);
    });
    connect(m_passe.get(), &TPasseSynchro::OnFinPasse, this, [this](bool, int son) {
        // The requested-pass flag is cleared at every end. When the user asked for the pass with
        // synchronisation off, the timer started for it is stopped again.
        if (std::exchange(m_passeDemandee, false) && !options().Synchroniser)
            m_TimerSynchroniser->stop();
        setSynchroEnCours(false);
        refreshSocketPanel();
        if (son > 0 && m_ctx.notifier)
            m_ctx.notifier->playEventSound(son);
    });
    connect(m_rafraichissement.get(), &TRafraichissement::OnFinEntetes, this, [this](bool, int son) {
        RefreshTitle();
        if (son > 0 && m_ctx.notifier)
            m_ctx.notifier->playEventSound(son);
    });
    connect(m_rafraichissement.get(), &TRafraichissement::OnTermine, this, &FormVostrel::RefreshTitle);
    connect(m_rafraichissement.get(), &TRafraichissement::OnJauge, this, &FormVostrel::setDownloadGauge);
}

void FormVostrel::etatPasse()
{
    // Nothing is shown while closing or when no pass is running.
    if (closing() || !m_passe->EnCours())
        return;
    const TMonForumSynchro &store = m_passe->Store();
    // A negative forum number from the store is shown as 0.
    setSynchroEnCours(true, qMax(0, store.Forum()), false, store.NbCorpsALire());
}

// Going offline or closing: the forum in progress is saved and both flows let go of their session.
void FormVostrel::arreterSynchro()
{
    // The timers stop first, so no tick can start a flow again while the two are being stopped.
    m_TimerRelire->stop();
    m_TimerSynchroniser->stop();
    m_rafraichissement->EnLigne = false;
    m_passe->EnLigne = false;
    // The open forum's refresh saves its forum here, and the pass then stops.
    m_rafraichissement->AvantChangementForum();
    m_passe->Arreter();
    m_passeDemandee = false;
    // Called from both closeQuery and closeHandler, so the second call finds everything already
    // stopped.
    setSynchroEnCours(false);
}

// ---- Timers: each tick first tests the closing flag. ----

void FormVostrel::onTimerRelire()
{
    if (closing())
        return;
    // A refresh starts only when online, with a forum open, the refresh idle, and Relire on (it
    // defaults to true, and counts as on with no config).
    if (online() && m_currentForum && !m_rafraichissement->Occupe()
        && (!m_ctx.config || m_ctx.config->readBool(kInit, QStringLiteral("Relire"), true)))
        m_rafraichissement->Rafraichir(false);
    // The version check is scheduled on every tick, whether or not a refresh started.
    m_version->schedule();
}

void FormVostrel::onTimerSynchroniser()
{
    if (closing())
        return;
    // The pass does not look at the online state itself.
    m_passe->EnLigne = online();
    if (!online())
        return;
    // A pass the user asked for is watched even with the synchronisation off (Tick starts none then).
    if (options().Synchroniser || (m_passeDemandee && m_passe->EnCours()))
        m_passe->Tick();
    else if (m_passe->EnCours())
        m_passe->Desactiver();
}

void FormVostrel::onTimerEnvoi()
{
    if (closing())
        return;
    m_MonEnvoi->Envoyer(true);
}

void FormVostrel::onTimer10secondes()
{
    if (closing())
        return;
    m_Plugins->Tick();
}

void FormVostrel::onTimerErreur()
{
    // Stopped at once, so a restart made elsewhere waits its full 3 seconds again.
    m_TimerErreur->stop();
    if (closing())
        return;
    // Goes through the same queued WMFin path as a finished delivery, with result 4 and queue -10.
    QMetaObject::invokeMethod(this, [this] { WMFin(4, -10); }, Qt::QueuedConnection);
}

// ---- Close, minimise and the notification icon. ----


void FormVostrel::quitCommand()
{
    // Cleared so that closeEvent quits instead of minimising, whatever the close rule allows.
    m_closeMeansMinimise = false;
    close();
}

void FormVostrel::minimiser()
{
    showMinimized();
    // The window is minimised first, then hidden when the close rule hides on minimise.
    if (closeRuleFor(options().TypeFermeture, m_hooks.trayAvailable()).minimiseHides)
        hide();
}

void FormVostrel::changeEvent(QEvent *event)
{
    FormBaseMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto *e = static_cast<QWindowStateChangeEvent *>(event);
    if (isMinimized()) {
        // A window minimised from maximised is remembered, so Ouvrir can bring it back maximised.
        if (e->oldState() & Qt::WindowMaximized)
            m_wasMaximised = true;
        // Hidden from the task bar as well: only the icon remains. Deferred, so the state change
        // completes first.
        if (closeRuleFor(options().TypeFermeture, m_hooks.trayAvailable()).minimiseHides)
            QTimer::singleShot(0, this, [this] {
                // Checked again when it runs: a window restored or closed in the meantime is left
                // as it is.
                if (isMinimized() && !closing())
                    hide();
            });
    } else {
        // Any other state change records whether the window is maximised now.
        m_wasMaximised = isMaximized();
    }
}

void FormVostrel::Ouvrir()
{
    // Only a minimised or hidden window has its state restored; a visible one is just raised and
    // activated.
    if (isMinimized() || !isVisible()) {
        if (m_wasMaximised)
            showMaximized();
        else
            showNormal();
    }
    show();
    raise();
    activateWindow();
}

bool FormVostrel::trayIconShown() const
{
    return m_tray && m_tray->isVisible();
}

void FormVostrel::InstallTrayIcon()
{
    // When the close rule has no icon, an existing icon and its handlers are deleted and nothing
    // more is done.
    if (!closeRuleFor(options().TypeFermeture, m_hooks.trayAvailable()).trayIcon) {
        delete m_tray;
        m_tray = nullptr;
        return;
    }
    // The icon and its menu are built once and kept for later calls.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setObjectName(QStringLiteral("TrayIcon"));
        m_trayMenu = new QMenu(this);
        m_trayMenu->setObjectName(QStringLiteral("MenuTray"));
        // The online command is the main window's own action, so its check state stays in step
        // with the menu bar.
        m_trayMenu->addAction(m_ui->MnuOptEnLigne);
        m_trayMenu->addSeparator();
        QAction *open = m_trayMenu->addAction(rs("[princ113]Ouvrir"), this, &FormVostrel::Ouvrir);
        open->setObjectName(QStringLiteral("MnuTrayOuvrir"));
        QFont bold = open->font();
        bold.setBold(true);
        open->setFont(bold);
        m_trayMenu->setDefaultAction(open);
        QAction *quit = m_trayMenu->addAction(rs("[princ114]Fermer Vostrel"), this, &FormVostrel::quitCommand);
        quit->setObjectName(QStringLiteral("MnuTrayFermer"));
        m_tray->setContextMenu(m_trayMenu);
        connect(m_tray, &QSystemTrayIcon::activated, this, &FormVostrel::WMIconeNotification);
        // -1 forces the next SetTrayIcon to set the picture, whatever state it is given.
        m_trayState = -1;
    }
    RefreshTitle();
    m_tray->show();
}

void FormVostrel::SetTrayIcon(const QString &tip, int state)
{
    // The tooltip keeps at most 63 characters. For example, a 100-character tip keeps its first
    // 63. It is stored even while there is no icon.
    m_trayTip = tip.left(63);
    // The picture changes only with the state, but the tooltip is set on every call.
    if (state != m_trayState) {
        m_trayState = state;
        if (m_tray)
            m_tray->setIcon(trayPicture(state));
    }
    if (m_tray)
        m_tray->setToolTip(m_trayTip);
}

void FormVostrel::WMIconeNotification(QSystemTrayIcon::ActivationReason reason)
{
    const bool clicTray = m_cmd.HasSwitch(QStringLiteral("/clictray"));
    if (reason == QSystemTrayIcon::Context) {
        raise();
        return;  // the icon's own menu opens at the cursor
    }
    // With /clictray, a single click acts; otherwise a double click acts. A middle click never
    // does.
    const bool act = clicTray ? reason == QSystemTrayIcon::Trigger : reason == QSystemTrayIcon::DoubleClick;
    if (!act)
        return;
    // Toggles: a minimised or hidden window is opened, and a shown one is minimised.
    if (isMinimized() || !isVisible())
        Ouvrir();
    else
        minimiser();
}

bool FormVostrel::closeQuery()
{
    // A plug-in that refuses cancels the quit; it never skips the unsaved-draft questions.
    if (!m_Plugins->Arret()) {
        log(kWhere, QStringLiteral("Arrêt refusé par un plugin"));
        return false;
    }
    log(kWhere, QStringLiteral("Test fenêtres : 0"));
    log(kWhere, QStringLiteral("ARRET DEMANDE"));
    log(kWhere, QStringLiteral("Minimize"));
    // Once set, a later closeEvent skips the minimise rule, the confirmation and this query.
    m_quitting = true;
    m_rafraichissement->Quitter = true;
    arreterSynchro();
    // Both NNTP sessions get at most 5 s to say goodbye.
    const std::initializer_list<TNntpCliPlus *> sessions{m_NntpCliPlus1.get(), m_NntpCliPlusSynchro.get()};
    for (TNntpCliPlus *session : sessions)
        if (session->State() != nntpNotConnected)
            session->Quit();
    QElapsedTimer wait;
    wait.start();
    const auto sessionsIdle = [&sessions] {
        for (TNntpCliPlus *session : sessions)
            if (session->State() != nntpNotConnected)
                return false;
        return true;
    };
    while (!sessionsIdle() && wait.elapsed() < 5000) {
        // Events are handled for up to 50 ms per pass, so the sessions' replies can arrive.
        // closeEvent's re-entry guard drops any close that comes in meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::yieldCurrentThread();
    }
    log(kWhere, QStringLiteral("Fin attente fermeture socket"));
    if (!sessionsIdle()) {
        log(QStringLiteral("Beep"), QStringLiteral("Sockets pas fermés"));
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        // Any session still connected after 5 s is aborted, after a beep.
        for (TNntpCliPlus *session : sessions)
            session->Abort();
    }
    log(kWhere, QStringLiteral("CanClose=oui,Terminated=non"));
    return true;
}

void FormVostrel::closeHandler()
{
    // Runs once, whichever of closeEvent or endSession calls it first.
    if (m_closed)
        return;
    m_closed = true;
    m_rafraichissement->Quitter = true;
    arreterSynchro();
    // A quit without saving stops the flows but saves nothing, the first-start flag included.
    if (m_quitWithoutSaving)
        return;
    if (m_ctx.config)
        m_ctx.config->writeBool(kRacine, QStringLiteral("PremierDemarrage"), false);
    log(kWhere, QStringLiteral("Fermeture de la base de messages"));
    if (m_currentForum) {
        if (TFrameArbreMessage *liste = listeMessages())
            liste->Remplir(nullptr, options().Vues.current, false);
        m_MonForum->GarderCouleurSynchro = options().GarderCouleurSynchro;
        m_MonForum->Fermer();
    }
    // The stores are deactivated after the open forum is closed.
    m_MonServeur->setActive(false);
    m_MonSmileyEntete->setActive(false);
    m_MonEnvoi->setActive(false);
}

void FormVostrel::closeEvent(QCloseEvent *event)
{
    // Drops a close arriving while one is being handled, such as during the confirmation box or
    // closeQuery's event loop.
    if (m_inClose) {
        event->ignore();
        return;
    }
    m_inClose = true;
    const auto done = qScopeGuard([this] { m_inClose = false; });
    log(QStringLiteral("FormClose"), QStringLiteral("Début, Action=fermer, Terminated=%1").arg(m_quitting ? u"oui" : u"non"));
    if (!m_quitting) {
        // Close query.
        const CloseRule rule = closeRuleFor(options().TypeFermeture, m_hooks.trayAvailable());
        // A close rule that never minimises cancels any pending request to minimise on close.
        if (!rule.closeMinimises)
            m_closeMeansMinimise = false;
        if (m_closeMeansMinimise) {
            event->ignore();
            minimiser();
            log(QStringLiteral("FormClose"), QStringLiteral("Fin, Action=minimiser"));
            return;
        }
        if (options().ConfirmerFermeture && m_ctx.asker) {
            const QString text = rs("[princ115]Cette action mettra fin à l'application.") + QStringLiteral("\r\n")
                + rs("[princ116]Etes vous sûr de vouloir quitter Vostrel ?");
            if (m_ctx.asker->questionBoutons(QStringLiteral("Quitter"), text, QStringLiteral("&Oui"), QStringLiteral("&Non"))
                != Answer::Yes) {
                // A refused quit also cancels a quit without saving.
                m_closeMeansMinimise = true;
                m_quitWithoutSaving = false;
                m_MonServeur->IgnoreModif = false;
                event->ignore();
                log(QStringLiteral("FormClose"), QStringLiteral("Fin, Action=aucune"));
                return;
            }
        }
        if (!closeQuery()) {
            event->ignore();
            return;
        }
    }
    // Reached when quitting was already set, or once every question above has passed.
    closeHandler();
    FormBaseMainWindow::closeEvent(event);
    log(QStringLiteral("FormClose"), QStringLiteral("Fin, Action=libérer"));
    if (event->isAccepted()) {
        if (m_tray)
            m_tray->hide();
        // The application quits on the next turn of the event loop, after this event returns.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}

void FormVostrel::endSession(const QString &why)
{
    log(QStringLiteral("WMEndSession"), why);
    // A session end asks no questions and gives the plug-ins no chance to refuse. It saves what
    // closeHandler saves, plus the window's geometry, then quits at once.
    m_closeMeansMinimise = false;
    m_quitting = true;
    closeHandler();
    formBase().save();
    QCoreApplication::quit();
}

FormVostrel::~FormVostrel()
{
    log(kWhere, QStringLiteral("FormDestroy (début)"));
    // Set first, so timers, queued calls and hooks that run during destruction do nothing.
    m_ctx.flags.closing = true;
    qApp->removeEventFilter(this);
    delete m_tray;
    m_tray = nullptr;
    if (!m_quitWithoutSaving) {
        log(kWhere, QStringLiteral("FormDestroy : mémorisation"));
        m_TimerRelire->stop();
        m_TimerSynchroniser->stop();
        m_Timer10secondes->stop();
        if (ConfigStore *cfg = m_ctx.config) {
            // Each of these keys is written back with its current value, or with true when it is
            // absent.
            cfg->writeBool(kInit, QStringLiteral("Relire"), cfg->readBool(kInit, QStringLiteral("Relire"), true));
            cfg->writeBool(kInit, QStringLiteral("RecupererCorps"), cfg->readBool(kInit, QStringLiteral("RecupererCorps"), true));
            cfg->writeBool(kInit, QStringLiteral("MessageNouvelleVersion"), cfg->readBool(kInit, QStringLiteral("MessageNouvelleVersion"), true));
            cfg->writeInteger(kInit, QStringLiteral("HauteurBtnServeur"), hauteurBoutonServeur());
        }
        // Options are written through the hook, unless the run quits without saving.
        if (m_hooks.writeAllOptions)
            m_hooks.writeAllOptions();
        else
            placeholder(QStringLiteral("Enregistrement des options"));
    }
    log(kWhere, QStringLiteral("FormDestroy : destruction"));
    log(kWhere, QStringLiteral("FormDestroy (arrêt des plugins)"));
    // Components go in the reverse order of their creation: the users of the registry and of the
    // charset converter before them.
    m_FrameAffiche1.reset();
    m_affichage.reset();
    m_SpellChecker1.reset();
    m_SMTPMail.reset();
    m_version.reset();
    m_HttpCli1.reset();
    m_passe.reset();
    m_rafraichissement.reset();
    // Cleared before the plug-in host goes, because the veto calls into it.
    if (m_ctx.notifier)
        m_ctx.notifier->soundVeto = nullptr;
    m_Plugins.reset();  // after the flows that call its hooks
    m_statut.reset();
    m_NntpCliPlusSynchro.reset();
    m_NntpCliPlus1.reset();
    m_MonEnvoi.reset();
    // Cleared before the forum store is destroyed.
    m_currentForum = nullptr;
    m_MonForum.reset();
    m_MonSmileyEntete.reset();
    m_dossiers.reset();
    m_MonServeur.reset();
    m_MonMimeDecodeTmp.reset();
    m_MonMimeDecode.reset();
    m_EncodageDecodage1.reset();
    // Written last: only a run that reaches the end of the destructor clears the flag set in
    // create().
    if (m_ctx.config)
        m_ctx.config->writeBool(kRacine, QStringLiteral("EnCours"), false);
    log(kWhere, QStringLiteral("FormDestroy (fin)"));
}

} // namespace vostrel
