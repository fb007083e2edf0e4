/*
 * Drives the server-settings dialog TFormParamServeur through its named child widgets, over a
 * registry rooted in a temporary folder. Each test checks what the dialog shows, what accept()
 * refuses, and what ends up in the registry, its servers file and the secret store. The fixture
 * replaces the dialog's sonder hook, so every certificate probe is recorded in sondes and answered
 * with reponse, which tests change before calling accept(). Questions and errors go through the
 * root's asker and notifier, whose scripted answers decide whether an unknown certificate is kept.
 * Several tests restart the registry to prove the settings survive a reload.
 */
#include "transport/FormParamServeur.h"

#include "display/charset/EncodageDecodage.h"
#include "display/FrameJeux.h"

#include "../unit/store/RegistryFixture.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
// Fingerprint that the probe hands back. The first test expects it shown in the question as
// upper-case colon-separated pairs, so the repeated letter matters there. Its 64 characters are
// also searched for verbatim in the saved file and compared after a restart.
const QString kEmpreinte = QString(64, u'c');

// Each test starts with a fresh registry root, loaded charsets and an empty probe log. reponse
// defaults to an untrusted certificate carrying kEmpreinte, so any TLS accept first asks the user
// before pinning.
struct ParamServeur : ::testing::Test {
    test::RegistryRoot r;
    TEncodageDecodage conv;
    QList<NntpServerSettings> sondes;
    ResultatSonde reponse;
    void SetUp() override
    {
        test::loadCharsets(conv, r.root.path());
        r.reg->setActive(true);
        // These are the default identity that the dialog shows greyed out while
        // CheckBoxIdentiteDefaut is ticked; the first test reads this name back from the disabled
        // EditNom.
        r.reg->ServeurDefaut().Nom = QStringLiteral("Défaut");
        r.reg->ServeurDefaut().Email = QStringLiteral("defaut@exemple.fr");
        reponse.etat = ResultatSonde::NonFiable;
        reponse.empreinte = kEmpreinte;
    }
    // Code 0 opens the dialog as "Nouveau serveur", and an existing code opens it as "Information
    // serveur". The hook captures this, so the dialog must not outlive the fixture.
    std::unique_ptr<TFormParamServeur> ouvrir(int code)
    {
        auto f = std::make_unique<TFormParamServeur>(r.root.ctx, *r.reg, conv, code);
        // Appending each probe's settings lets tests count probes and check the host, port, TLS
        // flag and pinned fingerprint that the dialog asked for.
        f->sonder = [this](const NntpServerSettings &s) {
            sondes << s;
            return reponse;
        };
        return f;
    }
    test::FakeNotifier &notifier() { return r.root.notifier; }
    test::FakeAsker &asker() { return r.root.asker; }
};
} // namespace

TEST_F(ParamServeur, NewTlsServerWithLoginIsPinnedAndItsPasswordGoesToTheSecretStore)
{
    auto f = ouvrir(0);
    QWidget *ui = f.get();
    EXPECT_EQ(test::child<QGroupBox>(ui, "GroupBoxServeur")->title(), QStringLiteral("Nouveau serveur"));
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditPort")->text(), QStringLiteral("119"));
    EXPECT_TRUE(test::child<QCheckBox>(ui, "CheckBoxIdentiteDefaut")->isChecked());
    EXPECT_FALSE(test::child<QLineEdit>(ui, "EditNom")->isEnabled());
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditNom")->text(), QStringLiteral("Défaut"));
    QPushButton *ok = test::child<QDialogButtonBox>(ui, "Boutons")->button(QDialogButtonBox::Ok);
    // Ok stays disabled until an address is entered.
    EXPECT_FALSE(ok->isEnabled());
    // On editingFinished the address is trimmed and copied into the local name with its case kept.
    // The probed and stored Adresse is the trimmed text lowercased, as the checks below show.
    test::typeText(test::child<QLineEdit>(ui, "EditAdresse"), QStringLiteral(" News.Exemple.ORG "));
    emit test::child<QLineEdit>(ui, "EditAdresse")->editingFinished();
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditNomLocal")->text(), QStringLiteral("News.Exemple.ORG"));
    EXPECT_TRUE(ok->isEnabled());
    // Ticking SSL moves the port from the plain default 119 to 563; the third test shows that
    // unticking moves it back.
    test::child<QCheckBox>(ui, "CheckBoxSSL")->click();
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditPort")->text(), QStringLiteral("563"));
    test::child<QCheckBox>(ui, "CheckBoxLogin")->setChecked(true);
    test::typeText(test::child<QLineEdit>(ui, "EditLogin"), QStringLiteral("lecteur"));
    test::typeText(test::child<QLineEdit>(ui, "EditMotDePasse"), QStringLiteral("mdp-serveur-42"));

    // The certificate is shown; declining keeps the dialog open and stores nothing.
    asker().answers = {Answer::No};
    // On the first accept the probe reports an untrusted certificate and the asker is shown its
    // SHA-256 fingerprint. Answering No leaves result 0 with no server registered, and the dialog
    // stays usable for another try.
    f->accept();
    EXPECT_EQ(f->result(), 0);
    ASSERT_EQ(sondes.size(), 1);
    EXPECT_EQ(sondes[0].host, QStringLiteral("news.exemple.org"));
    EXPECT_EQ(sondes[0].port, 563);
    EXPECT_TRUE(sondes[0].tls);
    ASSERT_EQ(asker().asked.size(), 1);
    EXPECT_TRUE(asker().asked[0].contains(QStringLiteral("Empreinte SHA-256 : CC:CC:")));
    EXPECT_EQ(r.reg->NbVraiServeur(), 0);

    // On the second accept the dialog probes again. This time Yes pins kEmpreinte and registers
    // the server, whose code codeEnregistre() returns.
    asker().answers = {Answer::Yes};
    f->accept();
    ASSERT_EQ(f->result(), QDialog::Accepted);
    test::saveScreenshot(f.get(), "FormParamServeur");
    const TUnServeur *s = r.reg->ServeurSelonCode(f->codeEnregistre());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Adresse, QStringLiteral("news.exemple.org"));
    EXPECT_EQ(s->Port, 563);
    EXPECT_TRUE(s->SSL);
    EXPECT_EQ(s->EmpreinteTLS, kEmpreinte);
    EXPECT_TRUE(s->Nom.isEmpty()) << "the default identity applies";
    EXPECT_EQ(s->NomLocal, QStringLiteral("News.Exemple.ORG"));

    // The servers file holds the pin and the login but not the password, which only the secret
    // store file contains. After a restart, the server registered first (code 1) gets its password
    // back from the store.
    const QByteArray fichier = test::readFile(r.path(QStringLiteral("Donnees/serveurs.vrx")));
    EXPECT_TRUE(fichier.contains(kEmpreinte.toLatin1()));
    EXPECT_TRUE(fichier.contains("lecteur"));
    EXPECT_FALSE(fichier.contains("mdp-serveur-42"));
    EXPECT_TRUE(test::readFile(r.path(FileSecretStore::fileName())).contains("mdp-serveur-42"));
    r.restart();
    r.reg->setActive(true);
    ASSERT_TRUE(r.reg->ServeurSelonCode(1));
    EXPECT_EQ(r.reg->ServeurSelonCode(1)->MotDePasse, QStringLiteral("mdp-serveur-42"));
    EXPECT_EQ(r.reg->ServeurSelonCode(1)->EmpreinteTLS, kEmpreinte);
}

TEST_F(ParamServeur, ChangedCertificateIsRefusedUntilTheOldOneIsForgotten)
{
    TUnServeur modele;
    modele.Adresse = QStringLiteral("tls.exemple.org");
    modele.Port = 563;
    modele.SSL = true;
    modele.EmpreinteTLS = kEmpreinte;
    // Registers code 1 already pinned to kEmpreinte, so the dialog opens in edit mode with TLS on.
    r.reg->EnregistrerServeur(1, modele, true);
    auto f = ouvrir(1);
    QWidget *ui = f.get();
    EXPECT_EQ(test::child<QGroupBox>(ui, "GroupBoxServeur")->title(), QStringLiteral("Information serveur"));
    // Accepting with no relevant change saves without running any probe.
    f->accept();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_TRUE(sondes.isEmpty()) << "nothing that matters changed";

    f = ouvrir(1);
    ui = f.get();
    // A new port forces a probe that carries the stored pin in pinnedSha256. A probe reporting
    // EmpreinteChangee refuses the accept, names both fingerprints in one error and reveals
    // BtnOublierCertificat.
    test::child<QLineEdit>(ui, "EditPort")->setText(QStringLiteral("1563"));
    reponse.etat = ResultatSonde::EmpreinteChangee;
    reponse.empreinte = QString(64, u'd');
    f->accept();
    EXPECT_EQ(f->result(), 0);
    ASSERT_EQ(sondes.size(), 1);
    EXPECT_EQ(sondes[0].pinnedSha256, kEmpreinte);
    ASSERT_EQ(notifier().errors.size(), 1);
    EXPECT_TRUE(notifier().errors[0].contains(empreinteLisible(kEmpreinte)));
    EXPECT_TRUE(notifier().errors[0].contains(empreinteLisible(QString(64, u'd'))));
    EXPECT_FALSE(test::child<QPushButton>(ui, "BtnOublierCertificat")->isHidden());

    // Forgetting the old certificate makes the next probe carry an empty pin. The untrusted answer
    // and the user's Yes then pin the new fingerprint and store the new port 1563 together.
    test::child<QPushButton>(ui, "BtnOublierCertificat")->click();
    reponse.etat = ResultatSonde::NonFiable;
    asker().answers = {Answer::Yes};
    f->accept();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_TRUE(sondes[1].pinnedSha256.isEmpty());
    EXPECT_EQ(r.reg->ServeurSelonCode(1)->EmpreinteTLS, QString(64, u'd'));
    EXPECT_EQ(r.reg->ServeurSelonCode(1)->Port, 1563);
}

TEST_F(ParamServeur, PortIdentityAndDomainRules)
{
    auto f = ouvrir(0);
    QWidget *ui = f.get();
    test::typeText(test::child<QLineEdit>(ui, "EditAdresse"), QStringLiteral("news.exemple.org"));
    // SSL moves the port both ways; an emptied port is refused, not stored as 0.
    test::child<QCheckBox>(ui, "CheckBoxSSL")->click();
    test::child<QCheckBox>(ui, "CheckBoxSSL")->click();
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditPort")->text(), QStringLiteral("119"));
    // Each refused port (empty, 0, 65536) leaves result 0, raises one error and switches to
    // TabPlus, which gives three errors in all.
    for (const char *port : {"", "0", "65536"}) {
        test::child<QLineEdit>(ui, "EditPort")->setText(QString::fromLatin1(port));
        f->accept();
        EXPECT_EQ(f->result(), 0) << port;
        EXPECT_EQ(test::child<QTabWidget>(ui, "PageControl")->currentWidget(), test::child<QWidget>(ui, "TabPlus"));
    }
    EXPECT_EQ(notifier().errors.size(), 3);
    // Spaces inside the port text are dropped on save, so " 11 9" is stored as 119.
    test::child<QLineEdit>(ui, "EditPort")->setText(QStringLiteral(" 11 9"));
    // Own identity: a name is needed, an invalid Reply-To is never kept.
    test::child<QCheckBox>(ui, "CheckBoxIdentiteDefaut")->setChecked(false);
    EXPECT_TRUE(test::child<QLineEdit>(ui, "EditNom")->isEnabled());
    test::child<QLineEdit>(ui, "EditNom")->clear();
    test::child<QLineEdit>(ui, "EditEmail")->setText(QStringLiteral("moi@exemple.fr"));
    // With its own identity and an empty name, Ok is disabled and a direct accept() still refuses.
    EXPECT_FALSE(test::child<QDialogButtonBox>(ui, "Boutons")->button(QDialogButtonBox::Ok)->isEnabled());
    f->accept();
    EXPECT_EQ(f->result(), 0);
    test::child<QLineEdit>(ui, "EditNom")->setText(QStringLiteral("Moi"));
    // A Reply-To with two @ signs is refused even when every question is answered Yes, and the
    // dialog returns to TabGeneral.
    test::child<QLineEdit>(ui, "EditReplyTo")->setText(QStringLiteral("a@b@c"));
    asker().defaultAnswer = Answer::Yes;
    f->accept();
    EXPECT_EQ(f->result(), 0);
    EXPECT_EQ(test::child<QTabWidget>(ui, "PageControl")->currentWidget(), test::child<QWidget>(ui, "TabGeneral"));
    test::child<QLineEdit>(ui, "EditReplyTo")->setText(QStringLiteral("reponse@exemple.fr"));
    // A fixed Message-ID domain left empty becomes the automatic one.
    test::child<QCheckBox>(ui, "CheckBoxEntetesDefaut")->setChecked(false);
    test::child<QRadioButton>(ui, "RBDomaineFixe")->setChecked(true);
    EXPECT_FALSE(test::child<QLineEdit>(ui, "EditDomaine")->isHidden());
    test::child<QCheckBox>(ui, "CheckBoxSignatureDefaut")->setChecked(false);
    test::child<QCheckBox>(ui, "CheckBoxSignatureAleatoire")->setChecked(false);
    test::child<QPlainTextEdit>(ui, "MemoSignature")->setPlainText(QStringLiteral("-- \nMoi"));
    // Without TLS no probe runs. The saved server shows the emptied fixed domain turned into
    // DomaineIDAuto, Message-ID still on with its own headers, no login, and an empty Charsets
    // list that stands for the defaults.
    f->accept();
    ASSERT_EQ(f->result(), QDialog::Accepted);
    EXPECT_TRUE(sondes.isEmpty()) << "no certificate without TLS";
    const TUnServeur *s = r.reg->ServeurSelonCode(f->codeEnregistre());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Port, 119);
    EXPECT_EQ(s->Nom, QStringLiteral("Moi"));
    EXPECT_EQ(s->ReplyTo, QStringLiteral("reponse@exemple.fr"));
    EXPECT_FALSE(s->EntetesDefaut);
    EXPECT_TRUE(s->EnteteMessageID);
    EXPECT_TRUE(s->DomaineIDAuto);
    EXPECT_TRUE(s->DomaineID.isEmpty());
    EXPECT_EQ(s->Signature, QStringLiteral("-- \nMoi"));
    EXPECT_FALSE(s->LoginRequis);
    EXPECT_TRUE(s->Login.isEmpty());
    EXPECT_TRUE(s->Charsets.isEmpty()) << "default charsets";
}

TEST_F(ParamServeur, SessionSettingsFollowTheDefaultServerAndAreSaved)
{
    // A new server starts from the default server's STARTTLS mode, compression and depth.
    r.reg->ServeurDefaut().StartTLS = 1;
    r.reg->ServeurDefaut().Compression = false;
    r.reg->ServeurDefaut().ProfondeurPipeline = 4;
    auto f = ouvrir(0);
    QWidget *ui = f.get();
    auto *startTls = test::child<QComboBox>(ui, "CBoxStartTLS");
    auto *compression = test::child<QCheckBox>(ui, "CheckBoxCompression");
    auto *profondeur = test::child<QSpinBox>(ui, "SpinEditPipeline");
    // The combo offers three STARTTLS modes, and the new server starts on the default server's
    // StartTLS value, 1.
    EXPECT_EQ(startTls->count(), 3);
    EXPECT_EQ(startTls->currentIndex(), 1);
    EXPECT_FALSE(compression->isChecked());
    EXPECT_EQ(profondeur->value(), 4);
    // TLS from the first byte leaves nothing to upgrade; the choice is kept for when it is off.
    test::child<QCheckBox>(ui, "CheckBoxSSL")->click();
    EXPECT_FALSE(startTls->isEnabled());
    test::child<QCheckBox>(ui, "CheckBoxSSL")->click();
    EXPECT_TRUE(startTls->isEnabled());

    // Only the address is needed before accept; the session choices below are taken as they stand
    // when the dialog is accepted.
    test::typeText(test::child<QLineEdit>(ui, "EditAdresse"), QStringLiteral("news.exemple.org"));
    startTls->setCurrentIndex(2);
    compression->setChecked(true);
    profondeur->setValue(100);  // held to the most the session sends ahead
    EXPECT_EQ(profondeur->value(), 64);
    profondeur->setValue(3);
    test::child<QTabWidget>(ui, "PageControl")->setCurrentWidget(test::child<QWidget>(ui, "TabAuthentification"));
    test::saveScreenshot(f.get(), "FormParamServeur-authentification");
    test::child<QTabWidget>(ui, "PageControl")->setCurrentWidget(test::child<QWidget>(ui, "TabPlus"));
    test::saveScreenshot(f.get(), "FormParamServeur-plus");
    f->accept();
    ASSERT_EQ(f->result(), QDialog::Accepted);
    // The code is kept so that the same server can be read back and reopened after the restarts.
    const int code = f->codeEnregistre();

    // Read back from the saved registry, then edited again and turned back to the defaults.
    r.restart();
    r.reg->setActive(true);
    const TUnServeur *s = r.reg->ServeurSelonCode(code);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->StartTLS, 2);
    EXPECT_TRUE(s->Compression);
    EXPECT_EQ(s->ProfondeurPipeline, 3);
    // A stored StartTLS of 2 becomes mstExige in the session settings that
    // NntpServerSettings::from builds.
    EXPECT_EQ(NntpServerSettings::from(*s).startTls, mstExige);

    f = ouvrir(code);
    ui = f.get();
    EXPECT_EQ(test::child<QComboBox>(ui, "CBoxStartTLS")->currentIndex(), 2);
    EXPECT_TRUE(test::child<QCheckBox>(ui, "CheckBoxCompression")->isChecked());
    EXPECT_EQ(test::child<QSpinBox>(ui, "SpinEditPipeline")->value(), 3);
    // Going back to index 0, no compression and depth 1, then restarting, shows these low values
    // are written out too, so they are not lost to earlier saved values.
    test::child<QComboBox>(ui, "CBoxStartTLS")->setCurrentIndex(0);
    test::child<QCheckBox>(ui, "CheckBoxCompression")->setChecked(false);
    test::child<QSpinBox>(ui, "SpinEditPipeline")->setValue(1);
    f->accept();
    ASSERT_EQ(f->result(), QDialog::Accepted);
    r.restart();
    r.reg->setActive(true);
    s = r.reg->ServeurSelonCode(code);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->StartTLS, 0);
    EXPECT_FALSE(s->Compression);
    EXPECT_EQ(s->ProfondeurPipeline, 1);
}
