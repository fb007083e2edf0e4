// The main window's set-up commands reach their windows: each menu entry, the server button's
// menu and the group list's property buttons open the right dialog over the main window, and a
// picture set chosen through "Interface" reaches the toolbar and both trees.
#include "shell/FormVostrel.h"

#include "display/FrameArbre.h"
#include "display/FrameArbreMessage.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormChoixInterface.h"
#include "shell/FormOccupation.h"
#include "shell/FormParametrage.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/FormAbonnementForums.h"
#include "transport/FormChoixOrdreForums.h"
#include "transport/FormParamForum.h"
#include "transport/FormParamServeur.h"

#include "FenetrePrincipale.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

// A main window past its first start, with one server and one subscribed forum.
struct Fenetre : test::FenetrePrincipale {
    int serveur = 0;
    int forum = 0;

    Fenetre()
    {
        options.BarreServeur = true;
        options.BarreServeurHaut = true;
        options.AfficherPetitesIcones = true;
    }
    void demarrer()
    {
        ASSERT_TRUE(FenetrePrincipale::demarrer());
        serveur = enregistrerServeur(QStringLiteral("Vostrel"));
        forum = w->MonServeur().CreerForum(serveur, QStringLiteral("fr.test.vostrel"))->Numero;
        w->ConstruireBarreServeur();
        w->OuvrirForum(forum);
    }
    QAction *action(const char *nom) { return test::child<QAction>(w.get(), nom); }
};

// Triggers `declencher` and answers whether a dialog of type T opened modally over the main
// window; `verifier` looks at it before it is closed.
template <typename T>
bool ouvre(const std::function<void()> &declencher, const std::function<bool(T *)> &verifier = {})
{
    bool vu = false;
    test::whenModal<T>(
        [&](T *d) {
            vu = d->isWindow() && d->parentWidget() && (!verifier || verifier(d));
            if (d->isVisible())
                d->reject();
        },
        10000);
    declencher();
    return vu;
}

} // namespace

TEST(FormVostrelCommandes, MenuEntriesAndServerMenuOpenTheirDialogs)
{
    Fenetre f;
    f.demarrer();
    FormVostrel &w = *f.w;
    const int code = f.serveur;

    EXPECT_TRUE(ouvre<TFormParametrage>([&] { f.action("ActParametrage")->trigger(); }));
    EXPECT_TRUE(ouvre<TFormAbonnementForums>([&] { f.action("ActListeForums")->trigger(); },
                                             [&](TFormAbonnementForums *l) { return l->serveur() == code; }));
    EXPECT_TRUE(ouvre<TFormParamServeur>([&] { f.action("ActNouveauServeur")->trigger(); },
                                         [](TFormParamServeur *s) { return s->nouveau(); }));
    EXPECT_TRUE(ouvre<TFormParamForum>([&] { f.action("ActProprieteForum")->trigger(); }));
    EXPECT_TRUE(ouvre<TFormChoixOrdreForums>([&] { f.action("ActOrdreForums")->trigger(); }));
    EXPECT_TRUE(ouvre<TFormChoixInterface>([&] { f.action("ActChoixInterface")->trigger(); }));
    EXPECT_TRUE(ouvre<TFormOccupation>([&] { f.action("ActOccupation")->trigger(); }, [](TFormOccupation *o) {
        return test::pumpUntil([o] { return o->termine(); });  // it refuses to close while counting
    }));

    // The server submenus list the server; their entries open its dialogs.
    for (const char *nom : {"ActForums", "ActProprieteServeur"}) {
        QMenu *sous = test::child<QMenu>(&w, nom);
        emit sous->aboutToShow();
        ASSERT_EQ(sous->actions().size(), 1) << nom;
        EXPECT_EQ(sous->actions()[0]->text(), QStringLiteral("Vostrel"));
    }
    EXPECT_TRUE(ouvre<TFormAbonnementForums>([&] { test::child<QMenu>(&w, "ActForums")->actions()[0]->trigger(); }));
    EXPECT_TRUE(ouvre<TFormParamServeur>([&] { test::child<QMenu>(&w, "ActProprieteServeur")->actions()[0]->trigger(); },
                                         [](TFormParamServeur *s) { return !s->nouveau(); }));

    // The server button's menu: "Propriété du serveur" and "Autres forums".
    QToolButton *bouton = w.serverButton(code);
    ASSERT_TRUE(bouton);
    w.remplirMenuServeur(bouton->menu(), code);
    const auto entree = [&](const QString &texte) {
        for (QAction *a : bouton->menu()->actions())
            if (a->text() == texte)
                return a;
        ADD_FAILURE() << "no entry " << texte.toStdString();
        return static_cast<QAction *>(nullptr);
    };
    EXPECT_TRUE(ouvre<TFormParamServeur>([&] { entree(QStringLiteral("Propriété du serveur"))->trigger(); },
                                         [&](TFormParamServeur *s) { return !s->nouveau(); }));
    // The group list's "Propriétés" button reaches the forum dialog through the main window.
    bool proprietes = false;
    EXPECT_TRUE(ouvre<TFormAbonnementForums>([&] { entree(QStringLiteral("Autres forums"))->trigger(); },
                                             [&](TFormAbonnementForums *l) {
                                                 for (int i = 0; i < l->lignes().count(); ++i)
                                                     if (l->lignes().forum(i)->Numero == f.forum)
                                                         test::child<QTableView>(l, "ListeForums")->selectRow(i);
                                                 proprietes = ouvre<TFormParamForum>([l] { test::child<QPushButton>(l, "BtnProprietes")->click(); });
                                                 return true;
                                             }));
    EXPECT_TRUE(proprietes);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QCoreApplication::processEvents();  // the rebuilt server bar is laid out
    test::saveScreenshot(&w, "FormVostrelCommandes-fenetre");
    QMenu *options = test::child<QMenu>(&w, "MnuOptions");
    emit options->aboutToShow();
    options->adjustSize();
    test::saveScreenshot(options, "FormVostrelCommandes-menu-options");
}

TEST(FormVostrelCommandes, ChosenPictureSetReachesTheToolbar)
{
    Fenetre f;
    const QString dossier = f.root.ctx.folders.interfaceFolder();
    QDir().mkpath(dossier);
    for (const char *n : {"interface-test.vrx", "une-rangee.bmp", "deux-rangees.bmp"})
        QFile::copy(test::fixturePath(QStringLiteral("interface/") + QString::fromLatin1(n)), dossier + QString::fromLatin1(n));
    f.demarrer();
    EXPECT_TRUE(f.w->imagesBoutons().value(0).images.isEmpty()) << "the built-in set loads nothing";
    // A toolbar entry with a picture number.
    auto *barre = test::child<QToolBar>(f.w.get(), "ToolBarPrinc");
    QAction *a = barre->addAction(QStringLiteral("Essai"));
    a->setProperty("ImageIndex", 7);

    f.root.asker.answers = {Answer::Yes};
    EXPECT_TRUE(ouvre<TFormChoixInterface>([&] { f.action("ActChoixInterface")->trigger(); }, [](TFormChoixInterface *c) {
        auto *liste = test::child<QListWidget>(c, "ListInterfaces");
        liste->setCurrentItem(liste->findItems(QStringLiteral("Mon jeu à moi"), Qt::MatchExactly).value(0));
        c->accept();
        return c->reponse() == TFormChoixInterface::Appliquer;
    }));
    ASSERT_EQ(f.w->imagesBoutons().value(0).images.size(), 40);
    EXPECT_EQ(barre->iconSize(), QSize(16, 16));
    // Picture 7 of the strip: its centre dot is (35, 100, 200).
    const QImage icone = a->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(icone.pixelColor(8, 8), QColor(35, 100, 200));
    // The same set comes back at the next start.
    f.w.reset();
    f.demarrer();
    EXPECT_EQ(f.w->imagesBoutons().value(0).images.size(), 40);
}

TEST(FormVostrelCommandes, PictureSetsReachBothTrees)
{
    Fenetre f;
    const QString dossier = f.root.ctx.folders.interfaceFolder();
    QDir().mkpath(dossier);
    for (const char *n : {"interface-test.vrx", "interface-autre.vrx", "une-rangee.bmp", "deux-rangees.bmp", "autre-rangee.bmp"})
        QFile::copy(test::fixturePath(QStringLiteral("interface/") + QString::fromLatin1(n)), dossier + QString::fromLatin1(n));
    f.demarrer();
    FormVostrel &w = *f.w;
    auto *arbre = w.findChild<TFrameArbre *>();
    ASSERT_TRUE(arbre);
    // The message list over the open forum, with one unread message whose body is stored
    // (picture 2 of the list).
    TUnMessageMem r;
    r.Numero = 1;
    r.Date = 46000;
    r.Textes.setAll("<1@x>", "Sujet", "Zoe <zoe@example.org>", {});
    r.setMessageID("<1@x>");
    bool insere = false;
    TUnMessageMem *m = w.MonForum().AjouterMessage(r, {}, false, insere, {});
    ASSERT_TRUE(m);
    m->Charge = true;
    TFrameArbreMessage liste(f.root.ctx);
    liste.resize(700, 200);
    liste.show();
    liste.Remplir(&w.MonForum(), TOptionAffichage{}, false);

    // Whether a tree's viewport shows colour c inside the rectangle of index i.
    const auto montre = [](QTreeView *v, const QModelIndex &i, QColor c) {
        const QImage img = v->viewport()->grab().toImage();
        const QRect zone = v->visualRect(i) & img.rect();
        for (int y = zone.top(); y <= zone.bottom(); ++y)
            for (int x = zone.left(); x <= zone.right(); ++x)
                if (img.pixelColor(x, y) == c)
                    return true;
        return false;
    };
    const auto serveur = [&] { return arbre->indexServeur(w.MonServeur().ServeurSelonCode(f.serveur)); };
    const auto etat = [&] { return liste.modele().index(0, 1); };
    const auto choisir = [&](const QString &jeu) {
        f.root.asker.answers = {Answer::Yes};
        return ouvre<TFormChoixInterface>([&] { f.action("ActChoixInterface")->trigger(); }, [&](TFormChoixInterface *c) {
            auto *l = test::child<QListWidget>(c, "ListInterfaces");
            l->setCurrentItem(l->findItems(jeu, Qt::MatchExactly).value(0));
            c->accept();
            return c->reponse() == TFormChoixInterface::Appliquer;
        });
    };
    // Picture 2 of each strip, and picture 10 of the second (the first set keeps the forum
    // tree's own pictures).
    const QColor liste1(10, 100, 200), liste2(200, 10, 100), serveur2(200, 50, 100);
    ASSERT_TRUE(serveur().isValid());
    EXPECT_FALSE(montre(liste.vue(), etat(), liste1));

    ASSERT_TRUE(choisir(QStringLiteral("Mon jeu à moi")));
    EXPECT_TRUE(montre(liste.vue(), etat(), liste1));
    EXPECT_FALSE(montre(arbre->vue(), serveur(), serveur2));

    ASSERT_TRUE(choisir(QStringLiteral("Autre jeu")));
    EXPECT_TRUE(montre(liste.vue(), etat(), liste2));
    EXPECT_TRUE(montre(arbre->vue(), serveur(), serveur2));
    test::saveScreenshot(arbre, "FormVostrel-arbre-autre-jeu");
    test::saveScreenshot(&liste, "FormVostrel-liste-autre-jeu");

    // Back to the built-in pictures.
    ASSERT_TRUE(choisir(QStringLiteral("(par défaut)")));
    EXPECT_FALSE(montre(liste.vue(), etat(), liste1));
    EXPECT_FALSE(montre(liste.vue(), etat(), liste2));
    EXPECT_FALSE(montre(arbre->vue(), serveur(), serveur2));
}
