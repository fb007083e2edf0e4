// The plug-in dialog: every library by name and full path, disabled ones unchecked; moving a row
// and checking it, then OK, gives the list file that order and state and reloads the plug-ins
// (the checked one now loaded); Cancel changes nothing.
#include "plugins/FormChoixPlugins.h"

#include "plugins/Plugins.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

TEST(FormChoixPlugins, OrderAndCheckGoToTheListAndTheReload)
{
    TempRoot root;
    // Two plug-ins with different header text are installed before loading, so the dialog lists
    // both as a, then b.
    const QString a = installPlugin(root.ctx.folders.pluginFolder, QStringLiteral("a.so"), "Entete=a\n");
    const QString b = installPlugin(root.ctx.folders.pluginFolder, QStringLiteral("b.so"), "Entete=b\n");
    TPlugins plugins(root.ctx);
    plugins.Charger();
    // Each reload raises the generation, so the value taken here shows whether OK reloaded the
    // plug-ins.
    const int generation = plugins.Generation();
    const QString fichierListe = root.ctx.folders.pluginFolder + TPlugins::nomFichierListe();

    whenModal<TFormChoixPlugins>([&](TFormChoixPlugins *f) {
        auto *liste = child<QTreeWidget>(f, "ListBoxPlugins");
        ASSERT_EQ(liste->topLevelItemCount(), 2);
        EXPECT_EQ(liste->topLevelItem(0)->text(1), a);
        EXPECT_EQ(liste->topLevelItem(1)->text(1), b);
        // The first library starts unchecked.
        EXPECT_EQ(liste->topLevelItem(0)->checkState(0), Qt::Unchecked);
        liste->topLevelItem(1)->setCheckState(0, Qt::Checked);
        liste->setCurrentItem(liste->topLevelItem(1));
        child<QPushButton>(f, "BtnPluginHaut")->click();
        // A second move up on the first row leaves the order unchanged instead of wrapping round.
        child<QPushButton>(f, "BtnPluginHaut")->click();  // already first: stays
        EXPECT_EQ(liste->topLevelItem(0)->text(1), b);
        saveScreenshot(f, "FormChoixPlugins");
        f->accept();
    });
    // With nullptr as parent, executer returns true only when the dialog is accepted.
    ASSERT_TRUE(TFormChoixPlugins::executer(nullptr, root.ctx, plugins));
    EXPECT_EQ(plugins.Generation(), generation + 1);
    ASSERT_EQ(plugins.Actifs().size(), 1);
    EXPECT_EQ(plugins.Actifs()[0]->Fichier, b);
    EXPECT_EQ(plugins.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: b")});
    const QByteArray apres = readFile(fichierListe);
    // The list file now ends with the checked b line first and the unchecked a line after it, each
    // ending in CRLF.
    EXPECT_TRUE(apres.endsWith("1=b.so=Exemple Vostrel\r\n0=a.so=a\r\n")) << apres.constData();

    whenModal<TFormChoixPlugins>([&](TFormChoixPlugins *f) {
        auto *liste = child<QTreeWidget>(f, "ListBoxPlugins");
        liste->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        f->reject();
    });
    // After Reject, executer returns false; the list file stays byte for byte the same, and b is
    // still the only active plug-in.
    EXPECT_FALSE(TFormChoixPlugins::executer(nullptr, root.ctx, plugins));
    EXPECT_EQ(readFile(fichierListe), apres);
    EXPECT_EQ(plugins.Actifs().size(), 1);
}
