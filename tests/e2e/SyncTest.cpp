// Synchronisation against the INN test server, through `vostrel-tool sync` as a user would run it,
// then the forums opened as the program opens them: every article once, threads linked, a
// cross-post read in both forums once read in one, the reply alert on an own message set, and
// later runs bringing exactly what is new. Each test makes its own groups, so nothing else posted
// to the server can change the counts.
#include "LineClient.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "store/UnForum.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

namespace vostrel::test {
namespace {

class Sync : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        nntp = std::make_unique<LineClient>(servers, servers.nntpPort, false);
        ASSERT_TRUE(nntp->connected()) << nntp->error().toStdString();
        ASSERT_TRUE(nntp->line().startsWith("200"));
        ASSERT_TRUE(nntp->command("MODE READER").startsWith("20"));
        for (QString *g : {&groupeA, &groupeB}) {
            *g = uniqueGroupName("sync");
            QString erreur;
            ASSERT_TRUE(servers.createGroup(*g, &erreur)) << erreur.toStdString();
        }
        moi = "Moi <moi." + uniqueMessageId("me").mid(1, 12) + "@vostrel.test>";
        // The registry as the program keeps it: server 1, both groups subscribed, headers and bodies.
        ouvrirRegistre();
        TUnServeur s;
        s.Adresse = servers.host;
        s.Port = servers.nntpPort;
        s.ChercherNouveauxForums = false;
        reg->EnregistrerServeur(1, s, false);
        reg->ServeurDefaut().Nom = QStringLiteral("Moi");
        reg->ServeurDefaut().Email = QString::fromUtf8(moi.mid(5, moi.size() - 6));
        for (const QString &g : {groupeA, groupeB}) {
            TUnForum *f = reg->CreerForum(1, g);
            ASSERT_TRUE(f);
            f->TypeSynchro = tsCorps;
        }
        reg->ModifForums = true;
        ASSERT_TRUE(reg->enregistrer(true));
        fermerRegistre();
    }
    void ouvrirRegistre()
    {
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
    }
    void fermerRegistre()
    {
        reg->setActive(false);
        reg.reset();
    }
    QByteArray poster(const QString &groupes, const QByteArray &from, const QByteArray &sujet, const QByteArray &refs = {})
    {
        const QByteArray id = uniqueMessageId("sync");
        EXPECT_TRUE(nntp->command("POST").startsWith("340"));
        const QByteArray date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss").toUtf8();
        nntp->send("From: " + from + "\r\nNewsgroups: " + groupes.toUtf8() + "\r\nSubject: " + sujet + "\r\nDate: " + date
                   + " +0000\r\nMessage-ID: " + id + (refs.isEmpty() ? QByteArray() : "\r\nReferences: " + refs)
                   + "\r\n\r\nCorps de " + id + "\r\n.\r\n");
        const QByteArray reponse = nntp->line();
        EXPECT_TRUE(reponse.startsWith("240")) << reponse.constData();
        return id;
    }
    // `vostrel-tool sync ...`; returns the summary's "new" count.
    int sync(const QStringList &args)
    {
        const ToolResult r = runTool(QStringList{QStringLiteral("--root"), root.path(), QStringLiteral("sync")} + args);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData() << r.out.constData();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("new (\\d+)")).match(QString::fromUtf8(r.out));
        EXPECT_TRUE(m.hasMatch()) << r.out.constData();
        sortie = r.out;
        return m.captured(1).toInt();
    }
    // The forum as the program opens it, messages by Message-ID (each must be there once).
    struct Vue {
        std::unique_ptr<TMonForum> store;
        QHash<QByteArray, TUnMessageMem *> parId;
        TUnMessageMem *operator[](const QByteArray &id) const { return parId.value(id); }
    };
    Vue ouvrir(const QString &groupe)
    {
        Vue v;
        v.store = std::make_unique<TMonForum>(root.ctx);
        v.store->Ouvrir(*reg, reg->ForumSelonNom(1, groupe)->Numero);
        for (int i = 0; i < v.store->count(); ++i) {
            TUnMessageMem *m = v.store->MessageSelonIndice(i);
            if (!m || m->Etat != emNormal)
                continue;
            const QByteArray id = m->MessageID().toByteArray();
            EXPECT_FALSE(v.parId.contains(id)) << "twice: " << id.constData();
            v.parId.insert(id, m);
        }
        return v;
    }

    TempRoot root;
    std::unique_ptr<LineClient> nntp;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
    QString groupeA, groupeB;
    QByteArray moi;
    QByteArray sortie;
};

TEST_F(Sync, BackgroundPassBringsEveryArticleOnceLinkedWithCrossPostsAndReplyAlerts)
{
    // An own article, taken in by a refresh of A as the open forum: A now knows it as its own.
    const QByteArray propre = poster(groupeA, moi, "Ma question");
    EXPECT_EQ(sync({QStringLiteral("1"), groupeA}), 1);

    const QByteArray bob = "Bob <bob@example.invalid>";
    const QByteArray t1 = poster(groupeA, bob, "Fil");
    const QByteArray t2 = poster(groupeA, "Eve <eve@example.invalid>", "Re: Fil", t1);
    const QByteArray t3 = poster(groupeA, bob, "Re: Fil", t1 + ' ' + t2);
    const QByteArray reponse = poster(groupeA, bob, "Re: Ma question", propre);
    const QByteArray croise = poster(groupeA + u',' + groupeB, bob, "Pour les deux");
    const QByteArray u1 = poster(groupeB, bob, "Ailleurs");
    const QByteArray u2 = poster(groupeB, "Eve <eve@example.invalid>", "Re: Ailleurs", u1);

    EXPECT_EQ(sync({QStringLiteral("--background")}), 8);
    EXPECT_TRUE(sortie.contains("bodies 7")) << sortie.constData();  // the cross-post's body once
    EXPECT_TRUE(sortie.contains("reply alerts")) << sortie.constData();

    ouvrirRegistre();
    EXPECT_TRUE(reg->ForumSelonNom(1, groupeA)->Couleurs & rrReponseDirecte);
    EXPECT_FALSE(reg->ForumSelonNom(1, groupeB)->Couleurs & rrReponseDirecte);
    {
        Vue a = ouvrir(groupeA);
        ASSERT_EQ(a.parId.size(), 6);
        for (const QByteArray &id : {propre, t1, t2, t3, reponse, croise})
            ASSERT_TRUE(a[id]) << id.constData();
        EXPECT_EQ(a[t2]->Pere, a[t1]->Numero);
        EXPECT_EQ(a[t3]->Pere, a[t2]->Numero);
        EXPECT_EQ(a[t3]->Origine, a[t1]->Numero);
        EXPECT_EQ(a[reponse]->Pere, a[propre]->Numero);
        EXPECT_TRUE(a[croise]->MultiForum);
        EXPECT_TRUE(a[t3]->Charge);
        QByteArray corps;
        EXPECT_TRUE(a.store->LireCorps(a[croise], corps));
        EXPECT_TRUE(corps.contains(QByteArray("Corps de " + croise)));
        a.store->MarquerLu(a[croise], true);
        ASSERT_TRUE(a.store->Fermer());
    }
    {
        Vue b = ouvrir(groupeB);
        ASSERT_EQ(b.parId.size(), 3);
        EXPECT_EQ(b[u2]->Pere, b[u1]->Numero);
        ASSERT_TRUE(b[croise]);
        EXPECT_TRUE(b[croise]->Lu);  // read in A
        QByteArray corps;
        EXPECT_TRUE(b.store->LireCorps(b[croise], corps));  // from A's body files
        EXPECT_TRUE(corps.contains(QByteArray("Corps de " + croise)));
        ASSERT_TRUE(b.store->Fermer());
    }
    reg->enregistrer(true);
    fermerRegistre();

    // Nothing new: nothing comes.
    EXPECT_EQ(sync({QStringLiteral("--background")}), 0);
    // Two more: exactly those.
    const QByteArray t4 = poster(groupeA, bob, "Re: Fil", t1 + ' ' + t3);
    const QByteArray u3 = poster(groupeB, bob, "Encore");
    EXPECT_EQ(sync({QStringLiteral("--background")}), 2);
    ouvrirRegistre();
    Vue a = ouvrir(groupeA);
    EXPECT_EQ(a.parId.size(), 7);
    ASSERT_TRUE(a[t4]);
    EXPECT_EQ(a[t4]->Pere, a[t3]->Numero);
    Vue b = ouvrir(groupeB);
    EXPECT_EQ(b.parId.size(), 4);
    EXPECT_TRUE(b[u3]);
}

TEST_F(Sync, RefreshOfTheOpenForumFetchesHeadersAndBodiesThenOnlyWhatIsNew)
{
    const QByteArray bob = "Bob <bob@example.invalid>";
    const QByteArray r = poster(groupeA, bob, "Racine");
    const QByteArray f1 = poster(groupeA, bob, "Re: Racine", r);
    EXPECT_EQ(sync({QStringLiteral("1"), groupeA, QStringLiteral("--bodies")}), 2);
    EXPECT_TRUE(sortie.contains("bodies 2")) << sortie.constData();
    EXPECT_EQ(sync({QStringLiteral("1"), groupeA}), 0);
    const QByteArray f2 = poster(groupeA, bob, "Re: Racine", r + ' ' + f1);
    EXPECT_EQ(sync({QStringLiteral("1"), groupeA}), 1);

    ouvrirRegistre();
    Vue a = ouvrir(groupeA);
    ASSERT_EQ(a.parId.size(), 3);
    EXPECT_EQ(a[f2]->Pere, a[f1]->Numero);
    EXPECT_TRUE(a[f1]->Charge);
    EXPECT_FALSE(a[f2]->Charge);  // fetched without --bodies
}

} // namespace
} // namespace vostrel::test
