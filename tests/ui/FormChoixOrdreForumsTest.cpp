/*
 * Tests the dialog that orders servers and forums, using a registry fixture with three servers and
 * three forums on server 1. The forums are created in the order fr.b, fr.c, fr.a, each with a
 * different synchronisation mode. The first test clicks the sort, move, separator and server
 * buttons, accepts, and then reads the results back from the registry and the options. The second
 * test makes similar edits, rejects, and checks that the stored order and separators are as they
 * were. Forum order is always checked through the Ordre values the registry holds, not through the
 * list widget.
 */
#include "transport/FormChoixOrdreForums.h"

#include "shell/Options.h"

#include "../unit/store/RegistryFixture.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct Ordre : ::testing::Test {
    test::RegistryRoot r;
    Options options;
    // Filled in creation order by SetUp; ordreForums looks the forums up by these numbers.
    QList<int> forums;  // numbers of the forums of server 1, as created
    void SetUp() override
    {
        // The options must be attached before a dialog is built, because the dialog reads
        // PositionPseudoServeur from them and writes it back.
        r.root.ctx.options = &options;
        r.reg->setActive(true);
        for (int code : {1, 2, 3}) {
            TUnServeur s;
            s.Adresse = QStringLiteral("news%1.exemple.org").arg(code);
            r.reg->EnregistrerServeur(code, s, true);
        }
        // The creation order (b, c, a) and the three distinct modes make the two sorts give
        // different orders, so each sort's effect can be seen.
        const std::pair<const char *, TTypeSynchro> crees[] = {
            {"fr.b", tsNbMessage}, {"fr.c", tsCorps}, {"fr.a", tsPasSynchro}};
        for (const auto &[nom, mode] : crees) {
            TUnForum *f = r.reg->CreerForum(1, QString::fromLatin1(nom));
            f->TypeSynchro = mode;
            forums << f->Numero;
        }
    }
    QStringList noms(QListWidget *l) const
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    // Sorts the created forums by the Ordre value they now hold, so the result is the order the
    // dialog stored, whatever the widget showed.
    QStringList ordreForums()
    {
        QList<TUnForum *> fs;
        for (int n : forums)
            fs << r.reg->ForumSelonNumero(n);
        std::sort(fs.begin(), fs.end(), [](auto *a, auto *b) { return a->Ordre < b->Ordre; });
        QStringList out;
        for (auto *f : fs)
            out << f->Nom;
        return out;
    }
};
} // namespace

TEST_F(Ordre, MovesSortsAndSeparatorsThenRenumbers)
{
    // Position 1 puts the local pseudo-server entry right after the first real server, as the
    // expected list shows.
    options.PositionPseudoServeur = 1;
    TFormChoixOrdreForums f(r.root.ctx, *r.reg);
    auto *serveurs = test::child<QListWidget>(&f, "ListServeurs");
    auto *liste = test::child<QListWidget>(&f, "ListForums");
    EXPECT_EQ(noms(serveurs), (QStringList{QStringLiteral("news1.exemple.org"), QStringLiteral("Forums locaux (\"Local\")"),
                                           QStringLiteral("news2.exemple.org"), QStringLiteral("news3.exemple.org")}));
    EXPECT_EQ(noms(liste), (QStringList{QStringLiteral("fr.b"), QStringLiteral("fr.c"), QStringLiteral("fr.a")}));

    // One Yes answer is queued for each of the two sort clicks that follow.
    r.root.asker.answers = {Answer::Yes, Answer::Yes};
    test::child<QPushButton>(&f, "BtnTriSynchro")->click();
    // Sorting by synchronisation gives fr.c (tsCorps), then fr.b (tsNbMessage), then fr.a
    // (tsPasSynchro).
    EXPECT_EQ(noms(liste), (QStringList{QStringLiteral("fr.c"), QStringLiteral("fr.b"), QStringLiteral("fr.a")}));
    test::child<QPushButton>(&f, "BtnTriAlpha")->click();
    EXPECT_EQ(noms(liste), (QStringList{QStringLiteral("fr.a"), QStringLiteral("fr.b"), QStringLiteral("fr.c")}));
    // After the alphabetical sort, row 2 is fr.c; moving it up gives fr.a, fr.c, fr.b, and the
    // separator is then set on fr.c.
    liste->setCurrentRow(2);
    test::child<QPushButton>(&f, "BtnForumHaut")->click();
    test::child<QPushButton>(&f, "BtnSeparateur")->click();  // on fr.c, now second
    test::saveScreenshot(&f, "FormChoixOrdreForums");

    // Another server selected: the forums listed so far keep their list order.
    serveurs->setCurrentRow(3);
    // Server 3 has no forums, so the forum list empties.
    EXPECT_TRUE(liste->count() == 0);
    // The server list starts as news1, local, news2, news3. Two moves up give news1, news3, local,
    // news2. Moving row 2 down then gives news1, news3, news2, local, which is position 3.
    test::child<QPushButton>(&f, "BtnServeurHaut")->click();
    test::child<QPushButton>(&f, "BtnServeurHaut")->click();  // news3 above the local entry
    serveurs->setCurrentRow(2);
    test::child<QPushButton>(&f, "BtnServeurBas")->click();   // the local entry goes last
    test::child<QCheckBox>(&f, "CheckBoxLocalDAbord")->setChecked(true);
    f.accept();

    // The tree must be rebuilt because server order and local position changed.
    EXPECT_TRUE(f.reconstruireArbre());
    EXPECT_EQ(options.PositionPseudoServeur, 3);
    EXPECT_TRUE(options.AfficherDAbordLocal);
    QStringList ordreServeurs;
    for (int i = 0; i < r.reg->NbVraiServeur(); ++i)
        ordreServeurs << r.reg->ServeurSelonIndex(i)->Adresse;
    EXPECT_EQ(ordreServeurs, (QStringList{QStringLiteral("news1.exemple.org"), QStringLiteral("news3.exemple.org"),
                                          QStringLiteral("news2.exemple.org")}));
    // The move made on server 1 was stored even though another server was selected before OK.
    EXPECT_EQ(ordreForums(), (QStringList{QStringLiteral("fr.a"), QStringLiteral("fr.c"), QStringLiteral("fr.b")}));
    EXPECT_TRUE(r.reg->ForumSelonNom(1, QStringLiteral("fr.c"))->Separateur);
}

TEST_F(Ordre, CancelPutsOrderAndSeparatorsBack)
{
    // Snapshot of the stored order before any edit.
    const QStringList avant = ordreForums();
    TFormChoixOrdreForums f(r.root.ctx, *r.reg);
    r.root.asker.answers = {Answer::Yes};
    test::child<QPushButton>(&f, "BtnTriAlpha")->click();
    test::child<QPushButton>(&f, "BtnSeparateur")->click();
    // Another server is selected before Reject, so the edits on server 1 are no longer the ones
    // shown in the list.
    test::child<QListWidget>(&f, "ListServeurs")->setCurrentRow(2);
    f.reject();
    EXPECT_EQ(ordreForums(), avant);
    for (int n : forums)
        EXPECT_FALSE(r.reg->ForumSelonNumero(n)->Separateur);
}
