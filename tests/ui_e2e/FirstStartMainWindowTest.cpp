// The first start of a fresh working root through the main window, against the real INN server:
// set-up, the first server, its group list, one group subscribed, and the server bar showing it.
#include "display/FrameAffiche.h"
#include "display/FrameArbre.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormParametrage.h"
#include "shell/FormVostrel.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/MonServeur.h"
#include "transport/FormAbonnementForums.h"
#include "transport/FormAttenteNntp.h"
#include "transport/FormParamServeur.h"

#include "../ui/UiTestSupport.h"
#include "TestServers.h"
#include "TestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vostrel::test {

namespace {

int ligneDe(TFormAbonnementForums &w, const QString &nom)
{
    for (int i = 0; i < w.lignes().count(); ++i)
        if (w.lignes().forum(i)->Nom == nom)
            return i;
    return -1;
}

class FirstStartMainWindow : public E2eTest {};

} // namespace

TEST_F(FirstStartMainWindow, SetUpServerGroupListAndSubscribedGroupInTheServerBar)
{
    const QString groupe = uniqueGroupName("premier");
    GroupCleanup nettoyage{servers, {groupe}};
    QString err;
    ASSERT_TRUE(servers.createGroup(groupe, &err)) << err.toStdString();

    TempRoot root;
    ConfigStore config;
    config.open(root.path() + QStringLiteral("vostrel2.ini"));  // fresh: a first start
    Options options;
    options.Synchroniser = false;
    options.BarreServeur = true;
    options.BarreServeurHaut = true;
    root.ctx.config = &config;
    root.ctx.options = &options;
    // Yes: declare a server now; yes: fetch its full group list.
    root.asker.defaultAnswer = Answer::Yes;
    CommandLine cmd(QStringList{});
    StartupFolders folders{root.ctx};

    // The user's steps, each on the modal window the previous one leads to.
    bool parametrage = false, serveur = false, abonne = false;
    whenModal<TFormParametrage>([&](TFormParametrage *f) {
        parametrage = true;
        typeText(child<QLineEdit>(f, "EditNom"), QStringLiteral("Première Personne"));
        typeText(child<QLineEdit>(f, "EditEmail"), QStringLiteral("premiere@exemple.fr"));
        saveScreenshot(f, "PremierDemarrageFenetre-1-parametrage");
        whenModal<TFormParamServeur>([&](TFormParamServeur *s) {
            serveur = true;
            child<QLineEdit>(s, "EditAdresse")->setText(servers.host);
            child<QLineEdit>(s, "EditPort")->setText(QString::number(servers.nntpPort));
            saveScreenshot(s, "PremierDemarrageFenetre-2-serveur");
            whenModal<TFormAbonnementForums>([&](TFormAbonnementForums *l) {
                // The full list is fetched through the wait dialog as the window opens.
                EXPECT_TRUE(pumpUntil([&] { return ligneDe(*l, groupe) >= 0 && !l->findChild<TFormAttenteNntp *>(); }, 60000));
                const int ligne = ligneDe(*l, groupe);
                if (ligne >= 0) {
                    child<QTableView>(l, "ListeForums")->selectRow(ligne);
                    child<QPushButton>(l, "BtnAbonner")->click();
                    abonne = true;
                }
                saveScreenshot(l, "PremierDemarrageFenetre-3-liste");
                child<QPushButton>(l, "BtnFermer")->click();
            }, 60000);
            child<QDialogButtonBox>(s, "Boutons")->button(QDialogButtonBox::Ok)->click();
        });
        child<QDialogButtonBox>(f, "Boutons")->button(QDialogButtonBox::Ok)->click();
    });

    FormVostrel::Hooks hooks;
    hooks.trayAvailable = [] { return false; };
    hooks.startDetached = [](const QString &, const QStringList &) { return true; };
    auto w = std::make_unique<FormVostrel>(root.ctx, cmd, folders, hooks);
    w->resize(900, 560);
    w->show();
    // The deferred start-up runs the whole first start; the window is ready once it ended.
    ASSERT_TRUE(pumpUntil([&] { return abonne && !QApplication::activeModalWidget() && w->statusText(1) == QStringLiteral("Prêt"); }, 120000))
        << "parametrage " << parametrage << " serveur " << serveur << " abonne " << abonne;

    TMonServeur &reg = w->MonServeur();
    ASSERT_EQ(reg.NbVraiServeur(), 1);
    const int code = w->serveurCourant();
    ASSERT_GT(code, 0);
    EXPECT_EQ(reg.ServeurDefaut().Nom, QStringLiteral("Première Personne"));
    const TUnForum *forum = reg.ForumSelonNom(code, groupe, true);
    ASSERT_TRUE(forum);
    EXPECT_TRUE(forum->Abonne);
    EXPECT_FALSE(config.readBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), true));

    // The server bar has the new server, and its menu the subscribed group.
    QToolButton *bouton = w->serverButton(code);
    ASSERT_TRUE(bouton);
    QMenu *menu = bouton->menu();
    ASSERT_TRUE(menu);
    w->remplirMenuServeur(menu, code);
    QStringList entrees;
    for (QAction *a : menu->actions())
        entrees << a->text();
    EXPECT_EQ(entrees.filter(groupe).size(), 1) << entrees.join(u'|').toStdString();
    // And the forum tree has the server with the subscribed forum under it.
    auto *arbre = w->findChild<TFrameArbre *>();
    ASSERT_TRUE(arbre);
    const QModelIndex noeud = arbre->indexForum(forum);
    ASSERT_TRUE(noeud.isValid());
    EXPECT_EQ(arbre->serveur(noeud.parent()), reg.ServeurSelonCode(code));
    EXPECT_TRUE(arbre->libelle(noeud).contains(groupe)) << arbre->libelle(noeud).toStdString();
    QCoreApplication::processEvents();  // the rebuilt server bar is laid out
    saveScreenshot(w.get(), "PremierDemarrageFenetre-4-fenetre");
    menu->adjustSize();
    saveScreenshot(menu, "PremierDemarrageFenetre-5-menu");
    w.reset();
    config.close();
}

} // namespace vostrel::test
