// The send queue against the real servers: articles queued offline go out in order once online,
// a post the server refuses follows the user's answer, e-mails reach the SMTP server on each of its
// ports (plain, STARTTLS + AUTH, TLS + AUTH) byte for byte, a refused connection waits a minute,
// and an entry queued by a process killed at once is still there and sent once.
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "compose/MonEnvoiBis.h"
#include "shell/DateUtil.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Polls fait while pumping the Qt event loop, so the queue's signals, timers and socket work keep
// running during the wait. It returns fait's final result, so a condition that turns true right at
// the deadline still counts. With a fait that is always false, it becomes a plain wait of ms
// milliseconds that still processes events.
bool attendre(const std::function<bool()> &fait, int ms = 30000)
{
    const QDeadlineTimer fin(ms);
    while (!fait() && !fin.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return fait();
}

// Builds a CRLF article for the given group and Message-ID. The default body has lines starting
// with one dot and with two dots, so the transport's dot handling is exercised. Callers compare
// what comes back with this same text.
QByteArray article(const QByteArray &id, const QString &groupe, const char *texte = ".point\r\n..deux\r\ncorps\r\n")
{
    return "From: Jean Test <jean@vostrel.test>\r\nNewsgroups: " + groupe.toUtf8() + "\r\nSubject: File " + id
           + "\r\nMessage-ID: " + id + "\r\n\r\n" + texte;
}

class SendQueueTest : public E2eTest {
protected:
    // Wires a registry with its file secret store and local folders, and registers NNTP server 1
    // on the test INN. It subscribes vostrel.test and then starts the queue. The queue stays
    // offline until a test calls setEnLigne(true). Every OnFinLivraison is recorded in fins as an
    // (entry number, result) pair, in the order the signals arrive.
    void SetUp() override
    {
        E2eTest::SetUp();
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        dossiers = std::make_unique<TDossiersLocaux>(root.ctx, *reg);
        dossiers->brancher();
        reg->setActive(true);
        TUnServeur s;
        s.Adresse = servers.host;
        s.Port = servers.nntpPort;
        reg->EnregistrerServeur(1, s, false);
        forum = reg->CreerForum(1, QStringLiteral("vostrel.test"))->Numero;
        q = std::make_unique<TMonEnvoiBis>(root.ctx, *reg, *dossiers);
        q->DelaiReseau = 20000;
        q->setActive(true);
        QObject::connect(q.get(), &TMonEnvoiBis::OnFinLivraison, [this](int n, int r) { fins.append({n, r}); });
    }
    // The article number INN gave a Message-ID in vostrel.test (from its Xref); 0 when it has none.
    qint64 numeroInn(const QByteArray &id)
    {
        // The Xref header holds space-separated group:number pairs, and mid(13) skips the 13
        // characters of "vostrel.test:". For example, "Xref: host vostrel.test:42" yields 42.
        for (const QByteArray &l : NntpPoster::readBack(servers, {"HEAD " + id}, 5000))
            if (l.startsWith("Xref:"))
                for (const QByteArray &x : l.split(' '))
                    if (x.startsWith("vostrel.test:"))
                        return x.mid(13).toLongLong();
        return 0;
    }
    // Points the default server's SMTP settings at one test port and pins the test certificate's
    // SHA-256 in every case. With login false, Login and MotDePasse are emptied, so no credentials
    // are offered.
    void smtp(quint16 port, bool tls, bool login)
    {
        TUnServeur &d = reg->ServeurDefaut();
        d.ServeurSMTP = servers.host;
        d.PortSMTP = QString::number(port);
        d.SSL = tls;
        d.EmpreinteTLS = QString::fromLatin1(servers.certSha256);
        d.Login = login ? servers.smtpUser : QString();
        d.MotDePasse = login ? servers.smtpPassword : QString();
    }

    // root supplies the context, the temporary directory and the asker stub. The refusal tests
    // script the stub's answers and read back the questions it recorded.
    TempRoot root;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
    std::unique_ptr<TDossiersLocaux> dossiers;
    std::unique_ptr<TMonEnvoiBis> q;
    int forum = 0;
    QList<QPair<int, int>> fins;
};

} // namespace

TEST_F(SendQueueTest, TwoArticlesQueuedOfflineGoOutInOrderOnceOnline)
{
    const QByteArray a = uniqueMessageId("queue1"), b = uniqueMessageId("queue2");
    for (const QByteArray &id : {a, b})
        ASSERT_TRUE(q->MemoriserNouveauMessageForum(forum, false, 0, false, true, article(id, QStringLiteral("vostrel.test")),
                                                    "Jean", id, "File", 0));
    // Waits 300 ms with events running, which gives an offline queue time to start a delivery if
    // it ever would.
    attendre([] { return false; }, 300);
    EXPECT_FALSE(q->LivraisonEnCours()) << "offline: nothing goes";
    ASSERT_EQ(q->Count(), 2);
    // Entry numbers are taken now because sent entries leave the queue, and fins reports them by
    // number.
    const int na = q->Entrees()[0].Numero, nb = q->Entrees()[1].Numero;

    q->setEnLigne(true);
    ASSERT_TRUE(attendre([&] { return fins.size() == 2 && !q->LivraisonEnCours(); }));
    // The order of fins shows the delivery order. The INN article numbers below confirm the server
    // stored the articles in that same order.
    EXPECT_EQ(fins, (QList<QPair<int, int>>{{na, reEnvoye}, {nb, reEnvoye}}));
    EXPECT_EQ(q->Count(), 0);
    const qint64 ia = numeroInn(a), ib = numeroInn(b);
    EXPECT_GT(ia, 0);
    EXPECT_GT(ib, ia) << "sent in the order they were queued";

    // Both are in sent items, byte for byte as queued.
    TMonForum envoyes(root.ctx);
    TUnForum *e = dossiers->Envoyes();
    // Opens the Sent folder's files with a separate store, so the check reads what was written to
    // disk rather than the queue's own view.
    envoyes.Ouvrir(e, ForumFichiers{reg->fichierForum(*e, QString())});
    ASSERT_EQ(envoyes.NbMessage(), 2);
    QByteArray corps;
    ASSERT_TRUE(envoyes.LireCorps(envoyes.MessageSelonID(a), corps));
    // Rebuilding the article from the same id and comparing it shows the stored copy kept the
    // dotted lines unchanged.
    EXPECT_EQ(corps, article(a, QStringLiteral("vostrel.test")));
}

TEST_F(SendQueueTest, RefusedPostYesRetriesNoRemovesCancelMovesToDrafts)
{
    // A forum whose group the server does not carry: every post is refused.
    const QString absent = QStringLiteral("vostrel.absent.") + QString::fromLatin1(uniqueMessageId("g").mid(3, 8)).toLower();
    const int inconnu = reg->CreerForum(1, absent)->Numero;
    q->setEnLigne(true);
    // Stopping the timer leaves every delivery in the loop to the explicit EnvoyerEntree calls. It
    // is stopped again after each case, so an entry kept by Yes is not resent on a tick during the
    // next case.
    q->TimerEnvoi().stop();
    // For each answer to the refusal prompt, these fields hold the expected result, whether the
    // entry stays queued and whether it lands in Drafts.
    struct Cas {
        Answer reponse;
        int resultat;
        bool resteEnFile;
        bool enBrouillon;
    };
    for (const Cas &c : {Cas{Answer::Yes, reEchec, true, false}, Cas{Answer::No, reSupprime, false, false},
                         Cas{Answer::Cancel, reBrouillon, false, true}}) {
        const QByteArray id = uniqueMessageId("refus");
        const int n = q->Enqueue(inconnu, "Refus", article(id, absent), id);
        // One scripted answer per case, and the old questions are cleared so that exactly one new
        // question can be checked.
        root.asker.answers = {c.reponse};
        root.asker.asked.clear();
        fins.clear();
        ASSERT_TRUE(q->EnvoyerEntree(n));
        ASSERT_TRUE(attendre([&] { return !fins.isEmpty(); }));
        q->TimerEnvoi().stop();
        EXPECT_EQ(fins[0], qMakePair(n, c.resultat));
        ASSERT_EQ(root.asker.asked.size(), 1);
        EXPECT_TRUE(root.asker.asked[0].contains(u"Le serveur a retourné l'erreur 411"))
            << root.asker.asked[0].toStdString();
        EXPECT_TRUE(root.asker.asked[0].contains(u"Choisissez OUI pour rééssayer"));
        EXPECT_EQ(bool(q->Find(n)), c.resteEnFile);
        if (c.resteEnFile) {
            // A non-zero DernierEssai on the kept entry shows the failed attempt was recorded.
            EXPECT_GT(q->Find(n)->DernierEssai, 0);
        }
        TMonForum brouillons(root.ctx);
        TUnForum *b = dossiers->Brouillons();
        brouillons.Ouvrir(b, ForumFichiers{reg->fichierForum(*b, QString())});
        EXPECT_EQ(brouillons.MessageSelonID(id) != nullptr, c.enBrouillon);
    }
    // Only the entry kept by Yes remains after the three cases.
    EXPECT_EQ(q->Count(), 1);
}

TEST_F(SendQueueTest, MailReachesTheServerOnEveryPortAsQueued)
{
    struct Cas {
        quint16 port;
        bool tls;
        bool login;
    };
    // STARTTLS uses tls false because encryption is negotiated on the plain connection. Only the
    // implicit-TLS port sets SSL.
    for (const Cas &c : {Cas{servers.smtpPort, false, false}, Cas{servers.smtpStartTlsPort, false, true},
                         Cas{servers.smtpsPort, true, true}}) {
        smtp(c.port, c.tls, c.login);
        const QByteArray id = uniqueMessageId("mail");
        // The quoted display name contains a comma, so the recipient list must not be split inside
        // the quotes. The body has a lone "." line, which SMTP requires to be stuffed; sent bare,
        // it would end DATA early.
        const QByteArray mail = "From: Jean Test <jean@vostrel.test>\r\nTo: \"Marie, M.\" <marie@example.org>, bob@example.org\r\n"
                                "Subject: Courrier\r\nMessage-ID: " + id + "\r\n\r\n.point\r\n.\r\ncorps\r\n";
        fins.clear();
        ASSERT_TRUE(q->MemoriserNouveauMessageEmail("marie@example.org", id, 0, false, true, mail, "Jean"));
        q->setEnLigne(true);
        ASSERT_TRUE(attendre([&] { return !fins.isEmpty(); })) << c.port;
        EXPECT_EQ(fins[0].second, reEnvoye) << c.port << " " << root.asker.asked.join(u'\n').toStdString();
        QByteArray enveloppe;
        // Returns the stored message and fills enveloppe with the server's JSON record of the
        // session.
        const QByteArray recu = servers.waitForMail(id, 10000, &enveloppe);
        EXPECT_EQ(recu, mail) << c.port;
        const QJsonObject j = QJsonDocument::fromJson(enveloppe).object();
        // The envelope sender is the From address without its display name.
        EXPECT_EQ(j.value(QStringLiteral("mail_from")).toString(), QStringLiteral("jean@vostrel.test"));
        EXPECT_EQ(j.value(QStringLiteral("rcpt_tos")).toVariant().toStringList(),
                  (QStringList{QStringLiteral("marie@example.org"), QStringLiteral("bob@example.org")}));
        // Only the two cases with a login use TLS, so the tls flag is expected to equal login.
        EXPECT_EQ(j.value(QStringLiteral("tls")).toBool(), c.login) << c.port;
        EXPECT_EQ(j.value(QStringLiteral("auth_user")).toString(), c.login ? servers.smtpUser : QString()) << c.port;
        EXPECT_EQ(q->Count(), 0);
    }
}

TEST_F(SendQueueTest, MailFailuresAreNeverReportedSent)
{
    // The password never goes over a connection without TLS: the server is asked nothing.
    smtp(servers.smtpPort, false, true);
    const QByteArray id = uniqueMessageId("clair");
    const QByteArray mail = "From: jean@vostrel.test\r\nTo: marie@example.org\r\nMessage-ID: " + id + "\r\n\r\nx\r\n";
    const int n = q->Enqueue(-1, "marie@example.org", mail, id);
    // The Yes answer keeps the entry queued, which the second half reuses.
    root.asker.answers = {Answer::Yes};
    q->setEnLigne(true);
    ASSERT_TRUE(attendre([&] { return !fins.isEmpty(); }));
    EXPECT_EQ(fins[0], qMakePair(n, int(reEchec)));
    ASSERT_EQ(root.asker.asked.size(), 1);
    EXPECT_TRUE(root.asker.asked[0].contains(u"not sent in clear")) << root.asker.asked[0].toStdString();
    EXPECT_TRUE(servers.waitForMail(id, 500).isEmpty());

    // A refused connection: no question, tried again a minute later, not at the next tick.
    QTcpServer libre;
    ASSERT_TRUE(libre.listen(QHostAddress::LocalHost));
    const quint16 ferme = libre.serverPort();
    libre.close();
    smtp(ferme, false, false);
    q->Reessayer(n);
    fins.clear();
    root.asker.asked.clear();
    // Against the refused port the send must fail without asking the user anything.
    q->Envoyer(false);
    ASSERT_TRUE(attendre([&] { return !fins.isEmpty(); }));
    EXPECT_EQ(fins[0], qMakePair(n, int(reEchec)));
    EXPECT_TRUE(root.asker.asked.isEmpty());
    // An immediate second call must not start a delivery. The send timer interval of at least
    // 50000 shows the one-minute wait, and the entry is still queued.
    q->Envoyer(true);
    EXPECT_FALSE(q->LivraisonEnCours());
    EXPECT_GE(q->TimerEnvoi().interval(), 50000);
    EXPECT_TRUE(q->Find(n));
}

TEST_F(SendQueueTest, KilledRightAfterQueueingStillSendsOnce)
{
    // Set in this process's environment, so every tool process started from here inherits it.
    qputenv("VOSTREL_SECRETS", "file");
    // A separate root for the tool, independent of the fixture's registry.
    TempRoot outil;
    auto tool = [&](const QStringList &args) {
        const ToolResult r = runTool(QStringList{QStringLiteral("--root"), outil.path()} + args);
        EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << "\n" << r.err.toStdString();
        return r;
    };
    tool({QStringLiteral("add-server"), servers.host, QStringLiteral("--port"), QString::number(servers.nntpPort)});
    tool({QStringLiteral("subscribe"), servers.host, QStringLiteral("vostrel.test")});
    const QByteArray id = uniqueMessageId("kill9");
    writeFile(outil.path() + QStringLiteral("a.nws"), article(id, QStringLiteral("vostrel.test")));

    QProcess p;
    // --hold 60 keeps the process alive after it queues, so it can be killed before any normal
    // exit path runs.
    p.start(QStringLiteral(VOSTREL_TOOL_PATH), {QStringLiteral("--root"), outil.path(), QStringLiteral("queue"),
                                                QStringLiteral("add"), QStringLiteral("--hold"), QStringLiteral("60"),
                                                QStringLiteral("vostrel.test"), outil.path() + QStringLiteral("a.nws")});
    // peek leaves the output unread while the loop waits up to 20 s for the "queued" line.
    ASSERT_TRUE(attendre([&] { p.waitForReadyRead(50); return p.peek(64).contains("queued"); }, 20000));
    p.kill();  // SIGKILL: no chance to save on the way out
    ASSERT_TRUE(p.waitForFinished(5000));
    // CrashExit confirms the process died from the kill rather than finishing.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);

    // The entry survived the kill, so it was on disk as soon as "queued" was printed.
    EXPECT_TRUE(tool({QStringLiteral("queue"), QStringLiteral("list")}).out.contains(id));
    EXPECT_TRUE(tool({QStringLiteral("queue"), QStringLiteral("send")}).out.contains("\tsent"));
    EXPECT_GT(numeroInn(id), 0);
    EXPECT_TRUE(tool({QStringLiteral("queue"), QStringLiteral("list")}).out.isEmpty());
    // After one send, the list is empty and a second send reports nothing.
    EXPECT_TRUE(tool({QStringLiteral("queue"), QStringLiteral("send")}).out.isEmpty()) << "sent once";
}
