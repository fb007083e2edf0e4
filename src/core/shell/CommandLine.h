#pragma once
// The command line of one launch: switches compared without regard to case ("/debug"), switches
// with a value ("/newsurl:" + URL), and the file argument. On Linux an absolute path begins with
// "/" too, so a switch is only one of the known texts or prefixes; anything else may be the file.
#include <QString>
#include <QStringList>

namespace vostrel {

class CommandLine {
public:
    CommandLine() = default;
    // args without the program name. A bare news:, nntp: or snews: URL (as the desktop hands it
    // over) stands for "/newsurl:" + URL.
    explicit CommandLine(QStringList args);

    bool HasSwitch(const QString &text) const;
    bool SwitchValue(const QString &prefix, QString &value) const;
    // The first argument when it is not a known switch (it may name a file to open).
    QString firstArgument() const;
    // The file to open: the first argument when it names an existing regular file.
    QString fileArgument() const;
    const QStringList &arguments() const { return m_args; }

    static bool isKnownSwitch(const QString &arg);
    static bool isNewsUrl(const QString &arg);

private:
    QStringList m_args;
};

} // namespace vostrel

#include "shell/AppContext.h"

namespace vostrel {
// The run-wide flags from the switches and the ".debug" marker in markerFolder.
RunFlags evaluateRunFlags(const CommandLine &cmd, const QString &markerFolder);
} // namespace vostrel
