// The send queue's files and decisions without a server: numbering, the list file and its dates,
// orphan article files taken back, the results moving articles to folders, what the tick picks.
#include "compose/MonEnvoiBis.h"

#include "../store/RegistryFixture.h"
#include "shell/DateUtil.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Gives each queue test a registry with server 1 and one forum under it, plus the local folders
// and the send queue built on top of them.
struct File {
    RegistryRoot r;
    std::unique_ptr<TDossiersLocaux> dossiers;
    std::unique_ptr<TMonEnvoiBis> q;
    // Number of the forum created in the constructor; the tests enqueue articles for it.
    int forum = 0;

    File()
    {
        demarrer();
        TUnServeur s;
        s.Adresse = QStringLiteral("127.0.0.1");
        s.Port = 1;  // nothing listens there
        // The forum below is created under this server's number 1.
        r.reg->EnregistrerServeur(1, s, false);
        forum = r.reg->CreerForum(1, QStringLiteral("vostrel.test"))->Numero;
    }
    // Builds in the order the queue needs: folders plugged in, registry made active, then the
    // queue built on both and activated; each restart goes through the same steps.
    void demarrer()
    {
        dossiers = std::make_unique<TDossiersLocaux>(r.root.ctx, *r.reg);
        dossiers->brancher();
        r.reg->setActive(true);
        q = std::make_unique<TMonEnvoiBis>(r.root.ctx, *r.reg, *dossiers);
        q->setActive(true);
    }
    // As after a crash of the queue: it saves nothing on the way out but what it saved at each change.
    void redemarrer()
    {
        // The queue goes first so that nothing from the old start survives the registry restart,
        // and the new queue sees only the list file and article files on disk.
        q.reset();
        r.reg->setActive(false);
        r.restart();
        demarrer();
    }
    QString dossierA() const { return q->dossierArticles(); }
    // The messages of a local folder, as the store shows them once its journal is integrated.
    QList<QByteArray> contenu(TUnForum *f)
    {
        // A separate store opened on the folder's files shows what was really written, not what
        // the live folder holds in memory.
        TMonForum store(r.root.ctx);
        store.Ouvrir(f, ForumFichiers{r.reg->fichierForum(*f, QString())});
        QList<QByteArray> out;
        for (int i = 0; i < store.NbMessage(); ++i)
            if (TUnMessageMem *m = store.MessageSelonIndice(i); m && m->Etat == emNormal) {
                QByteArray corps;
                store.LireCorps(m, corps);
                out << corps;
            }
        return out;
    }
};

// Builds a minimal CRLF article whose Newsgroups comes from groupes and whose Message-ID is
// "<id@x>". Its body line starts with a dot, and the comparisons below expect it back byte for
// byte.
QByteArray article(const char *id, const char *groupes = "vostrel.test")
{
    return QByteArray("From: Moi <moi@vostrel.test>\r\nNewsgroups: ") + groupes + "\r\nSubject: Essai " + id
           + "\r\nMessage-ID: <" + id + "@x>\r\n\r\n.ligne\r\ncorps\r\n";
}

} // namespace

// NewNumber returns one above the highest of the sent folder's last local number, the outbox's
// largest number and any numbered file in the article folder, whatever its extension: 4 gives 5, 6
// gives 7, 9.envoye gives 10, 12.new gives 13.
TEST(MonEnvoiBis, NumbersStayAboveEveryRecordEntryAndFile)
{
    File f;
    EXPECT_EQ(f.q->NewNumber(), 1);
    f.dossiers->Envoyes()->DernierMessageLocal = 4;
    EXPECT_EQ(f.q->NewNumber(), 5);
    f.dossiers->AEnvoyer()->PlusGrandNumero = 6;
    EXPECT_EQ(f.q->NewNumber(), 7);
    writeFile(f.dossierA() + QStringLiteral("9.envoye"), "x");  // a file left aside still holds its number
    EXPECT_EQ(f.q->NewNumber(), 10);
    writeFile(f.dossierA() + QStringLiteral("12.new"), "orphan");
    EXPECT_EQ(f.q->NewNumber(), 13);
    // Enqueue uses the number NewNumber would give, so it takes 13, not the 12 of the orphan file.
    const int n = f.q->Enqueue(f.forum, "Sujet", article("a"), "<a@x>");
    EXPECT_EQ(n, 13);
    EXPECT_EQ(f.q->NewNumber(), 14);
    EXPECT_EQ(readFile(f.q->cheminArticle(12)), "orphan") << "an existing .new file is never overwritten";
    // Only the enqueued entry is counted; the orphan 12.new is not adopted while the queue runs.
    EXPECT_EQ(f.dossiers->AEnvoyer()->Total, 1);
}

TEST(MonEnvoiBis, ListFileDatesAndEscapesReadBackInPlace)
{
    File f;
    const QString chemin = f.q->cheminEnvois();
    // Each listed entry needs an article file, or it would be dropped when loaded.
    for (int n : {1, 2, 3, 4, 5})
        writeFile(f.q->cheminArticle(n), article(QByteArray::number(n).constData()));
    // ISO, the older day/month/year form, "0", an unreadable date between two good ones, a comment.
    writeFile(chemin, "; comment\r\n"
                      "1\t4\t2025-06-02T09:00:00\tSujet\x03" "avec tab\t<1@x>\r\n"
                      "2\t-1\t01/06/2025 08:00:00\tdest@x\t<2@x>\r\n"
                      "3\t4\tn'importe quoi\tTrois\t<3@x>\r\n"
                      "\r\n"
                      "4\t4\t2025-06-02T11:00:00\tQuatre\x01ligne\t<4@x>\r\n"
                      "5\t4\t0\tCinq\t<5@x>\r\n");
    // The restart makes the queue read the hand-written list file.
    f.redemarrer();
    ASSERT_EQ(f.q->Count(), 5);
    // In the list file \x03 stands for a tab in the subject and \x01 for a line break.
    EXPECT_EQ(f.q->Find(1)->Sujet, "Sujet\tavec tab");
    EXPECT_EQ(f.q->Find(4)->Sujet, "Quatre\nligne");
    EXPECT_EQ(f.q->Find(2)->Destination, -1);
    // The day/month/year form is read as local time.
    EXPECT_EQ(dates::fromDays(f.q->Find(2)->DateEnvoi), QDateTime(QDate(2025, 6, 1), QTime(8, 0), Qt::LocalTime));
    // Entries whose date does not read keep their place in the order of sending.
    QList<int> ordre;
    QSet<int> vus;
    // Each picked entry goes into vus so the next call skips it; the loop ends when PickNext finds
    // nothing. Entry 2 has the earliest date and comes first; 3 with its unreadable date stays
    // between 1 and 4, and 5 with "0" stays last.
    while (TUnEnvoiBis *e = f.q->PickNext(true, nullptr, vus)) {
        ordre << e->Numero;
        vus.insert(e->Numero);
    }
    EXPECT_EQ(ordre, (QList<int>{2, 1, 3, 4, 5}));

    // Written back in the one fixed form, and re-read the same whatever the locale.
    f.q->Finish(2, reSupprime);
    const QByteArray ecrit = readFile(chemin);
    EXPECT_TRUE(ecrit.contains("1\t4\t2025-06-02T09:00:00\tSujet\x03" "avec tab\t<1@x>\r\n")) << ecrit.toStdString();
    EXPECT_FALSE(ecrit.contains("\t2\t")) << ecrit.toStdString();
    // An English locale for one restart only, so that the dates read back must not depend on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    f.redemarrer();
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(f.q->Count(), 4);
    // The entry written with "0" now reads back with a date above zero.
    EXPECT_GT(f.q->Find(5)->DateEnvoi, 0);

    // A missing article file drops its entry, and the list is saved without it.
    QFile::remove(f.q->cheminArticle(3));
    // LoadArticle fails on a missing file, drops the entry and saves the list at once.
    EXPECT_FALSE(f.q->LoadArticle(3, nullptr, false));
    EXPECT_FALSE(f.q->Find(3));
    EXPECT_FALSE(readFile(chemin).contains("<3@x>"));
}

TEST(MonEnvoiBis, QueuedArticlesSurviveACrashAndOrphansAreTakenBack)
{
    File f;
    // Enqueue writes the article file before returning, with exactly the given bytes.
    const int n = f.q->Enqueue(f.forum, "Essai a", article("a"), "<a@x>");
    ASSERT_GT(n, 0);
    EXPECT_EQ(readFile(f.q->cheminArticle(n)), article("a"));
    // Orphans: the program died between the article file and the list line.
    writeFile(f.q->cheminArticle(20), article("b"));
    writeFile(f.q->cheminArticle(21), "From: Moi <moi@x>\r\nTo: Toi <toi@y>\r\nSubject: Mail\r\nMessage-ID: <m@x>\r\n\r\nx\r\n");
    writeFile(f.q->cheminArticle(22), article("c", "groupe.inconnu"));
    f.redemarrer();
    ASSERT_TRUE(f.q->Find(n));
    EXPECT_EQ(f.q->Find(n)->MessageID, "<a@x>");
    ASSERT_TRUE(f.q->Find(20));
    // The Newsgroups header maps to the known forum.
    EXPECT_EQ(f.q->Find(20)->Destination, f.forum);
    EXPECT_EQ(f.q->Find(20)->MessageID, "<b@x>");
    ASSERT_TRUE(f.q->Find(21));
    // A mail gets destination -1, and its subject field takes the value of its To header.
    EXPECT_EQ(f.q->Find(21)->Destination, -1);
    EXPECT_EQ(f.q->Find(21)->Sujet, "Toi <toi@y>");
    EXPECT_FALSE(f.q->Find(22)) << "no destination: left where it is";
    EXPECT_TRUE(QFileInfo::exists(f.q->cheminArticle(22)));
    EXPECT_TRUE(readFile(f.q->cheminEnvois()).contains("<b@x>")) << "adopted entries are saved at once";
}

TEST(MonEnvoiBis, ResultsMoveArticlesOnceAndKeepFailuresQueued)
{
    File f;
    // One entry for each result, so that each path to a folder or out of the queue is checked
    // separately.
    const int envoye = f.q->Enqueue(f.forum, "Essai s", article("s"), "<s@x>");
    const int brouillon = f.q->Enqueue(f.forum, "Essai d", article("d"), "<d@x>");
    const int supprime = f.q->Enqueue(f.forum, "Essai x", article("x"), "<x@x>");
    const int echec = f.q->Enqueue(f.forum, "Essai e", article("e"), "<e@x>");
    EXPECT_EQ(f.dossiers->AEnvoyer()->Total, 4);

    EXPECT_TRUE(f.q->Finish(envoye, reEnvoye));
    // Finish returns false for a number no longer in the queue.
    EXPECT_FALSE(f.q->Finish(envoye, reEnvoye)) << "a second completion stores nothing";
    EXPECT_TRUE(f.q->Finish(brouillon, reBrouillon));
    EXPECT_TRUE(f.q->Finish(supprime, reSupprime));
    // reEchec and reAttente both keep the entry; the second call on it still returns true.
    EXPECT_TRUE(f.q->Finish(echec, reEchec));
    EXPECT_TRUE(f.q->Finish(echec, reAttente));

    // reEnvoye stores the article in the sent folder, reBrouillon in drafts; reSupprime stores it
    // nowhere.
    EXPECT_EQ(f.contenu(f.dossiers->Envoyes()), (QList<QByteArray>{article("s")}));
    EXPECT_EQ(f.contenu(f.dossiers->Brouillons()), (QList<QByteArray>{article("d")}));
    for (int n : {envoye, brouillon, supprime}) {
        EXPECT_FALSE(f.q->Find(n)) << n;
        EXPECT_FALSE(QFileInfo::exists(f.q->cheminArticle(n))) << "a dropped file would come back at the next start";
    }
    ASSERT_TRUE(f.q->Find(echec));
    // A failure stamps DernierEssai with the fixture's clock, in days.
    EXPECT_DOUBLE_EQ(f.q->Find(echec)->DernierEssai, dates::toDays(f.r.now));
    EXPECT_EQ(f.dossiers->AEnvoyer()->Total, 1);
    // The restart shows the failed entry was saved and the finished ones were not.
    f.redemarrer();
    EXPECT_EQ(f.q->Count(), 1);
    EXPECT_TRUE(f.q->Find(echec));
}

TEST(MonEnvoiBis, UndeliverableEntriesAreStampedAndBlockNothing)
{
    File f;
    // The forum is deleted after enqueueing, so its entry points at a forum that no longer exists.
    TUnForum *perdu = f.r.reg->CreerForum(1, QStringLiteral("vostrel.perdu"));
    const int sansForum = f.q->Enqueue(perdu->Numero, "Perdu", article("p"), "<p@x>");
    f.r.reg->SupprimerForum(perdu->Numero);
    // A mail entry (destination -1) while no SMTP is set up, as the warning checked below shows.
    const int mail = f.q->Enqueue(-1, "toi@y", "From: moi@x\r\nTo: toi@y\r\n\r\nx\r\n", "<m@x>");
    const int poste = f.q->Enqueue(f.forum, "Essai", article("z"), "<z@x>");

    // Not yet online: Envoyer starts nothing and stamps nothing.
    f.q->Envoyer(true);
    EXPECT_FALSE(f.q->LivraisonEnCours()) << "offline: nothing goes";
    EXPECT_DOUBLE_EQ(f.q->Find(sansForum)->DernierEssai, 0);

    f.q->setEnLigne(true);
    f.q->Envoyer(true);
    EXPECT_TRUE(f.q->LivraisonEnCours());
    // The two undeliverable entries are stamped with a try and skipped, and delivery starts on the
    // third.
    EXPECT_EQ(f.q->NumeroEnCours(), poste) << "the entries ahead of it that cannot go do not hold it back";
    EXPECT_GT(f.q->Find(sansForum)->DernierEssai, 0);
    EXPECT_GT(f.q->Find(mail)->DernierEssai, 0);
    // Exactly one warning, about SMTP; the entry with the deleted forum raises none.
    ASSERT_EQ(f.r.root.notifier.warnings.size(), 1);
    EXPECT_TRUE(f.r.root.notifier.warnings[0].contains(u"définir le SMTP"));

    // The next ticks show no second box and pick nothing before a minute has passed.
    f.q->AnnulerLivraison();
    // Lets the cancellation run out before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.q->LivraisonEnCours());
    f.q->Envoyer(true);
    f.q->Envoyer(true);
    EXPECT_FALSE(f.q->LivraisonEnCours());
    EXPECT_EQ(f.r.root.notifier.warnings.size(), 1);
    // The timer stays armed, with an interval from 2 to 60 seconds, and all three entries stay
    // queued.
    EXPECT_TRUE(f.q->TimerEnvoi().isActive());
    EXPECT_GE(f.q->TimerEnvoi().interval(), 2000);
    EXPECT_LE(f.q->TimerEnvoi().interval(), 60000);
    EXPECT_EQ(f.q->Count(), 3);
}

TEST(MonEnvoiBis, HandOverWritesAPrivateCopyAndHonoursTheVeto)
{
    File f;
    int appels = 0;
    bool veto = true;
    // Hook run before a message is queued. It checks that the file it gets is readable and
    // writable by its owner only, and returns false to veto.
    f.q->AvantEnvoi = [&](int forum, int source, const QString &fichier, bool &reecrit) {
        ++appels;
        EXPECT_EQ(QFileInfo(fichier).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        // Only the mail call reaches the hook with forum 0 and source 0; the rewrite there becomes
        // the queued article.
        if (forum == 0 && source == 0 && !veto) {
            writeFile(fichier, "From: moi@x\r\nTo: autre@y\r\n\r\nreecrit\r\n");
            reecrit = true;
        }
        return !veto;
    };
    // The forum message is vetoed and not queued.
    EXPECT_FALSE(f.q->MemoriserNouveauMessageForum(f.forum, false, 0, false, true, article("v"), "moi", "<v@x>", "S", 0));
    // The mail call returns true even when vetoed, yet nothing is queued.
    EXPECT_TRUE(f.q->MemoriserNouveauMessageEmail("toi@y", "<w@x>", 0, false, true, "To: toi@y\r\n\r\nx\r\n", "moi"));
    EXPECT_EQ(f.q->Count(), 0) << "a vetoed message is never queued";
    veto = false;
    EXPECT_TRUE(f.q->MemoriserNouveauMessageEmail("toi@y", "<w@x>", 0, false, true, "To: toi@y\r\n\r\nx\r\n", "moi"));
    ASSERT_EQ(f.q->Count(), 1);
    EXPECT_EQ(readFile(f.q->cheminArticle(f.q->Entrees()[0].Numero)), "From: moi@x\r\nTo: autre@y\r\n\r\nreecrit\r\n");
    // One hook call for each of the three Memoriser calls.
    EXPECT_EQ(appels, 3);
    // A "dernier message.nws" file is left in the root folder.
    EXPECT_TRUE(QFileInfo::exists(f.r.root.path() + QStringLiteral("dernier message.nws")));
}

TEST(MonEnvoiBis, OversizedArticleAsksBeforeSplitting)
{
    File f;
    TUnForum *fo = f.r.reg->ForumSelonNumero(f.forum);
    // A limit of 1 ko, which this article exceeds.
    fo->TailleMaxi = 1;
    // article("g") is 110 bytes; with 60 lines of 62 bytes it comes to 3830.
    QByteArray gros = article("g");
    for (int i = 0; i < 60; ++i)
        gros += QByteArray(60, 'x') + "\r\n";  // about 3.7 kB
    // Answers used in order, one for each question: Cancel, then No, then Yes.
    f.r.root.asker.answers = {Answer::Cancel, Answer::No, Answer::Yes};
    EXPECT_FALSE(f.q->MemoriserNouveauMessageForum(f.forum, false, 0, false, true, gros, "m", "<g@x>", "S", 0));
    ASSERT_EQ(f.r.root.asker.asked.size(), 1);
    // The size shown is size/1024+1, here 3830/1024+1 = 4, so "(4 ko au lieu de 1 ko)".
    const QString taille = QStringLiteral("(%1 ko au lieu de 1 ko)").arg(gros.size() / 1024 + 1);
    EXPECT_TRUE(f.r.root.asker.asked[0].contains(taille)) << f.r.root.asker.asked[0].toStdString();
    EXPECT_EQ(f.q->Count(), 0);
    // No: the article is queued whole, as one entry.
    EXPECT_TRUE(f.q->MemoriserNouveauMessageForum(f.forum, false, 0, false, true, gros, "m", "<g@x>", "S", 0));
    EXPECT_EQ(f.q->Count(), 1);
    // Yes: the article is split, which adds at least four entries.
    EXPECT_TRUE(f.q->MemoriserNouveauMessageForum(f.forum, false, 0, false, true, gros, "m", "<g@x>", "S", 0));
    EXPECT_GE(f.q->Count(), 1 + 4);
    fo->ConfirmerScission = false;
    EXPECT_TRUE(f.q->MemoriserNouveauMessageForum(f.forum, false, 0, false, true, gros, "m", "<g@x>", "S", 0));
    // Three questions, one for each of the three earlier calls; the fourth asks nothing.
    EXPECT_EQ(f.r.root.asker.asked.size(), 3) << "no question when the forum splits without asking";
}

// Opening the outbox lists the queue as read messages whose bodies are the queued articles; the
// folder's store never writes them to its own files, so a sent entry does not come back.
TEST(MonEnvoiBis, OutboxViewListsTheQueueAndKeepsNothingOfItsOwn)
{
    File f;
    const int article1 = f.q->Enqueue(f.forum, "Essai a", article("a"), "<a@x>");
    const int courriel = f.q->Enqueue(-1, "dest@example.com", article("m"), "<m@x>");
    // Opens a view on the outbox, fills it from the queue and returns how many messages were
    // added.
    const auto ouvrir = [&](TMonForum &vue) {
        vue.Ouvrir(*f.r.reg, f.dossiers->AEnvoyer()->Numero);
        return f.q->RemplirVueEnvois(vue);
    };
    {
        TMonForum vue(f.r.root.ctx);
        EXPECT_EQ(ouvrir(vue), 2);
        EXPECT_EQ(f.q->RemplirVueEnvois(vue), 0) << "an entry already listed is not listed twice";
        EXPECT_EQ(vue.NbNonLu(), 0);
        struct Attendu {
            int numero;
            const char *id, *sujet, *auteur;
        } attendus[] = {{article1, "<a@x>", "Essai a", "vostrel.test"}, {courriel, "<m@x>", "dest@example.com", "Envoi par mail"}};
        for (const Attendu &a : attendus) {
            TUnMessageMem *m = vue.MessageSelonNumero(a.numero);
            ASSERT_TRUE(m) << a.numero;
            EXPECT_EQ(m->MessageID(), QByteArrayView(a.id));
            EXPECT_EQ(m->Sujet(), QByteArrayView(a.sujet));
            EXPECT_EQ(QString::fromUtf8(m->Emetteur()), QString::fromUtf8(a.auteur));
            // Listed entries come already read and loaded, dated with their DateEnvoi.
            EXPECT_TRUE(m->Lu && m->Charge);
            EXPECT_DOUBLE_EQ(m->Date, f.q->Find(a.numero)->DateEnvoi);
        }
        EXPECT_TRUE(vue.Fermer());
    }
    // The sent article leaves the queue before the outbox is opened again.
    ASSERT_TRUE(f.q->Finish(article1, reEnvoye));
    TMonForum vue(f.r.root.ctx);
    EXPECT_EQ(ouvrir(vue), 1);
    EXPECT_EQ(vue.NbMessage(), 1) << "the closed outbox wrote its listed messages to its own files";
    EXPECT_TRUE(vue.MessageSelonNumero(courriel));
}
