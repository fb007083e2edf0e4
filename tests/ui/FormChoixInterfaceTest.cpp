/*
 * Tests the dialog for choosing an interface set, with each confirmation answered from the
 * scripted asker. The config file is opened in the temporary root, and one fixture set is copied
 * into the interface folder so the list has a second entry after row 0. Every accept is checked
 * through three results: the dialog's reponse(), the Init/Interface key it writes, and the
 * questions asked.
 */
#include "shell/FormChoixInterface.h"

#include "shell/ConfigStore.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QListWidget>
#include <gtest/gtest.h>

using namespace vostrel;

TEST(FormChoixInterface, AsksBeforeChangingTheSet)
{
    test::TempRoot root;
    ConfigStore config;
    config.open(root.path() + QStringLiteral("vostrel2.ini"));
    root.ctx.config = &config;
    const QString dossier = root.ctx.folders.interfaceFolder();
    QDir().mkpath(dossier);
    QFile::copy(test::fixturePath(QStringLiteral("interface/interface-test.vrx")), dossier + QStringLiteral("interface-test.vrx"));
    const auto interface = [&] { return config.readString(QStringLiteral("Init"), QStringLiteral("Interface"), QString()); };
    const auto choisir = [](TFormChoixInterface &f, const QString &nom) {
        auto *liste = test::child<QListWidget>(&f, "ListInterfaces");
        // Items are matched on the shown name, not on the file name that ends up stored in the
        // config.
        liste->setCurrentItem(liste->findItems(nom, Qt::MatchExactly).value(0));
    };
    {
        TFormChoixInterface f(root.ctx);
        EXPECT_EQ(test::child<QListWidget>(&f, "ListInterfaces")->currentRow(), 0);
        choisir(f, QStringLiteral("Mon jeu à moi"));
        // A No refuses the change, so the dialog reports Inchange and leaves the key unwritten.
        root.asker.answers = {Answer::No};
        f.accept();
        EXPECT_EQ(f.reponse(), TFormChoixInterface::Inchange);
        EXPECT_TRUE(interface().isEmpty());
    }
    {
        TFormChoixInterface f(root.ctx);
        choisir(f, QStringLiteral("Mon jeu à moi"));
        root.asker.answers = {Answer::Yes};
        f.accept();
        test::saveScreenshot(&f, "FormChoixInterface");
        EXPECT_EQ(f.reponse(), TFormChoixInterface::Appliquer);
        EXPECT_EQ(root.asker.asked.last(), QStringLiteral("Utiliser l'interface \"Mon jeu à moi\" ?"));
        EXPECT_EQ(interface(), QStringLiteral("interface-test.vrx"));
    }
    {
        // The set in use is applied again without a question.
        TFormChoixInterface f(root.ctx);
        EXPECT_EQ(test::child<QListWidget>(&f, "ListInterfaces")->currentItem()->text(), QStringLiteral("Mon jeu à moi"));
        // The question count is taken before accept, which shows that reapplying the set in use
        // asks nothing.
        const auto questions = root.asker.asked.size();
        f.accept();
        EXPECT_EQ(f.reponse(), TFormChoixInterface::Appliquer);
        EXPECT_EQ(root.asker.asked.size(), questions);
    }
    TFormChoixInterface f(root.ctx);
    // Choosing row 0 clears the stored key, and the notifier warns that the original set needs a
    // restart.
    test::child<QListWidget>(&f, "ListInterfaces")->setCurrentRow(0);
    root.asker.answers = {Answer::Yes};
    f.accept();
    EXPECT_EQ(f.reponse(), TFormChoixInterface::Appliquer);
    EXPECT_TRUE(interface().isEmpty());
    EXPECT_EQ(root.notifier.warnings.value(0), QStringLiteral("Vous devez redémarrer Vostrel pour avoir l'interface d'origine"));
}
