// The message list and the forum tree over a forum synchronised from the INN test server: every
// grouping and the main criteria give the expected rows, conversations open with their replies
// in order, sorting is stable, next-unread walks the unread messages, a message integrated while
// the forum is open appears in place with the selection kept, and the forum tree shows the
// server, the forum's counts and the local folders.
#include "display/FrameArbre.h"
#include "display/FrameArbreMessage.h"
#include "display/PeintreArbre.h"

#include "../ui/UiTestSupport.h"
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "shell/ConfigStore.h"
#include "shell/Options.h"
#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "store/UnForum.h"
#include "store/UnServeur.h"
#include "transport/NntpCliPlus.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QAction>
#include <QThread>
#include <QTreeView>
#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

class Arbres : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (HasFatalFailure())
            return;
        root.ctx.options = &options;
        ASSERT_TRUE(config.open(root.path() + QStringLiteral("vostrel2.ini")));
        root.ctx.config = &config;
        groupe = uniqueGroupName("arbre");
        QString erreur;
        ASSERT_TRUE(servers.createGroup(groupe, &erreur)) << erreur.toStdString();
        nntp = std::make_unique<NntpPoster>(servers);
        ASSERT_TRUE(nntp->ready());
        // Conversations: Alpha (two replies in a chain), Beta (one reply), Gamma alone, and three
        // articles answering a start the server never had.
        ids["A"] = poster("Bob <bob@example.org>", "Alpha");
        ids["A1"] = poster("alice <alice@example.org>", "Re: Alpha", ids["A"]);
        ids["B"] = poster("Alice <alice@example.org>", "Beta");
        ids["A2"] = poster("Carol <carol@example.org>", "Re: Alpha", ids["A"] + " " + ids["A1"]);
        ids["C"] = poster("Dave <dave@example.org>", "Gamma");
        ids["R"] = poster("Bob <bob@example.org>", "Re: Beta", ids["B"]);
        const QByteArray absent = uniqueMessageId("absent");
        ids["M1"] = poster("Eve <eve@example.org>", "Re: Disparu", absent);
        ids["M2"] = poster("Eve <eve@example.org>", "Re: Disparu", absent);
        ids["M3"] = poster("Frank <frank@example.org>", "Re: Disparu", absent);

        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
        TUnServeur s;
        s.Adresse = servers.host;
        s.Port = servers.nntpPort;
        s.NomLocal = QStringLiteral("INN de test");
        s.ChercherNouveauxForums = false;
        reg->EnregistrerServeur(1, s, false);
        TUnForum *f = reg->CreerForum(1, groupe);
        ASSERT_TRUE(f);
        f->TypeSynchro = tsEntete;
        reg->ModifForums = true;
        ASSERT_TRUE(reg->enregistrer(true));
        reg->setActive(false);
        reg.reset();
        const ToolResult r = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("sync"), QStringLiteral("1"), groupe});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData() << r.out.constData();

        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
        store = std::make_unique<TMonForum>(root.ctx);
        store->Ouvrir(*reg, reg->ForumSelonNom(1, groupe)->Numero);
        for (auto it = ids.begin(); it != ids.end(); ++it) {
            TUnMessageMem *m = store->MessageSelonID(it.value());
            ASSERT_TRUE(m) << it.key().constData();
            nom.insert(m->Numero, it.key());
            msg.insert(it.key(), m);
        }
    }
    void TearDown() override
    {
        if (store)
            store->Fermer();
        if (reg)
            reg->setActive(false);
        if (!groupe.isEmpty())
            servers.removeGroup(groupe);
    }
    QByteArray poster(const QByteArray &from, const QByteArray &sujet, const QByteArray &refs = {})
    {
        return nntp->post(groupe, from, sujet, "Corps.", refs, "arbre");
    }
    // The rows under parent by their short names, in order (children in brackets when built).
    QString lignes(TModeleArbreMessage &md, const QModelIndex &parent = {}, bool recursif = false)
    {
        QStringList out;
        for (int r = 0; r < md.rowCount(parent); ++r) {
            const QModelIndex i = md.index(r, 0, parent);
            QString n = QString::fromLatin1(nom.value(md.message(i) ? md.message(i)->Numero : 0, "?"));
            if (recursif && md.rowCount(i) > 0)
                n += QLatin1Char('[') + lignes(md, i, true) + QLatin1Char(']');
            out << n;
        }
        return out.join(QLatin1Char(' '));
    }
    // A message as the refresh stores it, named `court` in the row lists.
    TUnMessageMem *ajouter(const QByteArray &court, const QByteArray &sujet, const QByteArray &refs,
                           const QByteArray &racine, const QByteArray &id = uniqueMessageId("integre"))
    {
        TUnMessageMem r;
        r.Numero = store->DernierNumMessage() + 1;
        r.Date = msg["M3"]->Date + 0.001 * r.Numero;
        r.Textes.setAll(id, sujet, "Zoe <zoe@example.org>", {});
        r.setMessageID(id);
        bool insere = false;
        TUnMessageMem *m = store->AjouterMessage(r, refs, false, insere, racine);
        EXPECT_TRUE(m && insere);
        if (m) {
            nom.insert(m->Numero, court);
            msg.insert(court, m);
        }
        return m;
    }
    void lire(std::initializer_list<const char *> noms)
    {
        for (const char *n : noms)
            store->MarquerLu(msg.value(n), true);
    }

    TempRoot root;
    Options options;
    ConfigStore config;
    QString groupe;
    std::unique_ptr<NntpPoster> nntp;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
    std::unique_ptr<TMonForum> store;
    QMap<QByteArray, QByteArray> ids;
    QHash<int, QByteArray> nom;
    QHash<QByteArray, TUnMessageMem *> msg;
};

TEST_F(Arbres, GroupingsAndCriteriaGiveTheExpectedRows)
{
    lire({"B", "R", "A"});
    msg["C"]->Suivi = true;
    // Old enough to fail a 7-day criterion.
    msg["B"]->Date -= 30;

    struct Cas {
        const char *quoi;
        int groupe;
        bool lu, nonLu, suivi, pseudoFils;
        uint8_t date;
        bool ou;
        const char *attendu;
    };
    const Cas cas[] = {
        {"flat, everything", 0, true, true, true, false, 0, false, "B A A1 A2 C R M1 M2 M3"},
        {"flat, unread only", 0, false, true, true, false, 0, false, "A1 A2 C M1 M2 M3"},
        {"flat, followed only", 0, false, false, true, false, 0, false, "C"},
        {"conversations: the three answers of a missing start apart", 1, true, true, true, false, 0, false, "B A C M1 M2 M3"},
        {"conversations, unread", 1, false, true, false, false, 0, false, "A C M1 M2 M3"},
        {"conversations, read", 1, true, false, false, false, 0, false, "B"},
        {"pseudo-conversations: one row for the three", 2, true, true, true, false, 0, false, "B A C M1"},
        {"filtered conversations, unread", 3, false, true, false, false, 0, false, "A1 C M1"},
        {"last 7 days: the old read one goes", 0, true, true, true, false, 1, false, "A A1 A2 C R M1 M2 M3"},
        {"nothing and last 7 days", 0, false, false, false, false, 1, false, ""},
        {"nothing or last 7 days", 0, false, false, false, false, 1, true, "A A1 A2 C R M1 M2 M3"},
    };
    TFrameArbreMessage frame(root.ctx);
    for (const Cas &c : cas) {
        TOptionAffichage v;
        v.Conversation = uint8_t(c.groupe);
        v.AfficherLu = c.lu;
        v.AfficherNonLu = c.nonLu;
        v.AfficherSuivi = c.suivi;
        v.AfficherMarque = v.AfficherPieceJointe = v.AfficherSupprime = false;
        v.AfficherPseudoFils = c.pseudoFils;
        v.CritereDate = c.date;
        v.CritereOu = c.ou;
        frame.Remplir(store.get(), v, false);
        EXPECT_EQ(lignes(frame.modele()).toStdString(), c.attendu) << c.quoi;
    }
}

} // namespace
} // namespace vostrel::test

namespace vostrel::test {
namespace {

TEST_F(Arbres, ConversationsOpenSortWalkUnreadAndTakeInNewMessages)
{
    lire({"B", "R", "A", "M1"});
    TFrameArbreMessage frame(root.ctx);
    frame.resize(900, 320);
    frame.show();
    TOptionAffichage v;
    v.Conversation = 2;
    frame.Remplir(store.get(), v, false);
    TModeleArbreMessage &md = frame.modele();
    ASSERT_EQ(lignes(md).toStdString(), "A B C M1");

    // Opening: the chain in order; the pseudo-conversation shows its other members below the first.
    frame.vue()->expand(md.indexDe(msg["A"]->Numero));
    frame.vue()->expand(md.indexDe(msg["M1"]->Numero));
    EXPECT_EQ(lignes(md, {}, true).toStdString(), "A[A1[A2]] B C M1[M2 M3]");
    EXPECT_TRUE(frame.vue()->isExpanded(md.indexDe(msg["A1"]->Numero))) << "a conversation opens all the way down";

    // Sorting again by the same column changes nothing, at every level.
    for (int col = 3; col <= 9; ++col) {
        for (Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            md.sort(col, o);
            const QString une = lignes(md, {}, true);
            md.sort(col, o);
            EXPECT_EQ(lignes(md, {}, true), une) << "column " << col;
        }
    }
    md.sort(4, Qt::AscendingOrder);  // "[NOM]": Alice, Bob, Dave, Eve
    EXPECT_EQ(lignes(md).toStdString(), "B A C M1");
    md.sort(4, Qt::DescendingOrder);
    EXPECT_EQ(lignes(md).toStdString(), "M1 C A B");

    // Typing searches the sort column's texts from the selected row on, ignoring case, through
    // the opened conversations, wrapping at the end; a pause starts a new search.
    md.sort(4, Qt::AscendingOrder);
    ASSERT_EQ(lignes(md, {}, true).toStdString(), "B A[A1[A2]] C M1[M2 M3]");
    struct Frappe {
        int colonne;
        const char *touches;
        const char *choisi;
    };
    for (const Frappe &f : {Frappe{4, "fr", "M3"}, Frappe{4, "AL", "B"}, Frappe{4, "a", "A1"}, Frappe{4, "zz", "A1"},
                            Frappe{3, "g", "C"}}) {
        md.sort(f.colonne, Qt::AscendingOrder);
        QThread::msleep(QApplication::keyboardInputInterval() + 20);
        typeText(frame.vue(), QString::fromLatin1(f.touches));
        EXPECT_EQ(nom.value(frame.messageSelectionne() ? frame.messageSelectionne()->Numero : 0).toStdString(), f.choisi)
            << f.touches;
    }
    md.sort(5, Qt::AscendingOrder);

    // Next unread walks A1, A2, C, M2, M3, then stays where it is.
    QStringList vus;
    for (int k = 0; k < 6 && frame.NextUnread(true, vus.isEmpty(), true); ++k)
        vus << QString::fromLatin1(nom.value(frame.messageSelectionne()->Numero));
    EXPECT_EQ(vus.join(QLatin1Char(' ')).toStdString(), "A1 A2 C M2 M3");
    EXPECT_EQ(frame.messageSelectionne(), msg["M3"]);

    // Messages the refresh brings: a reply lands under its parent, a new start at its sorted
    // place, and the selection stays on B.
    ASSERT_TRUE(frame.selectionner(msg["B"]->Numero));
    auto nouveau = [&](const QByteArray &sujet, const QByteArray &refs, const QByteArray &racine) {
        return ajouter(sujet == "Delta" ? "D" : "N", sujet, refs, racine);
    };
    frame.Integrer(nouveau("Re: Alpha", ids["A"] + " " + ids["A1"] + " " + ids["A2"], ids["A"]));
    frame.Integrer(nouveau("Delta", {}, {}));
    EXPECT_EQ(lignes(md, {}, true).toStdString(), "A[A1[A2[N]]] B C M1[M2 M3] D");
    EXPECT_EQ(frame.messageSelectionne(), msg["B"]);
    saveScreenshot(&frame, "arbre-messages");
}

TEST_F(Arbres, ThreadRepairMovesRowsAndTheSelectionFollows)
{
    lire({"B", "R", "A", "A1", "A2", "C", "M1", "M2", "M3"});
    options.OuvrirBranches = options.OuvrirBranchesNonLues = false;
    TFrameArbreMessage frame(root.ctx);
    frame.resize(900, 320);
    frame.show();
    TOptionAffichage v;
    v.Conversation = 1;
    frame.Remplir(store.get(), v, false);
    TModeleArbreMessage &md = frame.modele();
    md.sort(5, Qt::AscendingOrder);

    // N1 answers K, which has not arrived: N1 starts a conversation of its own, N2 answers N1.
    // Then K arrives with a reply KR; the repair puts N1 (and N2 with it) under K.
    auto chaine = [&](const char *k, const char *kr, const char *n1, const char *n2) {
        const QByteArray idK = uniqueMessageId("repare");
        const QByteArray idN1 = uniqueMessageId("repare");
        frame.Integrer(ajouter(n1, "Re: K", idK, {}, idN1));
        frame.Integrer(ajouter(n2, "Re: K", idK + " " + idN1, idN1));
        frame.Integrer(ajouter(k, "K", {}, {}, idK));
        frame.Integrer(ajouter(kr, "Re: K", idK, idK));
    };

    // K opened beforehand, the selection on N1: N1's row and the row below it move to the end of
    // K's rows, and the selection stays on N1.
    chaine("K", "KR", "N1", "N2");
    ASSERT_EQ(lignes(md, {}, true).toStdString(), "A B C M1 M2 M3 N1 K");
    frame.vue()->expand(md.indexDe(msg["N1"]->Numero));
    frame.vue()->expand(md.indexDe(msg["K"]->Numero));
    ASSERT_EQ(lignes(md, {}, true).toStdString(), "A B C M1 M2 M3 N1[N2] K[KR]");
    ASSERT_TRUE(frame.selectionner(msg["N1"]->Numero));
    int selections = 0;
    QObject::connect(&frame, &TFrameArbreMessage::selectionChangee, [&] { ++selections; });
    ASSERT_TRUE(store->ReconstruireThreads(msg["N1"], false, false));
    EXPECT_EQ(msg["N1"]->Origine, msg["K"]->Numero);
    EXPECT_EQ(lignes(md, {}, true).toStdString(), "A B C M1 M2 M3 K[KR N1[N2]]");
    EXPECT_EQ(frame.messageSelectionne(), msg["N1"]);
    EXPECT_EQ(selections, 0) << "the same message stays shown";
    EXPECT_TRUE(frame.vue()->isExpanded(md.indexDe(msg["N1"]->Numero))) << "it was open, it stays open";

    // L closed and info set: L's conversation is built from the store (in date order), P1's old
    // row goes, no row is doubled.
    chaine("L", "LR", "P1", "P2");
    ASSERT_TRUE(store->ReconstruireThreads(msg["P1"], false, true));
    EXPECT_EQ(lignes(md, {}, true).toStdString(), "A B C M1 M2 M3 K[KR N1[N2]] L[P1[P2] LR]");

    // Q closed, info off: S1's old row goes; opening Q shows S1 in place.
    chaine("Q", "QR", "S1", "S2");
    ASSERT_TRUE(store->ReconstruireThreads(msg["S1"], false, false));
    EXPECT_EQ(lignes(md).toStdString(), "A B C M1 M2 M3 K L Q");
    frame.vue()->expand(md.indexDe(msg["Q"]->Numero));
    EXPECT_EQ(lignes(md, md.indexDe(msg["Q"]->Numero), true).toStdString(), "S1[S2] QR");
    saveScreenshot(&frame, "arbre-reparation");
}

// A refresh brings two answers whose start the forum has not got; the start comes later as an
// older header, and the thread repair at the end of that refresh moves the answers' rows under it,
// the selection staying on the answer the user was reading.
TEST_F(Arbres, AStartFetchedLaterTakesItsAnswersRowsAndTheSelectionStays)
{
    options.OuvrirBranches = options.OuvrirBranchesNonLues = false;
    ids["K"] = poster("Kim <kim@example.org>", "Kappa");
    ids["N1"] = poster("Ned <ned@example.org>", "Re: Kappa", ids["K"]);
    ids["N2"] = poster("Kim <kim@example.org>", "Re: Kappa", ids["K"] + " " + ids["N1"]);
    // The group is this test's own: K is numbered two below the last article.
    const QByteArray groupeInfo = nntp->client().command("GROUP " + groupe.toUtf8());
    ASSERT_TRUE(groupeInfo.startsWith("211")) << groupeInfo.constData();
    const int numK = groupeInfo.trimmed().split(' ').value(3).toInt() - 2;
    ASSERT_GT(numK, 0);
    // The forum believes it has everything up to K.
    reg->ForumSelonNom(1, groupe)->PlusGrandNumero = numK;
    store->DernierMessageMemoriseTmp = numK;

    TFrameArbreMessage frame(root.ctx);
    frame.resize(900, 320);
    frame.show();
    TOptionAffichage v;
    v.Conversation = 1;
    frame.Remplir(store.get(), v, false);
    TModeleArbreMessage &md = frame.modele();
    md.sort(5, Qt::AscendingOrder);

    TNntpCliPlus session;
    TStatutSynchro statut;
    TRafraichissement r(root.ctx, *reg, *store, session, statut);
    QObject::connect(&r, &TRafraichissement::OnNouveauMessage, &frame, [&](TUnMessageMem *m) { frame.Integrer(m); });
    bool fini = false;
    QObject::connect(&r, &TRafraichissement::OnTermine, [&] { fini = true; });
    const auto attendre = [&] {
        QElapsedTimer t;
        t.start();
        while (!fini && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return fini;
    };
    const auto nommer = [&](std::initializer_list<const char *> noms) {
        for (const char *n : noms)
            if (TUnMessageMem *m = store->MessageSelonID(ids[n])) {
                nom.insert(m->Numero, n);
                msg.insert(n, m);
            }
    };

    ASSERT_TRUE(r.Rafraichir(true));
    ASSERT_TRUE(attendre());
    nommer({"N1", "N2"});
    ASSERT_TRUE(msg.contains("N1") && msg.contains("N2"));
    EXPECT_FALSE(store->MessageSelonID(ids["K"]));
    frame.vue()->expand(md.indexDe(msg["N1"]->Numero));
    ASSERT_EQ(lignes(md, {}, true).toStdString(), "A B C M1 M2 M3 N1[N2]");
    ASSERT_TRUE(frame.selectionner(msg["N2"]->Numero));

    fini = false;
    ASSERT_TRUE(r.RecupererAnciens(numK, numK));
    ASSERT_TRUE(attendre());
    nommer({"K"});
    ASSERT_TRUE(msg.contains("K"));
    EXPECT_EQ(msg["N1"]->Origine, msg["K"]->Numero);
    EXPECT_EQ(lignes(md, {}, true).toStdString(), "A B C M1 M2 M3 K[N1[N2]]");
    EXPECT_EQ(frame.messageSelectionne(), msg["N2"]);
    EXPECT_TRUE(frame.vue()->isExpanded(md.indexDe(msg["N1"]->Numero))) << "the selected row is shown";
    saveScreenshot(&frame, "arbre-anciens-en-tetes");
}

// Cells keep their laid-out texts while they stay on screen: a second paint draws the same
// pixels as the first, a subject with markup stays text, and after records change the list
// draws what a list filled afresh draws.
TEST_F(Arbres, RepaintsDrawTheSameAndFollowTheRecords)
{
    options.OuvrirBranches = options.OuvrirBranchesNonLues = false;
    ajouter("H", "<b>Gras</b> &amp; <i>penché</i>", {}, {});
    QWidget fenetre;
    auto *disposition = new QHBoxLayout(&fenetre);
    auto *avant = new TFrameArbreMessage(root.ctx);
    auto *apres = new TFrameArbreMessage(root.ctx);
    for (TFrameArbreMessage *f : {avant, apres}) {
        f->setFixedSize(700, 300);
        disposition->addWidget(f);
        for (int c = 3; c <= 10; ++c)
            f->afficherColonne(c, true);
    }
    fenetre.show();
    TOptionAffichage v;
    v.Conversation = 1;
    avant->Remplir(store.get(), v, false);
    const auto image = [](TFrameArbreMessage *f) { return f->vue()->viewport()->grab().toImage(); };
    const QImage premiere = image(avant);
    EXPECT_EQ(image(avant), premiere);
    EXPECT_EQ(image(avant), premiere);

    // A read start (no longer bold), a new answer (its start's count changes), a followed one.
    store->MarquerLu(msg["B"], true);
    avant->Integrer(ajouter("N", "Re: Alpha", ids["A"], ids["A"]));
    msg["C"]->Suivi = true;
    avant->modele().Rafraichir(msg["C"]->Numero);
    const QImage changee = image(avant);
    EXPECT_NE(changee, premiere);
    apres->Remplir(store.get(), v, false);
    EXPECT_EQ(changee, image(apres));
    EXPECT_EQ(image(avant), image(apres));
    saveScreenshot(&fenetre, "arbre-repeint");
}

TEST_F(Arbres, APictureSetReplacesTheMessageListsPictures)
{
    msg["C"]->Suivi = true;
    msg["C"]->MultiForum = true;
    TFrameArbreMessage frame(root.ctx);
    frame.resize(900, 320);
    frame.show();
    TOptionAffichage v;
    v.Conversation = 1;
    frame.Remplir(store.get(), v, false);
    auto centre = [&](int colonne) {
        frame.vue()->viewport()->update();
        const QImage img = frame.vue()->viewport()->grab().toImage();
        return img.pixel(frame.vue()->visualRect(frame.modele().indexDe(msg["C"]->Numero, colonne)).center());
    };
    const QRgb suivi = qRgb(0, 100, 200), multi = qRgb(15, 100, 200);  // pictures 0 and 3 of the strip
    EXPECT_NE(centre(0), suivi);
    EXPECT_NE(centre(2), multi);

    const QString dossier = root.ctx.folders.interfaceFolder();
    QDir().mkpath(dossier);
    for (const char *n : {"interface-test.vrx", "deux-rangees.bmp", "une-rangee.bmp"})
        QFile::copy(fixturePath(QStringLiteral("interface/") + QString::fromLatin1(n)), dossier + QString::fromLatin1(n));
    config.writeString(QStringLiteral("Init"), QStringLiteral("Interface"), QStringLiteral("interface-test.vrx"));
    ASSERT_TRUE(InitImagesBoutons(root.ctx, {&listeImagesArbre(), &listeImagesForum()}));
    EXPECT_EQ(centre(0), suivi);
    EXPECT_EQ(centre(2), multi);
    saveScreenshot(&frame, "arbre-jeu-images");
    imagesArbresParDefaut();
    EXPECT_NE(centre(2), multi);
}

TEST_F(Arbres, ForumTreeShowsServerCountsLocalFoldersAndItsMenu)
{
    options.GarderCouleurSynchro = false;
    reg->EnregistrerServeurDossiers(10000, QStringLiteral("dossiers"), QStringLiteral("Boîte à messages"));
    TUnForum *f = reg->ForumSelonNom(1, groupe);
    ASSERT_TRUE(f);
    // The open forum's counters, as the main window copies them into the registry.
    EXPECT_EQ(store->NbTotal(), 9);
    EXPECT_EQ(store->NbNonLu(), 9);
    f->Total = store->NbTotal();
    f->NonLu = store->NbNonLu();

    QSplitter fenetre;
    auto *arbre = new TFrameArbre(root.ctx, *reg, &fenetre);
    auto *liste = new TFrameArbreMessage(root.ctx, &fenetre);
    fenetre.resize(1100, 360);
    fenetre.setSizes({300, 800});
    fenetre.show();
    TOptionAffichage v;
    v.Conversation = 2;
    liste->Remplir(store.get(), v, false);
    liste->vue()->expand(liste->modele().indexDe(msg["A"]->Numero));

    const QModelIndex serveurs = arbre->indexGroupe(TFrameArbre::gnGroupeServeurs);
    const QModelIndex local = arbre->indexGroupe(TFrameArbre::gnGroupeLocal);
    ASSERT_TRUE(serveurs.isValid() && local.isValid());
    EXPECT_LT(serveurs.row(), local.row()) << "local folders after the servers by default";
    const QModelIndex s = arbre->indexServeur(reg->ServeurSelonCode(1));
    EXPECT_EQ(s.parent(), serveurs);
    EXPECT_EQ(arbre->libelle(s), QStringLiteral("INN de test"));
    EXPECT_EQ(arbre->indexServeur(reg->ServeurSelonCode(10000)).parent(), local);
    const QModelIndex fi = arbre->indexForum(f);
    EXPECT_EQ(fi.parent(), s);
    EXPECT_EQ(arbre->compteurs(fi), QStringLiteral("(9/9)"));

    // Choosing rows tells the host.
    TUnForum *choisi = nullptr;
    int page = 0;
    QObject::connect(arbre, &TFrameArbre::forumChoisi, [&](TUnForum *x) { choisi = x; });
    QObject::connect(arbre, &TFrameArbre::groupeChoisi, [&](int p) { page = p; });
    arbre->vue()->setCurrentIndex(fi);
    EXPECT_EQ(choisi, f);
    arbre->vue()->setCurrentIndex(local);
    EXPECT_EQ(page, 8);

    // The menu: synchronisation mode and a separator after the forum.
    int modifs = 0;
    QObject::connect(arbre, &TFrameArbre::forumsModifies, [&] { ++modifs; });
    auto menu = arbre->menuContextuel(fi);
    menu->findChild<QAction *>(QStringLiteral("MnuSynchro3"))->trigger();
    EXPECT_EQ(f->TypeSynchro, tsCorps);
    EXPECT_TRUE(f->ParcoursCtrlU);
    menu = arbre->menuContextuel(arbre->indexForum(f));
    EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("MnuSupprimerSeparateur"))->isEnabled());
    menu->findChild<QAction *>(QStringLiteral("MnuAjouterSeparateur"))->trigger();
    EXPECT_TRUE(f->Separateur);
    const QModelIndex apres = arbre->vue()->model()->index(arbre->indexForum(f).row() + 1, 0, s);
    EXPECT_EQ(arbre->genre(apres), TFrameArbre::gnSeparateur);
    EXPECT_EQ(modifs, 2);
    EXPECT_TRUE(reg->ModifForums);

    // A count-only synchronisation announcing 5 more.
    f->NbSynchro = 5;
    arbre->Rafraichir(nullptr, f, false);
    EXPECT_EQ(arbre->compteurs(arbre->indexForum(f)), QStringLiteral("(5/14/14)"));

    // A server that comes with a subscribed forum, then goes: only its rows change, the others'
    // rows (and what the view holds of them) stay.
    const QPersistentModelIndex garde = arbre->indexForum(f);
    TUnServeur deux;
    deux.Adresse = servers.host;
    deux.Port = servers.nntpPort;
    deux.NomLocal = QStringLiteral("Second INN");
    deux.ChercherNouveauxForums = false;
    TUnServeur *s2 = reg->EnregistrerServeur(2, deux, false);
    ASSERT_TRUE(s2);
    TUnForum *f2 = reg->CreerForum(2, QStringLiteral("local.autre"));
    ASSERT_TRUE(f2);
    f2->Abonne = true;
    arbre->AfficherServeur(s2, true);
    const QModelIndex i2 = arbre->indexServeur(s2);
    EXPECT_EQ(i2.parent(), serveurs);
    EXPECT_EQ(i2.row(), s.row() + 1) << "sorted in after server 1";
    EXPECT_EQ(arbre->indexForum(f2).parent(), i2);
    EXPECT_TRUE(garde.isValid() && garde == arbre->indexForum(f)) << "the tree was not rebuilt";
    arbre->AfficherServeur(s2, false);
    EXPECT_FALSE(arbre->indexServeur(s2).isValid());
    EXPECT_FALSE(arbre->indexForum(f2).isValid());
    EXPECT_EQ(arbre->vue()->model()->rowCount(serveurs), 1);
    EXPECT_TRUE(garde.isValid() && garde == arbre->indexForum(f));
    arbre->vue()->setCurrentIndex(QModelIndex());
    saveScreenshot(&fenetre, "arbres-forums-et-messages");
}

} // namespace
} // namespace vostrel::test
