/*
 * Behaviour tests for the TMonServeur registry once it is loaded: file names built from forum
 * names, subscribing and numbering, resetting a forum's files, group list merging, settings
 * inherited from the default server, and Message-ID generation. Each test starts a RegistryRoot,
 * activates the registry, adds servers with EnregistrerServeur and forums with CreerForum, then
 * drives one feature through its public methods. Callbacks such as OnRAZForumExistant and
 * OnLectureLangue stand in for the user interface and decide what the registry does when it has to
 * ask.
 */
#include "RegistryFixture.h"

#include "shell/ConfigStore.h"
#include "shell/DateUtil.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// A server that sets only its address. Every other field keeps its TUnServeur default.
TUnServeur serveur(const QString &hote)
{
    TUnServeur s;
    s.Adresse = hote;
    return s;
}

} // namespace

// nomFichierSur turns a forum name into a single file-name component. It must never contain path
// separators or reserved characters, and it must never consist of dots alone.
TEST(MonServeur, SafeFileNames)
{
    const struct {
        QString nom;
        QString sur;
    } cases[] = {
        {QStringLiteral("fr.comp.lang.c"), QStringLiteral("fr.comp.lang.c")},
        {QStringLiteral(" _a*b/c:d<e>f?g\\h|i\"j_ "), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral("...hidden"), QStringLiteral("___hidden")},
        {QStringLiteral("../../etc"), QStringLiteral("___.._etc")},
        {QStringLiteral(""), QString()},
        {QStringLiteral(" _ _ "), QString()},
        {QStringLiteral("/"), QString()},
        {QStringLiteral("café.général"), QStringLiteral("café.général")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMonServeur::nomFichierSur(c.nom), c.sur) << c.nom.toStdString();
    // 300 ASCII characters are cut to 200.
    EXPECT_EQ(TMonServeur::nomFichierSur(QString(300, u'a')).size(), 200);
    // 200 "é" would take 400 bytes in UTF-8, and the result must fit in 240 bytes.
    EXPECT_LE(TMonServeur::nomFichierSur(QString(200, QChar(0x00E9))).toUtf8().size(), 240);
}

TEST(MonServeur, SubscribingTakesTheLowestFreeNumberAndTheNextOrder)
{
    RegistryRoot r;
    r.reg->setActive(true);
    // The address is stored lower-cased, and code 1 is taken, so NouveauCodeServeur gives 2.
    r.reg->EnregistrerServeur(1, serveur(QStringLiteral("News.Example.org")), false);
    EXPECT_EQ(r.reg->ServeurSelonCode(1)->Adresse, QStringLiteral("news.example.org"));
    EXPECT_EQ(r.reg->NouveauCodeServeur(), 2);
    TUnForum *a = r.reg->CreerForum(1, QStringLiteral("fr.a"));
    TUnForum *b = r.reg->CreerForum(1, QStringLiteral("fr.b"));
    TUnForum *c = r.reg->CreerForum(1, QStringLiteral("fr.c"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->Numero, 1);
    EXPECT_EQ(c->Numero, 3);
    EXPECT_EQ(c->Ordre, 3);
    // Creating a forum also creates its body folder.
    EXPECT_TRUE(QFileInfo(r.reg->dossierCorpsForum(*a)).isDir());

    // Unsubscribing b sets its order to 0 and moves c from order 3 down to 2, keeping the
    // subscribed orders without a gap.
    ASSERT_TRUE(r.reg->Abonner(2, false));
    EXPECT_EQ(b->Ordre, 0);
    EXPECT_EQ(c->Ordre, 2);
    // A forum of the group list holding number 2 must give it up to the new subscription.
    TUnForum liste;
    liste.Serveur = 1;
    liste.Numero = 7;
    liste.Nom = QStringLiteral("fr.d");
    TUnForum *d = r.reg->AjouterForum(liste);
    // Forum d has number 7 while number 2 is free, so subscribing it takes 2 and forum b is moved
    // to another free number.
    ASSERT_TRUE(r.reg->Abonner(7, true));
    EXPECT_EQ(d->Numero, 2);
    EXPECT_NE(b->Numero, 2);
    // b must still be found under its new number.
    EXPECT_EQ(r.reg->ForumSelonNumero(b->Numero), b);
    EXPECT_EQ(d->Ordre, 3);
    EXPECT_TRUE(d->ParcoursCtrlU);
    EXPECT_EQ(r.reg->PremierNumeroLibre(), 4);
    // Subscribing a number that no forum has throws.
    EXPECT_THROW(r.reg->Abonner(999, true), std::runtime_error);

    // The lookup by name scans the subscribed forums first: it must find them all.
    for (TUnForum *f : {a, c, d})
        EXPECT_EQ(r.reg->ForumSelonNom(1, f->Nom.toUpper()), f);
    // Unsubscribed forums are found by name only when the third argument asks for them.
    EXPECT_EQ(r.reg->ForumSelonNom(1, QStringLiteral("fr.b")), nullptr);
    EXPECT_EQ(r.reg->ForumSelonNom(1, QStringLiteral("fr.b"), true), b);
    int tous = 0, abonnes = 0;
    // Counts all forums of server 1 and the subscribed ones: 4 in all, 3 subscribed.
    r.reg->CompteForums(1, tous, abonnes);
    EXPECT_EQ(tous, 4);
    EXPECT_EQ(abonnes, 3);
}

TEST(MonServeur, UnusableOrCollidingForumNamesAreRefused)
{
    RegistryRoot r;
    r.reg->setActive(true);
    r.reg->EnregistrerServeur(1, serveur(QStringLiteral("h")), false);
    EXPECT_EQ(r.reg->CreerForum(1, QString()), nullptr);
    // "__" trims to nothing, so it is refused like the empty name.
    EXPECT_EQ(r.reg->CreerForum(1, QStringLiteral("__")), nullptr);
    EXPECT_EQ(r.reg->CreerForum(2, QStringLiteral("fr.test")), nullptr);  // unknown server
    TUnForum *dots = r.reg->CreerForum(1, QStringLiteral(".."));
    ASSERT_TRUE(dots);
    // ".." is accepted, but its folder is named "__".
    EXPECT_EQ(r.reg->dossierCorpsForum(*dots), r.reg->repServeur(1) + QStringLiteral("__"));
    ASSERT_TRUE(r.reg->CreerForum(1, QStringLiteral("fr/x")));
    // "fr:x" and "fr/x" both give the file name "fr_x", so the second is refused.
    EXPECT_EQ(r.reg->CreerForum(1, QStringLiteral("fr:x")), nullptr);
    // File names are compared without regard to case, so "FR/X" collides too.
    EXPECT_EQ(r.reg->CreerForum(1, QStringLiteral("FR/X")), nullptr);
    EXPECT_EQ(r.reg->NbForumsAbonnes(1), 2);
    // The refusals are reported through the notifier's warnings.
    EXPECT_FALSE(r.root.notifier.warnings.isEmpty());
}

TEST(MonServeur, ResetRemovesEveryFileOfTheForumAndNothingOutsideTheServerFolder)
{
    RegistryRoot r;
    r.reg->setActive(true);
    r.reg->EnregistrerServeur(1, serveur(QStringLiteral("h")), false);
    const QString dossier = r.reg->repServeur(1);
    writeFile(r.path(QStringLiteral("Donnees/garde.txt")), "keep");
    writeFile(dossier + QStringLiteral("garde.txt"), "keep");

    TUnForum *f = r.reg->CreerForum(1, QStringLiteral(".."));
    ASSERT_TRUE(f);
    // Every per-forum file suffix the reset is expected to remove.
    const QStringList suffixes = {QStringLiteral("-fix.vrx"), QStringLiteral("-var.vrx"), QStringLiteral("-syn.vrx"),
                                  QStringLiteral("-syn.syn"), QStringLiteral("-corps.syn"), QStringLiteral("-sui.vrx")};
    for (const QString &s : suffixes)
        writeFile(r.reg->fichierForum(*f, s), "x");
    writeFile(r.reg->dossierCorpsForum(*f) + QStringLiteral("/1.txt"), "body");
    f->Total = 5;
    f->DernierMessageLocal = 9;

    int asked = 0;
    // Answering false keeps the forum's files: the counters are cleared but "-fix.vrx" stays.
    r.reg->OnRAZForumExistant = [&](bool &b) { ++asked; b = false; };
    ASSERT_TRUE(r.reg->ReinitialiserForum(f->Numero, true));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f->Total, 0);
    EXPECT_TRUE(QFileInfo::exists(r.reg->fichierForum(*f, QStringLiteral("-fix.vrx"))));  // kept as answered

    // This handler leaves the flag as it was passed in, and with that value every forum file and
    // the body folder are removed.
    r.reg->OnRAZForumExistant = [&](bool &) { ++asked; };
    ASSERT_TRUE(r.reg->ReinitialiserForum(f->Numero, true));
    EXPECT_EQ(asked, 2);
    for (const QString &s : suffixes)
        EXPECT_FALSE(QFileInfo::exists(r.reg->fichierForum(*f, s))) << s.toStdString();
    EXPECT_FALSE(QFileInfo::exists(r.reg->dossierCorpsForum(*f)));
    // Files next to the forum, in the data folder and in the server folder, must survive the
    // reset.
    EXPECT_TRUE(QFileInfo::exists(r.path(QStringLiteral("Donnees/garde.txt"))));
    EXPECT_TRUE(QFileInfo::exists(dossier + QStringLiteral("garde.txt")));

    // A body folder that is a link to somewhere else is never followed.
    TUnForum *g = r.reg->CreerForum(1, QStringLiteral("fr.lien"));
    ASSERT_TRUE(g);
    QDir().rmdir(r.reg->dossierCorpsForum(*g));
    const QString dehors = r.path(QStringLiteral("ailleurs"));
    writeFile(dehors + QStringLiteral("/precieux.txt"), "keep");
    // Replaces the body folder with a symbolic link to a folder outside the server folder.
    ASSERT_TRUE(QFile::link(dehors, r.reg->dossierCorpsForum(*g)));
    // The reset reports failure instead of deleting through the link, and the target's file stays.
    EXPECT_FALSE(r.reg->ReinitialiserForum(g->Numero, false));
    EXPECT_TRUE(QFileInfo::exists(dehors + QStringLiteral("/precieux.txt")));
}

TEST(MonServeur, OldNumberNamedFilesMoveToTheNewNamesOnReset)
{
    RegistryRoot r;
    r.reg->setActive(true);
    r.reg->EnregistrerServeur(1, serveur(QStringLiteral("h")), false);
    TUnForum *f = r.reg->CreerForum(1, QStringLiteral("fr.vieux"));
    ASSERT_TRUE(f);
    // A file named after the forum number, in the older naming scheme.
    writeFile(r.reg->repServeur(1) + QStringLiteral("Forum-1-var.vrx"), "old");
    r.reg->OnRAZForumExistant = [](bool &b) { b = false; };
    // The reset moves the old file to the name built from the forum name, keeping its content.
    r.reg->ReinitialiserForum(f->Numero, true);
    EXPECT_EQ(readFile(r.reg->fichierForum(*f, QStringLiteral("-var.vrx"))), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(r.reg->repServeur(1) + QStringLiteral("Forum-1-var.vrx")));
}

TEST(MonServeur, ForumCreatedWithATabInItsNameKeepsItsFieldsAcrossASave)
{
    RegistryRoot r;
    r.reg->setActive(true);
    r.reg->EnregistrerServeur(1, serveur(QStringLiteral("h")), false);
    // A tab is also the field separator of the lists, yet the name must come back intact.
    const QString nom = QStringLiteral("fr.a\tb");
    TUnForum *f = r.reg->CreerForum(1, nom);
    ASSERT_TRUE(f);
    f->JoursStockage = 12;
    f->Login = QStringLiteral("u");
    f->LoginRequis = true;
    f->MotDePasse = QStringLiteral("pw");
    r.reg->setActive(false);
    // The password must not be written into the forum list in clear.
    EXPECT_FALSE(readFile(r.path(QStringLiteral("Donnees/forums-suivi.vrx"))).contains("pw"));
    r.restart();
    r.reg->setActive(true);
    ASSERT_EQ(r.reg->NbForumsAbonnes(), 1);
    const TUnForum *g = r.reg->Forum(0);
    EXPECT_EQ(g->Nom, nom);
    EXPECT_EQ(g->JoursStockage, 12);
    // After a restart the password comes back from the secret store.
    EXPECT_EQ(g->MotDePasse, QStringLiteral("pw"));
    // A forum created by name, outside the server's group list, is flagged HorsListe.
    EXPECT_TRUE(g->HorsListe);
}

TEST(MonServeur, GroupListLoadsMergesNewGroupsAndIsWrittenBack)
{
    RegistryRoot r;
    r.reg->setActive(true);
    r.reg->EnregistrerServeur(1, serveur(QStringLiteral("h")), false);
    r.reg->EnregistrerServeur(2, serveur(QStringLiteral("k")), false);
    TUnForum *abonne = r.reg->CreerForum(1, QStringLiteral("fr.b"));
    TUnForum *autre = r.reg->CreerForum(2, QStringLiteral("alt.x"));
    ASSERT_TRUE(abonne && autre);
    // The subscribed "fr.b" is found in the list whatever the case the server gave it.
    writeFile(r.reg->cheminListeForums(1), "; list\r\n1\tfr.a\ty\tGroupe A\r\n1\tFr.B\tm\tGroupe B\r\n5\tfr.c\tn\t\r\n");
    // Stores two announced groups: one new, one already in the list.
    ASSERT_TRUE(r.reg->EnregistrerNouveauxForums(1, {QStringLiteral("fr.new 10 1 y"), QStringLiteral("fr.a 5 1 y")}));
    r.reg->ServeurSelonCode(1)->NouveauxForums = true;

    // Loading merges the announced groups. It then deletes their file, clears the server's
    // NouveauxForums flag and sets its date to now.
    ASSERT_TRUE(r.reg->ChargerListeForums(1));
    EXPECT_FALSE(QFileInfo::exists(r.reg->cheminNouveauxForums(1)));
    EXPECT_FALSE(r.reg->ServeurSelonCode(1)->NouveauxForums);
    EXPECT_EQ(dates::fromDays(r.reg->ServeurSelonCode(1)->DateNouveauxForums), r.now);
    EXPECT_EQ(abonne->Description, QStringLiteral("Groupe B"));
    TUnForum *a = r.reg->ForumSelonNom(1, QStringLiteral("fr.a"), true);
    TUnForum *n = r.reg->ForumSelonNom(1, QStringLiteral("fr.new"), true);
    ASSERT_TRUE(a && n);
    EXPECT_FALSE(a->Abonne);
    EXPECT_EQ(a->Description, QStringLiteral("Groupe A"));
    EXPECT_TRUE(n->Nouveau);
    // fr.a, fr.b, fr.c and fr.new on server 1, plus alt.x on server 2.
    EXPECT_EQ(r.reg->NbForums(), 5);
    // Numbers stay unique; the subscribed forums keep theirs and are still found by name.
    QSet<int> numeros;
    for (int i = 0; i < r.reg->NbForums(); ++i)
        numeros.insert(r.reg->Forum(i)->Numero);
    EXPECT_EQ(numeros.size(), 5);
    EXPECT_EQ(r.reg->ForumSelonNom(2, QStringLiteral("alt.x")), autre);
    EXPECT_EQ(r.reg->ForumSelonNom(1, QStringLiteral("fr.b")), abonne);

    // Only the loaded list may be written: server 2's would lose its groups.
    r.reg->ModifForums = true;
    // Server 2's list was never loaded, so writing it is refused and no file is created.
    EXPECT_FALSE(r.reg->EnregistrerListeForums(2, false));
    EXPECT_FALSE(QFileInfo::exists(r.reg->cheminListeForums(2)));
    // The description line uses two spaces as separator, and one forum gets a description.
    EXPECT_EQ(r.reg->IntegrerDescriptifs(1, {QByteArrayLiteral("fr.c  La description")}), 1);
    // With the argument true, the unsubscribed forums of the list are released after writing,
    // which leaves only the two subscribed ones.
    ASSERT_TRUE(r.reg->EnregistrerListeForums(1, true));
    const QByteArray liste = readFile(r.reg->cheminListeForums(1));
    // The written list starts with a comment line naming the server.
    EXPECT_TRUE(liste.startsWith("; Liste des forums du serveur \"h\"\r\n"));
    EXPECT_TRUE(liste.contains("\tfr.c\tn\tLa description\r\n"));
    EXPECT_TRUE(liste.contains("\tfr.new\ty\t\r\n"));
    EXPECT_FALSE(liste.contains("alt.x"));
    EXPECT_EQ(r.reg->NbForums(), 2);  // released
}

TEST(MonServeur, InheritedSettings)
{
    RegistryRoot r;
    r.reg->setActive(true);
    // Changes the default server in place, since the getter returns a reference.
    TUnServeur &d = r.reg->ServeurDefaut();
    d.Nom = QStringLiteral("Défaut");
    d.Email = QStringLiteral("d@example.net");
    d.ServeurSMTP = QStringLiteral("smtp.example.net");
    d.EmailCourrier = QString();
    d.XFace = QStringLiteral("XD");
    d.NumeroICQ = 0;
    d.PortSMTP = QString();
    d.EnteteDate = false;
    TUnServeur s1 = serveur(QStringLiteral("a"));
    s1.Nom = QStringLiteral("Propre");
    s1.XFace = QStringLiteral("X1");
    s1.EntetesDefaut = false;
    s1.EnteteDate = true;
    r.reg->EnregistrerServeur(1, s1, false);
    r.reg->EnregistrerServeur(2, serveur(QStringLiteral("b")), false);
    r.reg->ServeurSelonCode(2)->XFaceDefaut = true;
    r.reg->ServeurSelonCode(2)->Charsets = QStringLiteral("utf-8");
    r.reg->ServeurSelonCode(2)->CharsetToujours = false;

    EXPECT_EQ(r.reg->InformationServeur(1, 0), QStringLiteral("Propre"));
    // Server 2 has an empty name, so the default server's name is returned.
    EXPECT_EQ(r.reg->InformationServeur(2, 0), QStringLiteral("Défaut"));  // empty name: default server
    // An unknown server code also falls back to the default server.
    EXPECT_EQ(r.reg->InformationServeur(99, 2), QStringLiteral("d@example.net"));
    EXPECT_EQ(r.reg->InformationServeur(1, 3), QStringLiteral("smtp.example.net"));
    // The default mail address is empty, so field 6 falls back to the default e-mail.
    EXPECT_EQ(r.reg->InformationServeur(1, 6), QStringLiteral("d@example.net"));
    // An empty SMTP port gives "smtp".
    EXPECT_EQ(r.reg->InformationServeur(1, 8), QStringLiteral("smtp"));
    // Field 10 is outside the known fields and throws.
    EXPECT_THROW(r.reg->InformationServeur(1, 10), std::runtime_error);
    // Server 1 has its own header settings, so its date header setting is used. Server 2 follows
    // the default server, which has it off.
    EXPECT_TRUE(r.reg->EnteteDate(1));
    EXPECT_FALSE(r.reg->EnteteDate(2));
    EXPECT_TRUE(r.reg->EnteteDate(-1));

    TUnForum *f1 = r.reg->CreerForum(1, QStringLiteral("fr.un"));
    TUnForum *f2 = r.reg->CreerForum(2, QStringLiteral("fr.deux"));
    ASSERT_TRUE(f1 && f2);
    f1->IdentitePropre = true;
    f1->NomUtilisateur = QStringLiteral("Forum");
    f1->EntetesPlus = QStringLiteral("X-A: 1");
    f2->EntetesPlus = QStringLiteral("X-B: 2");
    // A forum with its own identity uses its own name, and a forum without one takes the default
    // server's name.
    EXPECT_EQ(r.reg->InformationForum(f1, 0), QStringLiteral("Forum"));
    EXPECT_EQ(r.reg->InformationForum(f2, 0), QStringLiteral("Défaut"));
    EXPECT_EQ(r.reg->InformationForum(f1, 4), QStringLiteral("X1"));
    // Server 2 has XFaceDefaut set, so its forum gets the default X-Face.
    EXPECT_EQ(r.reg->InformationForum(f2, 4), QStringLiteral("XD"));
    EXPECT_EQ(r.reg->InformationForum(f1, 5), QString());
    EXPECT_EQ(r.reg->InformationForum(f2, 6), QStringLiteral("X-B: 2"));  // never the mail address
    f1->XFaceServeur = false;
    f1->XFace = QStringLiteral("XF");
    // Once XFaceServeur is off, the forum's own X-Face wins.
    EXPECT_EQ(r.reg->InformationForum(f1, 4), QStringLiteral("XF"));

    QString liste;
    bool toujours = true;
    // Forum f2 has no list of its own, so the list and the "always" flag come from server 2.
    r.reg->Charsets(f2, liste, toujours);
    EXPECT_EQ(liste, QStringLiteral("utf-8"));
    EXPECT_FALSE(toujours);
    r.reg->OnLectureLangue = [](QString &l) { l = QStringLiteral("PL"); };
    // Forum f1's server has no list. The language given by OnLectureLangue, "PL" here, gives
    // "iso-8859-2\r\nutf-8" with the flag on.
    r.reg->Charsets(f1, liste, toujours);
    EXPECT_EQ(liste, QStringLiteral("iso-8859-2\r\nutf-8"));
    EXPECT_TRUE(toujours);
    f1->Charsets = QStringLiteral("koi8-r");
    // A forum's own list takes precedence over the others.
    r.reg->Charsets(f1, liste, toujours);
    EXPECT_EQ(liste, QStringLiteral("koi8-r"));
}

TEST(MonServeur, MessageIdsFollowTheServerHeaderSettings)
{
    RegistryRoot r;
    ConfigStore config;
    ASSERT_TRUE(config.open(r.path(QStringLiteral("vostrel2.ini"))));
    r.root.ctx.config = &config;
    r.now = QDateTime(QDate(2025, 6, 2), QTime(10, 20, 30, 400), Qt::LocalTime);
    r.reg->setActive(true);
    r.reg->NumLocal = 3;
    TUnServeur &d = r.reg->ServeurDefaut();
    d.EnteteMessageID = false;
    // With EnteteMessageID off on the default server, no Message-ID is generated.
    EXPECT_EQ(r.reg->GenererMessageID(-1, QStringLiteral("a@b.c")), QString());

    d.EnteteMessageID = true;
    // DomaineIDAuto takes the domain from the part after "@" of the given address, without the
    // closing ">".
    d.DomaineIDAuto = true;
    const QString id = r.reg->GenererMessageID(-1, QStringLiteral("Jean <jean@mail.example.net>"));
    // Expected form: "vl.", two 8-digit hex groups, ".", then NumLocal (3 here) and "@domain".
    const QRegularExpression forme(QStringLiteral("^<vl\\.([0-9a-f]{8})([0-9a-f]{8})\\.3@mail\\.example\\.net>$"));
    const auto m = forme.match(id);
    ASSERT_TRUE(m.hasMatch()) << id.toStdString();
    const quint64 bas = m.captured(1).toULongLong(nullptr, 16), haut = m.captured(2).toULongLong(nullptr, 16);
    // The low 16 bits of the first group hold year*16+month: 2025*16+6 = 32406.
    EXPECT_EQ(bas & 0xFFFF, 2025u * 16 + 6);
    // The upper bits hold day*2048 + hour*60 + minute: 2*2048 + 10*60 + 20 = 4716.
    EXPECT_EQ(bas >> 16, 2u * 2048 + 10 * 60 + 20);
    // The low 16 bits of the second group hold seconds*1000 + ms: 30*1000 + 400 = 30400.
    EXPECT_EQ(haut & 0xFFFF, 30u * 1000 + 400);

    // A server with its own header options; a domain from outside loses what a header cannot carry.
    TUnServeur s = serveur(QStringLiteral("h"));
    s.EntetesDefaut = false;
    s.EnteteMessageID = true;
    s.DomaineID = QStringLiteral(".bad\r\nX-Injected: 1");
    r.reg->EnregistrerServeur(1, s, false);
    const QString id1 = r.reg->GenererMessageID(1, QString());
    // The leading dot becomes "0", and CR, LF, the colon and the space are dropped.
    EXPECT_TRUE(id1.endsWith(QStringLiteral("@0badX-Injected1>"))) << id1.toStdString();

    // No domain at all: one random name under ".invalid", kept for the installation.
    r.reg->ServeurSelonCode(1)->DomaineID.clear();
    const QString id2 = r.reg->GenererMessageID(1, QString());
    // The generated fallback domain is stored in the config under Racine/DomaineIDSecours.
    const QString domaine = config.readString(QStringLiteral("Racine"), QStringLiteral("DomaineIDSecours"), QString());
    EXPECT_TRUE(domaine.endsWith(QStringLiteral(".invalid")));
    EXPECT_GT(domaine.size(), 16);
    EXPECT_TRUE(id2.endsWith(u'@' + domaine + u'>'));
    TMonServeur autre(r.root.ctx);
    // A second registry on the same context reads back the same domain instead of drawing a new
    // one.
    EXPECT_EQ(autre.domaineSecours(), domaine);
}
