// Conversations and cross-posts with articles from the INN test server: overview lines parsed as a
// refresh parses them, stored in a registry's forums, bodies fetched with ARTICLE.
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "shell/DateUtil.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "store/UnForum.h"
#include "transport/OverviewLine.h"

#include <QHash>
#include <gtest/gtest.h>
#include <memory>

namespace vostrel::test {
namespace {

class Threads : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        nntp = std::make_unique<NntpPoster>(servers);
        ASSERT_TRUE(nntp->ready());
        demarrer();
    }
    // A registry over the temporary root with the test server as server 1, as at a program start.
    void demarrer()
    {
        reg.reset();
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
        if (!reg->ServeurSelonCode(1)) {
            TUnServeur s;
            s.Adresse = servers.host;
            s.Port = servers.nntpPort;
            reg->EnregistrerServeur(1, s, false);
        }
    }
    TUnForum *forum(const QString &groupe)
    {
        TUnForum *f = reg->ForumSelonNom(1, groupe);
        return f ? f : reg->CreerForum(1, groupe);
    }
    void poster(const QByteArray &groupes, const QByteArray &id, const QByteArray &sujet, const QByteArray &refs)
    {
        ASSERT_FALSE(nntp->postAs(id, QString::fromUtf8(groupes), "Fil <fil@vostrel.test>", sujet, "Corps de " + id, refs).isEmpty());
    }
    // The group's overview lines of these Message-IDs, from the recent end of a shared group.
    QHash<QByteArray, QByteArray> apercu(const QString &groupe, const QList<QByteArray> &ids)
    {
        const QList<QByteArray> g = nntp->client().command("GROUP " + groupe.toUtf8()).split(' ');
        EXPECT_EQ(g.value(0), "211");
        const qint64 dernier = g.value(3).toLongLong();
        QHash<QByteArray, QByteArray> lignes;
        EXPECT_TRUE(nntp->client().command("OVER " + QByteArray::number(std::max<qint64>(1, dernier - 500)) + '-'
                                  + QByteArray::number(dernier))
                        .startsWith("224"));
        for (const QByteArray &l : nntp->client().block()) {
            const QList<QByteArray> champs = l.split('\t');
            if (ids.contains(champs.value(4)))
                lignes.insert(champs.value(4), l);
        }
        return lignes;
    }
    // Stores an overview line as a refresh does: References up to the last ">", root up to the first.
    TUnMessageMem *stocker(TMonForum &store, const QByteArray &ligne)
    {
        TUnMessageMem rec;
        rfc822::ZoneOffsets zones;
        if (!parseOverviewLine(ligne, rec, zones))
            return nullptr;
        const QByteArray refs = rec.References().toByteArray();
        bool insere = false;
        return store.AjouterMessage(rec, refs, true, insere, rootIdOf(refs));
    }
    QByteArray article(const QString &groupe, int numero)
    {
        nntp->client().command("GROUP " + groupe.toUtf8());
        if (!nntp->client().command("ARTICLE " + QByteArray::number(numero)).startsWith("220"))
            return {};
        return nntp->client().block().join("\r\n") + "\r\n";
    }

    TempRoot root;
    std::unique_ptr<NntpPoster> nntp;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
};

TEST_F(Threads, ShuffledArrivalWithMissingParentsIsRelinkedByTheRepair)
{
    const QString groupe = servers.groups.value(0);
    const char *const noms[] = {"r", "a", "b", "c", "d", "e"};
    QHash<QByteArray, QByteArray> id;
    for (const char *n : noms)
        id[n] = uniqueMessageId(QByteArray(QByteArray("fil-") + n).constData());
    // r <- a <- b <- c <- e, and d answers a.
    const QByteArray refs[] = {"", id["r"], id["r"] + ' ' + id["a"], id["r"] + ' ' + id["a"] + ' ' + id["b"],
                               id["r"] + ' ' + id["a"], id["r"] + ' ' + id["a"] + ' ' + id["b"] + ' ' + id["c"]};
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(poster(groupe.toUtf8(), id[noms[i]], QByteArray("Fil ") + noms[i], refs[i]));
    const QHash<QByteArray, QByteArray> lignes = apercu(groupe, id.values());
    ASSERT_EQ(lignes.size(), 6);
    QHash<QByteArray, int> num;
    for (const char *n : noms)
        num[n] = lignes[id[n]].split('\t').value(0).toInt();

    // Children first: c arrives before any ancestor, e finds c, a and r come late, d and b find a.
    TUnForum *f = forum(groupe);
    ASSERT_TRUE(f);
    {
        TMonForum store(root.ctx);
        store.Ouvrir(*reg, f->Numero);
        for (const char *n : {"c", "e", "a", "r", "d", "b"})
            ASSERT_TRUE(stocker(store, lignes[id[n]])) << n;
        EXPECT_EQ(store.MessageSelonNumero(num["c"])->Pere, -1);
        EXPECT_EQ(store.MessageSelonNumero(num["e"])->Pere, num["c"]);
        EXPECT_EQ(store.MessageSelonNumero(num["a"])->Pere, -1);
        ASSERT_TRUE(store.Fermer());
    }

    const ToolResult r = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("relink"),
                                  reg->fichierForum(*f, QString())});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    auto ligne = [&](const char *n, int profondeur, const QByteArray &fin = {}) -> QByteArray {
        return QByteArray(profondeur * 2, ' ') + QByteArray::number(num[n]) + ' ' + id[n] + " *" + fin + '\n';
    };
    const QByteArray attendu = ligne("r", 0, "  (5)") + ligne("a", 1) + ligne("b", 2) + ligne("c", 3) + ligne("e", 4)
                               + ligne("d", 2) + "moved=2\n";
    EXPECT_EQ(r.out, attendu);

    // Saved: the store reads the repaired links back.
    TMonForum store(root.ctx);
    store.LectureSeule = true;
    store.Ouvrir(*reg, f->Numero);
    const struct {
        const char *n, *pere;
    } liens[] = {{"a", "r"}, {"b", "a"}, {"c", "b"}, {"d", "a"}, {"e", "c"}};
    for (const auto &l : liens) {
        const TUnMessageMem *m = store.MessageSelonNumero(num[l.n]);
        ASSERT_TRUE(m) << l.n;
        EXPECT_EQ(m->Pere, num[l.pere]) << l.n;
        EXPECT_EQ(m->Origine, num["r"]) << l.n;
    }
}

TEST_F(Threads, CrossPostReadInOneForumShowsReadInTheOther)
{
    const QString g1 = QStringLiteral("vostrel.test"), g2 = QStringLiteral("vostrel.test.fr");
    ASSERT_TRUE(servers.groups.contains(g1) && servers.groups.contains(g2));
    const QByteArray id = uniqueMessageId("croise");
    const QByteArray seul = uniqueMessageId("seul");
    ASSERT_NO_FATAL_FAILURE(poster(g1.toUtf8() + ',' + g2.toUtf8(), id, "Croise", {}));
    ASSERT_NO_FATAL_FAILURE(poster(g1.toUtf8(), seul, "Seul", {}));
    const int f1 = forum(g1)->Numero, f2 = forum(g2)->Numero;

    // The first forum fetches the article: its Newsgroups names the other subscribed forum.
    int n1 = 0;
    QByteArray corps;
    {
        TMonForum store(root.ctx);
        store.Ouvrir(*reg, f1);
        const QHash<QByteArray, QByteArray> lignes = apercu(g1, {id, seul});
        ASSERT_EQ(lignes.size(), 2);
        for (const QByteArray &mid : {id, seul}) {
            TUnMessageMem *m = stocker(store, lignes[mid]);
            ASSERT_TRUE(m);
            const QByteArray a = article(g1, m->Numero);
            ASSERT_TRUE(store.EcrireCorps(m, a));
            QByteArray groupes;
            for (const QByteArray &l : a.split('\n'))
                if (l.startsWith("Newsgroups: "))
                    groupes = l.mid(12).trimmed();
            EXPECT_EQ(store.NoterMultiForum(*m, groupes), mid == id) << mid.constData();
            if (mid == id) {
                n1 = m->Numero;
                corps = a;
            }
        }
        EXPECT_FALSE(store.MessageSelonNumero(n1)->Lu);
        ASSERT_TRUE(store.Fermer());
    }

    // The second forum: the same article arrives flagged with the body copied in; read it there.
    {
        TMonForum store(root.ctx);
        store.Ouvrir(*reg, f2);
        const QHash<QByteArray, QByteArray> lignes = apercu(g2, {id});
        ASSERT_EQ(lignes.size(), 1);
        TUnMessageMem *m = stocker(store, lignes[id]);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->MultiForum);
        QByteArray lu;
        EXPECT_TRUE(store.LireCorps(m, lu));
        EXPECT_EQ(lu, corps);
        store.MarquerLu(m, true);
        ASSERT_TRUE(store.Fermer());
    }

    // After the registry was saved and loaded again, the first forum shows it read.
    reg->setActive(false);
    demarrer();
    TMonForum store(root.ctx);
    store.Ouvrir(*reg, f1);
    const TUnMessageMem *m = store.MessageSelonNumero(n1);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->Lu && m->MultiForum);
    EXPECT_FALSE(store.MessageSelonID(seul)->Lu);
    // The entry as the tool shows it: held by the first forum, read.
    const ToolResult dump = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("dump-registry")});
    const QByteArray entree =
        "multi 1 " + id + " forum=" + QByteArray::number(f1) + " numero=" + QByteArray::number(n1) + " lu=1 date=";
    EXPECT_TRUE(dump.out.contains(entree)) << dump.out.constData();
}

} // namespace
} // namespace vostrel::test
