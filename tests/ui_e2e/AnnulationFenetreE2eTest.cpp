// A cancel from the main window's command against the real INN server (which honours only a
// cancel whose Cancel-Key matches the article's Cancel-Lock): the user's own article, posted with
// this installation's key, is withdrawn, and the message is marked deleted once the queue sent it.
#include "compose/MonEnvoiBis.h"
#include "shell/ActionPrinc.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormVostrel.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "LineClient.h"
#include "TestServers.h"
#include "TestSupport.h"
#include "../ui/UiTestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace vostrel::test {

namespace {

class AnnulationFenetre : public E2eTest {};

} // namespace

TEST_F(AnnulationFenetre, OwnArticleCancelledFromTheWindowIsWithdrawnAndMarkedDeleted)
{
    // A group name unique to this run, so parallel or repeated runs do not meet each other's
    // articles.
    const QString groupe = uniqueGroupName("annul");
    GroupCleanup nettoyage{servers, {groupe}};
    QString err;
    ASSERT_TRUE(servers.createGroup(groupe, &err)) << err.toStdString();
    qputenv("VOSTREL_SECRETS", "file");
    TempRoot root;
    ConfigStore config;
    config.open(root.path() + QStringLiteral("vostrel2.ini"));
    // Skips the first-start set-up, whose modal dialogs would wait for a user.
    config.writeBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), false);
    Options options;
    options.Synchroniser = false;
    // Synchronising is off as well, so the window does not start it on its own.
    options.VueHTMLSimple = true;  // pages in the plain text view
    root.ctx.config = &config;
    root.ctx.options = &options;
    CommandLine cmd{QStringList{}};
    StartupFolders folders{root.ctx};
    FormVostrel::Hooks hooks;
    // No tray, and starting a detached program just reports success without launching anything.
    hooks.trayAvailable = [] { return false; };
    hooks.startDetached = [](const QString &, const QStringList &) { return true; };
    auto w = std::make_unique<FormVostrel>(root.ctx, cmd, folders, hooks);
    w->show();
    // Status part 1 reading "Prêt" is taken as the window being ready for actions.
    ASSERT_TRUE(pumpUntil([&] { return w->statusText(1) == QStringLiteral("Prêt"); }, 10000));
    TMonServeur &reg = w->MonServeur();
    TUnServeur s;
    s.Adresse = servers.host;
    s.Port = servers.nntpPort;
    const int code = reg.EnregistrerServeur(reg.NouveauCodeServeur(), s, false)->Code;
    reg.ServeurDefaut().Nom = QStringLiteral("Jean Test");
    reg.ServeurDefaut().Email = QStringLiteral("jean@vostrel.test");
    const int forum = reg.CreerForum(code, groupe)->Numero;
    // Saves the registry with the server, the sender identity and the new forum before the window
    // acts on them.
    reg.enregistrer();

    // The user's article, signed with this installation's Cancel-Lock.
    const QByteArray id = uniqueMessageId("fenetre");
    const QJsonObject desc{{QStringLiteral("Sujet"), QStringLiteral("Annulation depuis la fenêtre")},
                           {QStringLiteral("NomAuteur"), QStringLiteral("Jean Test")},
                           {QStringLiteral("AdresseAuteur"), QStringLiteral("jean@vostrel.test")},
                           {QStringLiteral("Newsgroups"), groupe},
                           {QStringLiteral("MessageID"), QString::fromLatin1(id)},
                           {QStringLiteral("Texte"), QStringLiteral("à retirer")}};
    writeFile(root.path() + QStringLiteral("desc.json"), QJsonDocument(desc).toJson());
    const QStringList base{QStringLiteral("--root"), root.path()};
    // The command-line tool encodes the JSON description into a.nws and then posts it; "240" is
    // the NNTP reply for an article received.
    const ToolResult e = runTool(base + QStringList{QStringLiteral("encode"), root.path() + QStringLiteral("desc.json"),
                                                    root.path() + QStringLiteral("a.nws")});
    ASSERT_EQ(e.exitCode, 0) << e.err.toStdString();
    const ToolResult p = runTool(base + QStringList{QStringLiteral("nntp"), QStringLiteral("--host"), servers.host,
                                                    QStringLiteral("--port"), QString::number(servers.nntpPort),
                                                    QStringLiteral("post"), root.path() + QStringLiteral("a.nws")});
    ASSERT_TRUE(p.out.startsWith("240")) << p.out.toStdString() << p.err.toStdString();

    // Its number from the server's overview; the forum holds it as the overview gave it.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VOSTREL_SOURCE_DIR "/tests/e2e/overview_entry.py"), servers.host,
                                                  QString::number(servers.nntpPort), groupe, QString::fromLatin1(id)});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // The script's output is split on spaces and field 1 taken as the number; when that field is
    // missing, toInt() gives 0, and the assert below fails.
    const int numero = py.readAllStandardOutput().split(' ').value(1).toInt();
    ASSERT_GT(numero, 0);
    ASSERT_TRUE(w->OuvrirForum(forum));
    TUnMessageMem m;
    m.Numero = numero;
    // A fixed date, so the stored copy needs nothing but the number, ID, subject and author from
    // the overview.
    m.Date = 46000;
    m.Textes.setAll(id, "Annulation depuis la fenêtre", "Jean Test <jean@vostrel.test>", {});
    bool insere = false;
    TUnMessageMem *stocke = w->MonForum().AjouterMessage(m, {}, false, insere, {});
    ASSERT_TRUE(stocke);
    // The cancel action works on the selection, so the stored message is made both the selection
    // and the current message.
    w->setSelection({stocke}, stocke);

    LineClient c(servers, servers.nntpPort, false);
    ASSERT_TRUE(c.connected()) << c.error().toStdString();
    // Reads the server's greeting line before the first command.
    c.line();
    c.command("MODE READER");
    // STAT answers 223 while the server still has the article.
    const auto present = [&] { return c.command("STAT " + id).startsWith("223"); };
    ASSERT_TRUE(present());

    // The single queued answer says Yes to the confirmation that the action asks.
    root.asker.answers = {Answer::Yes};
    ASSERT_TRUE(w->ExecuteAction(QStringLiteral("ActSupprimerMessage")));
    // Supprime turns true only when the queue reports the cancel sent, which can take up to a
    // minute here.
    EXPECT_TRUE(pumpUntil([&] { return w->MonForum().MessageSelonNumero(numero)->Supprime; }, 60000))
        << "the queue never reported the cancel sent; warnings: " << root.notifier.warnings.join(u'|').toStdString()
        << " errors: " << root.notifier.errors.join(u'|').toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !present(); }, 15000)) << "the server kept the article";
    // The window is destroyed before the config it writes to is closed.
    w.reset();
    config.close();
}

} // namespace vostrel::test
