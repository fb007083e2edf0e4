#include "store/MessagesSuivis.h"

#include "TestSupport.h"
#include "shell/DateUtil.h"
#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

constexpr uint8_t kTous = rrReponseThread | rrReponseBranche | rrReponseDirecte;

// One entry as the file holds it, built by hand: length, n, kind, ID.
QByteArray entree(int32_t longueur, int32_t n, int32_t genre, const QByteArray &id)
{
    QByteArray out(12, '\0');
    qToLittleEndian<int32_t>(longueur, out.data());
    qToLittleEndian<int32_t>(n, out.data() + 4);
    qToLittleEndian<int32_t>(genre, out.data() + 8);
    return out + id;
}

QByteArray fichier(std::initializer_list<std::pair<const char *, int>> entrees)
{
    QByteArray out("VERSION=1");
    for (const auto &[id, genre] : entrees)
        out += entree(12 + int(qstrlen(id)), int(qstrlen(id)), genre, id);
    return out;
}

} // namespace

TEST(MessagesSuivis, ReaderStopsAtADamagedEntry)
{
    vostrel::test::FakeNotifier notifier;
    TMessagesSuivis liste;
    const QByteArray endommage = QByteArray("VERSION=1") + entree(17, 5, 7, "<a@x>")
                                 + entree(1012, 1000, 0, QByteArray(1000, 'z')) + entree(17, 5, 0, "<b@x>");
    liste.lire(endommage, &notifier);
    ASSERT_EQ(liste.count(), 1);
    EXPECT_EQ(liste.at(0).Genre, 0);  // unknown kinds read as 0
    EXPECT_EQ(notifier.beeps, 1);

    liste.lire(QByteArray(QByteArray("VERSION=2") + entree(17, 5, 0, "<a@x>")), &notifier);
    EXPECT_EQ(liste.count(), 0);
    liste.lire(QByteArray(QByteArray("VERSION=1") + entree(400, 5, 0, "<a@x>")), &notifier);  // past the end
    EXPECT_EQ(liste.count(), 0);
}

TEST(MessagesSuivis, SynchronisationMatcherReportsEachAlertOnce)
{
    TMessagesSuivis liste;
    liste.lire(fichier({{"<own@x>", 0}, {"<fstart@x>", 1}, {"<fmid@x>", 0}, {"<auto@x>", 2}}), nullptr);
    ASSERT_EQ(liste.count(), 4);

    // A reply to an own message: 7 once, then nothing for a second one in the same pass.
    TRechercheReponse voulu = kTous;
    EXPECT_EQ(liste.chercher("<r@x> <own@x>", voulu).trouve, kTous);
    EXPECT_EQ(voulu, 0);
    EXPECT_EQ(liste.chercher("<r@x> <own@x>", voulu).trouve, 0);

    const struct {
        const char *refs;
        uint8_t trouve;
        bool luAuto;
    } cases[] = {
        {"<fstart@x> <z@x>", rrReponseThread, false},  // in a followed conversation, not a direct reply
        {"<fstart@x>", rrReponseThread, false},        // a followed start that is not own: no direct alert
        {"<own@x>", kTous, false},
        {"<q@x> <fmid@x> <z@x>", rrReponseThread | rrReponseBranche, false},
        {"<q@x> <FMID@x> <z@x>", 0, false},            // Message-IDs are case-sensitive
        {"<fmid@x> <z@x>", rrReponseThread, false},    // as the root it is the thread alert only
        {"<auto@x> <own@x>", 0, true},                 // an auto-read conversation wins
        {"<nothing@x>", 0, false},
    };
    for (const auto &c : cases) {
        TRechercheReponse v = kTous;
        const auto r = liste.chercher(c.refs, v);
        EXPECT_EQ(r.trouve, c.trouve) << c.refs;
        EXPECT_EQ(r.luAuto, c.luAuto) << c.refs;
        EXPECT_EQ(v, kTous & ~r.trouve) << c.refs;
    }
}

// What the store writes at closing is what the matcher looks for: a start whose References never
// resolved is keyed by their first Message-ID, whatever text comes before it.
TEST(MessagesSuivis, StoreWritesTheMissingStartAsTheMatcherTakesIt)
{
    vostrel::test::TempRoot root;
    TUnForum forum;
    forum.Numero = 1;
    forum.Serveur = 1;
    forum.Abonne = true;
    const ForumFichiers ff{root.path() + QStringLiteral("Serveur-1/fr.test")};
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ff);
    const double date = dates::toDays(root.ctx.now()) - 1;
    const struct {
        int numero;
        const char *id, *refs;
    } messages[] = {
        {1, "<propre@x>", "<racine1@x> <autre@x>"},
        {2, "<bruit@x>", "Re: (perdu) <racine2@x> <autre@x>"},
        {3, "<sansid@x>", "rien du tout"},
        {4, "<debut@x>", ""},
    };
    for (const auto &m : messages) {
        TUnMessageMem rec;
        rec.Numero = m.numero;
        rec.Date = date;
        rec.Textes.setAll(m.id, "sujet", "A <a@b>", {});
        bool insere = false;
        TUnMessageMem *x = store.AjouterMessage(rec, m.refs, false, insere, premierID(m.refs));
        ASSERT_TRUE(x);
        x->Suivi = true;
    }
    ASSERT_TRUE(store.Fermer());

    TMessagesSuivis liste;
    ASSERT_TRUE(liste.charger(ff.sui(), nullptr));
    QList<QByteArray> ids;
    for (int i = 0; i < liste.count(); ++i)
        ids << liste.at(i).MessageID;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<QByteArray>{"<debut@x>", "<racine1@x>", "<racine2@x>", "<sansid@x>"}));
    for (const char *refs : {"<racine1@x> <z@x>", "<racine2@x> <z@x>", "<debut@x> <z@x>"}) {
        TRechercheReponse v = kTous;
        EXPECT_EQ(liste.chercher(refs, v).trouve, rrReponseThread) << refs;
    }
}
