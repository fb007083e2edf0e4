#pragma once
// Run-wide state handed to every component: the flags set at start-up, the application folders,
// the configuration store, the central options, and the user-facing seams (notifier, asker, log).
// One instance per run, owned by the composition root; tests build their own on a temporary folder.
#include <QDateTime>
#include <QString>
#include <functional>

namespace vostrel {

class ConfigStore;
class Options;
class Notifier;
class Asker;
class Log;

struct RunFlags {
    bool debugMode = false;
    bool debugMenu = false;
    bool debugLog = false;
    bool exceptionLog = false;
    bool closing = false;     // set when the main window begins to be destroyed
    bool noticeOpen = false;  // a notice is on screen
    bool noWeb = false;       // "/test_noweb": no HTML view control
};

// Every folder value ends with "/".
struct AppFolders {
    QString installRoot;   // program and resources (read-only when installed system-wide)
    QString writableRoot;  // where logs, hand-over and the ini go when the installation root is read-only
    QString workRoot;      // everything that belongs to the user
    QString dataFolder() const { return workRoot + QStringLiteral("Donnees/"); }
    QString foldersFolder() const { return workRoot + QStringLiteral("Dossiers/"); }
    QString displayFolder() const { return workRoot + QStringLiteral("Aff/"); }
    QString smileysFolder() const { return workRoot + QStringLiteral("Smileys/"); }
    QString configFolder;  // working root + "Config/" unless the installation root's is used
    QString pluginFolder;
    QString languageFolder() const { return installRoot + QStringLiteral("Language/"); }
    QString interfaceFolder() const { return writableRoot + QStringLiteral("Interface/"); }
    QString soundFolder() const { return installRoot + QStringLiteral("Son/"); }
    QString charsetFolder() const { return installRoot + QStringLiteral("Encodage/"); }
};

struct AppContext {
    RunFlags flags;
    AppFolders folders;
    ConfigStore *config = nullptr;
    Options *options = nullptr;
    Notifier *notifier = nullptr;
    Asker *asker = nullptr;
    Log *log = nullptr;
    // Local wall-clock "now"; tests pass a fake clock.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QString languageCode;
    // Translates a window's texts (the translation engine installs it; the argument is the window).
    std::function<void(void *window)> translateWindow;

    QDateTime now() const { return clock(); }
};

} // namespace vostrel
