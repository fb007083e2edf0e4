/*
 * Entry point of the command-line tool. Static Registrars fill the command table before main runs.
 * main reads the global options, which must come before the command name, sets the working root's
 * folders in an AppContext, and runs the named command with an Invocation that holds the remaining
 * arguments and both streams. Exit codes are 0 on success, 1 on failure or an exception, and 2 on
 * usage errors.
 */
#include "ToolCommand.h"

#include "shell/Log.h"
#include "shell/Product.h"
#include "shell/StartupFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

namespace vostrel::tool {

std::map<QString, Command> &commands()
{
    // A function-local static is built on first use, so registrars in other files can fill it
    // during static initialisation in any order.
    static std::map<QString, Command> table;
    return table;
}

Registrar::Registrar(const char *name, const char *usage, CommandFn fn)
{
    // Registering the same name twice keeps the later command.
    commands()[QString::fromUtf8(name)] = Command{QString::fromUtf8(usage), std::move(fn)};
}

int Invocation::usageError(const QString &usage)
{
    err << "usage: vostrel-tool " << usage << Qt::endl;
    return 2;
}

void ConsoleNotifier::warning(const QString &text, bool)
{
    // The notifier writes straight to stderr through its own stream, not through the Invocation's
    // err stream.
    QTextStream(stderr) << "warning: " << text << Qt::endl;
}

void ConsoleNotifier::error(const QString &text, bool)
{
    QTextStream(stderr) << "error: " << text << Qt::endl;
}

void ConsoleNotifier::status(const QString &text)
{
    // Status lines appear only with --verbose.
    if (verbose)
        QTextStream(stderr) << text << Qt::endl;
}

Answer ConsoleAsker::question(const QString &text, bool)
{
    // Nothing is read from input: the preset answer is echoed and returned.
    QTextStream(stderr) << "question: " << text << " -> " << (answer == Answer::Yes ? "yes" : "no") << Qt::endl;
    return answer;
}

Answer ConsoleAsker::questionCancel(const QString &text, bool withSound)
{
    return question(text, withSound);
}

Answer ConsoleAsker::questionYesToAll(const QString &text, bool)
{
    return question(text, false);
}

bool ConsoleAsker::askNumber(const QString &, const QString &, int &)
{
    // No value is ever supplied, so callers see a declined prompt.
    return false;
}

bool ConsoleAsker::askText(const QString &, const QString &, QString &)
{
    return false;
}

static QString withSlash(const QString &p)
{
    return StartupFolders::withSlash(p);
}

static QString defaultRoot()
{
    // $VOSTREL_ROOT takes precedence over the per-user data folder.
    const QString env = qEnvironmentVariable("VOSTREL_ROOT");
    if (!env.isEmpty())
        return withSlash(env);
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vostrel"));
}

static void printHelp(QTextStream &out)
{
    out << "Usage: vostrel-tool [--root DIR] [--yes] [--verbose] COMMAND [ARGS...]\n"
           "The Vostrel newsreader's stores, servers and articles from the command line.\n\n"
           "  --root DIR   working root (default: $VOSTREL_ROOT, else the per-user data folder)\n"
           "  --yes        answer yes to questions (default: no)\n"
           "  --verbose    tell more on the way\n"
           "  --help       display this help and exit\n"
           "  --version    output version information and exit\n\nCommands:\n";
    // std::map keeps the commands sorted by name.
    for (const auto &[name, cmd] : commands())
        out << "  " << cmd.usage << "\n";
    out.flush();
}

} // namespace vostrel::tool

int main(int argc, char **argv)
{
    using namespace vostrel;
    using namespace vostrel::tool;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    QString root = defaultRoot();
    ConsoleNotifier notifier;
    ConsoleAsker asker;
    // Everything after the first non-option argument belongs to the command. A --root with no
    // value falls to the unrecognized-option error.
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QStringLiteral("--root") && !args.isEmpty())
            root = withSlash(args.takeFirst());
        else if (opt == QStringLiteral("--yes"))
            asker.answer = Answer::Yes;
        else if (opt == QStringLiteral("--verbose"))
            notifier.verbose = true;
        else if (opt == QStringLiteral("--help")) {
            printHelp(out);
            return 0;
        } else if (opt == QStringLiteral("--version")) {
            out << versionBanner(QStringLiteral("vostrel-tool"));
            out.flush();
            return 0;
        } else {
            err << "vostrel-tool: unrecognized option '" << opt << "'\n"
                << "Try 'vostrel-tool --help' for more information." << Qt::endl;
            return 2;
        }
    }
    if (args.isEmpty()) {
        // With no command given, help goes to stderr and the exit code is 2.
        printHelp(err);
        return 2;
    }
    const QString name = args.takeFirst();
    auto it = commands().find(name);
    if (it == commands().end()) {
        err << "unknown command " << name << Qt::endl;
        printHelp(err);
        return 2;
    }

    AppContext ctx;
    // The install root is the executable's own folder.
    ctx.folders.installRoot = withSlash(QCoreApplication::applicationDirPath());
    ctx.folders.writableRoot = root;
    ctx.folders.workRoot = root;
    ctx.folders.configFolder = root + QStringLiteral("Config/");
    ctx.folders.pluginFolder = root + QStringLiteral("Plugins/");
    ctx.notifier = &notifier;
    ctx.asker = &asker;
    // The root is created before any command runs, so commands can write there.
    QDir().mkpath(root);

    Invocation inv{args, out, err, ctx};
    int rc = 1;
    // An exception thrown by a command becomes an error line and exit code 1.
    try {
        rc = it->second.run(inv);
    } catch (const std::exception &e) {
        err << "error: " << e.what() << Qt::endl;
        rc = 1;
    }
    out.flush();
    err.flush();
    return rc;
}
