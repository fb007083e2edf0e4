/*
 * Implements the shared test helpers: fixture paths under a build-time folder, whole-file reads
 * and writes, running vostrel-tool as a child process with a timeout, a temporary root wired into
 * an AppContext, plug-in installation and the screenshot folder. TempRoot's constructor builds
 * every context folder from path().
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace vostrel::test {

QString fixturesDir()
{
    return QStringLiteral(VOSTREL_FIXTURES_DIR "/");
}

QString fixturePath(const QString &relative)
{
    return fixturesDir() + relative;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The parent folder is created first so a file in a new subfolder can be written; a short
    // write also returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

ToolResult runTool(const QStringList &args, const QByteArray &stdinData, int timeoutMs)
{
    QProcess p;
    p.start(QStringLiteral(VOSTREL_TOOL_PATH), args);
    ToolResult r;
    if (!p.waitForStarted(10000))
        return r;
    if (!stdinData.isEmpty())
        p.write(stdinData);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // The killed child is waited for before returning, and the result keeps exitCode -1 with
        // empty output.
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash also reports -1, the same as a failed start or a timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

TempRoot::TempRoot()
{
    const QString root = path();
    ctx.folders.installRoot = root;
    ctx.folders.writableRoot = root;
    ctx.folders.workRoot = root;
    ctx.folders.configFolder = root + QStringLiteral("Config/");
    ctx.folders.pluginFolder = root + QStringLiteral("Plugins/");
    ctx.notifier = &notifier;
    ctx.asker = &asker;
}

QString installPlugin(const QString &folder, const QString &name, const QByteArray &ini, const QString &source)
{
    QDir().mkpath(folder);
    const QString path = folder + name;
    // QFile::copy refuses to overwrite, so an earlier copy is removed first.
    QFile::remove(path);
    if (!QFile::copy(source, path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!ini.isEmpty())
        writeFile(path + QStringLiteral(".ini"), ini);
    return path;
}

QString screenshotDir()
{
    const QString dir = QStringLiteral(VOSTREL_BINARY_DIR "/tests/screenshots/");
    QDir().mkpath(dir);
    return dir;
}

QString TempRoot::path() const
{
    // QTemporaryDir::path() has no trailing slash, so one is added.
    return m_dir.path() + u'/';
}

} // namespace vostrel::test
