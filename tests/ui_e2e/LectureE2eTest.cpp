// Reading through the main window against the real INN server and the real HTML view: a forum
// chosen in the forum tree fills the message list from the server, a message whose body is not
// stored is fetched and shown, back and forward walk the history, and the next unread message
// crosses to the next forum with unread messages after asking.
#include "display/FormPleinEcran.h"
#include "display/FrameAffiche.h"
#include "display/FrameArbre.h"
#include "display/FrameArbreMessage.h"
#include "display/FrameWeb.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormVostrel.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "transport/Rafraichissement.h"

#include "../ui/UiTestSupport.h"
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QWebEngineView>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTreeView>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

QByteArray lire(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Lecture : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        groupes = {uniqueGroupName("lecture"), uniqueGroupName("suite")};
        QString erreur;
        for (const QString &g : groupes)
            ASSERT_TRUE(servers.createGroup(g, &erreur)) << erreur.toStdString();
        nntp = std::make_unique<NntpPoster>(servers);
        ASSERT_TRUE(nntp->ready());
        for (const char *s : {"Premier", "Deuxième", "Troisième"})
            poster(groupes[0], s);
        for (const char *s : {"Ailleurs", "Encore"})
            poster(groupes[1], s);

        // The registry as a previous run left it: the server and both forums, headers only.
        ASSERT_TRUE(config.open(root.path() + QStringLiteral("vostrel2.ini")));
        config.writeBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), false);
        config.writeBool(QStringLiteral("Init"), QStringLiteral("EnLigne"), true);
        // Bodies come on demand here, not with the headers.
        config.writeBool(QStringLiteral("Init"), QStringLiteral("RecupererCorps"), false);
        root.ctx.config = &config;
        root.ctx.options = &options;
        options.Synchroniser = false;
        options.ConfirmerChangementForum = true;
        options.MarquerLuQuandAffiche = true;
        FileSecretStore secrets(root.path() + FileSecretStore::fileName());
        TMonServeur reg(root.ctx);
        reg.setSecretStore(&secrets);
        reg.setActive(true);
        TUnServeur s;
        s.Adresse = servers.host;
        s.Port = servers.nntpPort;
        s.NomLocal = QStringLiteral("INN de test");
        s.ChercherNouveauxForums = false;
        reg.EnregistrerServeur(1, s, false);
        for (const QString &g : groupes) {
            TUnForum *f = reg.CreerForum(1, g);
            ASSERT_TRUE(f);
            f->TypeSynchro = tsEntete;
            f->ParcoursCtrlU = true;
        }
        reg.ModifForums = true;
        ASSERT_TRUE(reg.enregistrer(true));
        reg.setActive(false);
    }
    void TearDown() override
    {
        w.reset();
        config.close();
        for (const QString &g : groupes)
            servers.removeGroup(g);
    }
    void poster(const QString &groupe, const char *sujet)
    {
        const QByteArray marque = uniqueMessageId("lecture");
        // A mark of this run, without the "@" that would make it a link on the page.
        corps[QByteArray(sujet)] = "Corps de " + QByteArray(sujet) + " " + marque.mid(1, marque.indexOf('@') - 1);
        ASSERT_FALSE(nntp->post(groupe, "Bob <bob@example.org>", sujet, corps[QByteArray(sujet)], {}, "lecture").isEmpty());
    }
    // Chooses the forum in the forum tree and waits for its overview in the list.
    void choisir(TUnForum *f, int attendus)
    {
        auto *arbre = w->findChild<TFrameArbre *>();
        ASSERT_TRUE(arbre);
        arbre->vue()->setCurrentIndex(arbre->indexForum(f));
        ASSERT_EQ(w->CurrentForum(), f);
        ASSERT_TRUE(test::pumpUntil([&] { return liste()->modele().nbRacines() == attendus && !w->Rafraichissement().Occupe(); }, 60000))
            << liste()->modele().nbRacines();
    }
    TFrameArbreMessage *liste() { return w->listeMessages(); }
    // The page shown holds the body of `sujet` and the view finished loading it.
    bool montre(const char *sujet)
    {
        return test::pumpUntil([&] {
            TFrameWeb *web = w->frameAffiche().FrameWeb();
            return web && web->documentPret() && QFileInfo(w->PageCourante()).fileName().startsWith(QStringLiteral("temp"))
                && lire(w->PageCourante()).contains(corps[QByteArray(sujet)]);
        }, 60000);
    }
    int numero(const char *sujet)
    {
        for (int i = 0; i < w->MonForum().count(); ++i)
            if (const TUnMessageMem *m = w->MonForum().MessageSelonIndice(i); m && m->Sujet() == QByteArray(sujet))
                return m->Numero;
        return 0;
    }

    TempRoot root;
    QStringList groupes;
    std::unique_ptr<NntpPoster> nntp;
    QMap<QByteArray, QByteArray> corps;
    ConfigStore config;
    Options options;
    std::unique_ptr<FormVostrel> w;
};

} // namespace

TEST_F(Lecture, ForumTreeListFetchedBodyHistoryAndNextUnreadAcrossForums)
{
    CommandLine cmd(QStringList{});
    StartupFolders folders{root.ctx};
    FormVostrel::Hooks hooks;
    hooks.trayAvailable = [] { return false; };
    hooks.startDetached = [](const QString &, const QStringList &) { return true; };
    w = std::make_unique<FormVostrel>(root.ctx, cmd, folders, hooks);
    w->resize(1100, 700);
    w->show();
    ASSERT_TRUE(test::pumpUntil([&] { return w->statusText(1) == QStringLiteral("Prêt"); }, 30000));
    TMonServeur &reg = w->MonServeur();
    TUnForum *un = reg.ForumSelonNom(1, groupes[0], true);
    TUnForum *deux = reg.ForumSelonNom(1, groupes[1], true);
    ASSERT_TRUE(un && deux);

    // The second forum read once, so it is known to hold unread messages; then the first.
    choisir(deux, 2);
    choisir(un, 3);
    EXPECT_EQ(deux->NonLu, 2);

    // Bodies are not stored (headers only): each is fetched on selection and shown.
    TFrameWeb *vue = w->findChild<TFrameWeb *>();
    ASSERT_NE(vue, nullptr);
    QImage avant;
    for (const char *s : {"Premier", "Deuxième", "Troisième"}) {
        const int n = numero(s);
        ASSERT_GT(n, 0) << s;
        EXPECT_FALSE(w->MonForum().MessageSelonNumero(n)->Charge) << s;
        avant = vue->vueWeb()->grab().toImage();
        ASSERT_TRUE(liste()->selectionner(n));
        ASSERT_TRUE(montre(s)) << s << " " << w->PageCourante().toStdString() << "\n" << lire(w->PageCourante()).toStdString();
        EXPECT_TRUE(w->MonForum().MessageSelonNumero(n)->Charge) << s;
        EXPECT_TRUE(w->ArticleCourant().contains(corps[QByteArray(s)])) << s;
    }
    // The picture once the view shows the last page: its file is ready before the view draws it.
    test::pumpUntil([&] { return vue->vueWeb()->grab().toImage() != avant; }, 5000);
    saveScreenshot(w.get(), "LectureArticleAffiche");

    // Back twice, forward once: the stored articles come back with no network.
    w->RetourArriere();
    ASSERT_TRUE(montre("Deuxième"));
    w->RetourArriere();
    ASSERT_TRUE(montre("Premier"));
    EXPECT_FALSE(w->PeutRetourArriere());
    w->RetourAvant();
    ASSERT_TRUE(montre("Deuxième"));
    EXPECT_EQ(liste()->messageSelectionne()->Numero, numero("Deuxième"));

    // The view frame's own button walks the same history, and full screen shows the same page.
    QAction *arriere = w->findChild<QAction *>(QStringLiteral("ActRetourArriere"));
    ASSERT_NE(arriere, nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return arriere->isEnabled(); }, 5000));
    arriere->trigger();
    ASSERT_TRUE(montre("Premier"));
    w->RetourAvant();
    ASSERT_TRUE(montre("Deuxième"));
    TFrameAffiche *affiche = w->findChild<TFrameAffiche *>();
    ASSERT_NE(affiche, nullptr);
    affiche->PleinEcran();
    QPointer<TFormPleinEcran> plein(affiche->FormPleinEcran());
    ASSERT_TRUE(plein);
    EXPECT_TRUE(plein->isVisible());
    EXPECT_EQ(plein->FrameWeb()->pageCourante(), w->PageCourante());
    plein->close();
    EXPECT_TRUE(test::pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !plein;
    }, 5000));

    // Everything here is read: the next unread is in the other forum, after the question.
    EXPECT_EQ(w->MonForum().NbNonLu(), 0);
    root.asker.answers = {Answer::Yes};
    ASSERT_TRUE(w->TrouveNonLu(true, false, true));
    ASSERT_EQ(root.asker.asked.size(), 1);
    EXPECT_TRUE(root.asker.asked.first().contains(QStringLiteral("(forum = ") + groupes[1] + u')'))
        << root.asker.asked.first().toStdString();
    EXPECT_EQ(w->CurrentForum(), deux);
    ASSERT_TRUE(liste()->messageSelectionne());
    const QByteArray sujet = liste()->messageSelectionne()->Sujet().toByteArray();
    ASSERT_TRUE(montre(sujet.constData())) << sujet.constData();
    QCoreApplication::processEvents();
    saveScreenshot(w.get(), "LectureForumSuivant");
}

} // namespace vostrel::test
