#include "store/MessagesSuivis.h"

#include "TestSupport.h"
#include "store/UnForum.h"

#include <QtEndian>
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
