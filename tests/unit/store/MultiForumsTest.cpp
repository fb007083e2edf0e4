/*
 * Tests the cross-post table, TMultiForums, which records each message ID by server with its
 * holder forum, number, date and read flag. The first tests load fixture files with damaged,
 * truncated and mixed-case records and check what survives and what is reported. Others save the
 * table against a golden file, or drive the add, record, mark and remove calls directly. The last
 * goes through the registry and TMonForum: flagging a cross-post in one forum lets a second forum
 * on the same server take its read state and body, before and after a registry restart.
 */
#include "store/MultiForums.h"

#include "RegistryFixture.h"
#include "TestSupport.h"
#include "shell/DateUtil.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::fixturePath;
using vostrel::test::readFile;
using vostrel::test::TempRoot;
using vostrel::test::writeFile;

namespace {

// The fixtures are dated against this "today".
const QDateTime kMaintenant(QDate(2026, 1, 15), QTime(12, 0));

// Every test builds its own fixture, so each one starts from a fresh temporary root and an empty
// table. aujourdhui is kMaintenant as a day count, so expected dates can be written as offsets
// from it.
struct MultiFixture {
    TempRoot root;
    listfile::SafeListFiles fichiers{&root.notifier};
    TMultiForums multi{root.ctx, fichiers};
    QString chemin = root.path() + QStringLiteral("msg-multi-forums.vrx");
    double aujourdhui = dates::toDays(kMaintenant);

    MultiFixture() { root.ctx.clock = [] { return kMaintenant; }; }
    void chargerFixture(const char *nom)
    {
        // ASSERT_TRUE inside a void helper returns only from the helper, so charger is skipped
        // when the copy fails and the test then fails on its own count checks.
        ASSERT_TRUE(writeFile(chemin, readFile(fixturePath(QStringLiteral("store/multi/") + QString::fromUtf8(nom)))));
        multi.charger(chemin);
    }
};

} // namespace

TEST(MultiForums, DamagedRecordsAreSkippedAndAShortLengthStopsReading)
{
    MultiFixture f;
    f.chargerFixture("multi-damaged.vrx");
    // Three records remain: one is dropped for its oversized ID, and nothing after the short
    // length is read. Each damaged record is also reported through the notifier's beeps.
    ASSERT_EQ(f.multi.count(), 3);  // the 5000-byte ID is skipped, reading stops at the length 5
    EXPECT_GE(f.root.notifier.beeps, 1);

    const TUnMultiForums *a = f.multi.MultiSelonID(1, "<a@x>");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Forum, 3);
    EXPECT_EQ(a->Numero, 42);
    EXPECT_TRUE(a->Lu);
    EXPECT_DOUBLE_EQ(a->Date, f.aujourdhui - 1);
    const TUnMultiForums *b = f.multi.MultiSelonID(2, "<b@y.fr>");
    // The date check below shows that an entry 200 days old is loaded with today's date rather
    // than dropped.
    ASSERT_TRUE(b);                         // a length that disagrees still gives the record
    EXPECT_DOUBLE_EQ(b->Date, f.aujourdhui);  // 200 days old: today
    EXPECT_EQ(f.multi.MultiSelonID(1, "<never@read>"), nullptr);

    // Same hash, different case: two entries; the server is part of the match.
    const TUnMultiForums *grand = f.multi.MultiSelonID(1, "<A@x>");
    ASSERT_TRUE(grand);
    EXPECT_EQ(grand->Numero, 8);
    EXPECT_EQ(f.multi.MultiSelonID(2, "<a@x>"), nullptr);
    EXPECT_EQ(f.multi.MultiSelonID(1, "<a@X>"), nullptr);
}

TEST(MultiForums, ALengthPastTheEndStopsWithoutLooping)
{
    MultiFixture f;
    f.chargerFixture("multi-truncated.vrx");
    // One record is read before the length that points past the end, and loading then stops.
    EXPECT_EQ(f.multi.count(), 1);
    EXPECT_GE(f.root.notifier.beeps, 1);
}

TEST(MultiForums, SaveLeavesOutOldEntriesAndDatesUndatedOnes)
{
    MultiFixture f;
    f.chargerFixture("multi-damaged.vrx");
    // A date of 0 is undated; as the test name says, saving gives it a date, and the golden file
    // holds the result.
    f.multi.MultiEnregistrer(1, "<new@z>", 0, true, 9, 7);
    // Dated 21 days ago, this entry is left out of the saved file, so it is gone after reloading.
    f.multi.MultiEnregistrer(1, "<old@z>", f.aujourdhui - 21, false, 1, 7);
    EXPECT_TRUE(f.multi.ModifMultiForums);
    ASSERT_TRUE(f.multi.enregistrer(f.chemin));
    EXPECT_FALSE(f.multi.ModifMultiForums);
    EXPECT_EQ(readFile(f.chemin), readFile(fixturePath(QStringLiteral("store/multi/multi-golden.vrx"))));

    f.multi.charger(f.chemin);
    // 3 loaded + 2 recorded - 1 left out on save = 4.
    EXPECT_EQ(f.multi.count(), 4);
    EXPECT_EQ(f.multi.MultiSelonID(1, "<old@z>"), nullptr);
}

TEST(MultiForums, EnregistrerNeverClearsReadAndRetirerRemoves)
{
    MultiFixture f;
    const char *ids[] = {"<z@q.fr>", "<m@q.fr>", "<a@q.fr>", "<b>", "<part1@host.example.org>"};
    for (const char *id : ids)
        f.multi.MultiAjouter(1, id);
    // Entries are kept ordered by CodeID. The check is non-decreasing because two IDs can share a
    // code, as the mixed-case case above shows.
    for (int i = 1; i < f.multi.count(); ++i)
        EXPECT_LE(f.multi.at(i - 1).CodeID, f.multi.at(i).CodeID);
    for (const char *id : ids)
        ASSERT_TRUE(f.multi.MultiSelonID(1, id)) << id;

    TUnMultiForums *e = f.multi.MultiEnregistrer(1, "<m@q.fr>", 46000, true, 12, 3);
    // A second record with date 0 and Lu false keeps the earlier date and read flag, but takes the
    // new number and forum.
    f.multi.MultiEnregistrer(1, "<m@q.fr>", 0, false, 13, 4);
    EXPECT_TRUE(e->Lu);
    EXPECT_EQ(e->Numero, 13);
    EXPECT_EQ(e->Forum, 4);
    EXPECT_EQ(e->Date, 46000);
    // Only MultiMarquerLu clears the read flag.
    f.multi.MultiMarquerLu(1, "<m@q.fr>", false, 46001);
    EXPECT_FALSE(f.multi.MultiSelonID(1, "<m@q.fr>")->Lu);

    EXPECT_TRUE(f.multi.MultiRetirer(1, "<m@q.fr>"));
    // Removing an ID that is no longer there returns false and changes nothing: 5 - 1 = 4.
    EXPECT_FALSE(f.multi.MultiRetirer(1, "<m@q.fr>"));
    EXPECT_EQ(f.multi.count(), 4);
}

// Through the registry: a cross-post fetched in one forum is recorded, the other forum takes its
// read state and body, and reading it there shows in the first forum once it is opened again,
// also after the registry was saved and loaded.
TEST(MultiForums, ACrossPostReadInOneForumShowsReadInTheOther)
{
    vostrel::test::RegistryRoot r;
    r.reg->setActive(true);
    TUnServeur serveur;
    serveur.Adresse = QStringLiteral("h");
    // Two servers with the same address; the forum on server 2 shows that a shared address does
    // not make forums match.
    r.reg->EnregistrerServeur(1, serveur, false);
    r.reg->EnregistrerServeur(2, serveur, false);
    const int a = r.reg->CreerForum(1, QStringLiteral("fr.a"))->Numero;
    const int b = r.reg->CreerForum(1, QStringLiteral("fr.b"))->Numero;
    r.reg->CreerForum(2, QStringLiteral("fr.c"));
    const double date = dates::toDays(r.now) - 2;
    const QByteArray article = "Newsgroups: fr.a,fr.b\r\nMessage-ID: <x@y>\r\n\r\ncorps\r\n";
    auto ajouter = [&](TMonForum &store, int numero, const QByteArray &id) {
        TUnMessageMem rec;
        rec.Numero = numero;
        rec.Date = date;
        rec.Textes.setAll(id, "sujet", "A <a@b>", {});
        bool insere = false;
        return store.AjouterMessage(rec, {}, true, insere, {});
    };

    TMonForum store(r.root.ctx);
    store.Ouvrir(*r.reg, a);
    TUnMessageMem *x = ajouter(store, 10, "<x@y>");
    ASSERT_TRUE(x && store.EcrireCorps(x, article));
    TUnMessageMem *seul = ajouter(store, 11, "<seul@y>");
    const struct {
        const char *groupes;
        bool croise;
    } cas[] = {{"fr.a", false}, {"fr.a, fr.c", false}, {"fr.zz,fr.a", false}, {"fr.a, FR.B", true}};
    for (const auto &c : cas)
        EXPECT_EQ(store.NoterMultiForum(*seul, c.groupes), c.croise) << c.groupes;
    // The probe entry is removed so that only <x@y> stays in the table, which the count after the
    // restart relies on.
    r.reg->MultiForums().MultiRetirer(1, "<seul@y>");
    ASSERT_TRUE(store.NoterMultiForum(*x, "fr.a,fr.b"));
    EXPECT_TRUE(x->MultiForum);
    ASSERT_TRUE(store.Fermer());

    // The other forum: flagged, body copied in from the holder.
    store.Ouvrir(*r.reg, b);
    TUnMessageMem *y = ajouter(store, 3, "<x@y>");
    ASSERT_TRUE(y);
    // Adding the same ID in fr.b flags it and copies the body from fr.a (Charge), but does not
    // mark it read.
    EXPECT_TRUE(y->MultiForum && y->Charge && !y->Lu);
    QByteArray corps;
    EXPECT_TRUE(store.gestionCorps().Lire(3, date, corps));
    EXPECT_EQ(corps, article);
    store.MarquerLu(y, true);
    // Marking it read in fr.b updates the shared entry.
    EXPECT_TRUE(r.reg->MultiForums().MultiSelonID(1, "<x@y>")->Lu);
    ASSERT_TRUE(store.Fermer());
    store.Ouvrir();

    // Saved with the registry's lists, and loaded at its step.
    r.reg->setActive(false);
    EXPECT_TRUE(QFile::exists(r.reg->cheminMultiForums()));
    r.restart();
    r.reg->setActive(true);
    ASSERT_EQ(r.reg->MultiForums().count(), 1);
    store.Ouvrir(*r.reg, a);
    x = store.MessageSelonNumero(10);
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->Lu && x->ToutLu && x->MultiForum);
    // Only number 11 is unread after reopening, so the unread count is 1.
    EXPECT_FALSE(store.MessageSelonNumero(11)->Lu);
    EXPECT_EQ(store.NbNonLu(), 1);

    // A failed body copy clears the entry's holder and read flag.
    store.Ouvrir();
    // Deleting fr.a's body folder makes the next copy from the holder fail.
    QDir(r.reg->dossierCorpsForum(*r.reg->ForumSelonNumero(a))).removeRecursively();
    store.Ouvrir(*r.reg, b);
    TUnMessageMem *z = ajouter(store, 4, "<x@y>");
    ASSERT_TRUE(z);
    EXPECT_FALSE(z->Charge);
    EXPECT_EQ(r.reg->MultiForums().MultiSelonID(1, "<x@y>")->Forum, 0);
}
