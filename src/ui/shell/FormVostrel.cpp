#include "shell/FormVostrel.h"

#include "display/EncodageDecodage.h"
#include "shell/ConfigStore.h"
#include "shell/Log.h"
#include "shell/Notifier.h"
#include "shell/Patienter.h"
#include "shell/ResourceString.h"
#include "shell/StartupFolders.h"
#include "store/MonServeur.h"
#include "transport/NntpCliPlus.h"
#include "transport/NntpServerSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

namespace vostrel {

namespace {
const QString kRacine = QStringLiteral("Racine");
const QString kInit = QStringLiteral("Init");
const QString kWhere = QStringLiteral("FormVostrel");
} // namespace

FormVostrel::FormVostrel(AppContext &ctx, const CommandLine &cmd, StartupFolders &folders, Hooks hooks,
                         Components components)
    : FormBaseMainWindow(ctx, QStringLiteral("TFormVostrel"))
    , m_cmd(cmd)
    , m_folders(folders)
    , m_hooks(std::move(hooks))
    , m_c(components)
{
    create();
}

void FormVostrel::log(const QString &where, const QString &text)
{
    if (m_ctx.log)
        m_ctx.log->debugLog(where, text);
}

void FormVostrel::status(const QString &text)
{
    statusBar()->showMessage(text);
}

void FormVostrel::placeholder(const QString &what)
{
    log(kWhere, what + QStringLiteral(" : composant non disponible"));
}

void FormVostrel::create()
{
    ConfigStore *cfg = m_ctx.config;
    log(QStringLiteral("FormCreate"), QStringLiteral("Démarrage"));
    // 2: the closing flag is clear while the window lives.
    m_ctx.flags.closing = false;
    // 3: help mode; no help viewer yet, so the help menu stays hidden.
    // 5: caption from the application title; the global font is applied by the window base.
    setWindowTitle(QApplication::applicationDisplayName());
    setCentralWidget(new QLabel(rs("[princ01]Bienvenue dans Vostrel"), this));
    // 6: a true value at the next start means this run did not end normally.
    if (cfg)
        cfg->writeBool(kRacine, QStringLiteral("EnCours"), true);
    // 8: options and views.
    if (m_hooks.readAllOptions)
        m_hooks.readAllOptions();
    else
        placeholder(QStringLiteral("Lecture des options"));
    // 10: folders.
    m_folders.InitRepertoire(false);
    // 11: first run of this installation.
    if (cfg && cfg->readString(kRacine, QStringLiteral("VersionActuelle"), QString()).isEmpty())
        log(kWhere, QStringLiteral("Première exécution de cette installation"));
    // 13: registry, smileys and header lists, send queue.
    if (m_c.MonServeur) {
        TMonServeur &reg = *m_c.MonServeur;
        reg.OnInitRepertoire = [this](QString &travail, QString &installation) {
            m_folders.OnInitRepertoire(travail, installation);
        };
        reg.OnProblemeSauvegarde = [this](int code, const QString &, bool &restaure) {
            if (m_ctx.asker)
                restaure = m_ctx.asker->question(listfile::restoreMessage(code), true) == Answer::Yes;
        };
        reg.OnDecodeCharset = [this](QString &texte) {
            if (m_c.EncodageDecodage1)
                texte = m_c.EncodageDecodage1->DecodeHeader(texte);
        };
        reg.OnMiseEnFormeSujet = [this](QString &sujet) {
            if (m_c.EncodageDecodage1)
                sujet = m_c.EncodageDecodage1->NormaliseSubject(sujet, false, false);
        };
        connect(&reg, &TMonServeur::NotifyLecture, this, [this](int etape) {
            log(kWhere, QStringLiteral("Lecture registre : étape %1").arg(etape));
        });
        reg.setActive(true);
    } else {
        placeholder(QStringLiteral("Activation du registre des serveurs"));
    }
    placeholder(QStringLiteral("Activation des smileys et des en-têtes"));
    placeholder(QStringLiteral("Activation de la file d'envoi"));
    // 15
    if (cfg && m_hooks.versionText)
        cfg->writeString(kRacine, QStringLiteral("VersionActuelle"), m_hooks.versionText());
    // 16
    log(kWhere, QStringLiteral("PositionnerZonesAffichage"));
    // 17: plug-ins.
    if (m_patienter)
        m_patienter->setStatus(rs("[princ107]Plugins") + QStringLiteral("..."));
    placeholder(QStringLiteral("Chargement des plugins"));
    if (m_patienter)
        m_patienter->setStatus(rs("[princ107]Plugins") + QStringLiteral(" - qté = 0"));
    // 19
    log(kWhere, QStringLiteral("Lecture des charsets"));
    if (m_c.EncodageDecodage1)
        m_c.EncodageDecodage1->Load(m_ctx.folders.charsetFolder());
    else
        placeholder(QStringLiteral("Tables de caractères"));
    // 20
    if (cfg && cfg->readBool(kRacine, QStringLiteral("PremierDemarrage"), true)) {
        log(kWhere, QStringLiteral("Premier démarrage"));
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
    } else {
        log(kWhere, QStringLiteral("Pas premier démarrage"));
    }
    // 21: the debug menu.
    const bool debugMenu = m_ctx.flags.debugMenu;
    QMenu *file = menuBar()->addMenu(rs("[princ03]&Fichier"));
    QAction *quit = file->addAction(rs("[princ04]&Quitter"));
    connect(quit, &QAction::triggered, this, &QWidget::close);
    if (debugMenu || m_cmd.HasSwitch(QStringLiteral("/quittersans"))) {
        QAction *without = file->addAction(rs("[princ05]&Quitter sans sauvegarder"));
        connect(without, &QAction::triggered, this, [this] {
            m_quitWithoutSaving = true;
            close();
        });
    }
    if (debugMenu) {
        m_debugMenu = menuBar()->addMenu(QStringLiteral("Debug"));
        QAction *boom = m_debugMenu->addAction(QStringLiteral("Provoquer une exception"));
        connect(boom, &QAction::triggered, this, [] { throw std::runtime_error("exception de test"); });
    }
    // 21 (cont.): the sessions find servers and forums in the registry; the background one is
    // silent; with the debug log on both report their traffic to it.
    for (TNntpCliPlus *session : {m_c.NntpCliPlus1, m_c.NntpCliPlusSynchro}) {
        if (!session)
            continue;
        session->findServer = [this](int code) -> std::optional<NntpServerSettings> {
            if (!m_c.MonServeur)
                return std::nullopt;
            const TUnServeur *srv = m_c.MonServeur->ServeurSelonCode(code);
            return srv ? std::optional(NntpServerSettings::from(*srv)) : std::nullopt;
        };
        session->findForum = [this](int numero) -> std::optional<NntpForumSettings> {
            if (!m_c.MonServeur)
                return std::nullopt;
            const TUnForum *f = m_c.MonServeur->ForumSelonNumero(numero);
            return f ? std::optional(NntpForumSettings::from(*f)) : std::nullopt;
        };
        session->Silence = (session == m_c.NntpCliPlusSynchro);
        if (m_ctx.flags.debugLog) {
            const QString where = session == m_c.NntpCliPlusSynchro ? QStringLiteral("NntpSynchro") : QStringLiteral("Nntp");
            connect(session, &TNntpCliPlus::OnMsgDebug, this, [this, where](const QString &info, const QString &value) {
                log(where, info + QStringLiteral(" : ") + value);
            });
        }
    }
    // 27
    placeholder(QStringLiteral("Initialisation de la base de messages"));
    log(kWhere, QStringLiteral("FormCreate (fin)"));
}

void FormVostrel::showEvent(QShowEvent *event)
{
    FormBaseMainWindow::showEvent(event);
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
    if (!m_startupPosted && (e->type() == QEvent::WindowActivate || (e->type() == QEvent::Show))) {
        m_startupPosted = true;
        QMetaObject::invokeMethod(this, &FormVostrel::WMAppStartup, Qt::QueuedConnection);
    }
    return FormBaseMainWindow::event(e);
}

void FormVostrel::WMAppStartup()
{
    log(QStringLiteral("Application"), QStringLiteral("Démarrage de l'application"));
    if (m_ctx.flags.closing)
        return;
    ConfigStore *cfg = m_ctx.config;
    const bool online = cfg ? cfg->readBool(kInit, QStringLiteral("EnLigne"), true) : true;
    log(QStringLiteral("Application"), online ? QStringLiteral("En ligne") : QStringLiteral("Hors ligne"));
    if (m_ctx.flags.debugLog) {
        log(QStringLiteral("Application"), QStringLiteral("Nb serveur : %1").arg(m_c.MonServeur ? m_c.MonServeur->NbServeur() : 0));
        log(QStringLiteral("Application"), QStringLiteral("Nb forum : %1").arg(m_c.MonServeur ? m_c.MonServeur->NbForums() : 0));
        log(QStringLiteral("Application"),
            QStringLiteral("Nb multi-forums : %1").arg(m_c.MonServeur ? m_c.MonServeur->MultiForums().count() : 0));
    }
    status(rs("[princ02]Création de la liste des serveurs ..."));
    status(QStringLiteral("Prêt"));
    log(QStringLiteral("Application"), QStringLiteral("Test si premier démarrage"));
    if (cfg && cfg->readBool(kRacine, QStringLiteral("PremierDemarrage"), true))
        placeholder(QStringLiteral("Paramétrage"));
    const bool synchro = cfg ? cfg->readBool(kInit, QStringLiteral("Synchroniser"), true) : true;
    if (!synchro)
        status(QStringLiteral("Synchro désactivée"));
    log(QStringLiteral("Application"), QStringLiteral("Recherche des fichiers temporaires"));
    QString url;
    if (m_cmd.SwitchValue(QStringLiteral("/newsurl:"), url) && !url.isEmpty()) {
        m_pendingUrl = url;
        log(QStringLiteral("Application"), QStringLiteral("URL à ouvrir : ") + url);
    } else if (!m_cmd.fileArgument().isEmpty()) {
        log(QStringLiteral("Application"), QStringLiteral("Fichier à afficher : ") + m_cmd.fileArgument());
    }
    log(QStringLiteral("Application"), QStringLiteral("Fin WMAppStartup"));
    if (m_cmd.HasSwitch(QStringLiteral("/iconize")))
        showMinimized();
    placeholder(QStringLiteral("Envoi des messages en attente"));

    bool ok = false;
    const int autoQuit = qEnvironmentVariableIntValue("VOSTREL_AUTOQUIT_MS", &ok);
    if (ok && autoQuit >= 0)
        QTimer::singleShot(autoQuit, this, &QWidget::close);
}

void FormVostrel::handOver(const QString &command, const QString &value)
{
    log(QStringLiteral("Application"), QStringLiteral("Transmis : ") + command + (value.isEmpty() ? QString() : u'=' + value));
    if (command == QStringLiteral("maximize")) {
        if (isMinimized())
            showNormal();
        show();
        raise();
        activateWindow();
    } else if (command == QStringLiteral("newsurl")) {
        m_pendingUrl = value;
    }
}

bool FormVostrel::closeQuery()
{
    // A plug-in that refuses cancels the quit; it never skips the unsaved-draft questions.
    placeholder(QStringLiteral("Notification de fermeture aux plugins"));
    log(kWhere, QStringLiteral("Test fenêtres : 0"));
    log(kWhere, QStringLiteral("ARRET DEMANDE"));
    log(kWhere, QStringLiteral("Minimize"));
    m_quitting = true;
    // Both NNTP sessions get at most 5 s to say goodbye.
    const std::initializer_list<TNntpCliPlus *> sessions{m_c.NntpCliPlus1, m_c.NntpCliPlusSynchro};
    for (TNntpCliPlus *session : sessions)
        if (session && session->State() != nntpNotConnected)
            session->Quit();
    QElapsedTimer wait;
    wait.start();
    const auto sessionsIdle = [&sessions] {
        for (TNntpCliPlus *session : sessions)
            if (session && session->State() != nntpNotConnected)
                return false;
        return true;
    };
    while (!sessionsIdle() && wait.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::yieldCurrentThread();
    }
    log(kWhere, QStringLiteral("Fin attente fermeture socket"));
    if (!sessionsIdle()) {
        log(QStringLiteral("Beep"), QStringLiteral("Sockets pas fermés"));
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        for (TNntpCliPlus *session : sessions)
            if (session)
                session->Abort();
    }
    log(kWhere, QStringLiteral("CanClose=oui,Terminated=non"));
    return true;
}

void FormVostrel::closeHandler()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_quitWithoutSaving)
        return;
    if (m_ctx.config)
        m_ctx.config->writeBool(kRacine, QStringLiteral("PremierDemarrage"), false);
    placeholder(QStringLiteral("Fermeture de la base de messages"));
    if (m_c.MonServeur)
        m_c.MonServeur->setActive(false);
    placeholder(QStringLiteral("Désactivation des smileys et de la file d'envoi"));
}

void FormVostrel::closeEvent(QCloseEvent *event)
{
    if (!m_quitting && !closeQuery()) {
        event->ignore();
        return;
    }
    closeHandler();
    FormBaseMainWindow::closeEvent(event);
    if (event->isAccepted())
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void FormVostrel::endSession(const QString &why)
{
    log(QStringLiteral("WMEndSession"), why);
    m_quitting = true;
    closeHandler();
    formBase().save();
    QCoreApplication::quit();
}

FormVostrel::~FormVostrel()
{
    log(kWhere, QStringLiteral("FormDestroy (début)"));
    m_ctx.flags.closing = true;
    if (!m_quitWithoutSaving) {
        log(kWhere, QStringLiteral("FormDestroy : mémorisation"));
        if (ConfigStore *cfg = m_ctx.config) {
            cfg->writeBool(kInit, QStringLiteral("Relire"), cfg->readBool(kInit, QStringLiteral("Relire"), true));
            cfg->writeBool(kInit, QStringLiteral("RecupererCorps"), cfg->readBool(kInit, QStringLiteral("RecupererCorps"), true));
            cfg->writeBool(kInit, QStringLiteral("MessageNouvelleVersion"), cfg->readBool(kInit, QStringLiteral("MessageNouvelleVersion"), true));
        }
        if (m_hooks.writeAllOptions)
            m_hooks.writeAllOptions();
        else
            placeholder(QStringLiteral("Enregistrement des options"));
    }
    log(kWhere, QStringLiteral("FormDestroy : destruction"));
    log(kWhere, QStringLiteral("FormDestroy (arrêt des plugins)"));
    if (m_ctx.config)
        m_ctx.config->writeBool(kRacine, QStringLiteral("EnCours"), false);
    log(kWhere, QStringLiteral("FormDestroy (fin)"));
}

} // namespace vostrel
