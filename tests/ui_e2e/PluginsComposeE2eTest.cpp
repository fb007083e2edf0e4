// The example plug-in, enabled, answering a composition window whose article goes through the
// send queue to the real news server and is read back from it: its extra header line, its
// Organization value, its signature and the line it wrote into the queued file are there; its
// address book fills the recipient box; its veto keeps a second send out of the queue.
#include "compose/FormMessage.h"
#include "compose/MonEnvoiBis.h"
#include "compose/MonSynEdit.h"
#include "display/charset/EncodageDecodage.h"
#include "plugins/Plugins.h"
#include "shell/Options.h"
#include "store/DossiersLocaux.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include "../ui/UiTestSupport.h"
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Adds nothing to E2eTest; the servers member comes from it.
class PluginsComposeE2e : public E2eTest {};

} // namespace

TEST_F(PluginsComposeE2e, ExampleHooksShapeTheArticleSentFromTheWindow)
{
    const QString groupe = uniqueGroupName("plugcomp");
    ASSERT_TRUE(servers.createGroup(groupe));
    GroupCleanup menage{servers, {groupe}};

    TempRoot root;
    Options options;
    root.ctx.options = &options;
    root.ctx.asker = &root.asker;
    root.ctx.notifier = &root.notifier;
    // Sixteen characters of a unique id mark this run in the plug-in's header, in its Organization
    // value and in the subject, so each value read back matches this run only.
    const QByteArray marque = uniqueMessageId("plug").mid(1, 16);
    // These are the plug-in's settings: the X-Exemple value, a signature, a two-address book, an
    // Organization value and the flag that makes it rewrite the queued file.
    installPlugin(root.ctx.folders.pluginFolder, QStringLiteral("exemple.so"),
                  "Entete=" + marque + "\nSignature=Sig du plugin\nCarnet=un@vostrel.test,deux@vostrel.test\n"
                  "Organisation=Org " + marque + "\nReecrire=1\n");
    // Listed, but not yet enabled: nothing of it may answer.
    TPlugins plugins(root.ctx);
    plugins.Charger();
    ASSERT_EQ(plugins.Count(), 1);
    EXPECT_TRUE(plugins.Actifs().isEmpty());
    // Enabling is written by TrierEtEnregistrer and read back by the second Charger, so Actifs is
    // checked after a save and reload.
    ASSERT_TRUE(plugins.Activer(*plugins.Plugin(0), true));
    plugins.TrierEtEnregistrer();
    plugins.Charger();
    ASSERT_EQ(plugins.Actifs().size(), 1);

    FileSecretStore secrets(root.path() + FileSecretStore::fileName());
    TMonServeur reg(root.ctx);
    reg.setSecretStore(&secrets);
    TDossiersLocaux dossiers(root.ctx, reg);
    dossiers.brancher();
    reg.setActive(true);
    TUnServeur s;
    s.Adresse = servers.host;
    s.Port = servers.nntpPort;
    // The server takes its signature from the default identity, yet the plug-in's signature must
    // still replace "Ma signature".
    s.SignatureDefaut = true;
    reg.EnregistrerServeur(1, s, false);
    TUnForum *forum = reg.CreerForum(1, groupe);
    TUnServeur &d = reg.ServeurDefaut();
    d.Nom = QStringLiteral("Zoé Écrivain");
    d.Email = QStringLiteral("zoe@vostrel.test");
    d.SignatureAleatoire = false;
    d.Signature = QStringLiteral("Ma signature");
    // SMTP is set so that the second window's e-mail route has a server.
    d.ServeurSMTP = servers.host;
    d.PortSMTP = QString::number(servers.smtpPort);
    plugins.Registre = &reg;
    TEncodageDecodage charsets;
    charsets.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
    TMonEnvoiBis q(root.ctx, reg, dossiers);
    q.DelaiReseau = 20000;
    q.setActive(true);
    // The queue asks the plug-ins before each send; reecrit is passed by reference through to
    // plugins.AvantEnvoi, and the X-Reecrit header checked later depends on the file it rewrote
    // being the one sent.
    q.AvantEnvoi = [&](int f, int source, const QString &, bool &reecrit) { return plugins.AvantEnvoi(f, source, reecrit); };
    QList<QPair<int, int>> fins;
    QObject::connect(&q, &TMonEnvoiBis::OnFinLivraison, [&fins](int n, int r) { fins.append({n, r}); });

    QList<TFormMessage *> fenetres;
    // The plug-ins are handed to the window, and that is how their address book and signature
    // reach the recipient box and the composition.
    TFormMessage *w = TFormMessage::ouvrir(fenetres, root.ctx, reg, charsets, &q, mcNouveau, forum, nullptr, {}, {}, true,
                                           &plugins);
    ASSERT_TRUE(w);
    auto *carnet = child<QComboBox>(w, "CBoxMail");
    // The two addresses from Carnet fill the box in their written order.
    ASSERT_EQ(carnet->count(), 2);
    EXPECT_EQ(carnet->itemText(1), QStringLiteral("deux@vostrel.test"));
    EXPECT_TRUE(carnet->currentText().isEmpty()) << "the list does not choose a recipient";
    // The plug-in's signature replaces the identity's own.
    EXPECT_EQ(w->composition().Signature, QStringLiteral("Sig du plugin"));
    child<QLineEdit>(w, "EditSujet")->setText(QStringLiteral("Avec le plugin ") + QString::fromLatin1(marque));
    typeText(child<TMonSynEdit>(w, "EditMessage"), QStringLiteral("Corps."));
    child<QPushButton>(w, "BtnEnvoyer")->click();
    ASSERT_EQ(q.Count(), 1) << root.notifier.errors.join(u'|').toStdString();
    q.setEnLigne(true);
    ASSERT_TRUE(pumpUntil([&] { return fins.size() == 1 && !q.LivraisonEnCours(); }, 30000));
    EXPECT_EQ(fins[0].second, reEnvoye);

    // Fetches the group's current article with GROUP then ARTICLE, because the id is not taken
    // from the queue here.
    const QByteArray article = NntpPoster::readBackText(servers, {"GROUP " + groupe.toUtf8(), "ARTICLE"});
    ASSERT_FALSE(article.isEmpty());
    NntpPoster lecteur(servers);
    EXPECT_TRUE(lecteur.client().command("GROUP " + groupe.toUtf8()).startsWith("211 1 ")) << "sent once";
    EXPECT_EQ(entetes::valeur(article, "X-Exemple", true), marque);
    EXPECT_EQ(entetes::valeur(article, "Organization", true), "Org " + marque);
    EXPECT_EQ(entetes::valeur(article, "X-Reecrit", true), "exemple") << "the rewritten file was not the one sent";
    EXPECT_TRUE(article.contains(QByteArray("-- \r\nSig du plugin"))) << article.constData();
    EXPECT_FALSE(article.contains("??? a")) << "a new message opens with no attribution";

    // The plug-in now refuses sends: Send stops silently and nothing is queued.
    writeFile(root.ctx.folders.pluginFolder + QStringLiteral("exemple.so.ini"), "RefuserEnvoi=1\n");
    // Reloading picks up RefuserEnvoi=1, which was just written into the plug-in's settings file.
    plugins.Charger();
    // The queue size before this send, kept to show that the veto added nothing.
    const int avant = q.Count();
    TFormMessage *w2 = TFormMessage::ouvrir(fenetres, root.ctx, reg, charsets, &q, mcNouveau, forum, nullptr, {}, {}, true,
                                            &plugins);
    ASSERT_TRUE(w2);
    // To a forum and by e-mail, the recipient picked from the plug-in's address book.
    child<QToolButton>(w2, "BtnChoixForumEMail")->click();
    auto *carnet2 = child<QComboBox>(w2, "CBoxMail");
    // The toggle made the box visible, and it holds the same two addresses.
    ASSERT_TRUE(carnet2->isVisible());
    ASSERT_EQ(carnet2->count(), 2);
    carnet2->setCurrentIndex(0);
    EXPECT_EQ(carnet2->currentText(), QStringLiteral("un@vostrel.test"));
    child<QLineEdit>(w2, "EditSujet")->setText(QStringLiteral("Refusé"));
    typeText(child<TMonSynEdit>(w2, "EditMessage"), QStringLiteral("Corps."));
    saveScreenshot(w2, "PluginsComposeE2e");
    // The button is enabled, so any refusal can only come from the plug-in.
    ASSERT_TRUE(child<QPushButton>(w2, "BtnEnvoyer")->isEnabled());
    child<QPushButton>(w2, "BtnEnvoyer")->click();
    // Nothing is queued, the window stays open and no error is notified: the veto is silent.
    EXPECT_EQ(q.Count(), avant);
    EXPECT_TRUE(w2->isVisible());
    EXPECT_TRUE(root.notifier.errors.isEmpty()) << root.notifier.errors.join(u'|').toStdString();
    // The queue is stopped before the windows are deleted.
    q.setActive(false);
    qDeleteAll(fenetres);
}
