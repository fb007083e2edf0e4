// The server dialog and the first start against the real INN server: a self-signed certificate is
// refused until the user pins it, then accepted; a changed certificate is refused naming both
// fingerprints; a fresh working root walks the set-up, the first server and the group list step.
#include "shell/ConfigStore.h"
#include "shell/FormParametrage.h"
#include "shell/PremierDemarrage.h"
#include "transport/FormParamServeur.h"
#include "transport/SondeServeur.h"

#include "../ui/UiTestSupport.h"
#include "../unit/store/RegistryFixture.h"
#include "TestServers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vostrel::test {

namespace {
// Adds a registry under a temporary root, a charset set and a config file to the servers of
// E2eTest.
class ServerTrust : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        // The charsets are loaded for the dialogs. The config is opened in the same root and
        // placed in the context, where the first-start flag is later read back.
        loadCharsets(conv, r.root.path());
        config.open(r.path(QStringLiteral("vostrel2.ini")));
        r.root.ctx.config = &config;
        r.reg->setActive(true);
    }
    // What every session of the program gets for this server.
    ResultatSonde connecter(int code)
    {
        // The probe is built from the stored server entry, so any change to EmpreinteTLS on that
        // entry counts at the next call.
        TSondeServeur sonde;
        return sonde.run(NntpServerSettings::from(*r.reg->ServeurSelonCode(code)));
    }
    void remplirServeur(QWidget *f, quint16 port)
    {
        child<QLineEdit>(f, "EditAdresse")->setText(servers.host);
        // The SSL box is clicked before the port is typed, so the typed port is the last value
        // written whatever the click did.
        child<QCheckBox>(f, "CheckBoxSSL")->click();
        child<QLineEdit>(f, "EditPort")->setText(QString::number(port));
    }
    RegistryRoot r;
    TEncodageDecodage conv;
    ConfigStore config;
};
} // namespace

TEST_F(ServerTrust, SelfSignedRefusedUntilPinnedThenAChangedPinIsRefused)
{
    r.reg->ServeurDefaut().Nom = QStringLiteral("Lecteur");
    r.reg->ServeurDefaut().Email = QStringLiteral("lecteur@exemple.fr");
    // The fingerprint the test server really presents; the dialog must show it and store it.
    const QString vraie = QString::fromLatin1(servers.certSha256);
    int code = 0;
    {
        // Code 0 opens the dialog for a new server.
        TFormParamServeur f(r.root.ctx, *r.reg, conv, 0);
        remplirServeur(&f, servers.nntpsPort);
        // The trust question is answered No. accept() then leaves result 0, the question has shown
        // the readable fingerprint, and no server is stored.
        r.root.asker.answers = {Answer::No};
        f.accept();
        EXPECT_EQ(f.result(), 0);
        ASSERT_EQ(r.root.asker.asked.size(), 1);
        EXPECT_TRUE(r.root.asker.asked[0].contains(empreinteLisible(vraie))) << r.root.asker.asked[0].toStdString();
        EXPECT_EQ(r.reg->NbVraiServeur(), 0);

        // The same dialog, accepted again with Yes, stores the server and pins the fingerprint.
        r.root.asker.answers = {Answer::Yes};
        f.accept();
        ASSERT_EQ(f.result(), QDialog::Accepted);
        code = f.codeEnregistre();
        saveScreenshot(&f, "FormParamServeur-certificat");
    }
    // The dialog is destroyed by this point; the code it stored must be positive.
    ASSERT_GT(code, 0);
    EXPECT_EQ(r.reg->ServeurSelonCode(code)->EmpreinteTLS, vraie);
    EXPECT_EQ(connecter(code).etat, ResultatSonde::Fiable);

    // Without the pin the same server is refused; the tool says the same.
    r.reg->ServeurSelonCode(code)->EmpreinteTLS.clear();
    // With the pin cleared, the probe refuses the self-signed certificate.
    EXPECT_EQ(connecter(code).etat, ResultatSonde::NonFiable);
    const QStringList cible{QStringLiteral("certificate"), QStringLiteral("--host"), servers.host, QStringLiteral("--port"),
                            QString::number(servers.nntpsPort)};
    // For the same server the tool exits with 3 and prints the state and the sha256; with --pin
    // set to the real fingerprint it exits with 0.
    const ToolResult sansPin = runTool(cible);
    EXPECT_EQ(sansPin.exitCode, 3);
    EXPECT_TRUE(sansPin.out.contains("state: untrusted\n") && sansPin.out.contains(QByteArray(QByteArray("sha256: ") + servers.certSha256))) << sansPin.out.constData();
    EXPECT_EQ(runTool(cible + QStringList{QStringLiteral("--pin"), vraie}).exitCode, 0);

    // The server now shows another certificate than the pinned one: refused, both named.
    const QString ancienne = QString(64, u'a');
    // Sixty-four characters, the length of a SHA-256 in hex, stored as a pin that cannot match.
    r.reg->ServeurSelonCode(code)->EmpreinteTLS = ancienne;
    const ResultatSonde refus = connecter(code);
    // A pin that differs gives EmpreinteChangee rather than NonFiable, and the message names both
    // fingerprints.
    EXPECT_EQ(refus.etat, ResultatSonde::EmpreinteChangee);
    EXPECT_TRUE(refus.message.contains(ancienne) && refus.message.contains(vraie)) << refus.message.toStdString();
    r.reg->ServeurSelonCode(code)->Port = 1;  // the dialog looks again when the port changes
    // The edit dialog for this code probes again once the port is typed back to the TLS port. The
    // refusal gives result 0 and an error notice that names both readable fingerprints.
    TFormParamServeur f(r.root.ctx, *r.reg, conv, code);
    child<QLineEdit>(&f, "EditPort")->setText(QString::number(servers.nntpsPort));
    f.accept();
    EXPECT_EQ(f.result(), 0);
    ASSERT_FALSE(r.root.notifier.errors.isEmpty());
    EXPECT_TRUE(r.root.notifier.errors.last().contains(empreinteLisible(ancienne)));
    EXPECT_TRUE(r.root.notifier.errors.last().contains(empreinteLisible(vraie)));
    EXPECT_EQ(r.reg->ServeurSelonCode(code)->EmpreinteTLS, ancienne) << "nothing stored";
}

TEST_F(ServerTrust, FirstStartWalksSetUpAndFirstServer)
{
    bool parametrage = false;
    bool serveur = false;
    // whenModal answers the next modal of that type; the handler for the server dialog is
    // registered from inside the set-up handler, after set-up is filled in.
    whenModal<TFormParametrage>([&](TFormParametrage *f) {
        parametrage = true;
        typeText(child<QLineEdit>(f, "EditNom"), QStringLiteral("Première Personne"));
        typeText(child<QLineEdit>(f, "EditEmail"), QStringLiteral("premiere@exemple.fr"));
        saveScreenshot(f, "PremierDemarrage-parametrage");
        child<QDialogButtonBox>(f, "Boutons")->button(QDialogButtonBox::Ok)->click();
        whenModal<TFormParamServeur>([&](TFormParamServeur *s) {
            serveur = true;
            remplirServeur(s, servers.nntpsPort);
            saveScreenshot(s, "PremierDemarrage-serveur");
            child<QDialogButtonBox>(s, "Boutons")->button(QDialogButtonBox::Ok)->click();
        });
    });
    r.root.asker.answers = {Answer::Yes, Answer::Yes};  // declare a server; trust its certificate
    int listeOuverte = 0;
    EtapesPremierDemarrage etapes;
    // The group-list step is recorded instead of opened, and it must receive the new server's
    // code.
    etapes.ouvrirListeGroupes = [&](int code) { listeOuverte = code; };
    // Returns the code of the server declared during the first start.
    const int code = PremierDemarrage(nullptr, r.root.ctx, *r.reg, conv, etapes);
    EXPECT_TRUE(parametrage);
    EXPECT_TRUE(serveur);
    ASSERT_GT(code, 0);
    EXPECT_EQ(listeOuverte, code);
    EXPECT_EQ(r.reg->ServeurDefaut().Nom, QStringLiteral("Première Personne"));
    // The default of true makes a missing key fail, so the flag must have been written as false.
    EXPECT_FALSE(config.readBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), true));
    // The certificate trusted during the first start is pinned, so the probe trusts it.
    EXPECT_EQ(connecter(code).etat, ResultatSonde::Fiable);

    // The next start is no first start: nothing opens.
    r.restart();
    // After the restart the registry is activated again, and the server and its pin are read back.
    r.reg->setActive(true);
    ASSERT_TRUE(r.reg->ServeurSelonCode(code));
    EXPECT_EQ(r.reg->ServeurSelonCode(code)->EmpreinteTLS, QString::fromLatin1(servers.certSha256));
    // A second first start returns 0 because the flag is now off.
    EXPECT_EQ(PremierDemarrage(nullptr, r.root.ctx, *r.reg, conv, etapes), 0);
}

} // namespace vostrel::test
