#pragma once
// vostrel-tool: a headless command line over the core. Each sub-command lives in its own
// Cmd*.cpp file and registers itself with VOSTREL_TOOL_COMMAND, so adding one touches no other file.
#include "shell/AppContext.h"
#include "shell/Notifier.h"

#include <QStringList>
#include <QTextStream>
#include <functional>
#include <map>
#include <memory>

namespace vostrel::tool {

// Prints notices to standard error; questions take the answer given by --yes / --no (default no).
class ConsoleNotifier : public Notifier {
public:
    void warning(const QString &text, bool withSound = false) override;
    void error(const QString &text, bool withSound = false) override;
    void status(const QString &text) override;
    bool verbose = false;

protected:
    void doBeep() override {}
    void playSoundFile(const QString &) override {}
};

class ConsoleAsker : public Asker {
public:
    Answer question(const QString &text, bool withSound = false) override;
    Answer questionCancel(const QString &text, bool withSound = false) override;
    Answer questionYesToAll(const QString &text, bool withCancel) override;
    bool askNumber(const QString &caption, const QString &prompt, int &value) override;
    bool askText(const QString &caption, const QString &prompt, QString &value) override;
    Answer answer = Answer::No;
};

struct Invocation {
    QStringList args;     // after the sub-command name and the global options
    QTextStream &out;
    QTextStream &err;
    AppContext &ctx;

    // Prints "usage: vostrel-tool <usage>" to err and returns 2.
    int usageError(const QString &usage);
};

using CommandFn = std::function<int(Invocation &)>;

struct Command {
    QString usage;  // e.g. "config dump"
    CommandFn run;
};

std::map<QString, Command> &commands();

struct Registrar {
    Registrar(const char *name, const char *usage, CommandFn fn);
};

} // namespace vostrel::tool

#define VOSTREL_TOOL_CONCAT2(a, b) a##b
#define VOSTREL_TOOL_CONCAT(a, b) VOSTREL_TOOL_CONCAT2(a, b)
#define VOSTREL_TOOL_COMMAND(name, usage, fn) \
    static const ::vostrel::tool::Registrar VOSTREL_TOOL_CONCAT(s_toolCommand_, __LINE__)(name, usage, fn)
