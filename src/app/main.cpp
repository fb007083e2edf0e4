// The vostrel executable: the composition root. Evaluates the switches, enforces one instance per
// working root, starts the logs, shows the wait window while the main window is built, runs the
// message loop, and takes everything down in order.
#include "display/ProfilVue.h"
#include "shell/AppContext.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormVostrel.h"
#include "shell/GuiNotifier.h"
#include "shell/Log.h"
#include "shell/Options.h"
#include "shell/Patienter.h"
#include "shell/Product.h"
#include "shell/ResourceString.h"
#include "shell/SingleInstance.h"
#include "shell/StartupFolders.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace vostrel;

namespace {

// Points at main's Log from just before log.start() until just after log.stop(). While it is null,
// notify still catches exceptions but records nothing.
Log *g_log = nullptr; // for the unhandled-exception hook only

// Every exception that escapes a handler lands here: logged, and the program goes on.
class VostrelApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Every event passes through here. An exception caught from Qt's dispatch makes this one event
    // return false, as if unhandled, and the event loop keeps running. The receiver's class name
    // is logged as the place where it happened.
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            if (g_log)
                g_log->logException(QString::fromUtf8(e.what()), QString::fromLatin1(receiver->metaObject()->className()),
                                    QStringLiteral("Exception non gérée"));
        } catch (...) {
            // An exception not derived from std::exception carries no text, so "?" is logged as
            // its message.
            if (g_log)
                g_log->logException(QStringLiteral("?"), QString::fromLatin1(receiver->metaObject()->className()),
                                    QStringLiteral("Exception non gérée"));
        }
        return false;
    }
};

// A socket pair that turns a signal into an event. The signal handler writes to [1], and a
// QSocketNotifier in the event loop reads [0]. Both stay -1 when socketpair() fails, and then no
// handler is installed.
int g_signalFd[2] = {-1, -1};

// Runs in signal context, so it only writes one byte, which write() permits there. The real work
// happens later in the notifier's slot. If the write fails, the wake-up is lost without any
// report.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[1], &c, 1);
}

// Opens a file with the desktop's text editor: an argument list, never a shell string.
void openInEditor(const QString &path)
{
    // The path goes to xdg-open as a single argv entry, so spaces or quotes in it are never parsed
    // by a shell. If xdg-open cannot be started, the file URL goes to QDesktopServices instead.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {path}))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

namespace {

// Printed unchanged by --help.
const char kHelp[] =
    "Usage: vostrel [OPTION]... [URL | FILE]\n"
    "A Usenet newsreader: reads and writes in newsgroups over NNTP.\n"
    "\n"
    "URL is a news:, nntp: or snews: address to open (a group or an article); a program\n"
    "already running on the same working folder gets it and this one quits.\n"
    "\n"
    "  /racine:DIR     working folder (default: $VOSTREL_ROOT, else the installation folder\n"
    "                  when writable, else ~/.local/share/vostrel)\n"
    "  /newsurl:URL    the same as URL\n"
    "  /multi          never hand over to a running program\n"
    "  /debug          write the debug log (/pasdebug: do not)\n"
    "  /exception      write the exception log\n"
    "  /iconize        start minimised; /maximize: start maximised\n"
    "  /local          start offline\n"
    "      --help      display this help and exit\n"
    "      --version   output version information and exit\n"
    "\n"
    "Qt options such as -platform NAME are accepted too.\n";

// Answered before any window system is touched, so they work without a display.
bool optionsInformatives(int argc, char **argv, int &code)
{
    // Scans the raw argv before QApplication exists. "--" ends the scan, so a file argument named
    // --help after it is not taken as an option. Whichever of --help and --version comes first
    // wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            // The exit code becomes 1 when stdout cannot be flushed, for example when it is closed
            // or the disk is full.
            code = std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(versionBanner(QStringLiteral("vostrel")).toUtf8().constData(), stdout);
            code = std::fflush(stdout) == 0 ? 0 : 1;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // code stays 0 when no informational option is found, and start-up then continues.
    if (int code = 0; optionsInformatives(argc, argv, code))
        return code;
    // The HTML view's scheme and shared contexts must be known before the application exists.
    enregistrerSchemaVue();
    // This attribute only takes effect when set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    VostrelApplication app(argc, argv);
    choisirRenduVue();
    QApplication::setApplicationName(QStringLiteral("Vostrel"));
    // Closing the wait window or the main window does not by itself end app.exec().
    QApplication::setQuitOnLastWindowClosed(false);

    AppContext ctx;
    // mid(1) drops the program name. QApplication has already removed the Qt options it
    // recognised, such as -platform.
    const CommandLine cmd(app.arguments().mid(1));
    StartupFolders folders(ctx);
    folders.computeRoots(cmd, QCoreApplication::applicationDirPath());
    // This must follow computeRoots: the flags are evaluated against the writable root it has just
    // filled into ctx.folders.
    ctx.flags = evaluateRunFlags(cmd, ctx.folders.writableRoot);

    GuiNotifier notifier(ctx);
    GuiAsker asker(ctx, notifier);
    // Both live on main's stack, so these pointers in ctx stay valid until main returns.
    ctx.notifier = &notifier;
    ctx.asker = &asker;

    // One instance per working root. "/multi" and "/redemarrer" skip the hand-over, never the lock.
    SingleInstance instance(ctx.folders.writableRoot);
    // A restarting program waits up to 60000 ms (60 s) for the previous instance to release the
    // lock, and exits with 1 if it does not.
    if (cmd.HasSwitch(QStringLiteral("/redemarrer"))) {
        if (!instance.acquire(60000)) {
            std::fputs("Vostrel : l'instance précédente ne s'est pas arrêtée.\n", stderr);
            return 1;
        }
    } else if (!instance.tryAcquire()) {
        // The lock is held by another program. With /multi, this one reports it and exits with 1
        // rather than handing over.
        if (cmd.HasSwitch(QStringLiteral("/multi"))) {
            const QString msg = rsf("[vostrel04]Le dossier \"%s\" est déjà utilisé par une autre instance de Vostrel.",
                                    {ctx.folders.writableRoot});
            std::fprintf(stderr, "%s\n", msg.toUtf8().constData());
            return 1;
        }
        // The running instance always receives "maximize". It also gets newsurl= when a non-empty
        // /newsurl: value is given, otherwise fichier= when there is a file argument. When both
        // are present, the URL wins.
        QStringList lines{QStringLiteral("maximize")};
        QString url;
        if (cmd.SwitchValue(QStringLiteral("/newsurl:"), url) && !url.isEmpty())
            lines << QStringLiteral("newsurl=") + url;
        else if (!cmd.fileArgument().isEmpty())
            lines << QStringLiteral("fichier=") + cmd.fileArgument();
        // Once the request is handed over, this program exits with 0 and the running instance
        // takes over.
        instance.handOver(lines);
        return 0;
    }

    // The main window writes its whole title itself; nothing is appended to it.
    QApplication::setApplicationDisplayName(QString());

    // The log is started only after the lock is won, so only the lock holder writes log files in
    // that root.
    Log log({ctx.folders.writableRoot, ctx.flags.debugLog, ctx.flags.exceptionLog});
    // These lambdas capture notifier and ctx by reference. Both are declared before log, so they
    // outlive it.
    log.beep = [&] { notifier.beep(); };
    log.productString = [&] { return productString(ctx.languageCode); };
    log.openForUser = openInEditor;
    notifier.setLog(&log);
    ctx.log = &log;
    g_log = &log;
    log.start();

    ConfigStore config;
    reportConfigWriteFailures(config, notifier);
    ctx.config = &config;
    Options options;
    ctx.options = &options;
    // Maps the three-way question onto the folder choice: Yes means retry, No means use the
    // installation root this time, and any other answer (cancel) means quit.
    folders.askMissingRoot = [&](const QString &root) {
        const Answer a = asker.questionCancel(
            rsf("[vostrel06]Le répertoire \"%s\" n'existe pas.\r\nOui : réessayer ; Non : utiliser le répertoire "
                "d'installation pour cette fois ; Annuler : quitter.", {root}));
        return a == Answer::Yes ? StartupFolders::MissingRootChoice::Retry
            : a == Answer::No   ? StartupFolders::MissingRootChoice::UseInstallRoot
                                : StartupFolders::MissingRootChoice::Quit;
    };

    // Stays 0 unless app.exec() returns something else, or start-up throws, in which case it
    // becomes 1.
    int rc = 0;
    {
        // Wait window: opens the configuration store first.
        folders.locateConfigFile(cmd);
        notifier.soundFolder = ctx.folders.soundFolder();
        notifier.soundEnabled = [&](int i) { return options.son(i); };
        // The QPointer becomes null once the wait window is deleted through deleteLater, so the
        // checks below never touch a dangling pointer. The second argument is true unless
        // /patienter is given.
        QPointer<Patienter> patienter =
            new Patienter(&config, !cmd.HasSwitch(QStringLiteral("/patienter")), buildVersionText());
        // A missing key counts as visible. Status texts are only set on a shown wait window, and a
        // hidden one is given a closing delay of 0.
        const bool visible = config.readBool(QStringLiteral("Init"), QStringLiteral("PatienterVisible"), true);
        if (visible)
            patienter->show();

        // The central components are the main window's, for the whole run.
        std::unique_ptr<FormVostrel> window;
        try {
            if (visible)
                patienter->setStatus(rs("[vostrel01]Création de l'écran principal..."));
            FormVostrel::Hooks hooks;
            hooks.versionText = [] { return buildVersionText(); };
            // Both hooks capture options and config by reference. Both were declared before this
            // block, so they outlive the window.
            hooks.readAllOptions = [&] {
                options.ReadAllOptions(config);
                options.Vues.ReadViews(config, false);
            };
            hooks.writeAllOptions = [&] {
                options.WriteAllOptions(config);
                options.Vues.WriteViews(config);
            };
            window = std::make_unique<FormVostrel>(ctx, cmd, folders, hooks);
            window->setPatienter(patienter);
            // From here on, messages and questions are parented to the main window.
            notifier.setOwner(window.get());
            asker.setOwner(window.get());
            if (visible)
                patienter->setStatus(rs("[vostrel02]Création de l'écran 'Messages' ..."));
            log.debugLog(QStringLiteral("Vostrel"), QStringLiteral("Fenêtre de composition : composant non disponible"));
            patienter->setStartupCompleted();
            // Re-checks the QPointer before deleteLater, so a window that is already gone is not
            // scheduled twice.
            patienter->onClosed = [&] {
                log.debugLog(QStringLiteral("Patienter"), QStringLiteral("FreeAndNil"));
                if (patienter)
                    patienter->deleteLater();
            };
            patienter->closeAfter(visible ? 3 : 0, true);

            // Listening starts only once the window exists. Each hand-over received from a later
            // program is then passed to FormVostrel::handOver.
            instance.listen();
            QObject::connect(&instance, &SingleInstance::received, window.get(), &FormVostrel::handOver);

            // SIGTERM and SIGHUP save everything like the end of the desktop session.
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) == 0) {
                auto *sn = new QSocketNotifier(g_signalFd[0], QSocketNotifier::Read, &app);
                // The slot drains the byte, then disables the notifier so that repeated signals
                // cannot call endSession a second time. It captures window by reference, which
                // stays alive through app.exec().
                QObject::connect(sn, &QSocketNotifier::activated, window.get(), [&, sn] {
                    char c;
                    [[maybe_unused]] const auto n = ::read(g_signalFd[0], &c, 1);
                    sn->setEnabled(false);
                    window->endSession(QStringLiteral("Signal de fin"));
                });
                // The handlers are installed only after the pair exists and its reader is
                // connected, so every byte written has a reader.
                std::signal(SIGTERM, onSignal);
                std::signal(SIGHUP, onSignal);
            }
            // The session manager's save request goes to the same endSession, with a different
            // reason text.
            QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(), [&](QSessionManager &) {
                window->endSession(QStringLiteral("Fin session"));
            });
            window->show();
            // Exceptions raised while events are dispatched are caught in notify. This try block
            // mostly catches those thrown while the window and its connections are set up.
            rc = app.exec();
        } catch (const std::exception &e) {
            log.logException(QString::fromUtf8(e.what()), QStringLiteral("Vostrel"), QStringLiteral("Démarrage"));
            // The window may be missing or half-built, so the error is shown without an owner.
            notifier.setOwner(nullptr);
            notifier.error(rs("[vostrel03]Echec : erreur dans le programme avec le message :") + QStringLiteral("\n\r")
                           + QString::fromUtf8(e.what()));
            rc = 1;
        }
        // Destroying the window before log.stop() lets its shutdown still write to the log.
        window.reset();
        // If deleteLater was still pending when the loop ended, the QPointer is non-null and the
        // window is deleted here. If the wait window already deleted itself, the pointer is null
        // and nothing happens.
        if (patienter) {
            log.debugLog(QStringLiteral("Patienter"), QStringLiteral("FreeAndNil"));
            delete patienter;
        }
    }
    // Finalisation of the shell.
    log.stop();
    // From here on, notify no longer logs anything.
    g_log = nullptr;
    config.close();
    return rc;
}
