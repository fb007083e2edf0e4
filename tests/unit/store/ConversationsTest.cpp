#include "store/Conversations.h"

#include "ListeMessagesTest.h"
#include "TestSupport.h"
#include "store/UnForum.h"

#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::ListeMessagesTest;

namespace {

struct Forum {
    vostrel::test::FakeNotifier notifier;
    ListeMessagesTest liste;
    TConversations conv{liste, &notifier};

    // A new article arriving the way the store adds it: in place first, then linked.
    TUnMessageMem &arrive(int numero, const QByteArray &id, const QByteArray &refs = {}, bool lu = false,
                          const QByteArray &racine = {})
    {
        TUnMessageMem &m = liste.inserer(numero, id);
        m.Lu = lu;
        m.ToutLu = lu;
        conv.noterIntegre(numero);
        conv.LierMessage(m, refs, racine.isEmpty() ? premierID(refs) : QByteArrayView(racine));
        return m;
    }
    TUnMessageMem &n(int numero) { return *liste.MessageSelonNumero(numero); }
};

} // namespace

TEST(Conversations, ReferencesElements)
{
    EXPECT_EQ(premierID(" <a@x> <b@y>"), "<a@x>");
    EXPECT_EQ(premierID("garbage <b@y"), "");
    EXPECT_EQ(elementsReferences("<a@x><b@y>  <c@z>").size(), 3u);
    EXPECT_EQ(premierID("<bad <a@x>"), "<a@x>");  // an element starts at the last "<" before its ">"
}

TEST(Conversations, LinkingResolvesTheLatestStoredReference)
{
    Forum f;
    f.arrive(1, "<a@x>");
    // Only the first of three references is stored: it is the parent; the others stay unresolved.
    TUnMessageMem &r = f.arrive(5, "<r@x>", "<a@x> <b@x>  <c@x>");
    EXPECT_EQ(r.Pere, 1);
    EXPECT_EQ(r.Origine, 1);
    EXPECT_EQ(r.References(), "<b@x>  <c@x>");
    EXPECT_EQ(f.n(1).NbFils, 1);

    // The last stored element wins; the text after it is kept.
    TUnMessageMem &s = f.arrive(6, "<s@x>", "<a@x> <r@x> <missing@x>");
    EXPECT_EQ(s.Pere, 5);
    EXPECT_EQ(s.References(), "<missing@x>");

    // Nothing stored: a new conversation keeping the whole text.
    TUnMessageMem &t = f.arrive(7, "<t@x>", " <p@x> <q@x> ");
    EXPECT_EQ(t.Pere, -1);
    EXPECT_EQ(t.Origine, 7);
    EXPECT_EQ(t.References(), "<p@x> <q@x>");

    // No parent but the root ID is stored: the conversation is adopted, the start becomes Pere.
    TUnMessageMem &u = f.arrive(8, "<u@x>", "<p@x> <gone@x>", false, "<a@x>");
    EXPECT_EQ(u.Origine, 1);
    EXPECT_EQ(u.Pere, 1);
    EXPECT_EQ(f.n(1).NbFils, 3);

    // Message-IDs are case-sensitive; a message never becomes its own parent.
    TUnMessageMem &v = f.arrive(9, "<v@x>", "<A@x> <v@x>");
    EXPECT_TRUE(v.estDebutConversation());
    EXPECT_EQ(v.Pere, -1);
}

TEST(Conversations, LinkingUpdatesTheStart)
{
    Forum f;
    TUnMessageMem &a = f.arrive(1, "<a@x>", {}, true);
    EXPECT_TRUE(a.ToutLu);
    f.arrive(2, "<b@x>", "<a@x>");
    EXPECT_FALSE(a.ToutLu);  // an unread reply

    TUnMessageMem &own = f.arrive(10, "<own@x>", {}, true);
    own.Proprietaire = true;
    own.LuAuto = true;
    own.Etat = emSupprime;
    TUnMessageMem &mid = f.arrive(11, "<mid@x>", "<own@x>", true);
    mid.Etat = emSupprime;
    TUnMessageMem &reply = f.arrive(12, "<re@x>", "<own@x>");
    EXPECT_TRUE(reply.Lu);  // auto-read conversation

    TUnMessageMem &sub = f.liste.inserer(13, "<sub@x>");
    sub.Suivi = true;
    const auto r = f.conv.LierMessage(sub, "<own@x> <mid@x>");
    EXPECT_TRUE(r.pereProprietaire == false);  // mid is not own
    EXPECT_EQ(mid.Etat, emNormal);               // a reply brings the deleted chain back
    EXPECT_EQ(own.Etat, emNormal);
    EXPECT_TRUE(own.Suivi);                      // a followed reply makes the start followed

    TUnMessageMem &direct = f.liste.inserer(14, "<d@x>");
    EXPECT_TRUE(f.conv.LierMessage(direct, "<own@x>").pereProprietaire);

    // The rule action that ignores the conversation makes its start auto-read.
    f.arrive(20, "<c@x>");
    TUnMessageMem &ign = f.liste.inserer(21, "<ign@x>");
    f.conv.LierMessage(ign, "<c@x>", {}, true);
    EXPECT_TRUE(f.n(20).LuAuto);
    EXPECT_TRUE(ign.Lu);
}

TEST(Conversations, ShuffledArrivalIsRepairedByAFullPass)
{
    Forum f;
    int deplaces = 0;
    QObject::connect(&f.conv, &TConversations::OnReconstruitArborescence,
                     [&](TUnMessageMem *, int, int ancPere, bool info) {
                         EXPECT_EQ(ancPere, -1);
                         EXPECT_TRUE(info);
                         ++deplaces;
                     });
    // D, C, B, A arrive newest first; each starts a conversation of its own.
    f.arrive(4, "<d@x>", "<a@x> <b@x> <c@x>");
    f.arrive(3, "<c@x>", "<a@x> <b@x>", true);
    f.arrive(2, "<b@x>", "<a@x>");
    f.arrive(1, "<a@x>", {}, true);
    EXPECT_TRUE(f.n(4).estDebutConversation());

    EXPECT_TRUE(f.conv.ReconstruireThreads(nullptr, false, true));
    EXPECT_EQ(deplaces, 3);
    EXPECT_EQ(f.n(2).Pere, 1);
    EXPECT_EQ(f.n(3).Pere, 2);
    EXPECT_EQ(f.n(4).Pere, 3);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(f.n(i).Origine, 1) << i;
        EXPECT_EQ(f.n(i).References(), "") << i;
    }
    EXPECT_EQ(f.n(1).NbFils, 3);
    EXPECT_EQ(f.n(4).NbFils, 0);
    EXPECT_FALSE(f.n(1).ToutLu);
    EXPECT_EQ(f.conv.PremierNumeroIntegre, 0);

    // A second pass finds nothing to move.
    EXPECT_FALSE(f.conv.ReconstruireThreads(nullptr, false, false));
    EXPECT_EQ(deplaces, 3);
}

TEST(Conversations, RepairMergesWholeConversationsAndNeverMovesAReply)
{
    Forum f;
    f.arrive(1, "<a@x>", {}, true);
    // X answers a missing <m@x> that itself answers A; Y answers X.
    TUnMessageMem &x = f.arrive(5, "<x@y>", "<a@x> <m@x>", true, "<zz@x>");
    EXPECT_EQ(x.Pere, 1);  // A resolves directly
    f.arrive(10, "<s@x>", "<m@x>", true);
    f.arrive(11, "<t@x>", "<m@x> <s@x>", true);
    f.arrive(3, "<m@x>", "<a@x>", true);  // m arrives late, with a lower number
    EXPECT_EQ(f.n(3).Pere, 1);

    f.conv.noterIntegre(3);
    EXPECT_TRUE(f.conv.ReconstruireThreads(nullptr, true, false));
    // x already had a parent: it stays where it is, References untouched.
    EXPECT_EQ(x.Pere, 1);
    EXPECT_EQ(x.References(), "<m@x>");
    // s started a conversation of two; both join A's conversation under m.
    EXPECT_EQ(f.n(10).Pere, 3);
    EXPECT_EQ(f.n(10).Origine, 1);
    EXPECT_EQ(f.n(11).Origine, 1);
    EXPECT_EQ(f.n(11).Pere, 10);
    EXPECT_EQ(f.n(1).NbFils, 4);
    EXPECT_TRUE(f.n(1).ToutLu);

    // A start whose References name one of its own descendants is left alone (no loop).
    f.arrive(20, "<p@x>", {}, true);
    f.arrive(21, "<q@x>", "<p@x>", true);
    f.n(20).setReferences("<q@x>");
    EXPECT_EQ(f.notifier.beeps, 0);
    EXPECT_TRUE(f.conv.ReconstruireThreads(&f.n(20), false, false));
    EXPECT_EQ(f.n(20).Pere, -1);
    EXPECT_EQ(f.n(20).Origine, 20);
    EXPECT_EQ(f.notifier.beeps, 1);
}

TEST(Conversations, IncrementalRepairLooksOnlyNearTheMessage)
{
    Forum f;
    f.arrive(1, "<far@x>");
    for (int i = 2; i <= 700; ++i)
        f.arrive(i, "<f" + QByteArray::number(i) + "@x>");
    f.arrive(701, "<near@x>", "<far@x>");  // linked at once: far is stored
    TUnMessageMem &late = f.arrive(702, "<late@x>", "<gone@x>");
    late.setReferences("<far@x>");
    f.conv.noterIntegre(702);
    EXPECT_FALSE(f.conv.ReconstruireThreads(&late, true, false));  // 701 positions away
    EXPECT_TRUE(f.conv.ReconstruireThreads(&late, false, false));
    EXPECT_EQ(late.Pere, 1);
}

TEST(Conversations, APereCycleEndsEveryWalk)
{
    Forum f;
    // Corrupt links: 1 -> 2 -> 1, and 3 below 2; all in conversation 1.
    TUnMessageMem &a = f.liste.inserer(1, "<a@x>");
    TUnMessageMem &b = f.liste.inserer(2, "<b@x>");
    TUnMessageMem &c = f.liste.inserer(3, "<c@x>");
    a.Pere = 2;
    a.Origine = 1;
    b.Pere = 1;
    b.Origine = 1;
    c.Pere = 2;
    c.Origine = 1;
    a.NbFils = 2;
    b.Proprietaire = true;
    a.setReferences("<b@x>");
    b.setReferences("<a@x>");

    EXPECT_EQ(f.conv.ConstruireReferences(3, true), "<a@x> <b@x> <c@x>");
    EXPECT_EQ(f.conv.ConstruireReferences(1, false), "<b@x>");
    EXPECT_EQ(f.conv.Descendants(b).size(), 2u);  // 1 and 3, each once
    EXPECT_EQ(f.conv.NbNonLuSousArbre(b), 3);
    f.conv.MarquerBrancheLu(b, true);
    EXPECT_TRUE(a.Lu && b.Lu && c.Lu);
    c.Lu = false;
    EXPECT_EQ(f.conv.AlertesNonLus(), rrReponseThread | rrReponseBranche | rrReponseDirecte);
    f.conv.ReconstruireThreads(nullptr, false, false);
    EXPECT_EQ(a.Pere, 2);
    EXPECT_EQ(b.Pere, 1);

    // A reply below the cycle brings its deleted ancestors back, and the walk up ends.
    a.Etat = b.Etat = c.Etat = emSupprime;
    const TUnMessageMem &d = f.arrive(4, "<d@x>", "<c@x>");
    EXPECT_EQ(d.Pere, 3);
    EXPECT_TRUE(a.Etat == emNormal && b.Etat == emNormal && c.Etat == emNormal);
}

TEST(Conversations, ReadStateSpreadsThroughTheConversation)
{
    Forum f;
    TUnMessageMem &a = f.arrive(1, "<a@x>", {}, true);
    TUnMessageMem &b = f.arrive(2, "<b@x>", "<a@x>");
    TUnMessageMem &c = f.arrive(3, "<c@x>", "<a@x> <b@x>");
    TUnMessageMem &d = f.arrive(4, "<d@x>", "<a@x> <b@x> <c@x>");
    TUnMessageMem &e = f.arrive(5, "<e@x>", "<a@x>");
    EXPECT_EQ(f.conv.NbNonLuSousArbre(a), 4);
    EXPECT_EQ(f.conv.NbNonLuSousArbre(c), 2);  // c and d
    EXPECT_EQ(f.conv.NbNonLuSousArbre(e), 1);

    f.conv.MarquerBrancheLu(c, true);
    EXPECT_TRUE(c.Lu && d.Lu);
    EXPECT_FALSE(b.Lu);
    EXPECT_EQ(f.conv.NbNonLuSousArbre(c), 0);
    f.conv.MarquerBrancheLu(e, true);  // a leaf takes the state too
    EXPECT_TRUE(e.Lu);
    EXPECT_FALSE(a.ToutLu);
    f.conv.MarquerLu(b, true, false);
    EXPECT_TRUE(a.ToutLu);
    EXPECT_EQ(f.conv.NbNonLuSousArbre(c), 0);

    // Marking unread the only unread message's start clears its ToutLu.
    f.conv.MarquerLu(a, false, false);
    EXPECT_FALSE(a.ToutLu);
    f.conv.MarquerLu(a, true, false);
    EXPECT_TRUE(a.ToutLu);

    f.conv.MarquerBrancheLu(b, false);
    EXPECT_FALSE(b.Lu || c.Lu || d.Lu);
    EXPECT_TRUE(e.Lu);
    EXPECT_FALSE(a.ToutLu);

    int multi = 0;
    f.conv.OnMultiForumLu = [&](TUnMessageMem &m) {
        EXPECT_TRUE(m.Lu);
        ++multi;
    };
    d.MultiForum = true;
    f.conv.MarquerLu(e, true, true);  // read with whole: the whole conversation
    EXPECT_TRUE(b.Lu && c.Lu && d.Lu && a.ToutLu);
    EXPECT_EQ(multi, 1);
}

TEST(Conversations, MarksPropagateToTheStart)
{
    Forum f;
    TUnMessageMem &a = f.arrive(1, "<a@x>");
    TUnMessageMem &b = f.arrive(2, "<b@x>", "<a@x>");
    TUnMessageMem &c = f.arrive(3, "<c@x>", "<a@x>");
    TUnMessageMem &loose = f.arrive(4, "<l@x>", "<gone@x>", false, "<a@x>");
    f.conv.Marquer(b, true, true);
    f.conv.Marquer(c, true, true);
    EXPECT_TRUE(a.Marque);
    f.conv.Marquer(b, false, true);
    EXPECT_TRUE(a.Marque);  // c is still marked
    f.conv.Marquer(c, false, true);
    EXPECT_FALSE(a.Marque);
    f.conv.Marquer(loose, true, true);  // unresolved References: the start is left alone
    EXPECT_FALSE(a.Marque);
}

TEST(Conversations, AlertsFromUnreadReplies)
{
    const struct {
        const char *cas;
        bool debutSuivi, milieuSuivi, pereProprietaire;
        uint8_t attendu;
    } cases[] = {
        {"nothing followed", false, false, false, 0},
        {"start followed", true, false, false, rrReponseThread | rrReponseBranche},
        {"ancestor followed", false, true, false, rrReponseBranche},
        {"answers an own message", false, false, true, rrReponseThread | rrReponseBranche | rrReponseDirecte},
    };
    for (const auto &c : cases) {
        Forum f;
        f.arrive(1, "<a@x>", {}, true).Suivi = c.debutSuivi;
        f.arrive(2, "<b@x>", "<a@x>", true).Suivi = c.milieuSuivi;
        f.arrive(3, "<c@x>", "<a@x> <b@x>", true).Proprietaire = c.pereProprietaire;
        f.arrive(4, "<d@x>", "<a@x> <b@x> <c@x>");
        EXPECT_EQ(f.conv.AlertesNonLus(), c.attendu) << c.cas;
        f.n(4).Lu = true;
        EXPECT_EQ(f.conv.AlertesNonLus(), 0) << c.cas;
    }
}

TEST(Conversations, PseudoConversationsGroupStartsOfAMissingRoot)
{
    Forum f;
    TUnMessageMem &x = f.arrive(1, "<x@x>", "<root@x> <x0@x>", true);
    TUnMessageMem &y = f.arrive(2, "<y@x>", "<root@x>", true);
    f.arrive(3, "<y2@x>", "<root@x> <y@x>", true);
    y.Suivi = true;
    EXPECT_EQ(f.conv.PseudoToutLu(nullptr, x), true);
    TPseudoFils *p = f.conv.AjouterAuPseudo(nullptr, premierID(x.References()), 0, x);
    EXPECT_EQ(f.conv.AjouterAuPseudo(nullptr, premierID(y.References()), 0, y), p);
    EXPECT_EQ(f.conv.PseudoSelonID("<root@x>"), p);
    EXPECT_EQ(f.conv.PseudoSelonID("<ROOT@x>"), nullptr);
    EXPECT_EQ(p->NbMembres(), 2);
    EXPECT_EQ(p->NbFilsTotal, 1);
    EXPECT_TRUE(p->SuiviPseudo);
    EXPECT_TRUE(f.conv.PseudoToutLu(p, x));
    y.ToutLu = false;
    EXPECT_FALSE(f.conv.PseudoToutLu(p, x));

    TPseudoFils *k = f.conv.AjouterAuPseudo(nullptr, {}, 1, x);
    EXPECT_NE(k, p);
    EXPECT_EQ(k->CodeID, -1);
    EXPECT_EQ(f.conv.PseudoSelonCle(1), k);
    f.conv.ViderPseudos();
    EXPECT_EQ(f.conv.NbPseudos(), 0);
}
