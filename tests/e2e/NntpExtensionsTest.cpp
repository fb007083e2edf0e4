// The session beyond the baseline against INN: what CAPABILITIES says, STARTTLS with the pinned
// certificate, COMPRESS DEFLATE, and a forum fetched through TLS, compression and pipelined
// bodies stored byte for byte as through a plain session asking one article at a time.
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

class NntpExtensions : public E2eTest {
protected:
    // Base arguments for a direct nntp session against the plain port with a 20 s timeout. Each
    // test appends its own flags and subcommand.
    QStringList hote() const
    {
        return {QStringLiteral("nntp"), QStringLiteral("--host"), servers.host, QStringLiteral("--port"),
                QString::number(servers.nntpPort), QStringLiteral("--timeout"), QStringLiteral("20")};
    }
};

TEST_F(NntpExtensions, CapabilitiesThenStartTlsWithThePinAndCompressionOrPlainWhenTurnedOff)
{
    const QString pin = QString::fromLatin1(servers.certSha256);
    ToolResult r = runTool(hote() + QStringList{QStringLiteral("--starttls"), QStringLiteral("required"),
                                               QStringLiteral("--pin"), pin, QStringLiteral("capabilities")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("\nREADER\n")) << r.out.constData();
    // No compression or pipeline flags are given here, yet the summary must show deflate in use
    // and a pipeline depth of 8 alongside STARTTLS.
    EXPECT_TRUE(r.out.contains("tls: yes (STARTTLS)\ncompression: deflate\npipeline: 8\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("overview: OVER\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains(QByteArray("certificate: " + servers.certSha256))) << r.out.constData();

    // The self-signed certificate without its pin is refused, naming what it presented.
    r = runTool(hote() + QStringList{QStringLiteral("--starttls"), QStringLiteral("required"), QStringLiteral("capabilities")});
    // Exit code 1 without --pin. The error must name the SHA-256 fingerprint the server presented.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not trusted") && r.err.contains(servers.certSha256)) << r.err.constData();

    // Without --starttls and with compression and pipelining turned off, CAPABILITIES still lists
    // what the server offers, but the summary shows none of it in use.
    r = runTool(hote() + QStringList{QStringLiteral("--no-compress"), QStringLiteral("--pipeline"), QStringLiteral("1"),
                                     QStringLiteral("capabilities")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("STARTTLS\n")) << "offered, not used: " << r.out.constData();
    EXPECT_TRUE(r.out.contains("COMPRESS DEFLATE\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("tls: no\ncompression: no\npipeline: 1\n")) << r.out.constData();
}

TEST_F(NntpExtensions, ForumThroughTlsCompressionAndPipelineIsStoredAsThroughAPlainSession)
{
    const QString groupe = uniqueGroupName("ext");
    QString erreur;
    ASSERT_TRUE(servers.createGroup(groupe, &erreur)) << erreur.toStdString();
    GroupCleanup nettoyage{servers, {groupe}};
    NntpPoster nntp(servers);
    ASSERT_TRUE(nntp.ready());
    QByteArray premier;
    // 40 articles, each after the first referencing the first one. Bodies grow from 20 lines to 20
    // + 39 × 7 = 293 lines.
    for (int i = 0; i < 40; ++i) {
        const QByteArray id = uniqueMessageId("ext");
        if (premier.isEmpty())
            premier = id;
        QByteArray corps;
        for (int l = 0; l < 20 + i * 7; ++l)  // about 1 to 20 KB, with lines that need stuffing
            corps += (l % 9 == 0 ? "." : "") + QByteArray("ligne ") + QByteArray::number(l) + " de l'article "
                     + QByteArray::number(i) + " : texte répété pour la compression\n";
        ASSERT_FALSE(nntp.postAs(id, groupe, "Ext <ext@vostrel.test>", "Article " + QByteArray::number(i), corps,
                                 i > 0 ? premier : QByteArray())
                         .isEmpty());
    }

    // Two working roots with the same server and forum, each fetching everything.
    QByteArray sorties[2];
    // Writes server 1 and the forum into the root's registry, then syncs in a separate tool run.
    // The inner block ends before the tool starts, so the registry and secret store are closed
    // when the tool opens the same files.
    const auto lire = [&](TempRoot &root, int startTls, bool compression, int profondeur) {
        {
            FileSecretStore secrets(root.path() + FileSecretStore::fileName());
            TMonServeur reg(root.ctx);
            reg.setSecretStore(&secrets);
            reg.setActive(true);
            TUnServeur s;
            s.Adresse = servers.host;
            s.Port = servers.nntpPort;
            s.ChercherNouveauxForums = false;
            s.StartTLS = startTls;
            // The pin is set only when StartTLS is non-zero; the plain root has none.
            s.EmpreinteTLS = startTls ? QString::fromLatin1(servers.certSha256) : QString();
            s.Compression = compression;
            s.ProfondeurPipeline = profondeur;
            // Server number 1 matches the "1" passed to sync and the Serveur-1 folder compared
            // below.
            reg.EnregistrerServeur(1, s, false);
            TUnForum *f = reg.CreerForum(1, groupe);
            ASSERT_TRUE(f);
            f->TypeSynchro = tsCorps;
            // ModifForums is raised before enregistrer so the save includes the new forum and its
            // body sync type.
            reg.ModifForums = true;
            ASSERT_TRUE(reg.enregistrer(true));
            reg.setActive(false);
        }
        const ToolResult r = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("sync"), QStringLiteral("1"),
                                      groupe, QStringLiteral("--bodies"), QStringLiteral("--timeout"), QStringLiteral("60")});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData() << r.out.constData();
        // Slot 0 holds the plain run's output and slot 1 the TLS run's, chosen by startTls.
        sorties[startTls ? 1 : 0] = r.out;
    };
    TempRoot simple, etendu;
    lire(simple, 0, false, 1);
    lire(etendu, 2, true, 8);
    // An ASSERT inside the lambda only returns from the lambda, so fatal failures are checked here
    // before the outputs are used.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(sorties[0].contains("bodies 40,") && !sorties[0].contains("(")) << sorties[0].constData();
    EXPECT_TRUE(sorties[1].contains("bodies 40,") && sorties[1].contains("bytes (TLS, compression, pipeline 8)"))
        << sorties[1].constData();
    // Reads the number after "received " up to the next space; for example, "received 123456
    // bytes" gives 123456.
    const auto recus = [](const QByteArray &sortie) {
        const qsizetype at = sortie.indexOf("received ");
        return sortie.mid(at + 9, sortie.indexOf(' ', at + 9) - at - 9).toLongLong();
    };
    // The extended session must receive under half the plain session's bytes.
    EXPECT_LT(recus(sorties[1]), recus(sorties[0]) / 2) << "compressed on the wire";

    // Maps each file's path, relative to the folder, to its content, hidden files included, so the
    // two stores can be compared file by file.
    const auto fichiers = [](const QString &dossier) {
        QMap<QString, QByteArray> out;
        QDirIterator it(dossier, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString chemin = it.next();
            out.insert(chemin.mid(dossier.size()), readFile(chemin));
        }
        return out;
    };
    const QString sousDossier = QStringLiteral("Donnees/Serveur-1/");
    const auto a = fichiers(simple.path() + sousDossier);
    const auto b = fichiers(etendu.path() + sousDossier);
    qsizetype octets = 0;
    for (const QByteArray &x : a)
        octets += x.size();
    // More than 40,000 bytes in all shows the bodies were written, not only the headers.
    EXPECT_GT(octets, 40 * 1000) << "bodies stored";
    EXPECT_EQ(a.keys(), b.keys());
    // The key sets are already equal, so b.value never falls back to an empty default here.
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        EXPECT_TRUE(it.value() == b.value(it.key())) << it.key().toStdString() << " differs";
}

} // namespace
} // namespace vostrel::test
