/*
 * Tests the forum settings dialog on a registry with a named default server and one server
 * carrying its own identity and one forum. The tests check identity inheritance from the server,
 * where the login password is stored, and that invalid split size or reserved headers keep the
 * dialog open on the page concerned. They also check that unsubscribing turns off synchronisation
 * and Ctrl+U, and that the reset button deletes only this forum's files while the registry hooks
 * run around the deletion. Results are always read back from the registry's forum after the dialog
 * closes.
 */
#include "transport/FormParamForum.h"

#include "display/charset/EncodageDecodage.h"

#include "../unit/store/RegistryFixture.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct ParamForum : ::testing::Test {
    test::RegistryRoot r;
    TEncodageDecodage conv;
    int numero = 0;
    void SetUp() override
    {
        test::loadCharsets(conv, r.root.path());
        r.reg->setActive(true);
        // The default server has its own name and e-mail, different from the server's, so the
        // tests can tell which identity the forum inherits.
        r.reg->ServeurDefaut().Nom = QStringLiteral("Défaut");
        r.reg->ServeurDefaut().Email = QStringLiteral("defaut@exemple.fr");
        TUnServeur s;
        s.Adresse = QStringLiteral("news.exemple.org");
        s.Nom = QStringLiteral("Serveur Nom");
        s.Email = QStringLiteral("serveur@exemple.org");
        r.reg->EnregistrerServeur(1, s, true);
        TUnForum *f = r.reg->CreerForum(1, QStringLiteral("fr.test.forum"));
        ASSERT_TRUE(f);
        numero = f->Numero;
    }
    // Looks the forum up by number on each call instead of keeping a pointer from SetUp.
    TUnForum &forum() { return *r.reg->ForumSelonNumero(numero); }
    test::FakeNotifier &notifier() { return r.root.notifier; }
};
} // namespace

TEST_F(ParamForum, IdentityInheritanceOnAndOff)
{
    {
        TFormParamForum f(r.root.ctx, *r.reg, conv, numero, true);
        QWidget *ui = &f;
        EXPECT_TRUE(test::child<QCheckBox>(ui, "CheckBoxIdentiteServeur")->isChecked());
        EXPECT_EQ(test::child<QLineEdit>(ui, "EditNom")->text(), QStringLiteral("Serveur Nom"));
        EXPECT_FALSE(test::child<QLineEdit>(ui, "EditNom")->isEnabled());
        EXPECT_EQ(test::child<QLineEdit>(ui, "EditNomLocal")->text(), QStringLiteral("fr.test.forum"));
        test::child<QCheckBox>(ui, "CheckBoxIdentiteServeur")->setChecked(false);
        EXPECT_TRUE(test::child<QLineEdit>(ui, "EditNom")->isEnabled());
        // The surrounding spaces are trimmed when saved, as the expectations after the dialog
        // show.
        test::child<QLineEdit>(ui, "EditNom")->setText(QStringLiteral("  Pseudo  "));
        test::child<QLineEdit>(ui, "EditEmail")->setText(QStringLiteral(" pseudo@exemple.net "));
        test::child<QCheckBox>(ui, "CheckBoxLogin")->setChecked(true);
        test::child<QLineEdit>(ui, "EditLogin")->setText(QStringLiteral("forumlogin"));
        test::child<QLineEdit>(ui, "EditMotDePasse")->setText(QStringLiteral("mdp-forum-7"));
        f.accept();
        ASSERT_EQ(f.result(), QDialog::Accepted);
        test::saveScreenshot(&f, "FormParamForum");
    }
    EXPECT_TRUE(forum().IdentitePropre);
    EXPECT_EQ(forum().NomUtilisateur, QStringLiteral("Pseudo"));
    EXPECT_EQ(forum().Email, QStringLiteral("pseudo@exemple.net"));
    // Field 0 of InformationForum gives the forum's own user name once it has its own identity.
    EXPECT_EQ(r.reg->InformationForum(&forum(), 0), QStringLiteral("Pseudo"));
    r.reg->enregistrer();
    // The forum's password is written to the secret store file, never to the forum settings file.
    EXPECT_FALSE(test::readFile(r.path(QStringLiteral("Donnees/forums-suivi.vrx"))).contains("mdp-forum-7"));
    EXPECT_TRUE(test::readFile(r.path(FileSecretStore::fileName())).contains("mdp-forum-7"));
    {
        // Back to the server's identity: the forum's own is cleared and the server's applies.
        TFormParamForum f(r.root.ctx, *r.reg, conv, numero, true);
        EXPECT_EQ(test::child<QLineEdit>(&f, "EditNom")->text(), QStringLiteral("Pseudo"));
        test::child<QCheckBox>(&f, "CheckBoxIdentiteServeur")->setChecked(true);
        EXPECT_EQ(test::child<QLineEdit>(&f, "EditNom")->text(), QStringLiteral("Serveur Nom"));
        test::child<QCheckBox>(&f, "CheckBoxIdentiteServeur")->setChecked(false);
        // Unchecking again brings back the name the forum had, not the server's.
        EXPECT_EQ(test::child<QLineEdit>(&f, "EditNom")->text(), QStringLiteral("Pseudo")) << "what was typed comes back";
        test::child<QCheckBox>(&f, "CheckBoxIdentiteServeur")->setChecked(true);
        f.accept();
        ASSERT_EQ(f.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(forum().IdentitePropre);
    EXPECT_TRUE(forum().NomUtilisateur.isEmpty());
    EXPECT_EQ(r.reg->InformationForum(&forum(), 0), QStringLiteral("Serveur Nom"));
}

TEST_F(ParamForum, SplittingHeadersAndSubscription)
{
    TFormParamForum f(r.root.ctx, *r.reg, conv, numero, true);
    QWidget *ui = &f;
    EXPECT_FALSE(test::child<QCheckBox>(ui, "CheckBoxScinder")->isChecked());
    // The split size shows 50 by default; 40 is below that minimum, so OK is refused, the result
    // stays 0 and the messages tab comes forward.
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditTailleMaxi")->text(), QStringLiteral("50"));
    test::child<QCheckBox>(ui, "CheckBoxScinder")->setChecked(true);
    test::child<QLineEdit>(ui, "EditTailleMaxi")->setText(QStringLiteral("40"));
    f.accept();
    EXPECT_EQ(f.result(), 0);
    EXPECT_EQ(test::child<QTabWidget>(ui, "PageControl")->currentWidget(), test::child<QWidget>(ui, "TabMessages"));
    EXPECT_EQ(notifier().errors.value(0), QStringLiteral("La taille minimale du message ne peut pas être inférieure à 50 ko"));
    test::child<QCheckBox>(ui, "CheckBoxScinder")->setChecked(false);

    test::child<QPlainTextEdit>(ui, "MemoEntetes")->setPlainText(QStringLiteral("X-Pas-Archive: yes\n\nSubject: volé"));
    f.accept();
    EXPECT_EQ(f.result(), 0);
    EXPECT_EQ(test::child<QTabWidget>(ui, "PageControl")->currentWidget(), test::child<QWidget>(ui, "TabEntetes"));
    EXPECT_EQ(notifier().errors.value(1), QStringLiteral("Ligne 3 : l'en-tête \"Subject\" est réservée."));
    test::child<QPlainTextEdit>(ui, "MemoEntetes")->setPlainText(QStringLiteral("X-Pas-Archive: yes\n\nX-Club: oui"));

    // Unsubscribing stops the synchronisation and carries Ctrl+U along.
    test::child<QRadioButton>(ui, "RBCorps")->setChecked(true);
    // Unsubscribing switches to no synchronisation, unchecks Ctrl+U and disables the
    // synchronisation group.
    test::child<QCheckBox>(ui, "CheckBoxAbonne")->click();
    EXPECT_TRUE(test::child<QRadioButton>(ui, "RBPasSynchro")->isChecked());
    EXPECT_FALSE(test::child<QCheckBox>(ui, "CheckBoxCtrlU")->isChecked());
    EXPECT_FALSE(test::child<QGroupBox>(ui, "GroupBoxSynchro")->isEnabled());
    // Subscribing again, then choosing headers only, leaves Ctrl+U on in the saved forum, as
    // checked below.
    test::child<QCheckBox>(ui, "CheckBoxAbonne")->click();
    test::child<QRadioButton>(ui, "RBEntete")->setChecked(true);
    test::child<QLineEdit>(ui, "EditJoursStockage")->setText(QStringLiteral("30"));
    // An empty local name disables OK; the real-name button fills it back in with the forum's
    // name.
    test::child<QLineEdit>(ui, "EditNomLocal")->clear();
    EXPECT_FALSE(test::child<QDialogButtonBox>(ui, "Boutons")->button(QDialogButtonBox::Ok)->isEnabled());
    test::child<QPushButton>(ui, "BtnNomReel")->click();
    f.accept();
    ASSERT_EQ(f.result(), QDialog::Accepted);
    // Unchecking the split option saves a maximum size of 0.
    EXPECT_EQ(forum().TailleMaxi, 0);
    EXPECT_TRUE(forum().ConfirmerScission);
    // The blank line is dropped, and the remaining lines are joined with CRLF.
    EXPECT_EQ(forum().EntetesPlus, QStringLiteral("X-Pas-Archive: yes\r\nX-Club: oui"));
    EXPECT_EQ(forum().TypeSynchro, tsEntete);
    EXPECT_TRUE(forum().ParcoursCtrlU);
    EXPECT_EQ(forum().JoursStockage, 30);
    EXPECT_EQ(forum().NomLocal, QStringLiteral("fr.test.forum"));
}

TEST_F(ParamForum, ResetDeletesOnlyTheForumsOwnFiles)
{
    const QString dossier = r.reg->repServeur(1);
    const QString corps = r.reg->dossierCorpsForum(forum());
    QDir().mkpath(corps);
    test::writeFile(corps + QStringLiteral("/20250101-1.news"), "corps");
    test::writeFile(r.reg->fichierForum(forum(), QStringLiteral("-fix.vrx")), "fix");
    // A file in the same server folder that also ends in -fix.vrx but does not belong to this
    // forum; it must survive the reset.
    test::writeFile(dossier + QStringLiteral("voisin-fix.vrx"), "autre forum");
    forum().Total = 12;
    forum().TypeSynchro = tsCorps;

    TFormParamForum f(r.root.ctx, *r.reg, conv, numero, true);
    QList<int> appels;
    // Called before deletion; at that point the forum's synchronisation must already be off.
    f.avantReinitialisation = [&](int n) {
        appels << n;
        EXPECT_EQ(forum().TypeSynchro, tsPasSynchro) << "nothing fetches while the files go";
    };
    f.apresReinitialisation = [&](int n) { appels << -n; };
    // The first attempt is answered No, so the files stay, and the single question names the
    // forum.
    r.root.asker.answers = {Answer::No};
    test::child<QPushButton>(&f, "BtnReinitialiser")->click();
    EXPECT_TRUE(QFileInfo::exists(corps));
    ASSERT_EQ(r.root.asker.asked.size(), 1);
    EXPECT_TRUE(r.root.asker.asked[0].contains(QStringLiteral("du forum : \"fr.test.forum\"")));

    r.root.asker.answers = {Answer::Yes};
    test::child<QPushButton>(&f, "BtnReinitialiser")->click();
    EXPECT_FALSE(QFileInfo::exists(corps));
    EXPECT_FALSE(QFileInfo::exists(r.reg->fichierForum(forum(), QStringLiteral("-fix.vrx"))));
    EXPECT_TRUE(QFileInfo::exists(dossier + QStringLiteral("voisin-fix.vrx")));
    // The reset clears the message total and puts back the tsCorps synchronisation it turned off.
    EXPECT_EQ(forum().Total, 0);
    EXPECT_EQ(forum().TypeSynchro, tsCorps);
    // Positive entries come from the before hook and negative ones from the after hook, so this
    // proves both ran once, in that order.
    EXPECT_EQ(appels, (QList<int>{numero, -numero}));
    EXPECT_EQ(notifier().warnings.value(0), QStringLiteral("Fin de la suppression"));
}
