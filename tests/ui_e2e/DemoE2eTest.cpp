// The demonstration as a newcomer meets it: scripts/demo.sh prepares its working folder against the
// local news server, and the main window opens on it the way the program does (options read from
// the folder's configuration file). Each step of a first walk leaves a screenshot in the test output.
#include "display/FormPleinEcran.h"
#include "display/FormSource.h"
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
#include "transport/Rafraichissement.h"

#include "../ui/UiTestSupport.h"
#include "TestServers.h"
#include "TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTreeView>
#include <iostream>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

QByteArray lire(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Demo : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOSTREL_BIN"), QStringLiteral(VOSTREL_BINARY_DIR "/bin"));
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/demo.sh"), {QStringLiteral("--no-start"), QStringLiteral("--root"), root.path()});
        ASSERT_TRUE(demo.waitForFinished(600000));
        ASSERT_EQ(demo.exitCode(), 0) << demo.readAll().constData();
    }

    // The main window as the program builds it on that folder.
    void ouvrir()
    {
        // Resources from the build tree, as for the program started from build/bin.
        cmd = std::make_unique<CommandLine>(QStringList{QStringLiteral("/racine:") + root.path()});
        root.ctx.config = &config;
        root.ctx.options = &options;
        folders = std::make_unique<StartupFolders>(root.ctx);
        folders->computeRoots(*cmd, QStringLiteral(VOSTREL_BINARY_DIR "/bin"));
        folders->locateConfigFile(*cmd);
        ASSERT_EQ(folders->configPath(), root.path() + QStringLiteral("vostrel2.ini"));
        FormVostrel::Hooks hooks;
        hooks.trayAvailable = [] { return false; };
        hooks.startDetached = [](const QString &, const QStringList &) { return true; };
        hooks.readAllOptions = [this] {
            options.ReadAllOptions(config);
            options.Vues.ReadViews(config, false);
        };
        hooks.writeAllOptions = [this] {
            options.WriteAllOptions(config);
            options.Vues.WriteViews(config);
        };
        w = std::make_unique<FormVostrel>(root.ctx, *cmd, *folders, hooks);
        w->show();
        if (TFrameWeb *web = w->frameAffiche().FrameWeb())
            QObject::connect(web, &TFrameWeb::pagePeinte, web, [this] { ++peintes; });
        // Ready, or already on the forum opened at start.
        ASSERT_TRUE(pumpUntil([&] { return (w->statusText(1) == QStringLiteral("Prêt") || w->CurrentForum()) && !w->Rafraichissement().Occupe(); }, 60000))
            << w->statusText(1).toStdString();
    }
    void fermer()
    {
        w->close();
        w.reset();
        config.close();
    }
    QAction *action(const char *nom) { return w->findChild<QAction *>(QString::fromLatin1(nom)); }
    void choisir(const QString &groupe, int racines)
    {
        TUnForum *f = w->MonServeur().ForumSelonNom(1, groupe, true);
        ASSERT_TRUE(f);
        auto *arbre = w->findChild<TFrameArbre *>();
        ASSERT_TRUE(arbre);
        arbre->vue()->setCurrentIndex(arbre->indexForum(f));
        ASSERT_TRUE(pumpUntil([&] { return w->listeMessages()->modele().nbRacines() == racines && !w->Rafraichissement().Occupe(); }, 60000));
    }
    int numero(const QByteArray &id)
    {
        for (int i = 0; i < w->MonForum().count(); ++i)
            if (const TUnMessageMem *m = w->MonForum().MessageSelonIndice(i); m && m->MessageID() == id)
                return m->Numero;
        return 0;
    }
    // The page of the article `id` is shown and the view finished loading it.
    bool montre(const QByteArray &id, const QByteArray &texte)
    {
        const int n = numero(id);
        const int avant = peintes;
        return n > 0 && w->listeMessages()->selectionner(n) && pumpUntil([&] {
            TFrameWeb *web = w->frameAffiche().FrameWeb();
            return web && web->documentPret() && lire(w->PageCourante()).contains(texte) && peintes > avant;
        }, 60000);
    }

    TempRoot root;
    ConfigStore config;
    Options options;
    int peintes = 0;  // pages painted by the view
    std::unique_ptr<CommandLine> cmd;
    std::unique_ptr<StartupFolders> folders;
    std::unique_ptr<FormVostrel> w;
};

} // namespace

TEST_F(Demo, WalkThroughTheDemonstrationThreads)
{
    ASSERT_NO_FATAL_FAILURE(ouvrir());
    // Room for a whole article; the size is remembered at the restart below.
    w->resize(1200, 780);
    // The first screen already shows the discussions, and says the program is online.
    EXPECT_TRUE(pumpUntil([&] { return w->CurrentForum() && w->listeMessages()->modele().nbRacines() == 3; }, 30000));
    EXPECT_TRUE(pumpUntil([&] {
        TFrameWeb *web = w->frameAffiche().FrameWeb();
        return web && web->documentPret() && !w->ArticleCourant().isEmpty() && peintes > 0;
    }, 30000)) << "the message selected at start is shown";
    EXPECT_TRUE(w->CurrentForum() && w->CurrentForum()->Nom == QStringLiteral("vostrel.demo.discussions"));
    EXPECT_NE(child<QLabel>(w.get(), "LabelPeutPoster")->text(), QStringLiteral("Travail hors ligne : post impossible."));
    saveScreenshot(w.get(), "Demo-1-premier-ecran");

    // The discussions: two threads and the cross-post; the welcome thread opened on its last reply,
    // with two quote levels, accents and a signature.
    ASSERT_NO_FATAL_FAILURE(choisir(QStringLiteral("vostrel.demo.discussions"), 3));
    action("ActOuvrirTout")->trigger();
    ASSERT_TRUE(montre("<demo.3@vostrel.demo>", "Suivre la conversation"));
    const QByteArray page = lire(w->PageCourante());
    EXPECT_TRUE(page.contains("Amélie")) << page.constData();
    QCoreApplication::processEvents();
    const QString capture = saveScreenshot(w.get(), "Demo-2-discussion");
    QFile::remove(QString(capture).replace(QStringLiteral(".png"), QStringLiteral(".html")));
    QFile::copy(w->PageCourante(), QString(capture).replace(QStringLiteral(".png"), QStringLiteral(".html")));

    // Reply: the composition window.
    action("ActRepondreMessage")->trigger();
    QWidget *compose = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->isVisible() && t->inherits("vostrel::TFormMessage"))
                compose = t;
        return compose != nullptr;
    }, 10000));
    pumpUntil([] { return false; }, 500);
    saveScreenshot(compose, "Demo-3-reponse");
    // The server under the name the user gave it, as in the forum tree.
    EXPECT_EQ(child<QComboBox>(compose, "CBoxServeur")->currentText(), QStringLiteral("Serveur de démonstration"));
    root.asker.defaultAnswer = Answer::No;
    compose->close();

    // Full screen and source of the article shown.
    action("ActPleinEcran")->trigger();
    QPointer<TFormPleinEcran> plein(w->frameAffiche().FormPleinEcran());
    ASSERT_TRUE(plein);
    pumpUntil([] { return false; }, 1500);
    saveScreenshot(plein, "Demo-4-plein-ecran");
    plein->close();
    action("ActSourceMessage")->trigger();
    QPointer<TFormSource> source(w->frameAffiche().FormSource());
    ASSERT_TRUE(source);
    pumpUntil([] { return false; }, 300);
    saveScreenshot(source, "Demo-5-source");
    source->close();

    // Modal windows: the group list, the set-up, the shortcut editor.
    for (const auto &[commande, nom] : {std::pair{"ActListeForums", "Demo-6-liste-forums"}, std::pair{"ActParametrage", "Demo-7-parametrage"},
                                        std::pair{"ActRaccourciClavier", "Demo-8-raccourcis"}}) {
        bool vu = false;
        whenModal<QDialog>([&, nom = nom](QDialog *d) {
            vu = true;
            pumpUntil([] { return false; }, 1500);
            saveScreenshot(d, nom);
            d->reject();
        }, 20000);
        action(commande)->trigger();
        EXPECT_TRUE(pumpUntil([&] { return vu && !QApplication::activeModalWidget(); }, 30000)) << commande;
    }

    // Mark read, then the next unread message.
    action("ActMarquerLu")->trigger();
    action("ActTrouveNonLuSuivant2")->trigger();
    pumpUntil([] { return false; }, 1500);
    saveScreenshot(w.get(), "Demo-9-non-lu-suivant");
    const QRect place = w->geometry();

    // Quit and start again: the same forum, message and place.
    root.notifier.warnings.clear();
    fermer();
    ASSERT_NO_FATAL_FAILURE(ouvrir());
    pumpUntil([] { return false; }, 1500);
    saveScreenshot(w.get(), "Demo-10-redemarrage");
    EXPECT_EQ(w->geometry(), place);
    std::cerr << "warnings: " << root.notifier.warnings.join(u'|').toStdString() << "\nerrors: "
              << root.notifier.errors.join(u'|').toStdString() << "\nasked: " << root.asker.asked.join(u'|').toStdString() << "\n";
    fermer();
}

} // namespace vostrel::test
