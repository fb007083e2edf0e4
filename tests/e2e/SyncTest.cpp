// Synchronisation against the INN test server, through `vostrel-tool sync` as a user would run it,
// then the forums opened as the program opens them: every article once, threads linked, a
// cross-post read in both forums once read in one, the reply alert on an own message set, and
// later runs bringing exactly what is new. Each test makes its own groups, so nothing else posted
// to the server can change the counts.
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "store/UnForum.h"
#include "shell/DateUtil.h"
#include "transport/CrochetsSynchro.h"
#include "transport/NntpCliPlus.h"
#include "transport/PasseSynchro.h"
#include "transport/StatutSynchro.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTimer>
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
        nntp = std::make_unique<NntpPoster>(servers);
        ASSERT_TRUE(nntp->ready());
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
        nntp->postAs(id, groupes, from, sujet, "Corps de " + id, refs);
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
    std::unique_ptr<NntpPoster> nntp;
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

// The pass run in the program's own way (the object the main window owns), over a registry where a
// second server is switched off for synchronisation and a plug-in-style hook vetoes one forum and,
// on a second pass, the new-groups check.
TEST_F(Sync, BackgroundPassPassesOverIgnoredServersAndVetoedForumsAndChecksNewGroups)
{
    const QString groupeC = uniqueGroupName("sync");
    const QString nouveau = uniqueGroupName("nouveau");
    GroupCleanup menage{servers, {groupeC, nouveau}};
    QString erreur;
    ASSERT_TRUE(servers.createGroup(groupeC, &erreur)) << erreur.toStdString();
    const QByteArray bob = "Bob <bob@example.invalid>";
    const QByteArray a1 = poster(groupeA, bob, "Dans A");
    poster(groupeB, bob, "Dans B");
    poster(groupeC, bob, "Dans C");

    ouvrirRegistre();
    TUnServeur *s1 = reg->ServeurSelonCode(1);
    ASSERT_TRUE(s1);
    s1->ChercherNouveauxForums = true;
    s1->DateNouveauxForums = dates::toDays(QDateTime::currentDateTime().addSecs(-120));
    TUnServeur eteint;
    eteint.Adresse = servers.host;
    eteint.Port = servers.nntpPort;
    eteint.ChercherNouveauxForums = true;
    eteint.IgnorerSynchro = true;
    reg->EnregistrerServeur(2, eteint, false);
    TUnForum *fc = reg->CreerForum(2, groupeC);
    ASSERT_TRUE(fc);
    fc->TypeSynchro = tsCorps;
    // A group the server made after the remembered date: the check must announce it.
    ASSERT_TRUE(servers.createGroup(nouveau, &erreur)) << erreur.toStdString();

    struct Crochets : TCrochetsSynchro {
        int vetoForum = 0;
        bool vetoNouveaux = false;
        QList<int> forumsDemandes, nouveauxDemandes;
        bool AutoriserForum(int forum) override
        {
            forumsDemandes << forum;
            return forum != vetoForum;
        }
        bool AutoriserNouveauxForums(int serveur) override
        {
            nouveauxDemandes << serveur;
            return !vetoNouveaux;
        }
    } crochets;
    crochets.vetoForum = reg->ForumSelonNom(1, groupeB)->Numero;

    auto passe = [&](TNntpCliPlus &session, QList<int> *annonces) {
        TStatutSynchro statut;
        TPasseSynchro p(root.ctx, *reg, session, statut, &crochets);
        QObject::connect(&p, &TPasseSynchro::OnNouveauxForums, [annonces](int s) { *annonces << s; });
        QEventLoop boucle;
        QObject::connect(&p, &TPasseSynchro::OnFinPasse, &boucle, &QEventLoop::quit);
        QTimer::singleShot(60000, &boucle, &QEventLoop::quit);
        EXPECT_TRUE(p.Demarrer());
        boucle.exec();
        EXPECT_FALSE(p.EnCours()) << "the pass did not end within a minute";
        return p.NbArticlesEcrits();
    };
    TNntpCliPlus session;
    QList<int> annonces;
    EXPECT_EQ(passe(session, &annonces), 1);  // only A: B vetoed, C on the switched-off server
    EXPECT_EQ(annonces, QList<int>{1});
    EXPECT_EQ(crochets.nouveauxDemandes, QList<int>{1});
    EXPECT_FALSE(crochets.forumsDemandes.contains(fc->Numero));
    EXPECT_TRUE(s1->VerifieCetteSession);
    EXPECT_TRUE(s1->NouveauxForums);
    {
        QFile f(reg->cheminNouveauxForums(1));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_TRUE(f.readAll().contains(nouveau.toUtf8()));
    }
    // Checked once per session; and a hook that says no keeps a fresh server from being asked.
    annonces.clear();
    crochets.nouveauxDemandes.clear();
    EXPECT_EQ(passe(session, &annonces), 0);
    EXPECT_TRUE(crochets.nouveauxDemandes.isEmpty());
    s1->VerifieCetteSession = false;
    crochets.vetoNouveaux = true;
    EXPECT_EQ(passe(session, &annonces), 0);
    EXPECT_EQ(crochets.nouveauxDemandes, QList<int>{1});
    EXPECT_TRUE(annonces.isEmpty());
    EXPECT_FALSE(s1->VerifieCetteSession);
    session.Abort();

    // What the pass wrote reaches the forum when it is opened; B and C stay empty.
    Vue a = ouvrir(groupeA);
    EXPECT_EQ(a.parId.size(), 1);
    EXPECT_TRUE(a[a1]);
    EXPECT_EQ(ouvrir(groupeB).parId.size(), 0);
    Vue c;
    c.store = std::make_unique<TMonForum>(root.ctx);
    c.store->Ouvrir(*reg, fc->Numero);
    EXPECT_EQ(c.store->count(), 0);
}

} // namespace
} // namespace vostrel::test
