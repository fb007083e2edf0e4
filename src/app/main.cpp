// The vostrel executable: the composition root. Creates the run-wide context and the central
// components, shows the main window and runs the message loop.
#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/FormBase.h"
#include "shell/GuiNotifier.h"
#include "shell/Log.h"
#include "shell/Product.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

using namespace vostrel;

static QString withSlash(QString p)
{
    p = QDir(p).absolutePath();
    return p.endsWith(u'/') ? p : p + u'/';
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrel"));

    AppContext ctx;
    ctx.folders.installRoot = withSlash(QCoreApplication::applicationDirPath());
    QString root = qEnvironmentVariable("VOSTREL_ROOT");
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vostrel");
    root = withSlash(root);
    QDir().mkpath(root);
    ctx.folders.workRoot = root;
    ctx.folders.writableRoot = root;
    ctx.folders.configFolder = root + QStringLiteral("Config/");
    ctx.folders.pluginFolder = root + QStringLiteral("Plugins/");

    GuiNotifier notifier(ctx);
    GuiAsker asker(ctx, notifier);
    ctx.notifier = &notifier;
    ctx.asker = &asker;

    ConfigStore config;
    config.open(root + QStringLiteral("vostrel2.ini"));
    ctx.config = &config;

    Log log({root, false, false});
    log.beep = [&] { notifier.beep(); };
    log.productString = [] { return productString(); };
    notifier.setLog(&log);
    ctx.log = &log;

    FormBaseMainWindow window(ctx, QStringLiteral("TFormVostrel"));
    window.setWindowTitle(QStringLiteral("Vostrel"));
    window.resize(900, 600);
    notifier.setOwner(&window);
    asker.setOwner(&window);
    window.show();
    const int rc = app.exec();
    config.close();
    return rc;
}
