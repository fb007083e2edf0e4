#pragma once
// Where this run's files are: the installation root (resources), the folder that receives what the
// program writes beside itself (configuration file, logs, redirect file), the working root and every
// folder derived from it. Also finds the configuration file (redirect file "vostrel2_data.ini",
// move of "vostrel2.ini"). Owner: the start-up code. Thread: the UI thread.
#include "shell/AppContext.h"
#include "shell/CommandLine.h"

#include <QString>
#include <functional>

namespace vostrel {

class StartupFolders {
public:
    explicit StartupFolders(AppContext &ctx) : m_ctx(ctx) {}

    // The executable's folder is the installation root when it holds the resources (a build tree or
    // a portable copy), else <prefix>/share/vostrel/. The program writes beside itself only when that
    // folder is writable; otherwise into the per-user folder. "/racine:DIR" or VOSTREL_ROOT=DIR makes
    // DIR take the role of the program folder for everything the run writes.
    static QString installRootFor(const QString &exeDir);
    void computeRoots(const CommandLine &cmd, const QString &exeDir);

    // Steps 1-6 of locating the configuration file; opens ctx.config on it.
    void locateConfigFile(const CommandLine &cmd);
    QString configPath() const { return m_configPath; }

    // `InitRepertoire`: computes the folder table, callable again at any time.
    // Returns false when the user chose to quit because the working root is missing.
    bool InitRepertoire(bool update);

    // Answer to a missing working root: retry, use the installation root, or quit.
    enum class MissingRootChoice { Retry, UseInstallRoot, Quit };
    std::function<MissingRootChoice(const QString &root)> askMissingRoot;

    // `OnInitRepertoire`: the registry asks (working root, installation root), the smiley component
    // (configuration folder, configuration folder).
    void OnInitRepertoire(QString &chRepTravail, QString &chRepInstallation) const;

    static QString withSlash(const QString &path);

private:
    void log(const QString &where, const QString &text);
    bool copyVerified(const QString &from, const QString &to);

    AppContext &m_ctx;
    QString m_configPath;
    bool m_computed = false;
};

} // namespace vostrel
