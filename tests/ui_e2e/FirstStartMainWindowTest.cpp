// The first start of a fresh working root through the main window, against the real INN server:
// set-up, the first server, its group list, one group subscribed, and the server bar showing it.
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
#include <QDialog>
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

bool pumpUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

int ligneDe(TFormAbonnementForums &w, const QString &nom)
{
    for (int i = 0; i < w.lignes().count(); ++i)
        if (w.lignes().forum(i)->Nom == nom)
            return i;
    return -1;
}

// Polls `cond` every 100 ms inside the running modal loop, then runs `then` once (or gives up and
// closes the dialog so the run never hangs).
void quand(QDialog *d, std::function<bool()> cond, std::function<void()> then, int ms = 60000)
{
    auto *timer = new QTimer(d);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, d, [=] {
        const bool pret = cond();
        if (!pret && clock->elapsed() < ms)
            return;
        timer->stop();
        delete clock;
        if (pret) {
            then();
        } else {
            ADD_FAILURE() << "condition never met in " << d->metaObject()->className();
            d->reject();
        }
    });
    timer->start(100);
}

// Runs `step` on the next visible window of type T. The dialogs opened over the main window are
// found among the top-level widgets (they are not always the application's active modal widget
// on the offscreen platform).
template <typename T>
void quandOuvert(std::function<void(T *)> step, int ms = 30000)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        T *trouve = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
                trouve = t;
        if (!trouve && clock->elapsed() < ms)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (trouve)
            step(trouve);
        else {
            QStringList vus;
            for (QWidget *w : QApplication::topLevelWidgets())
                vus << QString::fromLatin1(w->metaObject()->className()) + (w->isVisible() ? u'+' : u'-');
            ADD_FAILURE() << "no window " << T::staticMetaObject.className() << " among " << vus.join(u' ').toStdString();
            // Never leave the run waiting in a dialog nobody drives.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                    QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
        }
    });
    timer->start(50);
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
    TEncodageDecodage jeux;
    loadCharsets(jeux, root.path());  // the charset files the window loads from its folder
    // Declare a server now; fetch its full group list.
    root.asker.defaultAnswer = Answer::Yes;
    CommandLine cmd(QStringList{});
    StartupFolders folders{root.ctx};

    bool parametrage = false, serveur = false, abonne = false, fermee = false;
    quandOuvert<TFormParametrage>([&](TFormParametrage *f) {
        parametrage = true;
        typeText(child<QLineEdit>(f, "EditNom"), QStringLiteral("Première Personne"));
        typeText(child<QLineEdit>(f, "EditEmail"), QStringLiteral("premiere@exemple.fr"));
        saveScreenshot(f, "PremierDemarrageFenetre-1-parametrage");
        child<QDialogButtonBox>(f, "Boutons")->button(QDialogButtonBox::Ok)->click();
        quandOuvert<TFormParamServeur>([&](TFormParamServeur *s) {
            serveur = true;
            child<QLineEdit>(s, "EditAdresse")->setText(servers.host);
            child<QLineEdit>(s, "EditPort")->setText(QString::number(servers.nntpPort));
            saveScreenshot(s, "PremierDemarrageFenetre-2-serveur");
            child<QDialogButtonBox>(s, "Boutons")->button(QDialogButtonBox::Ok)->click();
            quandOuvert<TFormAbonnementForums>([&](TFormAbonnementForums *l) {
                quand(l, [&, l] { return ligneDe(*l, groupe) >= 0 && !l->findChild<TFormAttenteNntp *>(); },
                      [&, l] {
                          auto *table = child<QTableView>(l, "ListeForums");
                          table->selectRow(ligneDe(*l, groupe));
                          child<QPushButton>(l, "BtnAbonner")->click();
                          abonne = true;
                          saveScreenshot(l, "PremierDemarrageFenetre-3-liste");
                          child<QPushButton>(l, "BtnFermer")->click();
                          fermee = true;
                      });
            }, 30000);
        });
    });

    FormVostrel::Hooks hooks;
    hooks.trayAvailable = [] { return false; };
    hooks.startDetached = [](const QString &, const QStringList &) { return true; };
    auto w = std::make_unique<FormVostrel>(root.ctx, cmd, folders, hooks);
    w->resize(900, 560);
    w->show();
    ASSERT_TRUE(pumpUntil([&] { return fermee; }, 120000))
        << "parametrage " << parametrage << " serveur " << serveur << " abonne " << abonne;
    EXPECT_TRUE(parametrage && serveur && abonne);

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
    EXPECT_TRUE(entrees.filter(groupe).size() == 1) << entrees.join(u'|').toStdString();
    saveScreenshot(w.get(), "PremierDemarrageFenetre-4-fenetre");
    menu->adjustSize();
    saveScreenshot(menu, "PremierDemarrageFenetre-5-menu");

    // The menu entries reach the same windows: the group list for the current server.
    bool listeRouverte = false;
    quandOuvert<TFormAbonnementForums>([&](TFormAbonnementForums *l) {
        listeRouverte = l->serveur() == code;
        l->reject();
    });
    child<QAction>(w.get(), "ActListeForums")->trigger();
    EXPECT_TRUE(listeRouverte);
    w.reset();
    config.close();
}

} // namespace vostrel::test
