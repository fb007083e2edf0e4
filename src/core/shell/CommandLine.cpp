/*
 * Holds one launch's arguments. The constructor rewrites bare news URLs into "/newsurl:" switches,
 * so the switch lookups and the first-argument test treat them like any other switch.
 * evaluateRunFlags then reads the switches it needs into RunFlags.
 */
#include "shell/CommandLine.h"

#include <QFileInfo>

namespace vostrel {

namespace {
// The first list holds switches matched as whole arguments, the second prefixes that carry a
// value; isKnownSwitch uses both so that none of them is taken for a file.
const char *const kSwitches[] = {"/debug", "/pasdebug", "/menudebug", "/exception", "/multi", "/redemarrer",
                                 "/patienter", "/maximize", "/iconize", "/quittersans", "/clictray",
                                 "/desactiveaide", "/majversion", "/local", "/test_noweb"};
const char *const kPrefixes[] = {"/newsurl:", "/web=", "/racine:"};
} // namespace

CommandLine::CommandLine(QStringList args) : m_args(std::move(args))
{
    for (QString &a : m_args)
        if (isNewsUrl(a))
            a = QStringLiteral("/newsurl:") + a;
}

bool CommandLine::isNewsUrl(const QString &arg)
{
    for (const char *scheme : {"news:", "nntp:", "snews:"})
        if (arg.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

bool CommandLine::isKnownSwitch(const QString &arg)
{
    for (const char *s : kSwitches)
        if (arg.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *p : kPrefixes)
        if (arg.startsWith(QLatin1String(p), Qt::CaseInsensitive))
            return true;
    return false;
}

bool CommandLine::HasSwitch(const QString &text) const
{
    // A switch matches only a whole argument, so "/debug:x" is not "/debug".
    for (const QString &a : m_args)
        if (a.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool CommandLine::SwitchValue(const QString &prefix, QString &value) const
{
    // The first matching argument wins. value is left untouched when nothing matches, and is empty
    // when the argument is the prefix alone.
    for (const QString &a : m_args) {
        if (a.startsWith(prefix, Qt::CaseInsensitive)) {
            value = a.mid(prefix.size());
            return true;
        }
    }
    return false;
}

QString CommandLine::firstArgument() const
{
    // Only the first argument is examined: when it is a switch, a file named later is not found.
    if (m_args.isEmpty() || isKnownSwitch(m_args.first()))
        return QString();
    return m_args.first();
}

QString CommandLine::fileArgument() const
{
    const QString first = firstArgument();
    if (first.isEmpty())
        return QString();
    const QFileInfo fi(first);
    // A relative path is resolved against the current working directory; a folder or a missing
    // file gives an empty result.
    return fi.isFile() ? fi.absoluteFilePath() : QString();
}

} // namespace vostrel

namespace vostrel {

RunFlags evaluateRunFlags(const CommandLine &cmd, const QString &markerFolder)
{
    RunFlags f;
    // markerFolder is joined to ".debug" with no separator, so it must already end with one for
    // the marker to lie inside it.
    f.debugMode = cmd.HasSwitch(QStringLiteral("/debug")) || QFileInfo::exists(markerFolder + QStringLiteral(".debug"));
    f.debugMenu = cmd.HasSwitch(QStringLiteral("/menudebug"));
    // "/pasdebug" turns off only the log; debugMode stays on.
    f.debugLog = f.debugMode && !cmd.HasSwitch(QStringLiteral("/pasdebug"));
    f.exceptionLog = f.debugLog || cmd.HasSwitch(QStringLiteral("/exception"));
    f.noWeb = cmd.HasSwitch(QStringLiteral("/test_noweb"));
    return f;
}

} // namespace vostrel
