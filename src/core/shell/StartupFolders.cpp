/*
 * Decides where the program reads its resources and writes its files, then builds the folder table
 * in the shared context. computeRoots runs first and sets the installation root and the writable
 * root that the other steps build on. locateConfigFile follows the redirect file to the data
 * folder, moves the configuration file there when needed and opens ctx.config on the result.
 * InitRepertoire then reads the working root from that configuration, sets the configuration,
 * smileys and plug-in folders and creates the display folders. OnInitRepertoire runs it once on
 * demand.
 */
#include "shell/StartupFolders.h"

#include "shell/ConfigStore.h"
#include "shell/IniFile.h"
#include "shell/Log.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vostrel {

namespace {
const QString kRacine = QStringLiteral("Racine");
const QString kIni = QStringLiteral("vostrel2.ini");
const QString kMarker = QStringLiteral("vostrel-resources.txt");
} // namespace

QString StartupFolders::withSlash(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString p = QDir::fromNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

QString StartupFolders::installRootFor(const QString &exeDir)
{
    const QString own = withSlash(exeDir);
    // The marker file shows which folder holds the resources; when neither folder has it, the
    // executable's folder is used anyway.
    if (QFileInfo::exists(own + kMarker))
        return own;
    const QString shared = withSlash(exeDir + QStringLiteral("/../share/vostrel"));
    if (QFileInfo::exists(shared + kMarker))
        return shared;
    return own;
}

void StartupFolders::computeRoots(const CommandLine &cmd, const QString &exeDir)
{
    AppFolders &f = m_ctx.folders;
    f.installRoot = installRootFor(exeDir);
    QString chosen;
    // The switch wins over the environment variable, and an empty switch value counts as absent.
    if (!cmd.SwitchValue(QStringLiteral("/racine:"), chosen) || chosen.isEmpty())
        chosen = qEnvironmentVariable("VOSTREL_ROOT");
    if (!chosen.isEmpty()) {
        QDir().mkpath(chosen);
        f.writableRoot = withSlash(chosen);
    } else if (QFileInfo(f.installRoot).isWritable()) {
        f.writableRoot = f.installRoot;
    } else {
        const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vostrel");
        QDir().mkpath(user);
        f.writableRoot = withSlash(user);
    }
    // A working root already in the table is kept; otherwise the writable root stands in until
    // InitRepertoire reads the stored one.
    if (f.workRoot.isEmpty())
        f.workRoot = f.writableRoot;
}

void StartupFolders::log(const QString &where, const QString &text)
{
    if (m_ctx.log)
        m_ctx.log->debugLog(where, text);
}

bool StartupFolders::copyVerified(const QString &from, const QString &to)
{
    // The target is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile a(from), b(to);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    return a.readAll() == b.readAll();
}

void StartupFolders::locateConfigFile(const CommandLine &cmd)
{
    const QString program = m_ctx.folders.writableRoot;
    // The redirect file lives in the writable root; its Racine/EmplacementData value names the
    // data folder.
    const QString redirect = program + QStringLiteral("vostrel2_data.ini");
    QString dataFolder = program;
    const bool redirected = QFileInfo::exists(redirect);
    m_configPath = program + kIni;
    if (redirected) {
        log(QStringLiteral("InitDLL"), QStringLiteral("Fichier ") + redirect + QStringLiteral(" existant"));
        QFile rf(redirect);
        IniFile doc;
        if (rf.open(QIODevice::ReadOnly))
            doc.parse(rf.readAll());
        // A missing or blank value leaves the data folder at the writable root, so nothing moves.
        const QString v = doc.value(kRacine, QStringLiteral("EmplacementData")).value_or(QString()).trimmed();
        dataFolder = v.isEmpty() ? program : withSlash(v);
        // The comparison ignores case. A data folder that does not exist keeps the configuration
        // beside the program.
        if (dataFolder.compare(program, Qt::CaseInsensitive) != 0 && QFileInfo(dataFolder).isDir()) {
            log(QStringLiteral("InitDLL"), QStringLiteral("Dossiers .exe <> dossier data (") + dataFolder + u')');
            const QString target = dataFolder + kIni;
            m_configPath = target;
            // The move happens only when the data folder has no configuration yet and the program
            // folder has one, so an existing target is never overwritten.
            if (!QFileInfo::exists(target) && QFileInfo::exists(program + kIni)) {
                log(QStringLiteral("InitDLL"), QStringLiteral("Fichier ini non trouvé dans les données"));
                log(QStringLiteral("InitDLL"), QStringLiteral("Déplacement du fichier ini"));
                // The original goes only after a verified copy; otherwise keep using it.
                if (copyVerified(program + kIni, target)) {
                    // A backup named vostrel2.ini.old is made before the original is deleted. If
                    // that copy fails, the original stays, a beep signals it, and the data
                    // folder's copy is used anyway.
                    if (copyVerified(program + kIni, program + QStringLiteral("vostrel2.ini.old")))
                        QFile::remove(program + kIni);
                    else if (m_ctx.notifier)
                        m_ctx.notifier->beep();
                } else {
                    // A failed or mismatched copy is removed, and the configuration stays beside
                    // the program.
                    QFile::remove(target);
                    m_configPath = program + kIni;
                    if (m_ctx.notifier)
                        m_ctx.notifier->beep();
                }
            }
        }
    }
    if (m_ctx.config)
        m_ctx.config->open(m_configPath);
    QString data;
    if (redirected) {
        data = dataFolder;
        // Writing the redirect's data folder into the configuration makes InitRepertoire read the
        // same working root.
        if (m_ctx.config)
            m_ctx.config->writeString(kRacine, QStringLiteral("EmplacementData"), dataFolder);
    } else if (m_ctx.config) {
        data = m_ctx.config->readString(kRacine, QStringLiteral("EmplacementData"), QString());
    }
    log(QStringLiteral("InitDLL"), QStringLiteral("Dossier VS : ") + program);
    log(QStringLiteral("InitDLL"), QStringLiteral("Dossier data : ") + (data.isEmpty() ? program : data));
    // The update step runs when MajVersion is non-zero or /majversion is given. The key is deleted
    // afterwards, so the next start does not repeat it.
    const bool update = (m_ctx.config && m_ctx.config->readInteger(kRacine, QStringLiteral("MajVersion"), 0) != 0)
        || cmd.HasSwitch(QStringLiteral("/majversion"));
    if (update) {
        InitRepertoire(true);
        if (m_ctx.config)
            m_ctx.config->deleteKey(kRacine, QStringLiteral("MajVersion"));
    }
}

bool StartupFolders::InitRepertoire(bool update)
{
    AppFolders &f = m_ctx.folders;
    ConfigStore *cfg = m_ctx.config;
    if (update)
        log(QStringLiteral("InitRepertoire"), QStringLiteral("Nota : MAJ de Vostrel"));
    const QString program = f.writableRoot;
    if (cfg)
        cfg->writeString(kRacine, QStringLiteral("Emplacement"), program);
    QString work = cfg ? cfg->readString(kRacine, QStringLiteral("EmplacementData"), program) : program;
    if (work.isEmpty())
        work = program;
    work = withSlash(work);
    // A missing working root (an unplugged disk) is replaced for this run only: the stored value
    // stays, so the next start finds the disk again.
    while (!QFileInfo(work).isDir()) {
        // Without an askMissingRoot callback the installation root is chosen at once. Retry checks
        // the folder again. UseInstallRoot takes the writable root, not f.installRoot.
        const MissingRootChoice choice = askMissingRoot ? askMissingRoot(work) : MissingRootChoice::UseInstallRoot;
        if (choice == MissingRootChoice::Quit)
            return false;
        if (choice == MissingRootChoice::UseInstallRoot) {
            work = program;
            break;
        }
    }
    f.workRoot = work;
    f.configFolder = work + QStringLiteral("Config/");
    const QString installConfig = program + QStringLiteral("Config/");
    const bool inData = QFileInfo(f.configFolder).isDir();
    const bool inInstall = QFileInfo(installConfig).isDir();
    if (update) {
        log(QStringLiteral("InitRepertoire"), QStringLiteral("Existance du dossier config dans DATA : ") + (inData ? QStringLiteral("oui") : QStringLiteral("non")));
        log(QStringLiteral("InitRepertoire"), QStringLiteral("Existance du dossier config dans install : ") + (inInstall ? QStringLiteral("oui") : QStringLiteral("non")));
    }
    // A configuration folder that exists only beside the program is moved to the working root
    // during an update. Otherwise, or when the rename fails, the program's folder is used.
    if (!inData && inInstall && work != program) {
        bool moved = false;
        if (update) {
            log(QStringLiteral("DeplacerRepertoire"), QStringLiteral("Déplacement répertoire : ") + installConfig + QStringLiteral(" => ") + f.configFolder);
            moved = QDir().rename(installConfig, f.configFolder);
        }
        if (!moved)
            f.configFolder = installConfig;
    }
    // The user's configuration and smileys folders start with what the program ships (smiley and
    // header lists; the page templates, their style sheet and pictures); the user's own copies are
    // never replaced.
    const auto garnir = [](const QString &shipped, const QString &folder) {
        // Nothing is copied when the user's folder is the shipped one, or when nothing was
        // shipped.
        if (folder == shipped || !QFileInfo(shipped).isDir())
            return;
        QDir().mkpath(folder);
        // Only top-level files are listed, so subfolders of the shipped folder are not copied.
        const QStringList files = QDir(shipped).entryList(QDir::Files);
        for (const QString &name : files)
            if (!QFileInfo::exists(folder + name))
                QFile::copy(shipped + name, folder + name);
    };
    garnir(f.installRoot + QStringLiteral("Config/"), f.configFolder);
    garnir(f.installRoot + QStringLiteral("Smileys/"), f.smileysFolder());
    f.pluginFolder = work + QStringLiteral("Plugins/");
    // Plug-ins fall back to the program folder's Plugins/ only when the working root has none.
    if (!QFileInfo(f.pluginFolder).isDir() && QFileInfo(program + QStringLiteral("Plugins/")).isDir())
        f.pluginFolder = program + QStringLiteral("Plugins/");
    QDir().mkpath(work + QStringLiteral("Aff"));
    QDir().mkpath(work + QStringLiteral("Aff/Brouillon"));
    QDir().mkpath(f.interfaceFolder());
    log(QStringLiteral("* "), QStringLiteral("Installation : ") + f.installRoot);
    log(QStringLiteral("* "), QStringLiteral("Travail : ") + f.workRoot);
    log(QStringLiteral("* "), QStringLiteral("Aff : ") + f.displayFolder());
    log(QStringLiteral("* "), QStringLiteral("Smileys : ") + f.smileysFolder());
    log(QStringLiteral("* "), QStringLiteral("Config : ") + f.configFolder);
    log(QStringLiteral("* "), QStringLiteral("Plugins : ") + f.pluginFolder);
    m_computed = true;
    return true;
}

void StartupFolders::OnInitRepertoire(QString &chRepTravail, QString &chRepInstallation) const
{
    // The first call computes the table without the update steps; the const_cast lets this const
    // query do it.
    if (!m_computed)
        const_cast<StartupFolders *>(this)->InitRepertoire(false);
    chRepTravail = m_ctx.folders.workRoot;
    // The second value is the writable root. It equals the installation root only when that folder
    // was writable and no other root was chosen.
    chRepInstallation = m_ctx.folders.writableRoot;
}

} // namespace vostrel
