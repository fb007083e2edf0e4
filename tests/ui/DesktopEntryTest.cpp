// The installed desktop entry, as the desktop uses it: `cmake --install` into a temporary prefix,
// the entry made the handler of news: URLs with xdg-mime, and `xdg-open news:...` starting the
// installed program, which hands the URL over to the program already running on that root.
#include "TestSupport.h"

#include "shell/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

struct Lance {
    int code = -1;
    QByteArray sortie;
};

Lance lancer(const QString &programme, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programme, args);
    Lance l;
    if (!p.waitForFinished(120000))
        return l;
    l.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    l.sortie = p.readAll();
    return l;
}

} // namespace

TEST(DesktopEntry, XdgOpenHandsANewsUrlToTheRunningProgram)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_FAIL() << "xdg-open is needed (xdg-utils, scripts/install-deps.sh)";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString prefix = tmp.path() + QStringLiteral("/usr");
    const Lance inst = lancer(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VOSTREL_BINARY_DIR),
                                                        QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(inst.code, 0) << inst.sortie.constData();
    const QString entree = prefix + QStringLiteral("/share/applications/io.vostrel.Vostrel.desktop");
    ASSERT_TRUE(QFileInfo::exists(entree));
    ASSERT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/vostrel/vostrel-resources.txt")));

    // A desktop of its own: only the installed entry, our programs first on the path.
    test::TempRoot root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), prefix + QStringLiteral("/share"));
    env.insert(QStringLiteral("PATH"), prefix + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DESKTOP_SESSION"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VOSTREL_ROOT"), root.path());
    // xdg-open looks for a handler only on a graphical session; the program itself stays offscreen.
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    for (const char *schema : {"news", "nntp", "snews"}) {
        const Lance m = lancer(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("io.vostrel.Vostrel.desktop"),
                                                            QStringLiteral("x-scheme-handler/") + QLatin1String(schema)}, env);
        ASSERT_EQ(m.code, 0) << m.sortie.constData();
    }
    const Lance q = lancer(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/news")}, env);
    EXPECT_EQ(q.sortie.trimmed(), "io.vostrel.Vostrel.desktop");

    // The running program's side of the hand-over.
    SingleInstance instance(root.path());
    ASSERT_TRUE(instance.tryAcquire());
    ASSERT_TRUE(instance.listen());
    QStringList recu;
    QObject::connect(&instance, &SingleInstance::received,
                     [&](const QString &commande, const QString &valeur) { recu << commande + u'=' + valeur; });

    QProcess ouvre;
    ouvre.setProcessEnvironment(env);
    ouvre.setProcessChannelMode(QProcess::MergedChannels);
    ouvre.start(QStringLiteral("xdg-open"), {QStringLiteral("news:vostrel.test")});
    QElapsedTimer t;
    t.start();
    while (!recu.contains(QStringLiteral("newsurl=news:vostrel.test")) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ouvre.waitForFinished(10000);
    EXPECT_TRUE(recu.contains(QStringLiteral("newsurl=news:vostrel.test")))
        << recu.join(u' ').toStdString() << "\n" << ouvre.readAll().constData();
    EXPECT_EQ(ouvre.exitCode(), 0);
}
