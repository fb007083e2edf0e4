// The group list window driven through its widgets: against the real news server (groups made
// with ctlinnd: full list, descriptions, new groups since a remembered date, article counts,
// subscription), against the scripted server (a list cut mid-reply leaves the saved list
// byte-identical), and offline (filter, commands refused, creation by name, settings copy).
#include "transport/FormAbonnementForums.h"
#include "transport/FormCopierConfig.h"

#include "FakeNntpServer.h"
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include "shell/ConfigStore.h"
#include "shell/DateUtil.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "transport/FormAttenteNntp.h"
#include "transport/ModeleListeForums.h"
#include "transport/NntpCliPlus.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QDir>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// A screenshot folder under the build tree. It is created on every call and returned with its
// trailing slash, so a file name can be appended directly.
QString dossierCaptures()
{
    const QString d = QStringLiteral(VOSTREL_BINARY_DIR "/tests/screenshots/");
    QDir().mkpath(d);
    return d;
}

// A registry on a temporary root with server 1 at host:port.
struct Poste {
    // Members are destroyed in reverse order, so reg goes before the secret store it was given,
    // and config goes before root.
    TempRoot root;
    ConfigStore config;
    std::unique_ptr<FileSecretStore> secrets;
    std::unique_ptr<TMonServeur> reg;
    explicit Poste(const QString &hote = QStringLiteral("news.example"), quint16 port = 119)
    {
        config.open(root.path() + QStringLiteral("vostrel2.ini"));
        root.ctx.config = &config;
        secrets = std::make_unique<FileSecretStore>(root.path() + FileSecretStore::fileName());
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(secrets.get());
        reg->setActive(true);
        TUnServeur s;
        s.Adresse = hote;
        s.Port = port;
        // Registered under code 1, the server code that every test below passes.
        reg->EnregistrerServeur(1, s, false);
    }
};

// Throws rather than returning null, so a missing widget fails the test instead of crashing on a
// null pointer.
template <class T>
T *enfant(QWidget &parent, const char *nom)
{
    T *w = parent.findChild<T *>(QLatin1String(nom));
    if (!w)
        throw std::runtime_error(std::string("no widget ") + nom);
    return w;
}

// Options for a window that asks no article counts. It is used with the scripted server and
// offline.
TFormAbonnementForums::Liens horsLigne()
{
    TFormAbonnementForums::Liens l;
    l.enLigne = false;  // no article counts: the scripted server answers only its script
    return l;
}

// Scans the rows as currently shown (filtered and sorted) for the forum named nom; -1 when absent.
int ligneDe(TFormAbonnementForums &w, const QString &nom)
{
    for (int i = 0; i < w.lignes().count(); ++i)
        if (w.lignes().forum(i)->Nom == nom)
            return i;
    return -1;
}

// A wait dialog that never ends would hang the run.
struct Garde {
    // Single-shot after 90 s, it rejects every open wait dialog, so a stalled server ends in
    // failed checks rather than a hang. As a local, its timer goes away with the scope.
    QTimer timer;
    Garde()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<TFormAttenteNntp *>(w))
                    d->reject();
        });
        timer.start(90000);
    }
};

class FormAbonnementForumsInn : public E2eTest {};

TEST_F(FormAbonnementForumsInn, FetchesListsCountsAndSubscribesAgainstTheNewsServer)
{
    Garde garde;
    // A fresh base name keeps each run's groups apart from earlier runs.
    const QString base = uniqueGroupName("i20");
    const QString a = base + QStringLiteral(".alpha"), b = base + QStringLiteral(".beta"),
                  c = base + QStringLiteral(".gamma");
    GroupCleanup nettoyage{servers, {a, b, c}};
    QString err;
    // The description holds markup on purpose: further down it must come back as plain text. Group
    // b is created with "m" and must come back with Statut 2.
    ASSERT_TRUE(servers.createGroup(a, QStringLiteral("y"), QStringLiteral("Alpha <b>pas gras</b>"), &err))
        << err.toStdString();
    ASSERT_TRUE(servers.createGroup(b, QStringLiteral("m"), QStringLiteral("Bêta : groupe modéré"), &err));
    // NEWGROUPS counts in whole seconds: the remembered date lies strictly between the groups.
    QThread::msleep(1200);
    // Each sleep exceeds one second, so the remembered date falls in a different second from the
    // groups on either side.
    const QDateTime repere = QDateTime::currentDateTime();
    QThread::msleep(1200);
    ASSERT_TRUE(servers.createGroup(c, QStringLiteral("y"), QString(), &err));
    // Two articles in the first group: the list's numbers announce them.
    NntpPoster poste(servers);
    ASSERT_TRUE(poste.ready());
    for (const char *sujet : {"un", "deux"})
        ASSERT_FALSE(poste.post(a, "Test <t@vostrel.test>", sujet, "corps").isEmpty());

    Poste p(servers.host, servers.nntpPort);
    // Every question is answered Yes, so the prompt to fetch the full list is accepted.
    p.root.asker.defaultAnswer = Answer::Yes;
    QList<int> abonnes;
    {
        TFormAbonnementForums w(p.root.ctx, *p.reg, {});
        QObject::connect(&w, &TFormAbonnementForums::forumAbonne, [&](int n) { abonnes << n; });
        w.show();
        // No forum at all for this server: the full list is asked for at once.
        w.afficherServeur(1);
        // Up to 60 s for the last group to appear among the rows.
        ASSERT_TRUE(waitFor([&] { return ligneDe(w, c) >= 0; }, 60000));
        ASSERT_FALSE(p.root.asker.asked.isEmpty());
        EXPECT_TRUE(p.root.asker.asked[0].startsWith(QStringLiteral("Récupérer la liste des forums sur le serveur")));
        EXPECT_TRUE(p.root.notifier.errors.isEmpty()) << p.root.notifier.errors.join(u'\n').toStdString();
        TUnForum *fa = p.reg->ForumSelonNom(1, a, true);
        TUnForum *fb = p.reg->ForumSelonNom(1, b, true);
        ASSERT_TRUE(fa && fb);
        EXPECT_EQ(fb->Statut, 2);
        // The counts come with the list (high - low + 1, 0 for an empty group), no GROUP needed.
        EXPECT_EQ(fa->NbEstime, 2);
        EXPECT_EQ(fb->NbEstime, 0);
        // Only the "m" group b carries a status icon; group a has none.
        EXPECT_FALSE(w.modele()->data(w.modele()->index(ligneDe(w, b), TLignesForums::colStatut), Qt::DecorationRole).isNull());
        EXPECT_TRUE(w.modele()->data(w.modele()->index(ligneDe(w, a), TLignesForums::colStatut), Qt::DecorationRole).isNull());
        EXPECT_TRUE(readFile(p.reg->cheminListeForums(1)).contains(a.toUtf8()));
        // Fetching the full list moves the remembered date past repere.
        EXPECT_GT(p.reg->ServeurSelonCode(1)->DateNouveauxForums, dates::toDays(repere));

        w.descriptif();
        ASSERT_FALSE(p.root.notifier.warnings.isEmpty());
        EXPECT_TRUE(p.root.notifier.warnings.last().contains(QStringLiteral("descriptifs")))
            << p.root.notifier.warnings.last().toStdString();
        EXPECT_EQ(fa->Description, QStringLiteral("Alpha <b>pas gras</b>"));
        EXPECT_EQ(p.reg->ForumSelonNom(1, b, true)->Description, QStringLiteral("Bêta : groupe modéré"));
        // Plain text: the cell holds the markup as it stands.
        EXPECT_EQ(w.modele()->data(w.modele()->index(ligneDe(w, a), TLignesForums::colDescriptif), Qt::DisplayRole),
                  QVariant(QStringLiteral("Alpha <b>pas gras</b>")));

        // Setting the date back to repere makes the "new groups" fetch return only c. The loop
        // after it shows that c is flagged new and is registered once, not twice.
        p.reg->ServeurSelonCode(1)->DateNouveauxForums = dates::toDays(repere);
        w.nouveaux();
        EXPECT_TRUE(p.root.asker.asked.last().startsWith(QStringLiteral("Récupérer la liste des forums créés depuis le ")));
        EXPECT_TRUE(p.root.notifier.warnings.last().contains(QStringLiteral("nouveau"))) << p.root.notifier.warnings.last().toStdString();
        // The forum pointers are looked up again after the fetch.
        fa = p.reg->ForumSelonNom(1, a, true);
        TUnForum *fc = p.reg->ForumSelonNom(1, c, true);
        ASSERT_TRUE(fa && fc);
        EXPECT_TRUE(fc->Nouveau);
        EXPECT_FALSE(fa->Nouveau);
        int memes = 0;
        for (int i = 0; i < p.reg->NbForums(); ++i)
            memes += p.reg->Forum(i)->Nom == c;
        EXPECT_EQ(memes, 1);

        // Filter: our three groups first, counted, in green; then their article counts arrive.
        enfant<QLineEdit>(w, "EditFiltre")->setText(base);
        enfant<QPushButton>(w, "BtnFiltre")->click();
        EXPECT_EQ(enfant<QLabel>(w, "LabelFiltre")->text(), QStringLiteral("Forum filtré : 3"));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(w.lignes().forum(i)->Nom.startsWith(base));
        EXPECT_EQ(w.modele()->data(w.modele()->index(0, TLignesForums::colForum), Qt::ForegroundRole)
                      .value<QBrush>().color(), QColor(0, 0x80, 0));
        // Each poll repaints the table. The wait ends once both counts are non-negative.
        ASSERT_TRUE(waitFor([&] {
            enfant<QTableView>(w, "ListeForums")->viewport()->update();
            return fa->NbEstime >= 0 && fc->NbEstime >= 0;
        }, 30000));
        const auto dispo = [&](const QString &g) {
            return w.modele()->data(w.modele()->index(ligneDe(w, g), TLignesForums::colDispo), Qt::DisplayRole);
        };
        EXPECT_EQ(dispo(a).toInt(), 2);
        // A zero count is shown as the text "0".
        EXPECT_EQ(dispo(c).toString(), QStringLiteral("0"));

        enfant<QTableView>(w, "ListeForums")->selectRow(ligneDe(w, a));
        ASSERT_TRUE(enfant<QPushButton>(w, "BtnAbonner")->isEnabled());
        enfant<QPushButton>(w, "BtnAbonner")->click();
        ASSERT_EQ(abonnes.size(), 1);
        EXPECT_EQ(p.reg->ForumSelonNumero(abonnes[0]), fa);
        EXPECT_TRUE(fa->Abonne);
        // Subscribed for its headers but not fetched yet: still what the server holds, not the
        // empty store's 0; once fetched, what the forum stores.
        fa->TypeSynchro = tsEntete;
        EXPECT_EQ(dispo(a).toInt(), 2);
        fa->DernierMessageLocal = 2;
        fa->Total = 1;
        EXPECT_EQ(dispo(a).toInt(), 1);
        EXPECT_EQ(enfant<QLabel>(w, "LabelNbAbonnement")->text(), QStringLiteral("Nb abonnement : 1"));
        EXPECT_TRUE(enfant<QPushButton>(w, "BtnDesabonner")->isEnabled());
        w.grab().save(dossierCaptures() + QStringLiteral("FormAbonnementForums.png"));

        // With the box checked and a's row current, closing reports a's number as the forum to
        // open.
        enfant<QCheckBox>(w, "CBOuvrirForum")->setChecked(true);
        enfant<QTableView>(w, "ListeForums")->setCurrentIndex(w.modele()->index(ligneDe(w, a), TLignesForums::colForum));
        enfant<QPushButton>(w, "BtnFermer")->click();
        EXPECT_EQ(w.forumAOuvrir(), abonnes[0]);
    }
    // Closing saved the subscription and the list, and released the unsubscribed groups.
    EXPECT_TRUE(readFile(p.reg->cheminForumsSuivi()).contains(a.toUtf8()));
    const QByteArray liste = readFile(p.reg->cheminListeForums(1));
    EXPECT_TRUE(liste.contains(QByteArray(b.toUtf8() + "\tm\tB")));
    EXPECT_TRUE(liste.contains(c.toUtf8()));
    EXPECT_EQ(p.reg->NbForums(), 1);
}

TEST(FormAbonnementForums, ACutListLeavesTheSavedListByteIdentical)
{
    Garde garde;
    FakeNntpServer server;
    ASSERT_TRUE(server.listen());
    QByteArray reponse;
    // 200 lines in LIST's "name high low status" form. None of them is the terminating dot line.
    for (int i = 0; i < 200; ++i)
        reponse += "fr.coupe." + QByteArray::number(i) + " 10 1 y\r\n";
    // The script answers the greeting, refuses CAPABILITIES, accepts MODE READER, starts the LIST
    // reply, sends part of the listing and closes the connection.
    server.add(Script().line("200 hi").on("CAPABILITIES", "500 what?").on("MODE READER", "200 ok").on("LIST", "215 list follows").send(reponse, 700).close());
    Poste p(QStringLiteral("127.0.0.1"), server.port());
    // Loads a two-forum list, then saves it back, so avant is the program's own saved form of that
    // list.
    writeFile(p.reg->cheminListeForums(1), "1\tfr.ancien\ty\tDescription\r\n2\tfr.autre\tm\t\r\n");
    p.reg->ChargerListeForums(1);
    p.reg->ModifForums = true;
    ASSERT_TRUE(p.reg->EnregistrerListeForums(1, true));
    const QByteArray avant = readFile(p.reg->cheminListeForums(1));
    p.root.asker.defaultAnswer = Answer::Yes;
    {
        TFormAbonnementForums w(p.root.ctx, *p.reg, horsLigne());
        w.show();
        w.afficherServeur(1);
        ASSERT_EQ(w.lignes().count(), 2);
        // Asking for the list again fails midway. The rows, the status bar and the file must stay
        // as they were, and they are checked again after closing.
        w.reinitialiser();
        ASSERT_EQ(p.root.notifier.errors.size(), 1);
        EXPECT_TRUE(p.root.notifier.errors[0].startsWith(QStringLiteral("Echec avec l'erreur")));
        EXPECT_EQ(w.lignes().count(), 2);
        EXPECT_TRUE(enfant<QLabel>(w, "BarreEtat")->text().startsWith(QStringLiteral("Liste des forums inchangée")));
        EXPECT_EQ(readFile(p.reg->cheminListeForums(1)), avant);
        enfant<QPushButton>(w, "BtnFermer")->click();
    }
    EXPECT_EQ(readFile(p.reg->cheminListeForums(1)), avant);
    // Empty when every command the window sent matched the script.
    EXPECT_TRUE(server.mismatches.isEmpty()) << server.mismatches.join(u'\n').toStdString();
}

TEST(FormAbonnementForums, OfflineCommandsFilterCreationAndSettingsCopy)
{
    Poste p;
    // Three forums with the statuses y, m and n, one of them with a markup description.
    writeFile(p.reg->cheminListeForums(1), "1\tfr.comp.os\ty\t\r\n2\talt.test\tm\t\r\n3\tfr.rec.comp\tn\t<i>x</i>\r\n");
    QList<int> abonnes;
    TFormAbonnementForums w(p.root.ctx, *p.reg, horsLigne());
    QObject::connect(&w, &TFormAbonnementForums::forumAbonne, [&](int n) { abonnes << n; });
    w.show();
    w.afficherServeur(1);
    EXPECT_EQ(enfant<QLabel>(w, "LabelNbForums")->text(), QStringLiteral("Nombre de forums : 3"));
    EXPECT_FALSE(enfant<QLabel>(w, "LabelFiltre")->isVisibleTo(&w));
    // Column order: "Dispo" before "Descriptif".
    QHeaderView *h = enfant<QTableView>(w, "ListeForums")->horizontalHeader();
    EXPECT_EQ(h->visualIndex(TLignesForums::colDispo) + 1, h->visualIndex(TLignesForums::colDescriptif));

    // The filter waits 800 ms after typing; the regular-expression toggle applies at once.
    enfant<QLineEdit>(w, "EditFiltre")->setText(QStringLiteral("COMP"));
    EXPECT_TRUE(waitFor([&] { return enfant<QLabel>(w, "LabelFiltre")->isVisibleTo(&w); }, 3000));
    EXPECT_EQ(enfant<QLabel>(w, "LabelFiltre")->text(), QStringLiteral("Forum filtré : 2"));
    // In regular-expression mode "^fr\.rec" matches only fr.rec.comp. The case box is hidden, and
    // the mode is saved to the settings file.
    enfant<QLineEdit>(w, "EditFiltre")->setText(QStringLiteral("^fr\\.rec"));
    enfant<QToolButton>(w, "BtnRegExp")->setChecked(true);
    EXPECT_EQ(enfant<QLabel>(w, "LabelFiltre")->text(), QStringLiteral("Forum filtré : 1"));
    EXPECT_FALSE(enfant<QCheckBox>(w, "CBCasse")->isVisibleTo(&w));
    EXPECT_TRUE(p.config.readBool(QStringLiteral("AbonnementForums"), QStringLiteral("RegExp"), false));
    // Two clicks sort by code descending: fr.rec.comp (3) stays first as the match, then alt.test
    // (2). The rows that do not match stay listed below it.
    h->sectionClicked(TLignesForums::colCode);
    h->sectionClicked(TLignesForums::colCode);  // descending, the match still first
    EXPECT_EQ(w.lignes().forum(0)->Nom, QStringLiteral("fr.rec.comp"));
    EXPECT_EQ(w.lignes().forum(1)->Nom, QStringLiteral("alt.test"));

    // "Nouveaux (date)" with 0 or a word: the error, nothing fetched.
    for (const QString &saisie : {QStringLiteral("0"), QStringLiteral("trois")}) {
        // The asker hands out queued answers in order. Both "0" and "trois" are refused, and the
        // remembered date stays 0.
        p.root.asker.texts.push_back(saisie);
        enfant<QPushButton>(w, "BtnNouveauxDate")->click();
        ASSERT_FALSE(p.root.notifier.warnings.isEmpty());
        EXPECT_EQ(p.root.notifier.warnings.last(),
                  QStringLiteral("Le nombre de jour doit être un entier strictement positif"));
    }
    EXPECT_EQ(p.reg->ServeurSelonCode(1)->DateNouveauxForums, 0.0);

    // Creation by name: a refused name changes nothing; a good one is subscribed and kept off the list file.
    p.root.asker.texts.push_back(QStringLiteral("fr..mauvais"));
    enfant<QPushButton>(w, "BtnCreationManu")->click();
    EXPECT_TRUE(p.root.notifier.warnings.last().contains(QStringLiteral("fr..mauvais")));
    EXPECT_TRUE(abonnes.isEmpty());
    // The surrounding spaces are trimmed: the forum is created as "fr.manuel.test".
    p.root.asker.texts.push_back(QStringLiteral("  fr.manuel.test "));
    // Through the button's menu twin, which follows the button's state.
    QAction *mnuAbonner = w.findChild<QAction *>(QStringLiteral("MnuAbonner"));
    ASSERT_TRUE(mnuAbonner);
    EXPECT_EQ(mnuAbonner->isEnabled(), enfant<QPushButton>(w, "BtnAbonner")->isEnabled());
    w.findChild<QAction *>(QStringLiteral("MnuCreationManu"))->trigger();
    ASSERT_EQ(abonnes.size(), 1);
    TUnForum *manuel = p.reg->ForumSelonNumero(abonnes[0]);
    ASSERT_TRUE(manuel);
    EXPECT_EQ(manuel->Nom, QStringLiteral("fr.manuel.test"));
    EXPECT_TRUE(manuel->Abonne && manuel->HorsListe);
    EXPECT_GE(ligneDe(w, QStringLiteral("fr.manuel.test")), 0);

    // Subscribing a second forum, then the context menu's synchronisation mode.
    enfant<QTableView>(w, "ListeForums")->selectRow(ligneDe(w, QStringLiteral("fr.comp.os")));
    enfant<QPushButton>(w, "BtnAbonner")->click();
    ASSERT_EQ(abonnes.size(), 2);
    TUnForum *os = p.reg->ForumSelonNumero(abonnes[1]);
    QTableView *table = enfant<QTableView>(w, "ListeForums");
    const QModelIndex ligneOs = w.modele()->index(ligneDe(w, QStringLiteral("fr.comp.os")), TLignesForums::colForum);
    table->scrollTo(ligneOs);
    // Asking for the context menu at the row's centre selects that row. The menu is hidden at once
    // so the test can go on.
    table->customContextMenuRequested(table->visualRect(ligneOs).center());  // selects the row under the cursor
    w.menuLigne()->hide();
    QAction *corps = w.menuLigne()->findChild<QAction *>(QStringLiteral("MnuSynchro3"));
    ASSERT_TRUE(corps && corps->isEnabled());
    corps->trigger();
    EXPECT_EQ(os->TypeSynchro, tsCorps);

    // Settings copy from fr.manuel.test to fr.comp.os, credentials included.
    manuel->JoursStockage = 15;
    manuel->LoginRequis = true;
    manuel->Login = QStringLiteral("moi");
    manuel->MotDePasse = QStringLiteral("motdepasse-secret");
    {
        // Server 1, with fr.comp.os as the single target. The source list must hold exactly one
        // forum.
        TFormCopierConfig dlg(p.root.ctx, *p.reg, 1, {os->Numero}, &w);
        ASSERT_EQ(enfant<QListWidget>(dlg, "ListeSource")->count(), 1);
        dlg.show();
        dlg.grab().save(dossierCaptures() + QStringLiteral("FormCopierConfig.png"));
        // Accepting with no source row chosen only warns.
        dlg.accept();  // no source chosen yet
        EXPECT_EQ(p.root.notifier.warnings.last(), QStringLiteral("Vous devez sélectionner le forum dont vous voulez "
                                                                  "utiliser la configuration dans la liste."));
        enfant<QListWidget>(dlg, "ListeSource")->setCurrentRow(0);
        // With all twelve options unchecked, accepting warns again.
        for (int i = 0; i < 12; ++i)
            dlg.findChild<QCheckBox *>(QStringLiteral("Option%1").arg(i))->setChecked(false);
        dlg.accept();
        EXPECT_TRUE(p.root.notifier.warnings.last().startsWith(QStringLiteral("Vous devez sélectionner au moins")));
        enfant<QCheckBox>(dlg, "Option2")->setChecked(true);
        // Option2 can be checked but stays disabled on its own.
        EXPECT_FALSE(enfant<QCheckBox>(dlg, "Option2")->isEnabled());  // only with "Méthode de synchronisation"
        enfant<QCheckBox>(dlg, "Option1")->setChecked(true);
        enfant<QCheckBox>(dlg, "Option3")->setChecked(true);
        enfant<QCheckBox>(dlg, "Option9")->setChecked(true);
        dlg.accept();
        // The modified forums are listed, and the warning counts them and names each one on its
        // own line.
        EXPECT_EQ(dlg.forumsModifies(), QList<int>{os->Numero});
        EXPECT_TRUE(p.root.notifier.warnings.last().startsWith(QStringLiteral("Nombre de forum modifié : 1")));
        EXPECT_TRUE(p.root.notifier.warnings.last().contains(QStringLiteral("\r\n - fr.comp.os")));
    }
    EXPECT_EQ(os->TypeSynchro, manuel->TypeSynchro);
    EXPECT_EQ(os->JoursStockage, 15);
    EXPECT_EQ(os->Login, QStringLiteral("moi"));
    // The options chosen are saved in the settings file: Option0 off, Option9 on.
    EXPECT_FALSE(p.config.readBool(QStringLiteral("CopierConfig"), QStringLiteral("Option0"), true));
    EXPECT_TRUE(p.config.readBool(QStringLiteral("CopierConfig"), QStringLiteral("Option9"), false));
    w.grab().save(dossierCaptures() + QStringLiteral("FormAbonnementForums-hors-ligne.png"));
    enfant<QPushButton>(w, "BtnFermer")->click();
    // After the registry is made inactive, the followed-forums file lacks the password, and the
    // secret store holds it under the forum's key.
    p.reg->setActive(false);
    EXPECT_FALSE(readFile(p.reg->cheminForumsSuivi()).contains("motdepasse-secret"));
    QString lu;
    EXPECT_EQ(p.secrets->read(TMonServeur::cleSecretForum(*os), lu), SecretStore::Status::Ok);
    EXPECT_EQ(lu, QStringLiteral("motdepasse-secret"));
    // A forum created by name is kept out of the list file.
    EXPECT_FALSE(readFile(p.reg->cheminListeForums(1)).contains("fr.manuel.test"));
}

} // namespace
