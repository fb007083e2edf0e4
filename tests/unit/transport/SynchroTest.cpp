// Synchronisation against a scripted peer, for the faults a real server does not produce: a
// connection cut in the middle of an overview, a chunk answered 420, lines outside the range asked
// for, a server that goes silent, a restarted numbering; and the background store's repair of a
// journal left behind by a crash.
#include "FakeNntpServer.h"

#include "TestSupport.h"
#include "display/charset/EncodageDecodage.h"
#include "rules/ReglesMessages.h"
#include "shell/Options.h"
#include "store/GestionFichierMessage.h"
#include "store/JournalSynchro.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "transport/MonForumSynchro.h"
#include "transport/NntpCliPlus.h"
#include "transport/OverviewLine.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Builds one overview line in the XOVER field order: number, subject, From, date, Message-ID,
// references, byte count 100 and line count 5. Only the number varies, so article n always has
// subject "Sujet n" and Message-ID "<n@x>".
QByteArray ligne(int n, const QByteArray &refs = {})
{
    return QByteArray::number(n) + "\tSujet " + QByteArray::number(n) + "\tBob <bob@x.invalid>\t"
           + "Sat, 12 Dec 2026 10:00:00 +0000\t<" + QByteArray::number(n) + "@x>\t" + refs + "\t100\t5";
}

// Wraps articles premier..dernier in a 224 reply. The terminating ".\r\n" is left to the caller
// through enPlus, so a test can add stray lines or send a reply that never ends, as the first test
// does for its cut chunk.
QByteArray apercu(int premier, int dernier, const QByteArray &enPlus = {})
{
    QByteArray r("224 overview\r\n");
    for (int n = premier; n <= dernier; ++n)
        r += ligne(n) + "\r\n";
    return r + enPlus;
}

// Every scripted session opens with this greeting. CAPABILITIES is refused with 500, so the client
// has to go on with MODE READER before any GROUP.
Script accueil()
{
    return Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 reader");
}

class SynchroTest : public ::testing::Test {
protected:
    // NbMaxMessageCharge is set far above every group size used here, so no range question comes
    // up unless a test lowers it. The forum registered on server code 1 points at the fake
    // server's port. statut reports through the root notifier, whose recorded statuses the timeout
    // test reads.
    void SetUp() override
    {
        ASSERT_TRUE(serveur.listen());
        root.ctx.options = &options;
        options.NbMaxMessageCharge = 100000;
        options.QuestionMessageCharge = true;
        options.ArticlesDisponibles = true;
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
        forum = ajouterServeur(1, serveur.port(), 0, QStringLiteral("fr.test"));
        session.setTimeout(3000);
        statut.notifier = &root.notifier;
    }
    // The scripted server records in mismatches any command it did not expect. A client that sends
    // a different range or order therefore fails here even when the test's own assertions pass.
    void TearDown() override { EXPECT_TRUE(serveur.mismatches.isEmpty()) << serveur.mismatches.join(u'\n').toStdString(); }

    // Registers a server on loopback at the given port, with forum discovery off, and creates one
    // header-mode forum in it. The returned pointer points into the registry, and a later
    // CreerForum may move it, as the rules test notes.
    TUnForum *ajouterServeur(int code, quint16 port, int ordre, const QString &groupe)
    {
        TUnServeur s;
        s.Adresse = QStringLiteral("127.0.0.1");
        s.Port = port;
        s.Ordre = ordre;
        s.ChercherNouveauxForums = false;
        reg->EnregistrerServeur(code, s, false);
        TUnForum *f = reg->CreerForum(code, groupe);
        f->TypeSynchro = tsEntete;
        return f;
    }
    // The journal as the forum store takes it in: each number once, in order.
    QList<int> numerosIntegres(TUnForum *f)
    {
        TMonForum store(root.ctx);
        store.LectureSeule = true;
        store.Ouvrir(*reg, f->Numero);
        QList<int> n;
        for (int i = 0; i < store.count(); ++i)
            if (const TUnMessageMem *m = store.MessageSelonIndice(i))
                n << m->Numero;
        return n;
    }
    // Parses the same text the fake server sends, so an article added straight to a journal
    // matches one received in an overview.
    static TUnMessageMem article(int n)
    {
        TUnMessageMem m;
        rfc822::ZoneOffsets zones;
        parseOverviewLine(ligne(n), m, zones);
        return m;
    }
    // A body-mode pass wrote article n to the forum's journal and queued its body.
    bool journalAvec(TUnForum *f, int n)
    {
        TMonForumSynchro s(root.ctx, *reg);
        // Succeeds only if all three steps do. AjouterArticle returns false for a number already
        // in the journal, as the crash test checks.
        return s.OuvrirSynchro(f->Numero, tsCorps) && s.AjouterArticle(article(n)) && s.FermerSynchro();
    }
    // Waits for OnFinPasse, because Demarrer only starts the pass. Returns false if the pass
    // refuses to start or does not end within ms. The default 8 s leaves room for reconnections
    // and timeouts.
    bool passe(TPasseSynchro &p, int ms = 8000)
    {
        bool fin = false;
        QObject::connect(&p, &TPasseSynchro::OnFinPasse, [&fin] { fin = true; });
        if (!p.Demarrer())
            return false;
        return waitFor([&] { return fin; }, ms);
    }

    FakeNntpServer serveur;
    TempRoot root;
    Options options;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
    TUnForum *forum = nullptr;
    TNntpCliPlus session;
    TStatutSynchro statut;
};

TEST_F(SynchroTest, CutInTheMiddleOfAPassThenANewPassLosesAndDuplicatesNothing)
{
    // Chunk 1 carries a line outside the range and one without a number; chunk 2 is answered 420;
    // chunk 3 is cut in the middle of a line. The session reconnects and the overview goes on
    // after the journal's last article.
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 1200 1 1200 fr.test")
                    .expect("XOVER 1-500").send(apercu(1, 500, ligne(9999) + "\r\nabc\tx\ty\r\n.\r\n"))
                    .on("XOVER 501-1000", "420 no articles")
                    .expect("XOVER 1001-1500").send(apercu(1001, 1100) + "1101\tSujet coup").close());
    // Second connection, opened by the reconnect within the same pass. The overview restarts after
    // 1100, the journal's last, not at the start of the cut chunk.
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 1200 1 1200 fr.test")
                    .expect("XOVER 1101-1200").send(apercu(1101, 1200, ".\r\n"))
                    .on("QUIT", "205 bye").close());
    // The next pass: nothing new.
    serveur.add(accueil().on("GROUP fr.test", "211 1200 1 1200 fr.test").on("QUIT", "205 bye").close());
    {
        // The same pass object and session run twice. The second run must neither write articles
        // nor grow the journal file, which is where duplicates would show.
        TPasseSynchro p(root.ctx, *reg, session, statut);
        ASSERT_TRUE(passe(p));
        EXPECT_EQ(p.NbArticlesEcrits(), 700);
        const qint64 taille = QFileInfo(reg->fichierForum(*forum, QStringLiteral("-syn.vrx"))).size();
        ASSERT_TRUE(passe(p));
        EXPECT_EQ(p.NbArticlesEcrits(), 0);
        EXPECT_EQ(QFileInfo(reg->fichierForum(*forum, QStringLiteral("-syn.vrx"))).size(), taille);
    }
    // The expected numbers skip 501..1000, the range answered 420, and contain no 9999.
    QList<int> attendus;
    for (int n = 1; n <= 500; ++n)
        attendus << n;
    for (int n = 1001; n <= 1200; ++n)
        attendus << n;
    EXPECT_EQ(numerosIntegres(forum), attendus);
    EXPECT_EQ(forum->NbSynchro, 700);  // counted across the reconnection
    // Three sessions: the cut one, the reconnection, and the second pass.
    EXPECT_EQ(serveur.connections(), 3);
}

TEST_F(SynchroTest, JournalLeftByACrashIsReadFromItsRecordsAndItsTornEndDropped)
{
    // Body mode, so each article added is also queued for its body, which the final read of the
    // -corps.syn file checks.
    forum->TypeSynchro = tsCorps;
    const QString chemin = reg->fichierForum(*forum, QStringLiteral("-syn.vrx"));
    qint64 bonneTaille = 0;
    {
        TMonForumSynchro s(root.ctx, *reg);
        ASSERT_TRUE(s.OuvrirSynchro(forum->Numero, tsCorps));
        for (int n = 1; n <= 5; ++n)
            ASSERT_TRUE(s.AjouterArticle(article(n)));
        // Flushed so the file on disk holds the five records before it is tampered with.
        ASSERT_TRUE(s.Vider());
        fichiers::TUnCorpsALire c;
        ASSERT_TRUE(s.ProchainCorpsALire(c));  // taken, never stored: stays queued
        EXPECT_EQ(c.Numero, 1);
        ASSERT_TRUE(s.Vider());
        // bonneTaille is the length of the complete journal. Reopening must cut the file back to
        // exactly this length.
        bonneTaille = QFileInfo(chemin).size();
        // What a crash leaves: the header still says 3, and half a record follows the last one.
        QFile f(chemin);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Overwrites the four bytes at offset 4 with 3, little-endian, so the header undercounts
        // the five records actually written.
        f.seek(4);
        f.write(QByteArray::fromHex("03000000"));
        f.seek(bonneTaille);
        QByteArray suite;
        // A well-formed record for article 6 is encoded and only its first half is written,
        // leaving a torn tail that cannot be parsed.
        journal::ecrireNouveau(suite, journal::TNouvelArticle{6, false, 46000, 1, 1, "<6@x>", {}, {}, "s", "f"}, true);
        f.write(suite.left(suite.size() / 2));
        s.OuvrirSynchro(-1, tsPasSynchro);  // the process dies here: nothing more is written
    }
    {
        TMonForumSynchro s(root.ctx, *reg);
        ASSERT_TRUE(s.OuvrirSynchro(forum->Numero, tsCorps));
        // The last number comes from the five whole records, not from the header's 3, and the half
        // record is not counted.
        EXPECT_EQ(s.DernierNumMessage(), 5);
        EXPECT_EQ(QFileInfo(chemin).size(), bonneTaille);
        EXPECT_FALSE(s.AjouterArticle(article(4)));  // already there
        EXPECT_TRUE(s.AjouterArticle(article(6)));
        // Six queued bodies: 1, still queued because it was taken but never stored, then 2 to 5,
        // then the new 6.
        EXPECT_EQ(s.NbCorpsALire(), 6);
        ASSERT_TRUE(s.FermerSynchro());
    }
    // After integration the store holds each number once, and the body queue lists the same six in
    // order.
    EXPECT_EQ(numerosIntegres(forum), (QList<int>{1, 2, 3, 4, 5, 6}));
    QFile corps(reg->fichierForum(*forum, QStringLiteral("-corps.syn")));
    ASSERT_TRUE(corps.open(QIODevice::ReadOnly));
    QList<int> file;
    for (const auto &c : fichiers::decoderCorps(corps.readAll()))
        file << c.Numero;
    EXPECT_EQ(file, (QList<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SynchroTest, SilentServerIsSkippedAndThePassGoesOnWithTheNext)
{
    // A second server with Ordre 1. Its forum is the one the pass must still reach after the first
    // server goes silent.
    FakeNntpServer second;
    ASSERT_TRUE(second.listen());
    TUnForum *autre = ajouterServeur(2, second.port(), 1, QStringLiteral("fr.autre"));
    // The first server answers GROUP and then never replies to the overview, leaving the client
    // waiting.
    serveur.add(accueil().on("GROUP fr.test", "211 10 1 10 fr.test").expect("XOVER 1-10").stall());
    second.add(accueil().on("GROUP fr.autre", "211 2 1 2 fr.autre").expect("XOVER 1-2").send(apercu(1, 2, ".\r\n"))
                   .on("QUIT", "205 bye").close());
    // The 300 ms limit and the timer started at 50 ms keep the stall far shorter than passe's 8 s
    // bound.
    options.DureeAvantTimeoutSynchro = 300;
    TPasseSynchro p(root.ctx, *reg, session, statut);
    p.Minuterie().setInterval(50);
    p.Minuterie().start();
    ASSERT_TRUE(passe(p));
    // Both statuses are looked up in the notifier's recorded list. The silent server's forum gets
    // nothing, while the second server's forum gets both articles.
    EXPECT_TRUE(root.notifier.statuses.contains(QStringLiteral("Timeout")));
    EXPECT_TRUE(root.notifier.statuses.contains(QStringLiteral("serveur \"127.0.0.1\" ignoré")));
    EXPECT_EQ(numerosIntegres(autre), (QList<int>{1, 2}));
    EXPECT_TRUE(numerosIntegres(forum).isEmpty());
    EXPECT_TRUE(second.mismatches.isEmpty()) << second.mismatches.join(u'\n').toStdString();
}

TEST_F(SynchroTest, RefusedServerIsSkippedAndANewHeaderForumStartsWithTheNewestArticles)
{
    FakeNntpServer second;
    ASSERT_TRUE(second.listen());
    TUnForum *autre = ajouterServeur(2, second.port(), 1, QStringLiteral("fr.autre"));
    // Lowered to 3, so a new header forum takes only the newest three. With the group's last at
    // 1000, the overview asked for is 998-1000, not 100-1000.
    options.NbMaxMessageCharge = 3;
    // GROUP is refused with 502 and the connection is closed. The pass must move on without
    // sending any overview there.
    serveur.add(accueil().on("GROUP fr.test", "502 access denied").close());
    second.add(accueil().on("GROUP fr.autre", "211 900 100 1000 fr.autre").expect("XOVER 998-1000")
                   .send(apercu(998, 1000, ".\r\n")).on("QUIT", "205 bye").close());
    TPasseSynchro p(root.ctx, *reg, session, statut);
    ASSERT_TRUE(passe(p));
    EXPECT_EQ(numerosIntegres(autre), (QList<int>{998, 999, 1000}));
    EXPECT_TRUE(second.mismatches.isEmpty()) << second.mismatches.join(u'\n').toStdString();
}

TEST_F(SynchroTest, CountOnlyKeepsItsCountForTheSameLastAndAForumWhoseJournalIsCurrentOnlyFetchesBodies)
{
    // Count-only mode. The forum starts with PlusGrandNumero 6 and NbSynchro 4, and no overview is
    // scripted for it, so only the GROUP replies feed its count.
    forum->TypeSynchro = tsNbMessage;
    forum->PlusGrandNumero = 6;
    forum->NbSynchro = 4;
    // A second forum on the same server code, in body mode, so it shares each session with
    // fr.test.
    TUnForum *corps = reg->CreerForum(1, QStringLiteral("fr.corps"));
    corps->TypeSynchro = tsCorps;
    ASSERT_TRUE(journalAvec(corps, 5));  // an earlier pass wrote article 5 and queued its body
    // First pass: fr.test reports last 10, and fr.corps fetches the body of the journal's article
    // 5.
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 10 1 10 fr.test")
                    .on("GROUP fr.corps", "211 5 1 5 fr.corps")
                    .expect("ARTICLE 5").send("220 5 <5@x> article\r\nMessage-ID: <5@x>\r\n\r\ncorps 5\r\n.\r\n")
                    .on("QUIT", "205 bye").close());
    // Second pass: fr.test's last rises to 13. fr.corps is selected but sends no ARTICLE, because
    // its queue is now empty.
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 13 1 13 fr.test")
                    .on("GROUP fr.corps", "211 5 1 5 fr.corps")
                    .on("QUIT", "205 bye").close());
    TPasseSynchro p(root.ctx, *reg, session, statut);
    ASSERT_TRUE(passe(p));
    EXPECT_EQ(forum->NbSynchro, 4);  // the server's last is the one counted before
    EXPECT_EQ(p.NbCorps(), 1);
    // Once its only queued body has arrived, the -corps.syn queue file is gone rather than left
    // empty.
    EXPECT_FALSE(QFileInfo::exists(reg->fichierForum(*corps, QStringLiteral("-corps.syn"))));
    ASSERT_TRUE(passe(p));
    EXPECT_EQ(forum->NbSynchro, 7);
    EXPECT_EQ(p.NbCorps(), 0);
    TMonForum store(root.ctx);
    store.LectureSeule = true;
    store.Ouvrir(*reg, corps->Numero);
    // The body fetched during a pass reaches the store: one message, marked loaded.
    ASSERT_EQ(store.count(), 1);
    EXPECT_TRUE(store.MessageSelonNumero(5)->Charge);
}

TEST_F(SynchroTest, PassBodiesGoOutPipelinedAndACutLeavesExactlyTheUnansweredQueued)
{
    forum->TypeSynchro = tsCorps;
    // Depth 3: at most three ARTICLE commands are outstanding at once. The script checks this by
    // expecting 2, 3 and 4 before any reply.
    reg->ServeurSelonCode(1)->ProfondeurPipeline = 3;
    // Five body-mode journal passes, each adding one article and queuing its body.
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(journalAvec(forum, n));
    const auto corps = [](int n) -> QByteArray {
        const QByteArray id = "<" + QByteArray::number(n) + "@x>";
        return "220 " + QByteArray::number(n) + " " + id + "\r\nMessage-ID: " + id + "\r\n\r\ncorps " +
               QByteArray::number(n) + "\r\n.\r\n";
    };
    // Three in flight after the first: 2 arrives, 3 is gone, the line drops before 4.
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 5 1 5 fr.test")
                    .expect("ARTICLE 1").send(corps(1))
                    .expect("ARTICLE 2").expect("ARTICLE 3").expect("ARTICLE 4")
                    .send(corps(2) + "430 no such article\r\n").close());
    TPasseSynchro p(root.ctx, *reg, session, statut);
    ASSERT_TRUE(passe(p));
    // Bodies 1 and 2 count. 3, answered 430, is dropped from the queue. 4 was sent but never
    // answered and 5 was never sent, so both stay queued.
    EXPECT_EQ(p.NbCorps(), 2);
    TMonForumSynchro file(root.ctx, *reg);
    ASSERT_TRUE(file.OuvrirSynchro(forum->Numero, tsCorps));
    QList<int> restants;
    // CorpsEnPlus yields the queued entries one by one until it returns false.
    for (fichiers::TUnCorpsALire e; file.CorpsEnPlus(e);)
        restants << e.Numero;
    EXPECT_EQ(restants, (QList<int>{4, 5}));
    file.RemettreCorps();
    EXPECT_TRUE(file.FermerSynchro());
}

// Refresh tests on the same fixture. The forum's store is kept open for the whole test, as it
// would be while a user views the forum.
class RafraichirTest : public SynchroTest {
protected:
    void SetUp() override
    {
        SynchroTest::SetUp();
        store = std::make_unique<TMonForum>(root.ctx);
        store->Ouvrir(*reg, forum->Numero);
    }
    // Messages already stored (no body).
    void stocker(std::initializer_list<int> numeros)
    {
        // Each stored message has headers only, so a later body fetch has a message to mark
        // loaded.
        for (int n : numeros) {
            bool insere = false;
            store->AjouterMessage(article(n), {}, false, insere, {});
        }
    }
    // Rafraichir(true) only starts the refresh. The result is true once it has started and
    // OnTermine has arrived within waitFor's default time.
    bool rafraichir(TRafraichissement &r)
    {
        bool fini = false;
        QObject::connect(&r, &TRafraichissement::OnTermine, [&fini] { fini = true; });
        return r.Rafraichir(true) && waitFor([&] { return fini; });
    }
    std::unique_ptr<TMonForum> store;
};

TEST_F(RafraichirTest, RangeQuestionNoWithACountReadsTheNewestThatManyAndExpiryStopsBelowTheFirst)
{
    // 1999 and 2000 lie below the server's first, 2001, and 2001 is exactly on it.
    stocker({1999, 2000, 2001});
    options.NbMaxMessageCharge = 300;
    // The range question is answered No and the number asked next is 50, so the newest 50 are
    // read: 3000 - 50 + 1 = 2951 up to 3000.
    root.asker.answers = {Answer::No};
    root.asker.numbers = {50};
    serveur.add(accueil().on("GROUP fr.test", "211 1000 2001 3000 fr.test")
                    .expect("XOVER 2951-3000").send(apercu(2951, 3000, ligne(5) + "\r\n.\r\n")).stall());
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    ASSERT_TRUE(rafraichir(r));
    EXPECT_EQ(r.NbNouveaux(), 50);
    EXPECT_FALSE(store->MessageSelonNumero(5));  // outside the range asked for
    // Expiry marks 2000 deleted because it is below the server's first, 2001.
    EXPECT_TRUE(store->MessageSelonNumero(2000)->Supprime);
    EXPECT_FALSE(store->MessageSelonNumero(2001)->Supprime);  // still on the server
    ASSERT_FALSE(root.asker.asked.isEmpty());
    EXPECT_TRUE(root.asker.asked[0].contains(QStringLiteral("lire les 998 derniers")));
}

TEST_F(RafraichirTest, ServerBelowTheStoredNumbersAsksOnceAndYesDropsWhatLiesAbove)
{
    // The server's last, 10, is below the stored 11 and 12, as after a renumbering.
    stocker({10, 11, 12});
    root.asker.answers = {Answer::Yes};
    serveur.add(accueil().on("GROUP fr.test", "211 10 1 10 fr.test").stall());
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    bool rouvert = false;
    // The Yes answer makes the forum reopen, signalled by OnForumRouvert. Message 10, within the
    // server's range, is kept.
    QObject::connect(&r, &TRafraichissement::OnForumRouvert, [&] { rouvert = true; });
    ASSERT_TRUE(rafraichir(r));
    EXPECT_TRUE(rouvert);
    EXPECT_EQ(root.asker.asked.size(), 1);
    EXPECT_TRUE(store->MessageSelonNumero(10));
    EXPECT_FALSE(store->MessageSelonNumero(11));
    EXPECT_FALSE(store->MessageSelonNumero(12));
}

TEST_F(RafraichirTest, BodiesArriveOrGoUnavailableAndOneInFlightGoesBackOnAForumChange)
{
    stocker({1, 2, 3});
    // Queues bodies 1 to 3 with a declared size of 100 bytes each.
    for (int n : {1, 2, 3})
        store->AjouterCorpsALire(n, 0, store->MessageSelonNumero(n)->Date, 100);
    // Body 1 arrives with an X-Trace header, 2 is gone with 430, and 3 is asked for but never
    // answered, so it stays in flight.
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 3 1 3 fr.test")
                    .expect("ARTICLE 1").send("220 1 <1@x> article\r\nMessage-ID: <1@x>\r\nNewsgroups: fr.test\r\n"
                                              "X-Trace: 10.1.2.3\r\n\r\ncorps\r\n.\r\n")
                    .on("ARTICLE 2", "430 no such article")
                    .expect("ARTICLE 3").stall());
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    int recus = 0;
    QObject::connect(&r, &TRafraichissement::OnCorpsRecu, [&recus] { ++recus; });
    r.LireCorps();
    // OnCorpsRecu fires both for the loaded body and for the one answered 430, so the count
    // reaches 2 while 3 keeps the refresh busy.
    ASSERT_TRUE(waitFor([&] { return recus == 2 && r.Occupe(); }));
    ASSERT_TRUE(waitFor([&] { return serveur.received.value(0).contains("ARTICLE 3"); }));
    const TUnMessageMem *m1 = store->MessageSelonNumero(1);
    EXPECT_TRUE(m1->Charge);
    EXPECT_EQ(m1->IP, 0x0302010Au);
    QByteArray corps;
    EXPECT_TRUE(store->LireCorps(store->MessageSelonNumero(1), corps));
    EXPECT_TRUE(corps.endsWith("corps\r\n"));
    // A body answered 430 marks its message both deleted and read.
    EXPECT_TRUE(store->MessageSelonNumero(2)->Supprime);
    EXPECT_TRUE(store->MessageSelonNumero(2)->Lu);
    // Empty although 3 is unanswered: a body in flight is out of the queue until it is put back.
    EXPECT_TRUE(store->corpsALire().isEmpty());
    // Changing forum returns the in-flight number 3 to the queue and leaves the refresh idle.
    r.AvantChangementForum();
    ASSERT_EQ(store->corpsALire().size(), 1);
    EXPECT_EQ(store->corpsALire()[0].Numero, 3);
    EXPECT_FALSE(r.Occupe());
}

TEST_F(RafraichirTest, GaugeFollowsTheBodyInFlightByItsBytesAndEmptiesOnceIdle)
{
    stocker({1, 2});
    // Article 1 arrives in pieces and its size is known; article 2's size is not.
    QByteArray article1 = "Message-ID: <1@x>\r\nNewsgroups: fr.test\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        article1 += QByteArray(78, char('a' + i % 26)) + "\r\n";
    store->AjouterCorpsALire(1, 0, store->MessageSelonNumero(1)->Date, int(article1.size()));
    // Queued with size 0, the case the gauge must not display.
    store->AjouterCorpsALire(2, 0, store->MessageSelonNumero(2)->Date, 0);
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 2 1 2 fr.test")
                    .expect("ARTICLE 1").send("220 1 <1@x> article\r\n" + article1 + ".\r\n", 400)
                    .expect("ARTICLE 2").send("220 2 <2@x> article\r\nMessage-ID: <2@x>\r\n\r\ncorps\r\n.\r\n")
                    .stall());
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    QList<QPair<qint64, qint64>> jauge;
    QObject::connect(&r, &TRafraichissement::OnJauge, [&](qint64 recu, qint64 attendu) { jauge.append({recu, attendu}); });
    bool fini = false;
    QObject::connect(&r, &TRafraichissement::OnTermine, [&fini] { fini = true; });
    r.LireCorps();
    ASSERT_TRUE(waitFor([&] { return fini; }));
    EXPECT_EQ(r.NbCorpsRecus(), 2);

    QList<qint64> premier;
    bool inconnu = false;
    // Sorts the gauge signals by expected size. Those carrying article1's size trace the first
    // body. Any signal with an expected 0 and a nonzero count would show progress for the body of
    // unknown size.
    for (const auto &[recu, attendu] : std::as_const(jauge)) {
        if (attendu == article1.size())
            premier << recu;
        inconnu = inconnu || (attendu == 0 && recu > 0);
    }
    ASSERT_GE(premier.size(), 3) << "a start, steps while the pieces arrive, the end";
    EXPECT_EQ(premier.first(), 0);
    EXPECT_EQ(premier.last(), article1.size());
    // The received count never goes back while one body arrives.
    EXPECT_TRUE(std::is_sorted(premier.begin(), premier.end()));
    EXPECT_GT(premier[1], 0);
    EXPECT_LT(premier[1], article1.size());
    EXPECT_FALSE(inconnu) << "a body of unknown size shows nothing";
    EXPECT_EQ(jauge.last(), qMakePair(qint64(0), qint64(0))) << "idle: an empty panel";
}

TEST_F(RafraichirTest, BodiesGoOutPipelinedAndACutReQueuesExactlyTheUnansweredOnes)
{
    ASSERT_TRUE(reg->ServeurSelonCode(1));
    // Depth 4: after the first reply, ARTICLE 2 to 5 go out together, and 6 waits for room in the
    // pipeline.
    reg->ServeurSelonCode(1)->ProfondeurPipeline = 4;
    stocker({1, 2, 3, 4, 5, 6});
    for (int n = 1; n <= 6; ++n)
        ASSERT_TRUE(store->MessageSelonNumero(n)) << n;
    for (int n : {1, 2, 3, 4, 5, 6})
        store->AjouterCorpsALire(n, 0, store->MessageSelonNumero(n)->Date, 100);
    const auto corps = [](int n) -> QByteArray {
        const QByteArray id = "<" + QByteArray::number(n) + "@x>";
        return "220 " + QByteArray::number(n) + " " + id + "\r\nMessage-ID: " + id + "\r\n\r\ncorps " +
               QByteArray::number(n) + "\r\n.\r\n";
    };
    // Four commands are out before the second reply: then 2 arrives, 3 is gone, and the line drops.
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 6 1 6 fr.test")
                    .expect("ARTICLE 1").send(corps(1))
                    .expect("ARTICLE 2").expect("ARTICLE 3").expect("ARTICLE 4").expect("ARTICLE 5")
                    .send(corps(2) + "430 no such article\r\n").close());
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    bool fini = false;
    QObject::connect(&r, &TRafraichissement::OnTermine, [&fini] { fini = true; });
    r.LireCorps();
    ASSERT_TRUE(waitFor([&] { return fini; }));
    EXPECT_TRUE(store->MessageSelonNumero(1)->Charge);
    EXPECT_TRUE(store->MessageSelonNumero(2)->Charge);
    QByteArray texte;
    EXPECT_TRUE(store->LireCorps(store->MessageSelonNumero(2), texte));
    EXPECT_TRUE(texte.endsWith("corps 2\r\n"));
    // 3, answered 430, is deleted rather than queued again.
    EXPECT_TRUE(store->MessageSelonNumero(3)->Supprime);
    QList<int> file;
    for (const auto &c : store->corpsALire())
        file << c.Numero;
    // Sorted because the order in which unanswered numbers go back is not checked. The queue holds
    // 4 and 5, sent but unanswered, and 6, never sent.
    std::sort(file.begin(), file.end());
    EXPECT_EQ(file, (QList<int>{4, 5, 6}));
    // Nothing is left in flight after the cut.
    EXPECT_TRUE(r.NumerosEnVol().isEmpty());
    EXPECT_FALSE(store->MessageSelonNumero(4)->Charge);
}

} // namespace

namespace {

TEST_F(RafraichirTest, OlderHeadersOnRequestFetchOnlyTheMissingRangesOnTheSelectedGroup)
{
    // The gaps in the stored numbers are 1-4 and 7-8, the only overview ranges the script accepts.
    stocker({5, 6, 9, 10});
    serveur.add(accueil()
                    .on("GROUP fr.test", "211 10 1 10 fr.test")
                    .expect("XOVER 1-4").send(apercu(1, 4, ".\r\n"))
                    .expect("XOVER 7-8").send(apercu(7, 8, ".\r\n"))
                    .stall());
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    ASSERT_TRUE(rafraichir(r));  // nothing above 10: the group is selected, no overview
    EXPECT_EQ(forum->PremierDispo, 1);
    EXPECT_EQ(forum->DernierDispo, 10);
    bool fini = false;
    QObject::connect(&r, &TRafraichissement::OnTermine, [&fini] { fini = true; });
    ASSERT_TRUE(r.RecupererAnciens(0, 50));  // bounded by the server's range
    ASSERT_TRUE(waitFor([&] { return fini; }));
    for (int n = 1; n <= 10; ++n)
        EXPECT_TRUE(store->MessageSelonNumero(n)) << n;
    // 4 + 2 = 6 headers fetched from the two gaps.
    EXPECT_EQ(r.NbNouveaux(), 6);
}

TEST_F(RafraichirTest, StoreHooksQueueTheJournalsBodiesKeepTheQueueAsTheOptionsSayAndPurgeEmptyDays)
{
    // BrancherForum hooks the refresh to the store's events. Through this hook, reopening the
    // store below picks up the journal's queued body.
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    r.BrancherForum();
    ASSERT_TRUE(journalAvec(forum, 5));
    // Reopening takes in the journal written just before.
    store->Ouvrir(*reg, forum->Numero);
    ASSERT_EQ(store->corpsALire().size(), 1);  // the journal's queued body, through imsCorps
    EXPECT_EQ(store->corpsALire()[0].Numero, 5);

    // Whether the queue is kept when the forum closes.
    struct Cas {
        bool abonne, quitter, confirmation;
        Answer reponse;
        bool garde;
    } cas[] = {
        {false, true, false, Answer::Yes, false},  // not subscribed: nothing kept
        {true, true, true, Answer::No, true},      // quitting: kept without asking
        {true, false, true, Answer::No, false},    // the user says no
        {true, false, false, Answer::No, false},   // header-mode forum, option off
    };
    // With this option off, a header-mode forum does not keep its queue, which the last row relies
    // on.
    options.SynchroCorpsForumSynchroniseEntete = false;
    for (const Cas &c : cas) {
        forum->Abonne = c.abonne;
        r.Quitter = c.quitter;
        options.SynchroCorpsConfirmation = c.confirmation;
        root.asker.answers = {c.reponse};
        store->QuestionCorpsALireSiBesoin = true;
        bool memoriser = true, ignorerLu = false;
        // memoriser starts true, so a false result comes from the hook itself.
        store->OnMemoriserListeCorpsALire(memoriser, ignorerLu);
        EXPECT_EQ(memoriser, c.garde) << c.abonne << c.quitter << c.confirmation;
    }
    forum->Abonne = true;

    // A day file with no message left goes; the day of message 5 stays.
    const QString dossier = store->fichiers().dossierCorps();
    QDir().mkpath(dossier);
    // The kept file is named from message 5's date through the store's own naming function. The
    // other name matches no stored message.
    const QString garde = dossier + TGestionFichierMessage::nomFichierJour(store->MessageSelonNumero(5)->Date, 1);
    const QString vide = dossier + QStringLiteral("20200101-1.news");
    ASSERT_TRUE(writeFile(garde, "x") && writeFile(vide, "x"));
    bool valider = false;
    // After purging, valider comes back true, and only day files with no remaining message are
    // removed.
    store->OnApresPurgeForum(*forum, 3, valider);
    EXPECT_TRUE(valider);
    EXPECT_TRUE(QFileInfo::exists(garde));
    EXPECT_FALSE(QFileInfo::exists(vide));
}

} // namespace

// The user opens the forum the pass is fetching bodies for: the pass saves what arrived, leaves
// the unanswered bodies queued and goes on with the next forum.
TEST_F(SynchroTest, PassLeavesTheForumTheUserOpensAndGoesOnWithTheNext)
{
    // fr.test fetches bodies. fr.deux, in header mode, is the next forum on the same server.
    forum->TypeSynchro = tsCorps;
    TUnForum *deux = reg->CreerForum(1, QStringLiteral("fr.deux"));
    deux->TypeSynchro = tsEntete;
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(journalAvec(forum, n));
    const QByteArray corps1 = "220 1 <1@x>\r\nMessage-ID: <1@x>\r\n\r\ncorps 1\r\n.\r\n";
    // ARTICLE 1 is answered and ARTICLE 2 stalls, leaving the pass waiting inside fr.test until
    // the user leaves it.
    serveur.add(accueil().on("GROUP fr.test", "211 3 1 3 fr.test").expect("ARTICLE 1").send(corps1).expect("ARTICLE 2").stall());
    // fr.deux is served on a second connection and its group is empty.
    serveur.add(accueil().on("GROUP fr.deux", "211 0 0 0 fr.deux").on("QUIT", "205 bye").close());
    TPasseSynchro p(root.ctx, *reg, session, statut);
    bool fin = false;
    QObject::connect(&p, &TPasseSynchro::OnFinPasse, [&fin] { fin = true; });
    ASSERT_TRUE(p.Demarrer());
    // Waits until body 1 is counted and ARTICLE 2 has been received, so the pass is in the middle
    // of the forum when it is left.
    ASSERT_TRUE(waitFor([&] { return p.NbCorps() == 1 && serveur.received.value(0).contains("ARTICLE 2"); }));
    EXPECT_EQ(p.ForumEnCours(), forum->Numero);
    EXPECT_FALSE(p.LaisserForum(deux->Numero)) << "not the forum in progress";
    EXPECT_TRUE(p.LaisserForum(forum->Numero));
    ASSERT_TRUE(waitFor([&] { return fin; }));
    EXPECT_EQ(p.NbForums(), 2);
    // Two connections: the stalled one is abandoned, then fr.deux runs on a new one.
    EXPECT_EQ(serveur.connections(), 2);
    EXPECT_FALSE(p.LaisserForum(forum->Numero)) << "the pass is over";

    TMonForumSynchro file(root.ctx, *reg);
    ASSERT_TRUE(file.OuvrirSynchro(forum->Numero, tsCorps));
    QList<int> restants;
    for (fichiers::TUnCorpsALire e; file.CorpsEnPlus(e);)
        restants << e.Numero;
    // Body 1 was saved. 2, in flight, and 3, never sent, are both still queued.
    EXPECT_EQ(restants, (QList<int>{2, 3}));
    file.RemettreCorps();
    EXPECT_TRUE(file.FermerSynchro());
}

TEST_F(SynchroTest, RulesSeeTheSubjectTheJournalKeepsDecodedAndRawRulesTheRawOne)
{
    TEncodageDecodage decodeur;
    decodeur.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
    // Builds an active rule that deletes a message on a subject test. Decoder chooses whether the
    // test sees the decoded subject or the raw header.
    auto regle = [](TFiltrageMessage f, TTestTexte test, const char *texte, bool decoder) {
        TUneRegleMessage r = TReglesMessages::NewRule();
        r.Active = true;
        r.Filtrage = f;
        r.TestSujet = test;
        r.TexteSujet = QString::fromUtf8(texte);
        r.Decoder = decoder;
        return r;
    };
    // Three rules: "urgent" without case on the decoded subject, the raw prefix of an encoded
    // word, and "crème" on the raw subject, which never holds that text here.
    reg->ReglesMessages.regles() = {regle({fmSupprimer}, ttContientSansCasse, "urgent", true),
                                    regle({fmSupprimer}, ttContient, "=?koi8-r?", false),
                                    regle({fmSupprimer}, ttContient, "crème", false)};
    reg->ReglesMessages.changed();
    // This hook normalises each subject after decoding.
    reg->OnMiseEnFormeSujet = [&decodeur](QString &s) { s = decodeur.NormaliseSubject(s, false, false); };
    auto sujet = [](int n, const QByteArray &s) -> QByteArray {
        return QByteArray::number(n) + '\t' + s + "\tBob <bob@x.invalid>\tSat, 12 Dec 2026 10:00:00 +0000\t<" + QByteArray::number(n)
               + "@x>\t\t100\t5\r\n";
    };
    // Seven subjects, some written as MIME encoded words. The expected list at the end gives the
    // survivors.
    const QByteArray lignes = sujet(1, "=?utf-8?B?VVJHRU5UIMOpdMOp?=") + sujet(2, "=?iso-8859-1?Q?caf=E9?=")
                              + sujet(3, "Re: =?utf-8?B?w6l0w6k=?=") + sujet(4, "=?koi8-r?Q?=C1?=")
                              + sujet(5, "plain urgent") + sujet(6, "=?utf-8?Q?cr=C3=A8me?=") + sujet(7, "normal");
    QList<int> numeros{forum->Numero};
    // Through the registry's decoder, then through a decoding hook: the same journal.
    for (const bool crochet : {false, true}) {
        SCOPED_TRACE(crochet ? "hook" : "decoder");
        // Only the new forum takes part (a new forum may move the others: found by number).
        for (const int n : std::exchange(numeros, {})) {
            TUnForum *avant = reg->ForumSelonNumero(n);
            ASSERT_TRUE(avant);
            avant->TypeSynchro = tsPasSynchro;
        }
        TUnForum *f = reg->CreerForum(1, crochet ? QStringLiteral("fr.crochet") : QStringLiteral("fr.decodeur"));
        ASSERT_TRUE(f);
        f->TypeSynchro = tsEntete;
        numeros = {f->Numero};
        if (crochet) {
            // With DecodeurEntetes null, decoding can only come through OnDecodeCharset.
            reg->DecodeurEntetes = nullptr;
            reg->OnDecodeCharset = [&decodeur](QString &t) { t = decodeur.DecodeHeader(t); };
        } else {
            reg->DecodeurEntetes = &decodeur;
        }
        // The group name comes from the forum, so each run has its own script and its own forum.
        serveur.add(accueil().on("GROUP " + f->Nom.toUtf8(), "211 7 1 7 " + f->Nom.toUtf8())
                        .expect("XOVER 1-7").send("224 overview\r\n" + lignes + ".\r\n").on("QUIT", "205 bye").close());
        TPasseSynchro p(root.ctx, *reg, session, statut);
        ASSERT_TRUE(passe(p));
        TMonForum store(root.ctx);
        store.LectureSeule = true;
        store.Ouvrir(*reg, f->Numero);
        QStringList vus;
        for (int i = 0; i < store.count(); ++i)
            if (const TUnMessageMem *m = store.MessageSelonIndice(i))
                vus << QString::number(m->Numero) + u' ' + QString::fromUtf8(m->Sujet());
        // 1 and 5 go by the decoded subject, 4 by the raw one; 6 stays: a raw rule does not see "crème".
        EXPECT_EQ(vus, (QStringList{u"2 café"_qs, u"3 Re: été"_qs, u"6 crème"_qs, u"7 normal"_qs}));
    }
}
