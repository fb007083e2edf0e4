// The main window's command table: every command's enabling rule in the contexts the user meets,
// commands run by name only through their enabled QAction, the handlers the window runs itself
// (read state, mark, save as, cancel), and the shortcut editor with its file across a restart.
#include "shell/FormVostrel.h"

#include "compose/FormMessage.h"
#include "compose/MonEnvoiBis.h"
#include "display/FrameArbreMessage.h"
#include "plugins/Plugins.h"
#include "shell/ActionPrinc.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormRaccourci.h"
#include "shell/Options.h"
#include "shell/Raccourcis.h"
#include "shell/StartupFolders.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"

#include "FenetrePrincipale.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

// A main window past its first start with one server, one forum of three messages (1 unread and
// its body stored, 2 read and its conversation read, 3 unread) and a local folder of one message.
struct Fenetre : test::FenetrePrincipale {
    int serveur = 0, forum = 0, dossier = 0;

    FormVostrel &demarrer(bool remplir = true)
    {
        FormVostrel::Hooks hooks = hooksDeBase();
        hooks.choisirFichierSauvegarde = [this](const QString &propose) {
            proposes << propose;
            return fichierChoisi;
        };
        EXPECT_TRUE(FenetrePrincipale::demarrer(hooks));
        if (remplir)
            peupler();
        return *w;
    }
    void enregistrerServeur()
    {
        TMonServeur &reg = w->MonServeur();
        serveur = FenetrePrincipale::enregistrerServeur();
        reg.ServeurDefaut().Nom = QStringLiteral("Zoé");
        reg.ServeurDefaut().Email = QStringLiteral("zoe@example.org");
    }
    void peupler()
    {
        TMonServeur &reg = w->MonServeur();
        if (!serveur)
            enregistrerServeur();
        forum = reg.CreerForum(serveur, QStringLiteral("fr.test.commandes"))->Numero;
        dossier = w->Dossiers().AjouterDossier(QStringLiteral("Archives"))->Numero;
        w->ConstruireBarreServeur();
        w->OuvrirForum(dossier);
        ajouter(1, "<d1@vostrel.test>", "dans le dossier", "Quelqu'un <q@example.org>");
        w->OuvrirForum(forum);
        // A stored body, so the forum keeps it across a reopening.
        w->MonForum().EcrireCorps(ajouter(1, "<1@vostrel.test>", "premier", "Zoé <zoe@example.org>"),
                                  "From: Zoé <zoe@example.org>\r\nSubject: premier\r\nMessage-ID: <1@vostrel.test>\r\n\r\ncorps\r\n");
        TUnMessageMem *lu = ajouter(2, "<2@vostrel.test>", "deuxième", "Quelqu'un <q@example.org>");
        w->MonForum().MarquerLu(lu, true);
        lu->ToutLu = true;
        ajouter(3, "<3@vostrel.test>", "troisième", "Quelqu'un <q@example.org>");
        w->MajCommandes();  // the message list does so when it shows new messages
    }
    TUnMessageMem *ajouter(int n, const char *id, const char *sujet, const char *de)
    {
        TUnMessageMem m;
        m.Numero = n;
        m.Date = 46000 + n;
        m.Textes.setAll(id, QByteArray(sujet), QByteArray(de), {});
        bool insere = false;
        return w->MonForum().AjouterMessage(m, {}, false, insere, {});
    }
    TUnMessageMem *message(int n) { return w->MonForum().MessageSelonNumero(n); }
    void choisir(std::initializer_list<int> numeros)
    {
        QList<TUnMessageMem *> l;
        for (int n : numeros)
            l << message(n);
        w->setSelection(l, l.value(0));
    }
    QAction *action(const char *nom) { return w->ActionPrinc().action(QString::fromLatin1(nom)); }
    QStringList proposes;
    QString fichierChoisi;
};

QStringList noms(std::initializer_list<const char *> l)
{
    QStringList r;
    for (const char *n : l)
        r << QString::fromLatin1(n);
    return r;
}

// The conditional commands enabled in each context; all the others (rule-less) are always enabled.
const QStringList kForum = noms({"ActRaffraichir", "ActStatistique", "ActNouveauMessage", "ActMarquerReponsesLues", "ActOuvrirTout",
                            "ActMarquerToutLuDate", "ActFermerTout", "ActRecherche", "ActMarquerLu", "ActMarquerLuConv",
                            "ActMarquerConversationLu", "ActMarquerToutLu", "ActMarquerToutLuConfirm", "ActRechercheID",
                            "ActReconstruireThreads", "ActProprieteForum", "ActChercherMessage", "ActListeForums",
                            "ActTrouveNonLuSuivant", "ActTrouveNonLuSuivant2", "ActTrouveNonLuSuivant3"});
const QStringList kSelection = noms({"ActMarquer", "ActSupprimerMessageLocalUn", "ActSupprimerMessageLocalThread", "ActCopierDansDossier",
                                "ActCombiner", "ActPleinEcran", "ActNouvelleRegle", "ActPlonker"});
const QStringList kUnSeul = noms({"ActSupersedesMessage", "ActSupprimerMessage", "ActChangerSujet", "ActMessageSuivi", "ActConversationSuivie"});
const QStringList kCorps = noms({"ActTransfererMessage", "ActTransfererMessage2", "ActRepondreMessage", "ActSauveMessage",
                            "ActSourceMessage", "ActImprimer", "ActVoirXFace", "ActMarquerNonCharge"});
const QStringList kLuConv = noms({"ActMarquerLu", "ActMarquerLuConv", "ActMarquerConversationLu", "ActMarquerReponsesLues"});

QStringList sans(QStringList l, const QStringList &moins)
{
    for (const QString &s : moins)
        l.removeAll(s);
    return l;
}

// Every command with a rule: the names the contexts speak of.
const QStringList kConditionnelles = noms({
    "ActRaffraichir", "ActEditerMessage", "ActTransfererMessage", "ActTransfererMessage2", "ActSupersedesMessage", "ActStatistique",
    "ActNouveauMessage", "ActRepondreMessage", "ActSauveMessage", "ActMarquer", "ActSourceMessage", "ActSupprimerMessageLocalUn",
    "ActSupprimerMessage", "ActMarquerReponsesLues", "ActOuvrirTout", "ActMarquerToutLuDate", "ActFermerTout",
    "ActSupprimerMessageLocalThread", "ActRecherche", "ActMarquerLu", "ActMarquerLuConv", "ActMarquerConversationLu",
    "ActCopierDansDossier", "ActMarquerNonLu", "ActMarquerNonCharge", "ActMarquerToutLu", "ActICQ", "ActMarquerToutLuConfirm",
    "ActChangerSujet", "ActImprimer", "ActDeplacerDansDossier", "ActCopierDansDossierThread", "ActRechercheID", "ActVoirXFace",
    "ActRecupMessages", "ActCombiner", "ActReconstruireThreads", "ActProprieteForum", "ActPiecesJointes", "ActMessageSuivi",
    "ActConversationSuivie", "ActNouvelleRegle", "ActPlonker", "ActChercherMessage", "ActPleinEcran", "ActListeForums",
    "ActTrouveNonLuSuivant", "ActTrouveNonLuSuivant2", "ActTrouveNonLuSuivant3"});

} // namespace

TEST(ActionPrinc, EveryCommandFollowsItsRuleInEachContext)
{
    Fenetre f;
    FormVostrel &w = f.demarrer(false);
    TActionPrinc &t = w.ActionPrinc();
    // Started online: the posting label does not claim the contrary.
    EXPECT_EQ(test::child<QLabel>(&w, "LabelPeutPoster")->text().toStdString(), "");
    // Every command of the table exists under its name, with the category the editor groups by.
    EXPECT_EQ(f.action("ActRepondreMessage")->property(TActionPrinc::kCategorie).toString(), QStringLiteral("Message"));
    EXPECT_EQ(f.action("ActRepondreMessage")->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(f.action("ActMessageSuivant")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));
    EXPECT_TRUE(f.action("ActRecherche")->shortcuts().contains(QKeySequence(QKeySequence::Find)));

    // Checks the rule and the QAction of every conditional command; rule-less ones with a handler
    // are enabled everywhere, and a command whose handler is not attached yet stays disabled.
    const auto verifier = [&](const char *contexte, const QStringList &actives) {
        const TEtatCommandes e = w.EtatCommandes();
        for (const QString &nom : kConditionnelles) {
            EXPECT_EQ(CommandeActive(nom, e), actives.contains(nom)) << contexte << " " << nom.toStdString();
            QAction *a = t.action(nom);
            ASSERT_TRUE(a) << nom.toStdString();
            EXPECT_EQ(a->isEnabled(), t.attachee(nom) && actives.contains(nom)) << contexte << " " << nom.toStdString();
        }
        for (const char *nom : {"ActParametrage", "ActQuitter", "ActRaccourciClavier", "MnuOptEnLigne", "ActEcran7", "ActAfficherX2"})
            EXPECT_TRUE(t.action(QString::fromLatin1(nom))->isEnabled()) << contexte << " " << nom;
    };
    // No forum yet: only the always-enabled commands, the search on the servers (online) and the
    // group list once a server exists.
    verifier("sans serveur", noms({"ActChercherMessage"}));
    f.enregistrerServeur();
    w.MajCommandes();
    verifier("sans forum", noms({"ActChercherMessage", "ActListeForums"}));
    f.peupler();

    const QStringList unMessage = kForum + kSelection + kUnSeul + kCorps;
    struct Contexte {
        const char *nom;
        std::function<void()> preparer;
        QStringList actives;
    };
    const std::vector<Contexte> contextes = {
        {"forum", [&] { f.choisir({}); }, kForum},
        {"un message non lu, corps présent", [&] { f.choisir({1}); }, unMessage},
        {"un message lu, conversation lue", [&] { f.choisir({2}); },
         sans(kForum, kLuConv) + kSelection + kUnSeul + QStringList{QStringLiteral("ActMarquerNonLu")}},
        {"plusieurs messages", [&] { f.choisir({1, 3}); },
         kForum + kSelection + QStringList{QStringLiteral("ActMarquerNonLu"), QStringLiteral("ActMarquerNonCharge")}},
        {"dossier local",
         [&] {
             w.OuvrirForum(f.dossier);
             f.choisir({1});
         },
         noms({"ActStatistique", "ActOuvrirTout", "ActFermerTout", "ActRecherche", "ActRechercheID", "ActReconstruireThreads",
                     "ActEditerMessage", "ActDeplacerDansDossier", "ActChangerSujet", "ActMarquerToutLu",
                     "ActMarquerToutLuConfirm", "ActChercherMessage", "ActListeForums", "ActTrouveNonLuSuivant",
                     "ActTrouveNonLuSuivant2", "ActTrouveNonLuSuivant3"})
             + kSelection},
        {"hors ligne",
         [&] {
             w.OuvrirForum(f.forum);
             w.setOnline(false);
             w.MonForum().MarquerLu(f.message(1), false);  // the reopened forum showed (and read) it
             f.choisir({1});
         },
         sans(unMessage, {QStringLiteral("ActChercherMessage")})},
    };
    for (const Contexte &c : contextes) {
        c.preparer();
        verifier(c.nom, c.actives);
    }
    EXPECT_EQ(f.action("MnuOptEnLigne")->statusTip(), QStringLiteral("hors ligne => en ligne"));
    // The posting label says why nothing can be posted; the send button waits for the queue.
    EXPECT_EQ(test::child<QLabel>(&w, "LabelPeutPoster")->text(), QStringLiteral("Travail hors ligne : post impossible."));
    EXPECT_FALSE(test::child<QToolButton>(&w, "BtnEnvoi")->isEnabled());
    w.setOnline(true);

    // The menus and the toolbar hold the table's own objects.
    w.OuvrirForum(f.forum);
    f.choisir({1});
    QMenu *message = test::child<QMenu>(&w, "MnuMessage");
    EXPECT_TRUE(message->actions().contains(f.action("ActRepondreMessage")));
    EXPECT_TRUE(w.menuMessages()->actions().contains(f.action("ActMarquerLu")));
    QMenuBar *barre = w.menuBar();
    barre->adjustSize();
    test::saveScreenshot(&w, "ActionPrinc-fenetre");
    emit message->aboutToShow();
    message->adjustSize();
    test::saveScreenshot(message, "ActionPrinc-menu-message");
}

TEST(ActionPrinc, CommandsByNameRunOnlyWhenEnabledAndHandlersRecheck)
{
    Fenetre f;
    FormVostrel &w = f.demarrer();
    w.OuvrirForum(f.forum);
    f.choisir({3});
    TUnMessageMem *m3 = f.message(3);

    // An unread message cannot be marked unread: the name is refused and nothing changes.
    EXPECT_FALSE(w.ExecuteAction(QStringLiteral("ActMarquerNonLu")));
    EXPECT_FALSE(w.ExecuteAction(QStringLiteral("ActInconnue")));
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMarquerLu")));
    EXPECT_TRUE(m3->Lu);
    EXPECT_FALSE(f.action("ActMarquerLu")->isEnabled());
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMarquerNonLu")));
    EXPECT_FALSE(m3->Lu);

    // A trigger checks the rule again in the state of that moment: the message became unread
    // behind the table's back (no update since), so "mark unread" refuses and turns itself off.
    w.MonForum().MarquerLu(m3, true);
    w.MajCommandes();
    ASSERT_TRUE(f.action("ActMarquerNonLu")->isEnabled());
    w.MonForum().MarquerLu(m3, false);
    f.action("ActMarquerNonLu")->trigger();
    EXPECT_FALSE(f.action("ActMarquerNonLu")->isEnabled());

    // A toggle's checked state follows the focused message.
    EXPECT_FALSE(f.action("ActMarquer")->isChecked());
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMarquer")));
    EXPECT_TRUE(m3->Marque);
    EXPECT_TRUE(f.action("ActMarquer")->isChecked());
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMessageSuivi")));
    EXPECT_TRUE(m3->Suivi);
    EXPECT_TRUE(f.action("ActMessageSuivi")->isChecked());

    // Reply: the composition window opens on the focused message (its overview when the body
    // is not stored); a second reply to it brings the same window back.
    f.choisir({1});
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActRepondreMessage")));
    ASSERT_EQ(w.fenetresMessage().size(), 1);
    EXPECT_EQ(test::child<QLineEdit>(w.fenetresMessage()[0], "EditSujet")->text(), QStringLiteral("Re: premier"));
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActRepondreMessage")));
    EXPECT_EQ(w.fenetresMessage().size(), 1);
    f.root.asker.answers = {Answer::Yes};  // leave the message unsent
    w.fenetresMessage()[0]->close();
    EXPECT_TRUE(test::pumpUntil([&] { return !w.fenetresMessage()[0]->isVisible(); }));
    f.root.asker.asked.clear();

    // The message-box folders open as forums; the signature list opens its window.
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMessagesBrouillons")));
    EXPECT_EQ(w.CurrentForum(), w.Dossiers().Brouillons());
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMessagesEnvoyes")));
    EXPECT_EQ(w.CurrentForum(), w.Dossiers().Envoyes());
    bool signatures = false;
    test::whenModal<QDialog>([&](QDialog *d) {
        signatures = d->objectName() == QStringLiteral("FormSignature");
        d->reject();
    });
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("Signatures1")));
    EXPECT_TRUE(signatures);
    w.OuvrirForum(f.forum);

    // The plug-ins' way in is the same road.
    f.choisir({2});
    TUnMessageMem *m2 = f.message(2);
    EXPECT_TRUE(w.Plugins().ExecuterAction(QStringLiteral("ActMarquerNonLu")));
    EXPECT_FALSE(m2->Lu);

    // Mark all read: the confirming command asks, the other does not.
    f.root.asker.answers = {Answer::No};
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMarquerToutLuConfirm")));
    EXPECT_EQ(f.root.asker.asked.size(), 1);
    EXPECT_GT(w.MonForum().NbNonLu(), 0);
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMarquerToutLu")));
    EXPECT_EQ(f.root.asker.asked.size(), 1);
    EXPECT_EQ(w.MonForum().NbNonLu(), 0);
    EXPECT_FALSE(f.action("ActMarquerToutLu")->isEnabled());

    // The replies of the focused message are marked read, not the message itself.
    bool insere = false;
    TUnMessageMem r4;
    r4.Numero = 4;
    r4.Date = 46004;
    r4.Textes.setAll("<4@vostrel.test>", "Re: troisième", "Quelqu'un <q@example.org>", {});
    TUnMessageMem *m4 = w.MonForum().AjouterMessage(r4, "<3@vostrel.test>", false, insere, "<3@vostrel.test>");
    ASSERT_TRUE(m4);
    ASSERT_EQ(m4->Pere, 3);
    w.MonForum().MarquerLu(f.message(3), false);
    f.choisir({3});
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMarquerReponsesLues")));
    EXPECT_TRUE(f.message(4)->Lu);
    EXPECT_FALSE(f.message(3)->Lu);

    // The conversation of the focused message is marked read; threads are rebuilt with a notice.
    f.choisir({3});
    w.MonForum().MarquerLu(f.message(3), false);
    w.MajCommandes();
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActMarquerConversationLu")));
    EXPECT_TRUE(f.message(3)->Lu);
    f.root.notifier.warnings.clear();
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActReconstruireThreads")));
    EXPECT_EQ(w.statusText(2), QStringLiteral("Fini"));
    EXPECT_EQ(f.root.notifier.warnings, QStringList{QStringLiteral("Fin de la reconstruction")});

    // Change the subject: line breaks typed in stay out of the stored subject.
    f.choisir({2});
    f.root.asker.texts = {QStringLiteral("nouveau\r\nsujet")};
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActChangerSujet")));
    EXPECT_EQ(QString::fromUtf8(f.message(2)->Sujet()), QStringLiteral("nouveausujet"));
    EXPECT_TRUE(f.message(2)->SujetModifie);
}

TEST(ActionPrinc, SaveAsOffersACleanedNameAndWritesTheStoredArticle)
{
    Fenetre f;
    FormVostrel &w = f.demarrer();
    // The name offered: the decoded subject without separators, never hidden, "." or "..".
    const struct {
        const char *sujet;
        const char *nom;
    } cas[] = {
        {"Re: essai/2", "Re_ essai_2.nws"},
        {"..", "__.nws"},
        {".", "_.nws"},
        {"../../etc/passwd", "___.._etc_passwd.nws"},
        {"", "sauvemail.nws"},
        {"=?UTF-8?Q?caf=C3=A9_\\_ou_th=C3=A9?=", "café _ ou thé.nws"},
    };
    for (const auto &c : cas)
        EXPECT_EQ(w.nomSauvegarde(QString::fromUtf8(c.sujet)), QString::fromUtf8(c.nom)) << c.sujet;

    w.OuvrirForum(f.forum);
    const QByteArray article = "From: Zoé <zoe@example.org>\r\nSubject: premier\r\nMessage-ID: <1@vostrel.test>\r\n\r\ncorps\r\n";
    ASSERT_TRUE(w.MonForum().EcrireCorps(f.message(1), article));
    f.choisir({1});
    f.fichierChoisi = f.root.path() + QStringLiteral("sortie.nws");
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActSauveMessage")));
    EXPECT_EQ(f.proposes, QStringList{QStringLiteral("premier.nws")});
    EXPECT_EQ(test::readFile(f.fichierChoisi), article);
}

TEST(ActionPrinc, CancelChecksOwnerAndOverviewAndMarksDeletedOnlyOnceSent)
{
    Fenetre f;
    FormVostrel &w = f.demarrer();
    w.setOnline(false);  // the queue keeps what it is given
    w.OuvrirForum(f.forum);
    TMonEnvoiBis &q = w.MonEnvoi();
    const int avant = q.Count();

    // Another poster's message: refused unless the expert key is set by hand.
    f.choisir({3});
    f.root.asker.answers = {Answer::Yes};
    f.root.notifier.warnings.clear();
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActSupprimerMessage")));
    EXPECT_EQ(f.root.notifier.warnings.value(0), QStringLiteral("Impossible de supprimer le message : il ne vous appartient pas"));
    EXPECT_EQ(q.Count(), avant);

    // Overview values that would break the article: refused before anything is queued.
    struct Cas {
        const char *id;
        const char *sujet;
    };
    int numero = 10;
    for (const Cas &c : {Cas{"<a@b@c>", "deux arobases"}, Cas{"<sans-arobase>", "x"}, Cas{"<a@b>\r\nControl: rmgroup x", "x"},
                         Cas{"<ok@vostrel.test>", "saut\r\nControl: rmgroup fr.test"}}) {
        TUnMessageMem *m = f.ajouter(numero++, "<provisoire@vostrel.test>", "provisoire", "Zoé <zoe@example.org>");
        ASSERT_TRUE(m);
        m->Textes.setAll(c.id, c.sujet, "Zoé <zoe@example.org>", {});
        w.setSelection({m}, m);
        f.root.asker.answers = {Answer::Yes};
        f.root.notifier.errors.clear();
        EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActSupprimerMessage"))) << c.id;
        EXPECT_EQ(f.root.notifier.errors.size(), 1) << c.id;
        EXPECT_EQ(q.Count(), avant) << c.id;
        EXPECT_FALSE(m->Supprime);
    }

    // The user's own message: queued, still not deleted until the queue reports it sent.
    f.choisir({1});
    f.root.asker.answers = {Answer::Yes};
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActSupprimerMessage")));
    ASSERT_EQ(q.Count(), avant + 1);
    EXPECT_TRUE(test::child<QToolButton>(&w, "BtnEnvoi")->isEnabled());
    QByteArray article;
    ASSERT_TRUE(q.LoadArticle(q.Entrees().back().Numero, &article, false));
    EXPECT_TRUE(article.contains("\r\nControl: cancel <1@vostrel.test>\r\n")) << article.constData();
    EXPECT_FALSE(article.contains("pas supprimé par le propriétaire"));
    EXPECT_FALSE(f.message(1)->Supprime);
    emit q.OnAnnulationEnvoyee(f.forum, "<1@vostrel.test>");
    EXPECT_TRUE(f.message(1)->Supprime);
    EXPECT_TRUE(f.message(1)->Lu);

    // With the expert key, another poster's message after a second question; the body says so.
    f.config.writeBool(QStringLiteral("Plus"), QStringLiteral("Maitre"), true);
    f.choisir({3});
    f.root.asker.asked.clear();
    f.root.asker.answers = {Answer::Yes, Answer::Yes};
    EXPECT_TRUE(w.ExecuteAction(QStringLiteral("ActSupprimerMessage")));
    EXPECT_EQ(f.root.asker.asked.size(), 2);
    ASSERT_EQ(q.Count(), avant + 2);
    ASSERT_TRUE(q.LoadArticle(q.Entrees().back().Numero, &article, false));
    EXPECT_TRUE(article.contains("(pas supprimé par le propriétaire)"));
    EXPECT_TRUE(w.activity().join(u'\n').contains(QStringLiteral("<3@vostrel.test>"))) << "each such cancel is logged";
}

TEST(ActionPrinc, ShortcutEditorConflictsCancelResetAndRestart)
{
    Fenetre f;
    FormVostrel &w = f.demarrer();
    Raccourcis &r = w.raccourcis();
    const QString orig = r.cheminLecture(true);
    const QString utilisateur = r.cheminEcriture(false);
    EXPECT_TRUE(QFile::exists(orig)) << "the built-in set is written at every start";

    // Drives the editor: picks a command by caption in its category, sets field 1, confirms.
    const auto editer = [&](const QString &famille, const QString &legende, const QKeySequence &touche,
                            const std::function<void(TFormRaccourci *)> &apres) {
        test::whenModal<TFormRaccourci>([&](TFormRaccourci *d) {
            auto *familles = test::child<QListWidget>(d, "ListeFamilles");
            familles->setCurrentItem(familles->findItems(famille, Qt::MatchExactly).value(0));
            auto *actions = test::child<QListWidget>(d, "ListeActions");
            actions->setCurrentItem(actions->findItems(legende, Qt::MatchExactly).value(0));
            if (!touche.isEmpty()) {
                test::whenModal<TFormModifRaccourci>([&](TFormModifRaccourci *m) {
                    test::child<QKeySequenceEdit>(m, "EditRaccourci1")->setKeySequence(touche);
                    test::saveScreenshot(m, "FormModifRaccourci");
                    m->accept();
                });
                test::child<QPushButton>(d, "BtnModifier")->click();
            }
            apres(d);
        });
        w.ExecuteAction(QStringLiteral("ActRaccourciClavier"));
    };

    // Ctrl+R is the reply's: confirming reports the conflict and the editor stays open.
    f.root.notifier.warnings.clear();
    bool resteOuvert = false;
    editer(QStringLiteral("Message"), QStringLiteral("Nouveau message"), QKeySequence(QStringLiteral("Ctrl+R")), [&](TFormRaccourci *d) {
        EXPECT_EQ(test::child<QLabel>(d, "LabelRaccourcis")->text(), QKeySequence(QStringLiteral("Ctrl+R")).toString(QKeySequence::NativeText));
        test::saveScreenshot(d, "FormRaccourci");
        d->accept();
        resteOuvert = d->isVisible();
        d->reject();  // cancelling undoes the edit
    });
    EXPECT_TRUE(resteOuvert);
    ASSERT_EQ(f.root.notifier.warnings.size(), 1);
    EXPECT_TRUE(f.root.notifier.warnings[0].contains(QStringLiteral("Ctrl+R")));
    EXPECT_TRUE(f.root.notifier.warnings[0].contains(QStringLiteral("Nouveau message")));
    EXPECT_TRUE(f.root.notifier.warnings[0].contains(QStringLiteral("Répondre au message")));
    EXPECT_EQ(f.action("ActNouveauMessage")->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));

    // Cancelling after edits restores exactly the keys the editor opened with: no added second or
    // third one survives.
    test::whenModal<TFormRaccourci>([&](TFormRaccourci *d) {
        auto *familles = test::child<QListWidget>(d, "ListeFamilles");
        familles->setCurrentItem(familles->findItems(QStringLiteral("Message"), Qt::MatchExactly).value(0));
        auto *actions = test::child<QListWidget>(d, "ListeActions");
        actions->setCurrentItem(actions->findItems(QStringLiteral("Nouveau message"), Qt::MatchExactly).value(0));
        test::whenModal<TFormModifRaccourci>([&](TFormModifRaccourci *m) {
            test::child<QKeySequenceEdit>(m, "EditRaccourci2")->setKeySequence(QKeySequence(QStringLiteral("Alt+1")));
            test::child<QKeySequenceEdit>(m, "EditRaccourci3")->setKeySequence(QKeySequence(QStringLiteral("Alt+2")));
            m->accept();
        });
        test::child<QPushButton>(d, "BtnModifier")->click();
        EXPECT_EQ(f.action("ActNouveauMessage")->shortcuts().size(), 3);
        EXPECT_EQ(test::child<QLabel>(d, "LabelRaccourcis")->text().count(u'\n'), 2) << "one key per line";
        d->reject();
    });
    w.ExecuteAction(QStringLiteral("ActRaccourciClavier"));
    EXPECT_EQ(f.action("ActNouveauMessage")->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+N"))});

    // A screen layout shows as a drawing of its zones.
    test::whenModal<TFormRaccourci>([&](TFormRaccourci *d) {
        auto *familles = test::child<QListWidget>(d, "ListeFamilles");
        // It opens on the first family of the command list; commands without one come last.
        EXPECT_EQ(familles->currentRow(), 0);
        EXPECT_EQ(familles->currentItem()->text(), QStringLiteral("Message"));
        EXPECT_EQ(familles->item(familles->count() - 1)->text(), QStringLiteral("Divers"));
        EXPECT_GT(test::child<QListWidget>(d, "ListeActions")->count(), 0);
        test::saveScreenshot(d, "FormRaccourci-ouverture");
        familles->setCurrentItem(familles->findItems(QStringLiteral("Divers"), Qt::MatchExactly).value(0));
        auto *actions = test::child<QListWidget>(d, "ListeActions");
        actions->setCurrentItem(
            actions->findItems(QStringLiteral("Affichage n°07 (barre serveur en haut)"), Qt::MatchExactly).value(0));
        auto *dessin = test::child<QLabel>(d, "LabelAction");
        EXPECT_FALSE(dessin->pixmap().isNull());
        test::saveScreenshot(d, "FormRaccourci-ecran");
        // The stored views are offered under their names; those without a name are not.
        familles->setCurrentItem(familles->findItems(QStringLiteral("Message"), Qt::MatchExactly).value(0));
        EXPECT_EQ(actions->findItems(QStringLiteral("Messages marqués"), Qt::MatchExactly).size(), 1);
        EXPECT_TRUE(actions->findItems(QStringLiteral("Non défini"), Qt::MatchContains).isEmpty());
        EXPECT_TRUE(actions->findItems(QString(), Qt::MatchExactly).isEmpty());
        d->reject();
    });
    w.ExecuteAction(QStringLiteral("ActRaccourciClavier"));

    // A secondary shortcut equal to another command's main one is a conflict as well.
    f.action("ActStatistique")->setShortcuts({QKeySequence(QStringLiteral("Alt+S")), QKeySequence(QStringLiteral("F5"))});
    EXPECT_FALSE(r.CheckShortcuts(false));
    f.action("ActStatistique")->setShortcuts({});
    EXPECT_TRUE(r.CheckShortcuts(false));

    // "Mark all read" gets Ctrl+Shift+M; confirmed, it survives a restart and its key runs it.
    editer(QStringLiteral("Message"), QStringLiteral("Marquer tous les messages comme lus"), QKeySequence(QStringLiteral("Ctrl+Shift+M")),
           [](TFormRaccourci *d) { d->accept(); });
    EXPECT_TRUE(QFile::exists(utilisateur));
    const QByteArray avantReset = test::readFile(utilisateur);
    EXPECT_TRUE(avantReset.contains("ActMarquerToutLu=Ctrl+Shift+M"));
    f.w.reset();
    FormVostrel &w2 = f.demarrer(false);
    EXPECT_EQ(w2.ActionPrinc().action(QStringLiteral("ActMarquerToutLu"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    if (!w2.OuvrirForum(f.forum)) {
        f.enregistrerServeur();
        ASSERT_TRUE(w2.OuvrirForum(w2.MonServeur().CreerForum(f.serveur, QStringLiteral("fr.test.apres"))->Numero));
    }
    f.ajouter(5, "<5@vostrel.test>", "cinquième", "Quelqu'un <q@example.org>");
    w2.MajCommandes();
    ASSERT_GT(w2.MonForum().NbNonLu(), 0);
    QApplication::setActiveWindow(&w2);
    QTest::keyClick(&w2, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w2.MonForum().NbNonLu(), 0);
    // The modifiers are released, or later tests would select with Ctrl held.
    QTest::keyRelease(&w2, Qt::Key_Shift);
    QTest::keyRelease(&w2, Qt::Key_Control);

    // Reset and confirm: the user's file is the built-in set again and the ".bak" the previous one.
    f.root.asker.answers = {Answer::Yes};
    test::whenModal<TFormRaccourci>([&](TFormRaccourci *d) {
        test::child<QPushButton>(d, "BtnReinitialiser")->click();
        d->accept();
    });
    w2.ExecuteAction(QStringLiteral("ActRaccourciClavier"));
    EXPECT_EQ(w2.ActionPrinc().action(QStringLiteral("ActMarquerToutLu"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    EXPECT_EQ(test::readFile(utilisateur), test::readFile(orig));
    EXPECT_EQ(test::readFile(QFileInfo(utilisateur).path() + QStringLiteral("/Raccourci.bak")), avantReset);
}

TEST(ActionPrinc, PluginsTakeTheirKeysFirstAndTheirButtonsJoinTheToolbar)
{
    Fenetre f;
    // The example plug-in registers Ctrl+Shift+A (0x6000 | 'A'), the "mark all read" key.
    const QString journal = f.root.path() + QStringLiteral("vue.log");
    test::installPlugin(f.root.ctx.folders.pluginFolder, QStringLiteral("exemple.so"),
                        "Raccourci=24641\nJournalVue=" + journal.toUtf8() + "\n");
    test::writeFile(f.root.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=Exemple\r\n");
    FormVostrel &w = f.demarrer();
    ASSERT_EQ(w.Plugins().Actifs().size(), 1);
    // The main window's view is made through its plug-in host.
    EXPECT_TRUE(test::readFile(journal).startsWith("creation\n")) << test::readFile(journal).constData();

    // Its button and its drop-down (20 entries at most) are on the main toolbar.
    QToolBar *barre = test::child<QToolBar>(&w, "ToolBarPrinc");
    QList<QAction *> boutons;
    for (QAction *a : barre->actions())
        if (a->text() == QStringLiteral("Exemple Vostrel"))
            boutons << a;
    ASSERT_EQ(boutons.size(), 2);
    QAction *deroulant = boutons[0]->menu() ? boutons[0] : boutons[1];
    QAction *simple = boutons[0]->menu() ? boutons[1] : boutons[0];
    EXPECT_EQ(deroulant->menu()->actions().size(), 20);
    // A click runs the plug-in, which opens the plug-in dialog by its command name.
    bool dialogue = false;
    test::whenModal<QDialog>([&](QDialog *d) {
        dialogue = d->objectName() == QStringLiteral("FormChoixPlugins");
        d->reject();
    });
    simple->trigger();
    EXPECT_TRUE(test::pumpUntil([&] { return dialogue; }));

    // Its key reaches it before the command that has the same one. (The forum is opened anew so
    // that the list shows the messages the fixture added.)
    w.OuvrirForum(f.dossier);
    w.OuvrirForum(f.forum);
    ASSERT_GT(w.MonForum().NbNonLu(), 0);
    // Its cell hook reaches the main window's message list: every text cell starts with its mark.
    TFrameArbreMessage *liste = w.listeMessages();
    ASSERT_TRUE(liste);
    const auto cellulesMarquees = [&] {
        QStringList marquees;
        const QAbstractItemModel &modele = liste->modele();
        for (int c = 0; c < modele.columnCount(); ++c) {
            const QString texte = modele.data(modele.index(0, c), Qt::DisplayRole).toString();
            if (texte.startsWith(QStringLiteral("[ex] ")))
                marquees << texte;
        }
        return marquees;
    };
    ASSERT_GT(liste->modele().rowCount(), 0);
    EXPECT_FALSE(cellulesMarquees().isEmpty());
    QApplication::setActiveWindow(&w);
    QAbstractItemView *vue = nullptr;  // the forum tree
    for (QAbstractItemView *v : w.findChildren<QAbstractItemView *>())
        if (!vue && v->isVisible() && v->window() == &w)
            vue = v;
    ASSERT_TRUE(vue);
    vue->setFocus();
    QTest::keyClick(vue, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(vue, Qt::Key_Shift);
    QTest::keyRelease(vue, Qt::Key_Control);
    EXPECT_GT(w.MonForum().NbNonLu(), 0) << "the plug-in took the key";
    // Without it, the same key runs the command.
    w.Plugins().Activer(*w.Plugins().Plugin(0), false);
    w.Plugins().TrierEtEnregistrer();
    QApplication::setActiveWindow(&w);
    vue->setFocus();
    QTest::keyClick(vue, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(vue, Qt::Key_Shift);
    QTest::keyRelease(vue, Qt::Key_Control);
    EXPECT_EQ(w.MonForum().NbNonLu(), 0);
    EXPECT_TRUE(cellulesMarquees().isEmpty());
}
