// The whole reading and posting loop of a newcomer, through the windows only, against the real INN
// server: first start and set-up, the server and its group list, two groups subscribed, the
// synchronisation, a forum opened from the forum tree, a thread read (one body stored by the
// synchronisation, one fetched when shown), a reply written in the composition window and posted by
// the send queue, the sent folder, the reply threaded under its parent by the next refresh, then
// quit and start again on the same working root. The test reads the store and the server only to
// check; each step leaves a screenshot.
#include "compose/FormMessage.h"
#include "compose/MonEnvoiBis.h"
#include "compose/MonSynEdit.h"
#include "display/FrameAffiche.h"
#include "display/FrameArbre.h"
#include "display/FrameArbreMessage.h"
#include "display/FrameWeb.h"
#include "display/tree/ModeleArbreMessage.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormParametrage.h"
#include "shell/FormVostrel.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/FormAbonnementForums.h"
#include "transport/FormAttenteNntp.h"
#include "transport/FormParamServeur.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"

#include "../ui/UiTestSupport.h"
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

QByteArray lire(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A click in the middle of a row of a view, as the user does it.
void cliquer(QAbstractItemView *vue, const QModelIndex &index)
{
    ASSERT_TRUE(index.isValid());
    vue->scrollTo(index);
    QTest::mouseClick(vue->viewport(), Qt::LeftButton, {}, vue->visualRect(index).center());
}

class Boucle : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        groupes = {uniqueGroupName("boucle"), uniqueGroupName("bouclebis")};
        QString erreur;
        for (const QString &g : groupes)
            ASSERT_TRUE(servers.createGroup(g, &erreur)) << erreur.toStdString();
        nntp = std::make_unique<NntpPoster>(servers);
        ASSERT_TRUE(nntp->ready());
        // Another reader's thread, with accents in the headers and the bodies.
        idRacine = poster(groupes[0], "Amélie Poulain <amelie@exemple.fr>", "Crème brûlée à Noël ?", {},
                          "Qui connaît une recette de crème brûlée sans chalumeau ?");
        idReponse = poster(groupes[0], "Gérard Lefèvre <gerard@exemple.fr>", "Re: Crème brûlée à Noël ?", idRacine,
                           "Le gril du four suffit, deux minutes à peine.");
        poster(groupes[1], "Hélène Dubois <helene@exemple.fr>", "Bienvenue aux élèves", {}, "Présentez-vous ici.");
    }
    void TearDown() override
    {
        w.reset();
        config.close();
        for (const QString &g : groupes)
            servers.removeGroup(g);
    }

    // Posts an article as another program would; its Message-ID.
    QByteArray poster(const QString &groupe, const char *de, const char *sujet, const QByteArray &parent, const char *corps)
    {
        return nntp->post(groupe, de, sujet, corps, parent, "boucle");
    }

    // The main window as the program makes it, on the same working root at every start.
    void demarrer()
    {
        root.ctx.flags.closing = false;  // left set by the previous window's end
        ASSERT_TRUE(config.open(root.path() + QStringLiteral("vostrel2.ini")));
        root.ctx.config = &config;
        root.ctx.options = &options;
        FormVostrel::Hooks hooks;
        hooks.readAllOptions = [this] {
            options.ReadAllOptions(config);
            options.Vues.ReadViews(config, false);
        };
        hooks.writeAllOptions = [this] {
            options.WriteAllOptions(config);
            options.Vues.WriteViews(config);
        };
        hooks.trayAvailable = [] { return false; };
        hooks.startDetached = [](const QString &, const QStringList &) { return true; };
        w = std::make_unique<FormVostrel>(root.ctx, cmd, folders, hooks);
        w->show();
    }
    bool pret(int ms = 120000)
    {
        return pumpUntil([&] { return !QApplication::activeModalWidget() && w->statusText(1) == QStringLiteral("Prêt"); }, ms);
    }
    QAction *commande(const char *nom)
    {
        QAction *a = w->findChild<QAction *>(QString::fromLatin1(nom));
        EXPECT_TRUE(a) << nom;
        return a;
    }
    // Runs a command as its menu entry does, once the selection allows it.
    bool executer(const char *nom)
    {
        QAction *a = commande(nom);
        if (!a || !pumpUntil([&] { return a->isEnabled(); }, 20000))
            return false;
        a->trigger();
        return true;
    }
    TFrameArbre *arbre() { return w->findChild<TFrameArbre *>(); }
    TFrameArbreMessage *liste() { return w->listeMessages(); }
    void ouvrirForum(const TUnForum *f)
    {
        ASSERT_TRUE(arbre());
        cliquer(arbre()->vue(), arbre()->indexForum(f));
        ASSERT_TRUE(pumpUntil([&] { return w->CurrentForum() == f && w->MonForum().Forum() == f; }, 20000));
    }
    TUnMessageMem *message(const QByteArray &id)
    {
        for (int i = 0; i < w->MonForum().count(); ++i)
            if (TUnMessageMem *m = w->MonForum().MessageSelonIndice(i); m && m->MessageID() == id)
                return m;
        return nullptr;
    }
    // The row of a message in the list, its cells as shown.
    QString ligne(const TUnMessageMem *m)
    {
        const TModeleArbreMessage &md = liste()->modele();
        const QModelIndex i = md.indexDe(m->Numero);
        QStringList cellules;
        for (int c = 0; i.isValid() && c < md.columnCount(); ++c)
            cellules << md.data(i.siblingAtColumn(c), Qt::DisplayRole).toString();
        return cellules.join(u'|');
    }
    // The page shown is the message's article, finished loading.
    bool montre(const QString &texte)
    {
        return pumpUntil([&] {
            TFrameWeb *web = w->frameAffiche().FrameWeb();
            return web && web->documentPret() && lire(w->PageCourante()).contains(texte.toUtf8());
        }, 60000);
    }
    // What the window says, for a failed wait.
    std::string etat()
    {
        QStringList l{QStringLiteral("online=%1 synchroniser=%2").arg(w->online()).arg(options.Synchroniser)};
        for (int i = 0; i < 7; ++i)
            l << QStringLiteral("panel%1=%2 (%3)").arg(i).arg(w->statusText(i), w->statusHint(i));
        l << QStringLiteral("errors: ") + root.notifier.errors.join(u'|') << QStringLiteral("warnings: ") + root.notifier.warnings.join(u'|')
          << QStringLiteral("asked: ") + root.asker.asked.join(u'|') << QStringLiteral("activity: ") + w->activity().join(u'|');
        return l.join(u'\n').toStdString();
    }
    void capture(const char *nom)
    {
        QCoreApplication::processEvents();
        saveScreenshot(w.get(), nom);
    }

    TempRoot root;
    CommandLine cmd{QStringList{}};
    StartupFolders folders{root.ctx};
    ConfigStore config;
    Options options;
    std::unique_ptr<FormVostrel> w;
    QStringList groupes;
    std::unique_ptr<NntpPoster> nntp;
    QByteArray idRacine, idReponse;
};

int ligneDe(TFormAbonnementForums &l, const QString &nom)
{
    for (int i = 0; i < l.lignes().count(); ++i)
        if (l.lignes().forum(i)->Nom == nom)
            return i;
    return -1;
}

// Subscribes the group of the list, then picks its synchronisation in the row's pop-up menu.
void abonner(TFormAbonnementForums *l, const QString &groupe, const char *synchro)
{
    auto *table = child<QTableView>(l, "ListeForums");
    const int ligne = ligneDe(*l, groupe);
    ASSERT_GE(ligne, 0) << groupe.toStdString();
    cliquer(table, table->model()->index(ligne, 0));
    child<QPushButton>(l, "BtnAbonner")->click();
    ASSERT_TRUE(l->lignes().forum(ligne)->Abonne);
    const QPoint point = table->visualRect(table->model()->index(ligne, 0)).center();
    emit table->customContextMenuRequested(point);
    QAction *mode = l->findChild<QAction *>(QString::fromLatin1(synchro));
    ASSERT_TRUE(mode && mode->isEnabled()) << synchro;
    mode->trigger();
    if (auto *menu = qobject_cast<QMenu *>(mode->parent()))
        menu->hide();
}

} // namespace

TEST_F(Boucle, FirstStartSubscribeSynchroniseReadReplySentRefreshQuitAndStartAgain)
{
    // --- First start: set-up, the server, its group list, two groups subscribed. ---
    root.asker.defaultAnswer = Answer::Yes;  // declare a server now; fetch its group list
    bool listeFaite = false;
    whenModal<TFormParametrage>([&](TFormParametrage *f) {
        typeText(child<QLineEdit>(f, "EditNom"), QStringLiteral("Zoé Lecteur"));
        typeText(child<QLineEdit>(f, "EditEmail"), QStringLiteral("zoe@vostrel.test"));
        saveScreenshot(f, "Boucle-01-parametrage");
        whenModal<TFormParamServeur>([&](TFormParamServeur *s) {
            child<QLineEdit>(s, "EditAdresse")->setText(servers.host);
            child<QLineEdit>(s, "EditPort")->setText(QString::number(servers.nntpPort));
            saveScreenshot(s, "Boucle-02-serveur");
            whenModal<TFormAbonnementForums>([&](TFormAbonnementForums *l) {
                EXPECT_TRUE(pumpUntil([&] {
                    return ligneDe(*l, groupes[0]) >= 0 && ligneDe(*l, groupes[1]) >= 0 && !l->findChild<TFormAttenteNntp *>();
                }, 90000));
                abonner(l, groupes[0], "MnuSynchro3");  // headers and bodies
                abonner(l, groupes[1], "MnuSynchro2");  // headers only
                saveScreenshot(l, "Boucle-03-liste");
                listeFaite = true;
                child<QPushButton>(l, "BtnFermer")->click();
            }, 60000);
            child<QDialogButtonBox>(s, "Boutons")->button(QDialogButtonBox::Ok)->click();
        });
        child<QDialogButtonBox>(f, "Boutons")->button(QDialogButtonBox::Ok)->click();
    });
    demarrer();
    w->resize(1100, 720);
    ASSERT_TRUE(pret()) << "status: " << w->statusText(1).toStdString();
    ASSERT_TRUE(listeFaite);
    const int code = w->serveurCourant();
    ASSERT_GT(code, 0);
    TMonServeur &reg = w->MonServeur();
    TUnForum *a = reg.ForumSelonNom(code, groupes[0], true);
    TUnForum *b = reg.ForumSelonNom(code, groupes[1], true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->TypeSynchro, tsCorps);
    EXPECT_EQ(b->TypeSynchro, tsEntete);
    capture("Boucle-04-fenetre");

    // --- Synchronise every forum ("refresh all"). ---
    ASSERT_TRUE(w->online());
    auto *peutPoster = child<QLabel>(w.get(), "LabelPeutPoster");
    ASSERT_TRUE(peutPoster);
    EXPECT_FALSE(peutPoster->text().contains(QStringLiteral("hors ligne"))) << "online from the start";
    root.asker.defaultAnswer = Answer::No;
    if (!w->PasseSynchro().EnCours()) {
        ASSERT_TRUE(executer("ActRaffraichirSynchro"));
    }
    // The pass announces what it brought in the forum tree until the forum is opened.
    ASSERT_TRUE(pumpUntil([&] { return a->NbSynchro == 2 && b->NbSynchro == 1 && !w->PasseSynchro().EnCours(); }, 120000))
        << a->NbSynchro << " " << b->NbSynchro << "\n" << etat();
    capture("Boucle-05-synchronise");

    // The newcomer turns "Récupérer aussi le corps des nouveaux messages" off (on by default):
    // a third message arrives after the synchronisation and only its header comes with the forum.
    ASSERT_TRUE(commande("MnuRecupererCorps")->isChecked()) << "on by default";
    ASSERT_TRUE(executer("MnuRecupererCorps"));
    EXPECT_FALSE(commande("MnuRecupererCorps")->isChecked());
    const QByteArray idTard = poster(groupes[0], "Amélie Poulain <amelie@exemple.fr>", "Re: Crème brûlée à Noël ?",
                                     idRacine + " " + idReponse, "Merci Gérard, je tente ça ce soir.");

    // --- Open the forum from the forum tree, read the thread. ---
    ouvrirForum(a);
    ASSERT_TRUE(pumpUntil([&] { return w->MonForum().count() == 3 && !w->Rafraichissement().Occupe(); }, 60000))
        << w->MonForum().count();
    ASSERT_EQ(liste()->modele().nbRacines(), 1) << "one thread";
    TUnMessageMem *racine = message(idRacine);
    TUnMessageMem *tard = message(idTard);
    ASSERT_TRUE(racine && tard && message(idReponse));
    EXPECT_TRUE(racine->Charge) << "stored by the synchronisation";
    EXPECT_FALSE(tard->Charge) << "the late message's body waits to be read";
    cliquer(liste()->vue(), liste()->modele().indexDe(racine->Numero));
    ASSERT_TRUE(montre(QStringLiteral("sans chalumeau"))) << w->PageCourante().toStdString();
    capture("Boucle-06-racine");
    ASSERT_TRUE(executer("ActMessageSuivant"));
    ASSERT_TRUE(montre(QStringLiteral("deux minutes")));
    ASSERT_TRUE(executer("ActMessageSuivant"));
    ASSERT_TRUE(montre(QStringLiteral("je tente ça ce soir"))) << "fetched on demand";
    EXPECT_TRUE(message(idTard)->Charge);
    EXPECT_EQ(liste()->messageSelectionne(), message(idTard));
    capture("Boucle-07-corps-a-la-demande");

    // --- Reply from the composition window; the send queue posts it. ---
    ASSERT_TRUE(executer("ActRepondreMessage"));
    ASSERT_TRUE(pumpUntil([&] { return !w->fenetresMessage().isEmpty() && w->fenetresMessage().last()->isVisible(); }, 20000));
    TFormMessage *fm = w->fenetresMessage().last();
    typeText(child<TMonSynEdit>(fm, "EditMessage"), QStringLiteral("Bon appétit à tous !"));
    saveScreenshot(fm, "Boucle-08-reponse");
    child<QPushButton>(fm, "BtnEnvoyer")->click();
    ASSERT_TRUE(pumpUntil([&] { return w->MonEnvoi().Count() == 1; }, 20000)) << root.notifier.errors.join(u'|').toStdString();
    const QByteArray idNous = w->MonEnvoi().Entrees()[0].MessageID;
    ASSERT_FALSE(idNous.isEmpty());
    auto *envoi = child<QToolButton>(w.get(), "BtnEnvoi");
    ASSERT_TRUE(envoi && pumpUntil([&] { return envoi->isEnabled(); }, 10000));
    envoi->click();
    ASSERT_TRUE(pumpUntil([&] { return w->MonEnvoi().Count() == 0 && !w->MonEnvoi().LivraisonEnCours(); }, 60000))
        << root.notifier.errors.join(u'|').toStdString();
    ASSERT_TRUE(nntp->client().command("ARTICLE " + idNous).startsWith("220")) << "the reply is on the server";
    const QByteArray article = [&] {
        QByteArray t;
        for (const QByteArray &l : nntp->client().block())
            t += l + "\n";
        return t.replace("\n ", " ");  // headers unfolded
    }();
    EXPECT_TRUE(article.contains(QByteArray("References: " + idRacine + " " + idReponse + " " + idTard))) << article.toStdString();
    EXPECT_TRUE(article.contains(QStringLiteral("Bon appétit à tous !").toUtf8())) << article.toStdString();

    // --- It shows in the sent folder. ---
    ASSERT_TRUE(executer("ActMessagesEnvoyes"));
    ASSERT_TRUE(pumpUntil([&] { return w->CurrentForum() == w->Dossiers().Envoyes() && message(idNous); }, 20000));
    // The encoded words of the headers sent are decoded in the list.
    EXPECT_TRUE(ligne(message(idNous)).contains(QStringLiteral("Crème brûlée à Noël ?"))) << ligne(message(idNous)).toStdString();
    EXPECT_TRUE(ligne(message(idNous)).contains(QStringLiteral("Zoé Lecteur"))) << ligne(message(idNous)).toStdString();
    cliquer(liste()->vue(), liste()->modele().indexDe(message(idNous)->Numero));
    ASSERT_TRUE(montre(QStringLiteral("Bon appétit à tous !")));
    capture("Boucle-09-envoyes");

    // --- The next refresh brings it back, threaded under its parent. ---
    ouvrirForum(a);
    // Opening the forum refreshes it; Refresh again while the reply has not come (a refresh right
    // after another is refused).
    QElapsedTimer horloge;
    horloge.start();
    qint64 dernier = 0;
    ASSERT_TRUE(pumpUntil([&] {
        if (w->Rafraichissement().Occupe())
            return false;
        if (message(idNous))
            return true;
        if (horloge.elapsed() - dernier > 3000 && commande("ActRaffraichir")->isEnabled()) {
            commande("ActRaffraichir")->trigger();
            dernier = horloge.elapsed();
        }
        return false;
    }, 60000)) << etat();
    TUnMessageMem *nous = message(idNous);
    ASSERT_TRUE(nous);
    ASSERT_EQ(liste()->modele().nbRacines(), 1) << "still one thread";
    const QModelIndex iNous = liste()->modele().indexDe(nous->Numero);
    ASSERT_TRUE(iNous.isValid()) << "shown in the open thread";
    cliquer(liste()->vue(), iNous);
    ASSERT_TRUE(montre(QStringLiteral("Bon appétit à tous !")));
    EXPECT_EQ(liste()->modele().message(iNous.parent()), message(idTard)) << "under the message replied to";
    EXPECT_FALSE(ligne(nous).contains(QStringLiteral("=?"))) << ligne(nous).toStdString();
    capture("Boucle-10-reponse-filee");

    // --- Quit through the command, start again on the same root. ---
    w->move(40, 30);
    w->resize(1000, 680);
    QCoreApplication::processEvents();
    const QRect place = w->geometry();
    const QList<int> lus = [&] {
        QList<int> l;
        for (const QByteArray &id : {idRacine, idReponse, idTard})
            if (message(id)->Lu)
                l << message(id)->Numero;
        return l;
    }();
    EXPECT_EQ(lus.size(), 3) << "read by showing them";
    ASSERT_TRUE(executer("ActQuitter"));
    ASSERT_TRUE(pumpUntil([&] { return !w->isVisible(); }, 20000));
    EXPECT_TRUE(w->isQuitting());
    w.reset();
    config.close();

    root.asker.asked.clear();
    demarrer();
    ASSERT_TRUE(pret(60000)) << "status: " << w->statusText(1).toStdString();
    EXPECT_TRUE(root.asker.asked.filter(QStringLiteral("serveur")).isEmpty()) << "no first start again";
    EXPECT_EQ(w->geometry(), place);
    EXPECT_FALSE(commande("MnuRecupererCorps")->isChecked()) << "the toggle is remembered";
    TMonServeur &reg2 = w->MonServeur();
    ASSERT_EQ(reg2.NbVraiServeur(), 1);
    const TUnServeur *serveur = reg2.ServeurSelonCode(code);
    ASSERT_TRUE(serveur);
    EXPECT_EQ(serveur->Adresse, servers.host);
    EXPECT_EQ(serveur->Port, servers.nntpPort);
    a = reg2.ForumSelonNom(code, groupes[0], true);
    b = reg2.ForumSelonNom(code, groupes[1], true);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->Abonne && b->Abonne);
    EXPECT_EQ(a->TypeSynchro, tsCorps);
    EXPECT_EQ(b->TypeSynchro, tsEntete);
    if (w->CurrentForum() != a)
        ouvrirForum(a);
    ASSERT_TRUE(pumpUntil([&] { return w->MonForum().Forum() == a && w->MonForum().count() == 4; }, 30000));
    for (const QByteArray &id : {idRacine, idReponse, idTard}) {
        ASSERT_TRUE(message(id));
        EXPECT_TRUE(message(id)->Lu) << id.toStdString();
        EXPECT_TRUE(message(id)->Charge) << id.toStdString();
    }
    ASSERT_TRUE(pumpUntil([&] { return liste()->modele().nbRacines() == 1 && !w->Rafraichissement().Occupe(); }, 30000));
    // The thread, read and so closed, opened with the arrow key and read again down to the reply.
    cliquer(liste()->vue(), liste()->modele().index(0, 0));
    QTest::keyClick(liste()->vue(), Qt::Key_Right);
    ASSERT_TRUE(pumpUntil([&] { return liste()->modele().indexDe(message(idNous)->Numero).isValid(); }, 20000));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(executer("ActMessageSuivant"));
    ASSERT_TRUE(pumpUntil([&] { return liste()->messageSelectionne() == message(idNous); }, 20000))
        << ligne(liste()->messageSelectionne()).toStdString();
    ASSERT_TRUE(montre(QStringLiteral("Bon appétit à tous !")));
    EXPECT_EQ(liste()->modele().message(liste()->modele().indexDe(message(idNous)->Numero).parent()), message(idTard));
    EXPECT_EQ(b->NbSynchro, 1) << "the other forum still announces its unread message";
    capture("Boucle-11-redemarrage");
}

} // namespace vostrel::test
