#pragma once
// The main window: owns the run's central components, runs the creation sequence, the deferred
// start-up once it is first shown, and the ordered shutdown (close query, close, destroy).
// Components still to come are named steps that only log, so the order stays visible.
#include "shell/CommandLine.h"
#include "shell/FormBase.h"

#include <functional>

class QMenu;

namespace vostrel {

class Patienter;
class StartupFolders;
class TMonServeur;
class TEncodageDecodage;
class TNntpCliPlus;

class FormVostrel : public FormBaseMainWindow {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> readAllOptions;   // options and views
        std::function<void()> writeAllOptions;
        std::function<QString()> versionText;
    };
    // The central components built so far; created by the composition root, owned for the run.
    struct Components {
        TMonServeur *MonServeur = nullptr;
        TEncodageDecodage *EncodageDecodage1 = nullptr;
        TNntpCliPlus *NntpCliPlus1 = nullptr;        // interactive session
        TNntpCliPlus *NntpCliPlusSynchro = nullptr;  // background session
    };

    FormVostrel(AppContext &ctx, const CommandLine &cmd, StartupFolders &folders, Hooks hooks, Components components);
    ~FormVostrel() override;

    void setPatienter(Patienter *p) { m_patienter = p; }
    // A hand-over from a second launch.
    void handOver(const QString &command, const QString &value);
    // The desktop session ends or a termination signal arrived: save everything, then quit.
    void endSession(const QString &why);
    bool isQuitting() const { return m_quitting; }
    QString pendingUrl() const { return m_pendingUrl; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void create();
    void log(const QString &where, const QString &text);
    void status(const QString &text);
    void WMAppStartup();
    bool closeQuery();
    void closeHandler();
    void placeholder(const QString &what);

    const CommandLine &m_cmd;
    StartupFolders &m_folders;
    Hooks m_hooks;
    Components m_c;
    Patienter *m_patienter = nullptr;
    QMenu *m_debugMenu = nullptr;
    bool m_shown = false;
    bool m_startupPosted = false;
    bool m_quitting = false;
    bool m_closed = false;
    bool m_quitWithoutSaving = false;
    QString m_pendingUrl;
};

} // namespace vostrel
