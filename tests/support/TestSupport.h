#pragma once
// Shared helpers for tests: a temporary working root with a ready context, file helpers,
// running vostrel-tool, and the fixtures folder.
#include "shell/AppContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "FakeNotifier.h"

namespace vostrel::test {

QString fixturesDir();                   // ends with "/"
QString fixturePath(const QString &relative);
QByteArray readFile(const QString &path);
// Where UI tests save their screenshots (created on demand; ends with "/").
QString screenshotDir();
bool writeFile(const QString &path, const QByteArray &bytes);
// Copies a built plug-in (default: the example) into `folder` as `name` (mode 0755, folder created)
// with its settings file (`name` + ".ini") when `ini` is not empty; returns the copy's path.
QString installPlugin(const QString &folder, const QString &name, const QByteArray &ini = {},
                      const QString &source = QStringLiteral(VOSTREL_EXAMPLE_PLUGIN));

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs vostrel-tool with the given arguments (the caller passes --root when needed).
ToolResult runTool(const QStringList &args, const QByteArray &stdinData = {}, int timeoutMs = 60000);

// A fresh temporary working root (also the installation root) with a context whose notifier and
// asker are the scripted fakes. The folder is removed when the object dies.
class TempRoot {
public:
    TempRoot();
    QString path() const;  // ends with "/"
    AppContext ctx;
    FakeNotifier notifier;
    FakeAsker asker;

private:
    QTemporaryDir m_dir;
};

} // namespace vostrel::test
