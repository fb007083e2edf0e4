/*
 * Drives TFormParametrage, which edits the registry's default server, through its named widgets
 * over a fresh registry. Each test fills fields, calls accept() and then checks the result code,
 * the asker's questions, the notifier's errors and the tab shown after a refusal. It also checks
 * what ServeurDefaut(), the servers file and the secret store hold afterwards. Restarting the
 * registry shows that the SMTP password comes back from the secret store and never from the
 * servers file.
 */
#include "shell/FormParametrage.h"

#include "display/charset/EncodageDecodage.h"
#include "display/FrameJeux.h"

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
// Fresh registry root and charset set per test; the registry is made active before any dialog
// reads the default server.
struct Parametrage : ::testing::Test {
    test::RegistryRoot r;
    TEncodageDecodage conv;
    void SetUp() override
    {
        test::loadCharsets(conv, r.root.path());
        r.reg->setActive(true);
    }
    test::FakeNotifier &notifier() { return r.root.notifier; }
    test::FakeAsker &asker() { return r.root.asker; }
};
} // namespace

TEST_F(Parametrage, WritesTheDefaultServerAndKeepsThePasswordOutOfTheFiles)
{
    // The default server starts with no name and no e-mail address, so Ok begins disabled and the
    // login field stays off until authentication is ticked.
    TFormParametrage f(r.root.ctx, *r.reg, conv);
    QWidget *ui = &f;
    QPushButton *ok = test::child<QDialogButtonBox>(ui, "Boutons")->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled()) << "name and e-mail are needed";
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditPortSMTP")->text(), QStringLiteral("smtp"));
    EXPECT_FALSE(test::child<QLineEdit>(ui, "EditLogin")->isEnabled());
    // The name is typed with spaces around it; the saved Nom comes out trimmed.
    test::typeText(test::child<QLineEdit>(ui, "EditNom"), QStringLiteral(" Jeanne Martin "));
    test::typeText(test::child<QLineEdit>(ui, "EditEmail"), QStringLiteral("jeanne@exemple.fr"));
    EXPECT_TRUE(ok->isEnabled());
    // The SMTP port is cleared here, and the saved PortSMTP is still "smtp", the value shown at
    // start.
    test::child<QLineEdit>(ui, "EditPortSMTP")->clear();
    test::child<QCheckBox>(ui, "CheckBoxAuthentification")->setChecked(true);
    EXPECT_TRUE(test::child<QLineEdit>(ui, "EditLogin")->isEnabled());
    test::typeText(test::child<QLineEdit>(ui, "EditLogin"), QStringLiteral("jeanne"));
    // A login without its password is refused on the mail page.
    f.accept();
    ASSERT_EQ(notifier().errors.size(), 1);
    EXPECT_TRUE(notifier().errors[0].startsWith(QStringLiteral("Vous devez indiquer un login et un mot de passe")));
    EXPECT_EQ(test::child<QTabWidget>(ui, "PageControl")->currentWidget(), test::child<QWidget>(ui, "TabCourrier"));
    EXPECT_EQ(f.result(), 0);

    test::typeText(test::child<QLineEdit>(ui, "EditMotDePasse"), QStringLiteral("s3cret-smtp"));
    test::child<QCheckBox>(ui, "CheckBoxMessageID")->setChecked(true);
    test::child<QRadioButton>(ui, "RBDomaineFixe")->setChecked(true);  // left empty: the domain comes from the address
    // Non-digits are dropped as they are typed, so "12ab34" becomes 1234 and is stored as
    // NumeroICQ.
    test::typeText(test::child<QLineEdit>(ui, "EditICQ"), QStringLiteral("12ab34"));
    EXPECT_EQ(test::child<QLineEdit>(ui, "EditICQ")->text(), QStringLiteral("1234"));
    f.accept();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    test::saveScreenshot(&f, "FormParametrage");

    // The fixed-domain choice with no domain is saved as DomaineIDAuto, and Charsets is filled
    // rather than left empty.
    const TUnServeur &d = r.reg->ServeurDefaut();
    EXPECT_EQ(d.Nom, QStringLiteral("Jeanne Martin"));
    EXPECT_EQ(d.PortSMTP, QStringLiteral("smtp"));
    EXPECT_EQ(d.NumeroICQ, 1234);
    EXPECT_TRUE(d.EnteteMessageID);
    EXPECT_TRUE(d.DomaineIDAuto);
    EXPECT_FALSE(d.EntetesDefaut);
    EXPECT_FALSE(d.Charsets.isEmpty());

    // The servers file carries the name but not the SMTP password, which only the secret store
    // file holds; after a restart, the login and password come back from there.
    const QByteArray serveurs = test::readFile(r.path(QStringLiteral("Donnees/serveurs.vrx")));
    EXPECT_TRUE(serveurs.contains("Jeanne Martin"));
    EXPECT_FALSE(serveurs.contains("s3cret-smtp"));
    EXPECT_TRUE(test::readFile(r.path(FileSecretStore::fileName())).contains("s3cret-smtp"));
    r.restart();
    r.reg->setActive(true);
    EXPECT_EQ(r.reg->ServeurDefaut().MotDePasse, QStringLiteral("s3cret-smtp"));
    EXPECT_EQ(r.reg->ServeurDefaut().Login, QStringLiteral("jeanne"));
}

TEST_F(Parametrage, AddressChecksAndUnchangedConfirm)
{
    // The stored From address and Reply-To are both odd, and loading them raises no question; the
    // checks run only when the dialog saves a change.
    r.reg->ServeurDefaut().Nom = QStringLiteral("X");
    r.reg->ServeurDefaut().Email = QStringLiteral("pas.valide.@exemple.fr");
    r.reg->ServeurDefaut().ReplyTo = QStringLiteral("-faux@exemple.fr");
    {
        // Nothing changed: closes without a check and without writing.
        TFormParametrage f(r.root.ctx, *r.reg, conv);
        f.accept();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_TRUE(asker().asked.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("Donnees/serveurs.vrx"))));
    }
    TFormParametrage f(r.root.ctx, *r.reg, conv);
    // One edit is enough to make accept() check the addresses. Page 2 is shown first, so a refusal
    // moving to TabForums can be seen.
    test::typeText(test::child<QLineEdit>(&f, "EditOrganisation"), QStringLiteral("Club"));
    test::child<QTabWidget>(&f, "PageControl")->setCurrentIndex(2);
    asker().answers = {Answer::Yes};  // keep the odd From address
    f.accept();
    // Yes keeps the odd From address, but the bad Reply-To still refuses, after exactly one
    // question.
    EXPECT_EQ(f.result(), 0) << "a refused Reply-To cannot be kept";
    EXPECT_EQ(asker().asked.size(), 1);
    EXPECT_EQ(test::child<QTabWidget>(&f, "PageControl")->currentWidget(), test::child<QWidget>(&f, "TabForums"));
    test::child<QLineEdit>(&f, "EditReplyTo")->clear();
    // With the Reply-To cleared, answering No to the From question refuses; Yes on the next accept
    // saves both the odd address and the new organisation.
    asker().answers = {Answer::No};
    f.accept();
    EXPECT_EQ(f.result(), 0);
    asker().answers = {Answer::Yes};
    f.accept();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(r.reg->ServeurDefaut().Email, QStringLiteral("pas.valide.@exemple.fr"));
    EXPECT_EQ(r.reg->ServeurDefaut().Organisation, QStringLiteral("Club"));
}

TEST_F(Parametrage, RandomSignatureKeepsTheTypedText)
{
    r.reg->ServeurDefaut().Nom = QStringLiteral("X");
    r.reg->ServeurDefaut().Email = QStringLiteral("x@y");
    r.reg->ServeurDefaut().SignatureAleatoire = false;
    r.reg->ServeurDefaut().Signature = QStringLiteral("-- \nX");
    TFormParametrage f(r.root.ctx, *r.reg, conv);
    QWidget *ui = &f;
    EXPECT_EQ(test::child<QPlainTextEdit>(ui, "MemoSignature")->toPlainText(), QStringLiteral("-- \nX"));
    // Ticking random signature empties and disables MemoSignature, and unticking brings the typed
    // text back. Accepting while it is ticked saves an empty Signature.
    test::child<QCheckBox>(ui, "CheckBoxSignatureAleatoire")->setChecked(true);
    EXPECT_TRUE(test::child<QPlainTextEdit>(ui, "MemoSignature")->toPlainText().isEmpty());
    EXPECT_FALSE(test::child<QPlainTextEdit>(ui, "MemoSignature")->isEnabled());
    test::child<QCheckBox>(ui, "CheckBoxSignatureAleatoire")->setChecked(false);
    EXPECT_EQ(test::child<QPlainTextEdit>(ui, "MemoSignature")->toPlainText(), QStringLiteral("-- \nX"));
    test::child<QCheckBox>(ui, "CheckBoxSignatureAleatoire")->setChecked(true);
    f.accept();
    EXPECT_TRUE(r.reg->ServeurDefaut().SignatureAleatoire);
    EXPECT_TRUE(r.reg->ServeurDefaut().Signature.isEmpty());
}
