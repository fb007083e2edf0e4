// The example plug-in against the real servers: its header reaches INN in an article encoded and
// queued as the composition does it (read back from the server), and its veto keeps the background
// synchronisation of `vostrel-tool sync --plugins` away from one forum.
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "compose/ArticleSortant.h"
#include "compose/MonEnvoiBis.h"
#include "plugins/Plugins.h"
#include "store/DossiersLocaux.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Loops, processing events in 50 ms slices with a 5 ms sleep, until fait holds or the deadline
// passes. It then checks fait once more, so a last-moment success counts.
bool attendre(const std::function<bool()> &fait, int ms = 30000)
{
    const QDeadlineTimer fin(ms);
    while (!fait() && !fin.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return fait();
}

class PluginsE2e : public E2eTest {
protected:
    void ouvrirRegistre()
    {
        // The secret store file lives in the test root, so each test starts with a file of its
        // own.
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
        // Server 1 is registered only when absent, so calling this again on a root that already
        // holds it does not register it twice.
        if (!reg->ServeurSelonCode(1)) {
            TUnServeur s;
            s.Adresse = servers.host;
            s.Port = servers.nntpPort;
            s.ChercherNouveauxForums = false;
            reg->EnregistrerServeur(1, s, false);
        }
    }
    void activerExemple(const QByteArray &ini)
    {
        // Installs the plug-in with the given settings and writes a one-line list naming it, so
        // Charger and the tool find it.
        installPlugin(root.ctx.folders.pluginFolder, QStringLiteral("exemple.so"), ini);
        writeFile(root.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=Exemple\r\n");
    }

    TempRoot root;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
};

TEST_F(PluginsE2e, HeaderFromThePluginIsInThePostedArticle)
{
    const QByteArray id = uniqueMessageId("plugin");
    // The mark reuses 12 characters of the Message-ID after its '<', so each run looks for a
    // header value of its own.
    const QByteArray marque = "marque-" + id.mid(1, 12);
    activerExemple("Entete=" + marque + "\n");
    TPlugins plugins(root.ctx);
    plugins.Charger();
    ASSERT_EQ(plugins.Actifs().size(), 1);

    ouvrirRegistre();
    const int forum = reg->CreerForum(1, QStringLiteral("vostrel.test"))->Numero;
    TDossiersLocaux dossiers(root.ctx, *reg);
    dossiers.brancher();
    TMonEnvoiBis q(root.ctx, *reg, dossiers);
    q.DelaiReseau = 20000;
    q.setActive(true);
    // Before each send, the queue calls this hook, which hands the forum, source and reecrit to
    // the plug-ins and returns their answer.
    q.AvantEnvoi = [&](int f, int source, const QString &, bool &reecrit) { return plugins.AvantEnvoi(f, source, reecrit); };
    // Stays -1 until OnFinLivraison reports a result, and the wait below depends on that.
    int resultat = -1;
    QObject::connect(&q, &TMonEnvoiBis::OnFinLivraison, [&](int, int r) { resultat = r; });

    // As the composition window builds and encodes it.
    TDescriptionMessage d;
    d.Newsgroups = QStringLiteral("vostrel.test");
    d.Sujet = QStringLiteral("Avec un plugin");
    d.NomAuteur = QStringLiteral("Jean Test");
    d.AdresseAuteur = QStringLiteral("jean@vostrel.test");
    d.MessageID = QString::fromLatin1(id);
    d.Date = QDateTime::currentDateTime();
    d.Texte = QStringLiteral("corps\r\n");
    // The plug-in's extra header lines go into the description, and its filter sees each header
    // while the article is encoded.
    d.LignesPlugins = plugins.LignesEntetePlus();
    TOptionsEncodage o;
    o.FiltreEntete = [&](const QByteArray &nom, QString &valeur) { plugins.FiltreEntete(nom, valeur); };
    const QByteArray article = EncoderArticle(d, nullptr, o).octets;
    ASSERT_TRUE(q.MemoriserNouveauMessageForum(forum, false, 0, false, true, article, "Jean", id, "Avec un plugin", 0));
    // Once the queue is online, the wait ends when a result has come and no delivery is still
    // running.
    q.setEnLigne(true);
    ASSERT_TRUE(attendre([&] { return resultat >= 0 && !q.LivraisonEnCours(); }));
    EXPECT_EQ(resultat, int(reEnvoye));

    QByteArray entete;
    for (const QByteArray &l : NntpPoster::readBack(servers, {"HEAD " + id}))
        if (l.startsWith("X-Exemple:"))
            entete = l;
    // The header is read back from the server with HEAD, so the check sees what the server stored,
    // not what was queued.
    EXPECT_EQ(entete, "X-Exemple: " + marque);
    q.setActive(false);
}

TEST_F(PluginsE2e, VetoKeepsTheBackgroundPassAwayFromOneForum)
{
    QString groupes[2];
    NntpPoster nntp(servers);
    ASSERT_TRUE(nntp.ready());
    for (QString &g : groupes) {
        g = uniqueGroupName("plugin");
        QString erreur;
        ASSERT_TRUE(servers.createGroup(g, &erreur)) << erreur.toStdString();
        // Each group gets one article, so a synchronisation finds something new in each.
        ASSERT_FALSE(nntp.post(g, "Bob <bob@example.invalid>", "Un", "Corps", {}, "plugin").isEmpty());
    }
    ouvrirRegistre();
    int interdit = 0;
    for (const QString &g : groupes) {
        TUnForum *f = reg->CreerForum(1, g);
        f->TypeSynchro = tsEntete;
        // Keeps the number of the first forum created; later forums leave it unchanged.
        interdit = interdit ? interdit : f->Numero;
    }
    // ModifForums marks the forum list as changed so enregistrer writes it. The registry is then
    // closed so the tool opens the saved files.
    reg->ModifForums = true;
    ASSERT_TRUE(reg->enregistrer(true));
    reg->setActive(false);
    reg.reset();
    activerExemple("ForumInterdit=" + QByteArray::number(interdit) + "\n");

    // Runs a background sync with any extra flags and reads "forums N, ... new M" from its output
    // as the pair (N, M).
    const auto nouveaux = [&](const QStringList &plus) {
        const ToolResult r = runTool(QStringList{QStringLiteral("--root"), root.path(), QStringLiteral("sync"),
                                                 QStringLiteral("--background")} + plus);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        const auto m = QRegularExpression(QStringLiteral("forums (\\d+),.* new (\\d+)")).match(QString::fromUtf8(r.out));
        EXPECT_TRUE(m.hasMatch()) << r.out.constData();
        return QPair<int, int>(m.captured(1).toInt(), m.captured(2).toInt());
    };
    // With the veto, one forum is synchronised and its one article is new. The second run takes
    // both forums, but only the vetoed forum's article is still new, hence 2 and 1.
    EXPECT_EQ(nouveaux({QStringLiteral("--plugins")}), (QPair<int, int>(1, 1))) << "the vetoed forum was taken";
    // Without the plug-in the forum it kept away comes in.
    EXPECT_EQ(nouveaux({}), (QPair<int, int>(2, 1)));
}

} // namespace
