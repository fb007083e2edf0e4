// The group list's core: names refused from the server, a reply applied only as a whole (full
// list, new groups, descriptions), the rows' filter and sort, and the settings copy.
#include "../store/RegistryFixture.h"
#include "FakeNntpServer.h"

#include "shell/DateUtil.h"
#include "transport/CopierConfig.h"
#include "transport/ListeGroupes.h"
#include "transport/NntpWaitSession.h"

#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Only the address and port are set; every other server field keeps its default. 119 is the
// standard NNTP port.
TUnServeur serveurTest(const QString &hote, quint16 port = 119)
{
    TUnServeur s;
    s.Adresse = hote;
    s.Port = port;
    return s;
}

TEST(ListeGroupes, GroupNamesFromOutsideAreChecked)
{
    const struct {
        const char *nom;
        bool valide;
    } cas[] = {
        {"fr.comp.lang.c++", true}, {"a", true}, {"alt.binaries.x-y_z", true},
        {"", false}, {".", false}, {"..", false}, {".fr", false}, {"fr.", false}, {"fr..comp", false},
        {"fr comp", false}, {"fr\tcomp", false}, {"fr\x01x", false}, {"fr.\x7f", false}, {"fr.\xc3\xa9t\xc3\xa9", false},
    };
    // Refused names: empty, leading, trailing or doubled dots, whitespace, control bytes, DEL and
    // non-ASCII bytes.
    for (const auto &c : cas)
        EXPECT_EQ(nomGroupeValide(QByteArrayView(c.nom)), c.valide) << c.nom;

    // From these cases: status letter y or 0 gives 0, m or 2 gives 2, and n, x or a missing letter
    // gives 1. Fields may be split by tabs or runs of spaces. The estimate is high minus low plus
    // one, computed past 32 bits: 4000000000 - 3000000001 + 1 = 1000000000, and high 0 with low 1
    // gives 0.
    const struct {
        const char *ligne;
        const char *nom;  // nullptr: refused
        int statut;
        // -1 means no usable count; rows that omit the field expect exactly that.
        int estime = -1;
    } lignes[] = {
        {"fr.a 10 1 y", "fr.a", 0, 10}, {"fr.b\t10\t1\tm", "fr.b", 2, 10}, {"fr.c  10   1   n", "fr.c", 1, 10},
        {"fr.d 10 1 x", "fr.d", 1, 10}, {"fr.e 10 1 0", "fr.e", 0, 10}, {"fr.f 10 1 2", "fr.f", 2, 10}, {"fr.g", "fr.g", 1},
        {"fr..h 10 1 y", nullptr, 0}, {"   ", nullptr, 0}, {"../x 1 1 y", nullptr, 0}, {"fr.a/b 1 1 y", "fr.a/b", 0, 1},
        // Counts: an empty group (high below low), numbers past 2^31, missing, negative or not numbers.
        {"fr.vide 0000000000 0000000001 y", "fr.vide", 0, 0}, {"fr.grand 4000000000 3000000001 y", "fr.grand", 0, 1000000000},
        {"fr.absurde 9000000000 1 y", "fr.absurde", 0, -1}, {"fr.moins -5 1 y", "fr.moins", 0, -1},
        {"fr.texte dix 1 y", "fr.texte", 0, -1}, {"fr.court 10", "fr.court", 1, -1},
    };
    for (const auto &l : lignes) {
        SCOPED_TRACE(l.ligne);
        const auto g = lireLigneGroupe(QByteArrayView(l.ligne));
        // A null name marks refused lines: doubled dots, a blank line, and a name starting with a
        // dot.
        if (!l.nom) {
            EXPECT_FALSE(g);
            continue;
        }
        // "fr.a/b" passes: the registry makes its file name safe.
        ASSERT_TRUE(g);
        EXPECT_EQ(g->nom, QByteArray(l.nom));
        EXPECT_EQ(g->statut, l.statut);
        EXPECT_EQ(g->estime, l.estime);
    }
}

// A registry that is active and has server 1 registered. recu builds a reply of the given kind by
// feeding its lines one at a time, as a session does.
struct Registre : RegistryRoot {
    Registre()
    {
        reg->setActive(true);
        reg->EnregistrerServeur(1, serveurTest(QStringLiteral("news.example")), false);
    }
    TReceptionGroupes recu(TReceptionGroupes::Genre g, const QList<QByteArray> &lignes)
    {
        TReceptionGroupes r(g);
        for (const QByteArray &l : lignes)
            r.ajouter(l);
        return r;
    }
};

TEST(ListeGroupes, FullListReplacesTheUnsubscribedGroupsAndKeepsSubscribedForums)
{
    Registre r;
    TUnForum *abonne = r.reg->CreerForum(1, QStringLiteral("fr.b"));
    ASSERT_TRUE(abonne);
    const int numero = abonne->Numero;
    // The saved list uses tab-separated number, name, status letter and description; fr.old exists
    // only here.
    writeFile(r.reg->cheminListeForums(1), "1\tfr.old\ty\tAncien\r\n2\tfr.b\ty\t\r\n");
    ASSERT_TRUE(r.reg->ChargerListeForums(1));
    ASSERT_TRUE(r.reg->ForumSelonNom(1, QStringLiteral("fr.old"), true));

    // Six lines: two have invalid names, and fr.a appears twice.
    TReceptionGroupes rep = r.recu(TReceptionGroupes::Genre::Liste,
                                   {"fr.a 10 1 y", "fr.b 5 1 m", "fr.c 3 1 x", "fr..bad 1 1 y", "bad\x01 1 1 y", "fr.a 10 1 y"});
    EXPECT_EQ(rep.recues(), 6);
    EXPECT_EQ(rep.refusees(), 2);
    EXPECT_EQ(rep.appliquer(*r.reg, 1, r.now), 2);  // fr.a (once) and fr.c; fr.b is subscribed
    // The summary takes the applied count and adds the tally of refused lines.
    EXPECT_EQ(rep.bilan(2), QStringLiteral("2 forums\r\nLignes refusées (nom de forum invalide) : 2"));

    // An unsubscribed group missing from the full reply is removed.
    EXPECT_FALSE(r.reg->ForumSelonNom(1, QStringLiteral("fr.old"), true));
    // The subscribed forum keeps its object and its number, but its status follows the reply: m
    // gives 2.
    EXPECT_EQ(abonne->Numero, numero);
    EXPECT_TRUE(abonne->Abonne);
    EXPECT_EQ(abonne->Statut, 2);
    const TUnForum *c = r.reg->ForumSelonNom(1, QStringLiteral("fr.c"), true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Statut, 1);
    // Letter x gives status 1, and groups from a full list are not marked new.
    EXPECT_FALSE(c->Nouveau);
    EXPECT_NE(c->Numero, numero);
    // Applying a full list also sets the server's new-groups date, stored in days, to the current
    // time.
    EXPECT_EQ(dates::fromDays(r.reg->ServeurSelonCode(1)->DateNouveauxForums), r.now);
    int tous = 0, abonnes = 0;
    r.reg->CompteForums(1, tous, abonnes);
    // fr.a, fr.b and fr.c.
    EXPECT_EQ(tous, 3);
    ASSERT_TRUE(r.reg->EnregistrerListeForums(1, false));
    const QByteArray liste = readFile(r.reg->cheminListeForums(1));
    EXPECT_TRUE(liste.contains("\tfr.a\ty\t")) << liste.constData();
    // fr.c was received with x and is written as n, the letter for status 1.
    EXPECT_TRUE(liste.contains("\tfr.c\tn\t"));
    EXPECT_FALSE(liste.contains("bad"));
}

TEST(ListeGroupes, NewGroupsAreAddedOnceAndMarkedNew)
{
    Registre r;
    writeFile(r.reg->cheminListeForums(1), "1\tfr.a\ty\t\r\n");
    ASSERT_TRUE(r.reg->ChargerListeForums(1));
    const struct {
        QList<QByteArray> lignes;
        const char *bilan;
    } cas[] = {
        {{}, "Pas de nouveau forum"},
        {{"fr.z 1 1 y"}, "1 nouveau forum"},
        {{"fr.a 1 1 y", "fr.n 1 1 m"}, "2 nouveaux forums"},  // fr.a is already known
    };
    // The three replies are applied in turn to one registry, so the counts below add up across
    // them.
    for (const auto &c : cas) {
        TReceptionGroupes rep = r.recu(TReceptionGroupes::Genre::Nouveaux, c.lignes);
        EXPECT_EQ(rep.bilan(rep.appliquer(*r.reg, 1, r.now)), QString::fromUtf8(c.bilan));
    }
    int tous = 0, abonnes = 0;
    r.reg->CompteForums(1, tous, abonnes);
    EXPECT_EQ(tous, 3);
    for (const char *nom : {"fr.a", "fr.z", "fr.n"}) {
        const TUnForum *f = r.reg->ForumSelonNom(1, QString::fromLatin1(nom), true);
        ASSERT_TRUE(f) << nom;
        // After these replies all three groups, fr.a included, read as new.
        EXPECT_TRUE(f->Nouveau) << nom;
    }
}

TEST(ListeGroupes, DescriptionsAreMergedByExactNameAndCounted)
{
    Registre r;
    writeFile(r.reg->cheminListeForums(1), "1\tfr.a\ty\tvieux\r\n");
    ASSERT_TRUE(r.reg->ChargerListeForums(1));
    TReceptionGroupes noms(TReceptionGroupes::Genre::Liste);
    for (int i = 0; i < 10; ++i)
        noms.ajouter(QByteArray("fr.g" + QByteArray::number(i) + " 1 1 y"));
    // A full list first creates fr.g0 to fr.g9, so that descriptions have groups to attach to.
    noms.appliquer(*r.reg, 1, r.now);
    // Twelve lines, two of them for groups the list does not have (one differs only by case).
    QList<QByteArray> lignes;
    for (int i = 9; i >= 0; --i)
        lignes << "fr.g" + QByteArray::number(i) + "\t \tGroupe <b>" + QByteArray::number(i) + "</b>";
    // FR.G1 matches no group, because names are matched with case.
    lignes << "fr.inconnu\tX" << "FR.G1\tY";
    TReceptionGroupes rep = r.recu(TReceptionGroupes::Genre::Descriptifs, lignes);
    const int n = rep.appliquer(*r.reg, 1, r.now);
    EXPECT_EQ(n, 10);
    // The count covers every line received, and the two that matched no group are reported apart.
    EXPECT_EQ(rep.bilan(n), QStringLiteral("12 descriptifs\r\nDescriptif non intégré : 2"));
    EXPECT_EQ(r.reg->ForumSelonNom(1, QStringLiteral("fr.g3"), true)->Description, QStringLiteral("Groupe <b>3</b>"));

    TReceptionGroupes vide = r.recu(TReceptionGroupes::Genre::Descriptifs, {});
    EXPECT_EQ(vide.bilan(vide.appliquer(*r.reg, 1, r.now)), QStringLiteral("Pas de descriptif disponible"));
    // An empty reply leaves the existing descriptions in place.
    EXPECT_EQ(r.reg->ForumSelonNom(1, QStringLiteral("fr.g3"), true)->Description, QStringLiteral("Groupe <b>3</b>"));

    // A single space also works as the separator. The 1500-character text is cut to
    // kDescriptionMax.
    TReceptionGroupes une = r.recu(TReceptionGroupes::Genre::Descriptifs, {"fr.g1 " + QByteArray(1500, 'x')});
    EXPECT_EQ(une.bilan(une.appliquer(*r.reg, 1, r.now)), QStringLiteral("1 descriptif"));
    EXPECT_EQ(r.reg->ForumSelonNom(1, QStringLiteral("fr.g1"), true)->Description.size(), TMonServeur::kDescriptionMax);
    EXPECT_TRUE(r.reg->ForumSelonNom(1, QStringLiteral("fr.g3"), true)->Description.isEmpty());  // cleared first
}

// The server ends the connection in the middle of a LIST reply, before the terminating dot.
TEST(ListeGroupes, ACutListLeavesTheSavedListByteIdentical)
{
    Registre r;
    FakeNntpServer server;
    ASSERT_TRUE(server.listen());
    // The script answers CAPABILITIES with 500, accepts MODE READER, then sends two group lines
    // and closes without the final dot.
    server.add(Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 ok").on("LIST", "215 list follows")
                   .line("fr.x 1 1 y").line("fr.y 1 1 y").close());
    r.reg->EnregistrerServeur(2, serveurTest(QStringLiteral("127.0.0.1"), server.port()), false);
    writeFile(r.reg->cheminListeForums(2), "7\tfr.garde\ty\tA garder\r\n8\tfr.aussi\tm\t\r\n");
    ASSERT_TRUE(r.reg->ChargerListeForums(2));
    // Forcing the flag makes the save write the file, so the snapshot is in the registry's own
    // format and the final comparison can be byte for byte.
    r.reg->ModifForums = true;
    ASSERT_TRUE(r.reg->EnregistrerListeForums(2, false));
    const QByteArray avant = readFile(r.reg->cheminListeForums(2));
    ASSERT_TRUE(avant.contains("fr.garde"));

    TReceptionGroupes rep(TReceptionGroupes::Genre::Liste);
    NntpWaitSession w(NntpWaitSession::Kind::Groups, NntpServerSettings::from(*r.reg->ServeurSelonCode(2)));
    w.onLine = [&](const QByteArray &l, int) { rep.ajouter(l); };
    int resultat = -1;
    // finished(ok) is stored as 0 or 1; -1 means the session has not finished yet.
    QObject::connect(&w, &NntpWaitSession::finished, [&](bool ok) { resultat = ok; });
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return resultat >= 0; }, 10000));
    EXPECT_EQ(resultat, 0);
    // Both lines were received but were never applied to the registry.
    EXPECT_EQ(rep.recues(), 2);
    // What the window and the tool do after a failure: the reply is dropped, the registry saved.
    r.reg->ModifForums = true;
    r.reg->setActive(false);
    // The registry is saved with its changed flag set, yet the file matches the earlier snapshot
    // byte for byte.
    EXPECT_EQ(readFile(r.reg->cheminListeForums(2)), avant);
}

TEST(ListeGroupes, FilterMatchesFirstAndSortKeepsThemFirst)
{
    Registre r;
    TReceptionGroupes liste(TReceptionGroupes::Genre::Liste);
    for (const char *l : {"fr.comp.os 1 1 y", "alt.test 1 1 m", "fr.rec.COMP 1 1 y", "de.comp 1 1 n", "zz.misc 1 1 y"})
        liste.ajouter(l);
    // Loading succeeds even though server 1 has no saved list.
    ASSERT_TRUE(r.reg->ChargerListeForums(1));
    liste.appliquer(*r.reg, 1, r.now);
    TLignesForums lignes;
    lignes.reconstruire(*r.reg, 1, false);
    ASSERT_EQ(lignes.count(), 5);
    const auto noms = [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << lignes.forum(i)->Nom;
        return out;
    };
    lignes.setFiltre(QStringLiteral("  comp "), false);
    // The spaces around the filter are ignored and matching ignores case: fr.comp.os, fr.rec.COMP
    // and de.comp match.
    EXPECT_EQ(lignes.appliquerFiltre(), 3);
    EXPECT_EQ(noms(3).join(u' '), QStringLiteral("de.comp fr.comp.os fr.rec.COMP"));
    // Sorting by name in descending order keeps the three matches ahead of the rest, and each part
    // is sorted on its own.
    lignes.trier(TLignesForums::colForum, false, false);
    EXPECT_EQ(noms(5).join(u' '), QStringLiteral("fr.rec.COMP fr.comp.os de.comp zz.misc alt.test"));
    lignes.trier(TLignesForums::colStatut, true, false);
    // y (0), n (1), m (2); equal values by name.
    EXPECT_EQ(noms(5).join(u' '), QStringLiteral("fr.comp.os fr.rec.COMP de.comp zz.misc alt.test"));
    lignes.trier(TLignesForums::colForum, true, true);  // exact comparison: upper case first
    EXPECT_EQ(noms(3).join(u' '), QStringLiteral("de.comp fr.comp.os fr.rec.COMP"));

    lignes.setFiltre(QStringLiteral("^fr\\.(comp|rec)\\."), true);
    // In pattern mode only fr.comp.os and fr.rec.COMP match the anchored expression.
    EXPECT_EQ(lignes.appliquerFiltre(), 2);
    lignes.setFiltre(QStringLiteral("(unclosed"), true);
    EXPECT_FALSE(lignes.filtreValide());
    // An invalid expression matches no row rather than all of them.
    EXPECT_EQ(lignes.appliquerFiltre(), 0);
    lignes.setFiltre(QString(), false);
    // An empty filter gives a match count of 0.
    EXPECT_EQ(lignes.appliquerFiltre(), 0);
}

TEST(ListeGroupes, SettingsCopyTakesOnlyTheChosenGroupsAndThePasswordGoesToTheSecretStore)
{
    Registre r;
    TUnForum *source = r.reg->CreerForum(1, QStringLiteral("fr.source"));
    TUnForum *cible = r.reg->CreerForum(1, QStringLiteral("fr.cible"));
    ASSERT_TRUE(source && cible);
    source->TypeSynchro = tsCorps;
    source->JoursStockage = 30;
    source->Signature = QStringLiteral("-- sig");
    source->LoginRequis = true;
    source->Login = QStringLiteral("moi");
    source->MotDePasse = QStringLiteral("s3cret");
    // The sub-groups of the synchronisation method count only with it.
    EXPECT_FALSE(copierGroupesConfig(*cible, *source, bitGroupe(gcSynchronisation) | bitGroupe(gcDureeStockage)));
    EXPECT_EQ(cible->TypeSynchro, tsPasSynchro);
    EXPECT_TRUE(copierGroupesConfig(*cible, *source, bitGroupe(gcMethodeSynchro) | bitGroupe(gcSynchronisation)
                                                        | bitGroupe(gcAuthentification)));
    EXPECT_EQ(cible->TypeSynchro, tsCorps);
    // Groups that were not chosen keep the target's own values.
    EXPECT_EQ(cible->JoursStockage, 0);
    EXPECT_TRUE(cible->Signature.isEmpty());
    EXPECT_EQ(cible->Login, QStringLiteral("moi"));
    r.reg->setActive(false);
    // Saving writes no clear password into the followed-forums file.
    EXPECT_FALSE(readFile(r.reg->cheminForumsSuivi()).contains("s3cret"));
    QString lu;
    // The password is stored in the secret store under the key derived from the target forum.
    EXPECT_EQ(r.secrets->read(TMonServeur::cleSecretForum(*cible), lu), SecretStore::Status::Ok);
    EXPECT_EQ(lu, QStringLiteral("s3cret"));
}

} // namespace
