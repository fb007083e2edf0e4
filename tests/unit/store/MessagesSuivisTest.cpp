#include "store/MessagesSuivis.h"

#include "TestSupport.h"
#include "store/UnForum.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

constexpr double kAujourdhui = 46000;
constexpr uint8_t kTous = rrReponseThread | rrReponseBranche | rrReponseDirecte;

TUnMessageMem message(int numero, const QByteArray &id, int origine, double date = kAujourdhui)
{
    TUnMessageMem m;
    m.Numero = numero;
    m.Origine = origine;
    m.setMessageID(id);
    m.Date = date;
    return m;
}

// One entry as the file holds it, built by hand: length, n, kind, ID.
QByteArray entree(int32_t longueur, int32_t n, int32_t genre, const QByteArray &id)
{
    QByteArray out(12, '\0');
    qToLittleEndian<int32_t>(longueur, out.data());
    qToLittleEndian<int32_t>(n, out.data() + 4);
    qToLittleEndian<int32_t>(genre, out.data() + 8);
    return out + id;
}

} // namespace

TEST(MessagesSuivis, WriterKeepsRecentFollowedOwnAndAutoReadAndNothingTheReaderRefuses)
{
    TUnMessageMem suiviDebut = message(1, "<start@x>", 1);
    suiviDebut.Suivi = true;
    TUnMessageMem auto_ = message(2, "<auto@x>", 2);
    auto_.LuAuto = true;
    auto_.Proprietaire = true;
    TUnMessageMem propre = message(3, "<own@x>", 1);
    propre.Proprietaire = true;
    TUnMessageMem orphelin = message(4, "<orphan@x>", 4);  // a start whose root is missing
    orphelin.Suivi = true;
    orphelin.setReferences("<root@x> <mid@x>");
    TUnMessageMem vieux = message(5, "<old@x>", 5, kAujourdhui - 91);
    vieux.Suivi = true;
    TUnMessageMem rien = message(6, "<plain@x>", 1);
    TUnMessageMem long_ = message(7, "<" + QByteArray(986, 'l') + ">", 7);  // 988 bytes: entry of 1000
    long_.Suivi = true;
    TUnMessageMem limite = message(8, "<" + QByteArray(985, 'k') + ">", 8);  // entry of 999
    limite.Proprietaire = true;

    const QByteArray octets =
        TMessagesSuivis::contenu({&suiviDebut, &auto_, &propre, &orphelin, &vieux, &rien, &long_, &limite}, kAujourdhui);
    TMessagesSuivis liste;
    vostrel::test::FakeNotifier notifier;
    liste.lire(octets, &notifier);
    EXPECT_EQ(notifier.beeps, 0);
    ASSERT_EQ(liste.count(), 5);
    QMap<QByteArray, int> genres;
    for (int i = 0; i < liste.count(); ++i)
        genres[liste.at(i).MessageID] = liste.at(i).Genre;
    EXPECT_EQ(genres.value("<start@x>"), 1);
    EXPECT_EQ(genres.value("<auto@x>"), 2);
    EXPECT_EQ(genres.value("<own@x>"), 0);
    EXPECT_EQ(genres.value("<root@x>"), 1);  // the first unresolved reference stands for it
    EXPECT_TRUE(genres.contains(limite.MessageID().toByteArray()));

    EXPECT_TRUE(TMessagesSuivis::contenu({&rien, &vieux}, kAujourdhui).isEmpty());
}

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
    TUnMessageMem own = message(1, "<own@x>", 9);
    own.Proprietaire = true;
    TUnMessageMem start = message(2, "<fstart@x>", 2);
    start.Suivi = true;
    TUnMessageMem branch = message(3, "<fmid@x>", 2);
    branch.Suivi = true;
    TUnMessageMem autoRead = message(4, "<auto@x>", 4);
    autoRead.LuAuto = true;
    TMessagesSuivis liste;
    liste.lire(TMessagesSuivis::contenu({&own, &start, &branch, &autoRead}, kAujourdhui), nullptr);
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
