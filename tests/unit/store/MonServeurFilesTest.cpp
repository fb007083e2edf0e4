/*
 * Round-trip tests for the server list (serveurs.vrx) and the forum tracking list
 * (forums-suivi.vrx). Each test builds a RegistryRoot over a fixture tree or an empty one,
 * activates the TMonServeur registry so it loads the lists, then checks what was loaded, what gets
 * written back or backed up, and where passwords end up. Loading always happens through
 * setActive(true), and saving happens through setActive(false) or enregistrer. Between those two
 * calls the tests change registry objects directly or go through the registry's methods. Golden
 * files under registry/<name>/golden define the exact bytes each fixture version must produce
 * after a save.
 */
#include "RegistryFixture.h"

#include "shell/DateUtil.h"
#include "store/LignesRegistre.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Returns an empty string when both buffers match line by line, otherwise names the first
// differing 1-based line. A line that exists on only one side compares as empty through
// QList::value, so a trailing extra line is still reported.
std::string diff(const QByteArray &got, const QByteArray &want)
{
    const QList<QByteArray> g = got.split('\n'), w = want.split('\n');
    // The loop runs to the longer of the two lists so that lines added or lost at the end are
    // caught too.
    for (qsizetype i = 0; i < qMax(g.size(), w.size()); ++i)
        if (g.value(i) != w.value(i))
            return "line " + std::to_string(i + 1) + "\n  got:  " + g.value(i).toStdString() + "\n  want: "
                   + w.value(i).toStdString();
    return {};
}

} // namespace

// Every list version, old or new, plus the clear-password fixture, must load and then save to the
// very same bytes as its golden copy, so each upgrade path rewrites to the current format.
TEST(MonServeurFiles, EveryVersionLoadsAndSavesAsTheGoldenFiles)
{
    for (const char *name : {"v5", "v4", "v3", "v2", "v1", "v0", "clear-passwords"}) {
        SCOPED_TRACE(name);
        RegistryRoot r(QString::fromUtf8(name));
        r.reg->setActive(true);
        // Saves right after loading, with no change made, so any byte difference comes from the
        // read and write path alone.
        ASSERT_TRUE(r.reg->enregistrer(true));
        for (const char *file : {"serveurs.vrx", "forums-suivi.vrx"}) {
            const QByteArray got = readFile(r.path(QStringLiteral("Donnees/") + QString::fromUtf8(file)));
            const QByteArray want = readFile(fixturePath(QStringLiteral("registry/%1/golden/%2").arg(QString::fromUtf8(name), QString::fromUtf8(file))));
            // An empty golden file would make the comparison meaningless, so it stops the case
            // instead.
            ASSERT_FALSE(want.isEmpty());
            EXPECT_TRUE(got == want) << file << ": " << diff(got, want);
        }
    }
}

// Loads the newest fixture and checks every stored field of the default server, of both servers
// and of the two forums, including tabs and CR LF kept inside text fields.
TEST(MonServeurFiles, NewestVersionLoadsEveryField)
{
    RegistryRoot r(QStringLiteral("v5"));
    QList<int> etapes;
    // Records the value of each NotifyLecture progress signal, in order, during the load.
    QObject::connect(r.reg.get(), &TMonServeur::NotifyLecture, [&](int e) { etapes << e; });
    r.reg->setActive(true);
    EXPECT_EQ(etapes, (QList<int>{1, 4, 5, 6, 7, 9}));
    EXPECT_EQ(r.reg->VersionServeur, 5);
    EXPECT_EQ(r.reg->VersionForumSuivi, 2);

    // The default server holds the values that other servers and forums inherit.
    const TUnServeur &d = r.reg->ServeurDefaut();
    EXPECT_EQ(d.Nom, QStringLiteral("Jean Dupont"));
    EXPECT_EQ(d.Signature, QStringLiteral("-- \r\nJean\tDupont"));
    EXPECT_EQ(d.XFace, QStringLiteral("abc\r\ndef"));
    EXPECT_EQ(d.ServeurSMTP, QStringLiteral("smtp.example.net"));
    EXPECT_EQ(d.Login, QStringLiteral("jean"));
    EXPECT_TRUE(d.LoginRequis);
    EXPECT_EQ(d.EmailCourrier, QStringLiteral("courrier@example.net"));
    EXPECT_EQ(d.NumeroICQ, 12345);
    EXPECT_EQ(d.PortSMTP, QStringLiteral("587"));
    EXPECT_EQ(d.Charsets, QStringLiteral("utf-8\r\niso-8859-15"));
    EXPECT_TRUE(d.EnteteMessageID);
    EXPECT_TRUE(d.DomaineIDAuto);

    ASSERT_EQ(r.reg->NbServeur(), 2);
    const TUnServeur *s3 = r.reg->ServeurSelonIndex(0);
    ASSERT_EQ(s3->Code, 3);  // sorted by order
    EXPECT_EQ(s3->Adresse, QStringLiteral("secure.example.org"));
    EXPECT_EQ(s3->Port, 563);
    EXPECT_TRUE(s3->SSL);
    EXPECT_EQ(s3->EmpreinteTLS, QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
    EXPECT_EQ(s3->NomLocal, QStringLiteral("Sécurisé"));
    EXPECT_TRUE(s3->LoginRequis);
    EXPECT_EQ(s3->Login, QStringLiteral("user3"));
    EXPECT_FALSE(s3->Marque);
    EXPECT_FALSE(s3->EntetesDefaut);
    EXPECT_FALSE(s3->EnteteDate);
    EXPECT_TRUE(s3->EnteteMessageID);
    EXPECT_FALSE(s3->EncoderFrom);
    EXPECT_FALSE(s3->ChercherNouveauxForums);
    EXPECT_TRUE(s3->IgnorerSynchro);
    EXPECT_FALSE(s3->CharsetToujours);
    EXPECT_EQ(s3->DomaineID, QStringLiteral("example.org"));
    // DateNouveauxForums is stored as a day count and is compared after conversion with
    // dates::fromDays.
    EXPECT_EQ(dates::fromDays(s3->DateNouveauxForums), QDateTime(QDate(2024, 3, 9), QTime(14, 30, 20), Qt::LocalTime));
    EXPECT_TRUE(s3->VraiServeur);
    // The address is given in upper case here, so the lookup must ignore case to find the server.
    const TUnServeur *s1 = r.reg->ServeurSelonAdresse(QStringLiteral("NEWS.example.org"));
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->Ordre, 2);
    EXPECT_TRUE(s1->NouveauxForums);
    EXPECT_TRUE(s1->SignatureAleatoire);
    EXPECT_FALSE(s1->FormulationAleatoire);
    EXPECT_EQ(s1->Formulation, QStringLiteral("Le %D, %N :"));
    EXPECT_EQ(s1->ReplyTo, QStringLiteral("r@example.org"));

    // The name lookup also ignores case: "FR.comp.lang.c" finds the forum whose local name is
    // lower case.
    const TUnForum *c = r.reg->ForumSelonNom(1, QStringLiteral("FR.comp.lang.c"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Numero, 2);
    EXPECT_EQ(c->Statut, 2);
    EXPECT_EQ(c->NomLocal, QStringLiteral("fr.comp.lang.c"));
    EXPECT_EQ(c->DernierMessageLocal, 120);
    EXPECT_EQ(c->Total, 100);
    EXPECT_EQ(c->NonLu, 7);
    EXPECT_EQ(c->NbSynchro, 3);
    EXPECT_EQ(c->TypeSynchro, tsEntete);
    EXPECT_TRUE(c->ParcoursCtrlU);
    EXPECT_EQ(c->Reserve, 7);
    EXPECT_FALSE(c->XFaceServeur);
    EXPECT_EQ(c->XFace, QStringLiteral("fx"));
    EXPECT_TRUE(c->IdentitePropre);
    EXPECT_EQ(c->NomUtilisateur, QStringLiteral("Jean\tD"));
    EXPECT_EQ(c->ReplyTo, QStringLiteral("rt@example.net"));
    EXPECT_EQ(c->EntetesPlus, QStringLiteral("X-A: 1\r\nX-B: 2"));
    EXPECT_FALSE(c->SignatureDefaut);
    EXPECT_EQ(c->Signature, QStringLiteral("line1\r\nline2"));
    EXPECT_EQ(c->JoursStockage, 30);
    EXPECT_EQ(c->Ordre, 2);
    EXPECT_EQ(c->DernierMessageXOver, 123);
    EXPECT_TRUE(c->GarderSuivi);
    EXPECT_TRUE(c->SupprimerNonLu);
    EXPECT_FALSE(c->ConfirmerScission);
    EXPECT_FALSE(c->FormulationDefaut);
    EXPECT_EQ(c->Couleurs, 5);
    EXPECT_FALSE(c->CharsetToujours);
    EXPECT_TRUE(c->Separateur);
    EXPECT_EQ(c->TailleMaxi, 500);
    EXPECT_EQ(c->PlusGrandNumero, 150);
    // An unknown estimate is kept as -1, not turned into zero.
    EXPECT_EQ(c->NbEstime, -1);

    const TUnForum *t = r.reg->ForumSelonNumero(1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->NomLocal, QStringLiteral("Tests"));
    EXPECT_EQ(t->DernierMessageXOver, 10);  // more than 5 above the local number
    EXPECT_EQ(t->PlusGrandNumero, 10);      // raised to the local number
    EXPECT_TRUE(t->LoginRequis);
    EXPECT_EQ(r.reg->ForumSelonNom(3, QStringLiteral("alt.test"))->TypeSynchro, tsCorps);
}

// Older list versions lack some fields, and after loading the registry must hold defaults for them
// while keeping every field those versions did store.
TEST(MonServeurFiles, OlderVersionsFillWhatTheyLack)
{
    struct Case {
        const char *name;
        int versionServeurs;
        // v0 stores no order, so news.example.org ends up with order 1 there and with 2 in the
        // later versions.
        int ordreNews;        // order of news.example.org after loading
        int icq;
        QString portSmtp;
        QString charsetsDefaut;
        bool ctrlUAltTest;
    };
    // Default charset list expected when a version stores none. All four cases expect it.
    const QString liste = QStringLiteral("iso-8859-15\r\niso-8859-1\r\nutf-8");
    const Case cases[] = {
        {"v4", 4, 2, 12345, QStringLiteral("587"), liste, false},
        {"v2", 2, 2, 12345, QStringLiteral("smtp"), liste, false},
        {"v1", 1, 2, 12345, QStringLiteral("smtp"), liste, true},  // order from the reading order
        {"v0", 0, 1, -1, QStringLiteral("smtp"), liste, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegistryRoot r(QString::fromUtf8(c.name));
        r.reg->setActive(true);
        EXPECT_EQ(r.reg->VersionServeur, c.versionServeurs);
        EXPECT_EQ(r.reg->ServeurSelonCode(1)->Ordre, c.ordreNews);
        EXPECT_EQ(r.reg->ServeurDefaut().NumeroICQ, c.icq);
        EXPECT_EQ(r.reg->ServeurDefaut().PortSMTP, c.portSmtp);
        EXPECT_EQ(r.reg->ServeurDefaut().Charsets, c.charsetsDefaut);
        // Every version must load server 1 with port 119.
        EXPECT_EQ(r.reg->ServeurSelonCode(1)->Port, 119);
        // Forums keep their identity in every version; the first format found them in "forums.vrx".
        const TUnForum *f = r.reg->ForumSelonNom(1, QStringLiteral("fr.comp.lang.c"));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->DernierMessageLocal, 120);
        EXPECT_EQ(f->Signature, QStringLiteral("line1\r\nline2"));
        // Only checked when the fixture version contains alt.test at all.
        if (const TUnForum *a = r.reg->ForumSelonNom(3, QStringLiteral("alt.test"))) {
            EXPECT_EQ(a->ParcoursCtrlU, c.ctrlUAltTest);
        }
    }
}

// Passwords written in clear in the old lists must end up only in the secret store, be rewritten
// out of the lists at once, survive a restart, and be removed along with their server.
TEST(MonServeurFiles, ClearPasswordsMoveToTheSecretStoreOnFirstLoad)
{
    RegistryRoot r(QStringLiteral("clear-passwords"));
    r.reg->setActive(true);
    EXPECT_EQ(r.reg->ServeurSelonCode(3)->MotDePasse, QStringLiteral("nntp-secret"));
    EXPECT_EQ(r.reg->ServeurDefaut().MotDePasse, QStringLiteral("smtp-secret"));
    EXPECT_EQ(r.reg->ForumSelonNumero(1)->MotDePasse, QStringLiteral("forum-secret"));
    // Rewritten at once, without waiting for a save.
    for (const char *file : {"serveurs.vrx", "forums-suivi.vrx"})
        EXPECT_TRUE(readFile(r.path(QStringLiteral("Donnees/") + QString::fromUtf8(file)))
                    == readFile(fixturePath(QStringLiteral("registry/clear-passwords/golden/") + QString::fromUtf8(file))));
    // Walks the whole root, hidden files included. No file but the secret store may still contain
    // the word "secret".
    QDirIterator it(r.root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (QFileInfo(p).fileName() == FileSecretStore::fileName())
            continue;
        EXPECT_FALSE(readFile(p).contains("secret")) << p.toStdString();
    }
    struct stat st {};
    // The store file must exist and be readable and writable by its owner only.
    ASSERT_EQ(::stat(QFile::encodeName(r.path(FileSecretStore::fileName())).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A fresh registry on the same root must read the passwords back from the store, not from the
    // lists.
    r.restart();
    r.reg->setActive(true);
    EXPECT_EQ(r.reg->ServeurSelonCode(3)->MotDePasse, QStringLiteral("nntp-secret"));
    EXPECT_EQ(r.reg->ServeurDefaut().MotDePasse, QStringLiteral("smtp-secret"));
    EXPECT_EQ(r.reg->ForumSelonNumero(1)->MotDePasse, QStringLiteral("forum-secret"));
    // Field 5 of the default server (code -1) returns its SMTP password from the store.
    EXPECT_EQ(r.reg->InformationServeur(-1, 5), QStringLiteral("smtp-secret"));

    // A deleted server takes its passwords and its forums' with it.
    r.reg->SupprimerServeur(1);
    // Deleting server 3 must remove its own key and the key of its forum "fr.test". The default
    // server's key (-1) must stay.
    r.reg->SupprimerServeur(3);
    QString v;
    EXPECT_EQ(r.secrets->read(TMonServeur::cleSecretServeur(3), v), SecretStore::Status::NotFound);
    EXPECT_EQ(r.secrets->read(QStringLiteral("forum/1/fr.test"), v), SecretStore::Status::NotFound);
    EXPECT_EQ(r.secrets->read(TMonServeur::cleSecretServeur(-1), v), SecretStore::Status::Ok);
    EXPECT_EQ(r.reg->NbForums(), 0);
    r.reg->setActive(false);
    r.restart();
    r.reg->setActive(true);
    TUnServeur again;
    again.Adresse = QStringLiteral("other.example.org");
    // After the deletion and a restart, NouveauCodeServeur hands out code 1 again, and the new
    // server gets no forums from the old one.
    r.reg->EnregistrerServeur(r.reg->NouveauCodeServeur(), again, false);
    EXPECT_EQ(r.reg->ServeurSelonCode(1)->Adresse, QStringLiteral("other.example.org"));
    EXPECT_EQ(r.reg->NbForums(), 0);  // the old server's forums are gone with it
    r.reg->setActive(false);
    r.restart();
    r.reg->setActive(true);
    EXPECT_EQ(r.reg->NbForums(), 0);
}

// Returns only the permission bits, or 0 when stat fails, so a missing file also fails a 0600
// check.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
}

// Passwords never reach the weekly backup: a reading-only registry (the tools) rewrites the lists
// when it moves their passwords, and the copies are readable by their owner only.
TEST(MonServeurFiles, WeeklyBackupNeverTakesPasswords)
{
    // The clear-password fixture is loaded here with IgnoreModif set.
    RegistryRoot r(QStringLiteral("clear-passwords"));
    r.reg->IgnoreModif = true;
    r.reg->setActive(true);
    EXPECT_EQ(r.reg->ServeurSelonCode(3)->MotDePasse, QStringLiteral("nntp-secret"));
    for (const QString &name : {QStringLiteral("serveurs.vrx"), QStringLiteral("forums-suivi.vrx")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(readFile(r.path(QStringLiteral("Donnees/") + name)).contains("secret"));
        // "Lun-" is the weekday prefix of the backup copy. The fixture clock falls on a Monday, as
        // the "next Monday" step in WeeklyBackupCopiesOncePerWeekday shows.
        const QString copy = r.path(QStringLiteral("Donnees/Backup/Lun-") + name);
        EXPECT_FALSE(readFile(copy).isEmpty());
        EXPECT_FALSE(readFile(copy).contains("secret"));
        EXPECT_EQ(modeOf(copy), 0600u);
    }
}

// Backups left by earlier versions, in every list version, lose their passwords the first time
// they are met: every other byte and their date stay, and they become owner-only.
TEST(MonServeurFiles, OldBackupsAreCleanedWhenFirstMet)
{
    // Runs once per list version, 0 to 5, each time with a fresh v5 registry plus old backups of
    // that version.
    for (int version = 0; version <= 5; ++version) {
        SCOPED_TRACE(version);
        const QString fixture = fixturePath(QStringLiteral("registry/old-backups/v%1/").arg(version));
        RegistryRoot r(QStringLiteral("v5"));
        // One day before the fixture clock, so a rewrite of the file that does not restore its
        // date would be caught.
        const QDateTime taken = r.now.addDays(-1);
        QDir().mkpath(r.path(QStringLiteral("Donnees/Backup")));
        for (const QString &name : {QStringLiteral("Dim-serveurs.vrx"), QStringLiteral("Dim-forums-suivi.vrx")}) {
            const QString old = r.path(QStringLiteral("Donnees/Backup/") + name);
            ASSERT_TRUE(QFile::copy(fixture + name, old));
            ::chmod(QFile::encodeName(old).constData(), 0644);
            QFile f(old);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(taken, QFileDevice::FileModificationTime));
        }
        r.reg->setActive(true);
        for (const QString &name : {QStringLiteral("Dim-serveurs.vrx"), QStringLiteral("Dim-forums-suivi.vrx")}) {
            SCOPED_TRACE(name.toStdString());
            const QString old = r.path(QStringLiteral("Donnees/Backup/") + name);
            // The cleaned copy must match the "clean" fixture byte for byte, which differs only by
            // the removed passwords.
            EXPECT_EQ(readFile(old), readFile(fixture + QStringLiteral("clean/") + name));
            EXPECT_EQ(modeOf(old), 0600u);
            // The modification time must be put back to what it was before cleaning.
            EXPECT_EQ(QFileInfo(old).lastModified(), taken);
        }
    }
}

// A servers file cut short must lead to exactly one question, and the answer decides between
// restoring the backup and keeping the cut file.
TEST(MonServeurFiles, TruncatedServersFileIsRestoredFromItsBackupAfterTheQuestion)
{
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        RegistryRoot r(QStringLiteral("v5"));
        const QString file = r.path(QStringLiteral("Donnees/serveurs.vrx"));
        const QByteArray whole = readFile(file);
        QFile::rename(file, file + QStringLiteral(".bak"));
        // Keeps every byte up to the newline before the line that begins with server code 3, so
        // only the header and the default server remain.
        writeFile(file, whole.left(whole.indexOf("\n3\t") + 1));  // cut after the default server
        QStringList asked;
        // The handler records the message for the error code, checks the path it is given and
        // returns the answer of this round.
        r.reg->OnProblemeSauvegarde = [&](int code, const QString &path, bool &restore) {
            asked << listfile::restoreMessage(code);
            EXPECT_EQ(path, file);
            restore = answer;
        };
        r.reg->setActive(true);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked[0].contains(QStringLiteral("la liste des serveurs")));
        // Restoring brings back both servers. Refusing loads none.
        EXPECT_EQ(r.reg->NbServeur(), answer ? 2 : 0);
        // Whatever the answer, the ".bak" file does not remain.
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bak")));
        if (!answer) {
            // When the restore is refused, the cut file is left exactly as it was written.
            EXPECT_EQ(readFile(file), whole.left(whole.indexOf("\n3\t") + 1));
        }
    }
}

TEST(MonServeurFiles, ServersFileOfANewerProgramIsNeitherReadNorOverwritten)
{
    RegistryRoot r(QStringLiteral("v5"));
    const QString file = r.path(QStringLiteral("Donnees/serveurs.vrx"));
    // Raises the header version above 5 so the file looks as if a newer program wrote it.
    QByteArray newer = readFile(file).replace("VERSION=5", "VERSION=7");
    writeFile(file, newer);
    const QByteArray forums = readFile(r.path(QStringLiteral("Donnees/forums-suivi.vrx")));
    r.reg->setActive(true);
    // No server is read from a list version the registry does not know.
    EXPECT_EQ(r.reg->NbServeur(), 0);
    r.reg->setActive(false);
    // Deactivating must not write either list, so the newer file and the forum list keep their
    // bytes.
    EXPECT_EQ(readFile(file), newer);
    EXPECT_EQ(readFile(r.path(QStringLiteral("Donnees/forums-suivi.vrx"))), forums);
}

// One backup copy is made per weekday name. A later load on the same day leaves it alone, and the
// same weekday a week later replaces it.
TEST(MonServeurFiles, WeeklyBackupCopiesOncePerWeekday)
{
    RegistryRoot r(QStringLiteral("v5"));
    r.reg->setActive(true);
    const QString backup = r.path(QStringLiteral("Donnees/Backup/Lun-serveurs.vrx"));
    const QByteArray first = readFile(r.path(QStringLiteral("Donnees/serveurs.vrx")));
    EXPECT_EQ(readFile(backup), first);
    EXPECT_TRUE(QFileInfo::exists(r.path(QStringLiteral("Donnees/Backup/Lun-forums-suivi.vrx"))));
    // The multi-forum message list is not part of the weekly copy.
    EXPECT_FALSE(QFileInfo::exists(r.path(QStringLiteral("Donnees/Backup/Lun-msg-multi-forums.vrx"))));

    r.reg->ServeurSelonCode(1)->Nom = QStringLiteral("Changed");
    r.reg->setActive(false);
    r.restart();
    // An hour later on the same day: the saved change to server 1 must not reach the copy yet.
    r.now = r.now.addSecs(3600);  // same day: no second copy
    r.reg->setActive(true);
    EXPECT_EQ(readFile(backup), first);

    r.reg->setActive(false);
    r.restart();
    r.now = r.now.addDays(7);  // next Monday
    r.reg->setActive(true);
    EXPECT_TRUE(readFile(backup).contains("Changed"));
}

// Writes hand-made lines to check how odd values are read and how the lines are written back.
TEST(MonServeurFiles, LineRulesOnReadAndWrite)
{
    RegistryRoot r;
    // Port 0, an unknown server's forum, statuses in digit form, a negative count.
    writeFile(r.path(QStringLiteral("Donnees/serveurs.vrx")),
              "VERSION=5\r\n2\tH\t0\t0\t\t\t\t\t\t\t0\t\t\t0\t1\t1\t\t\t\t\t\r\n");
    writeFile(r.path(QStringLiteral("Donnees/forums-suivi.vrx")),
              "VERSION=2\r\n2\t1\ta\t2\t\t10\t5\t3\t-4\r\n9\t2\tlost\ty\r\n2\t3\tb\tq\r\n2\t3\tc\t0\r\n");
    QString travail;
    // Records the working folder the registry reports to OnInitRepertoire, which is expected to be
    // the root path.
    r.reg->OnInitRepertoire = [&](QString &rep, QString &) { travail = rep; };
    QList<QString> steps;
    // Registers a load and a save callback for each of three annex lists, so the test can check
    // when each one runs.
    for (auto e : {TMonServeur::etFormulations, TMonServeur::etRegles, TMonServeur::etDossiersLocaux})
        r.reg->setListeAnnexe(e, {[&steps, e] { steps << QStringLiteral("load %1").arg(int(e)); },
                                  [&steps, e](bool) {
                                      steps << QStringLiteral("save %1").arg(int(e));
                                      return true;
                                  }});
    r.reg->setActive(true);
    EXPECT_EQ(travail, r.root.path());
    EXPECT_EQ(r.reg->ServeurSelonCode(2)->Port, 119);
    EXPECT_EQ(r.reg->ServeurSelonCode(2)->Adresse, QStringLiteral("h"));
    EXPECT_EQ(r.reg->NbForums(), 3);  // the forum of server 9 is dropped
    TUnForum *a = r.reg->ForumSelonNom(2, QStringLiteral("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Statut, 2);
    // The count of -4 is read back as 0.
    EXPECT_EQ(a->NbSynchro, 0);
    EXPECT_EQ(r.reg->ForumSelonNom(2, QStringLiteral("b"))->Statut, 1);
    // Two lines with the same number: the second gets a fresh one.
    EXPECT_NE(r.reg->ForumSelonNom(2, QStringLiteral("b"))->Numero, r.reg->ForumSelonNom(2, QStringLiteral("c"))->Numero);

    // The session's lower article number replaces the stored ones it is below.
    a->NumeroMemo = 7;
    a->DernierMessageXOver = 12;
    a->PlusGrandNumero = 20;
    // Copying another forum's configuration leaves the counters alone.
    TUnForum modele = *r.reg->ForumSelonNom(2, QStringLiteral("b"));
    modele.JoursStockage = 9;
    modele.DernierMessageLocal = 999;
    modele.Couleurs = 7;
    TUnForum *c = r.reg->ForumSelonNom(2, QStringLiteral("c"));
    c->DernierMessageLocal = 4;
    r.reg->copierConfiguration(*c, modele);
    EXPECT_EQ(c->JoursStockage, 9);
    EXPECT_EQ(c->DernierMessageLocal, 4);
    EXPECT_EQ(c->Couleurs, 0);
    EXPECT_EQ(c->Nom, QStringLiteral("c"));

    r.reg->setActive(false);
    // Annex lists load in one sequence on activation and save in another on deactivation, with 9
    // saved first.
    EXPECT_EQ(steps, (QList<QString>{QStringLiteral("load 4"), QStringLiteral("load 6"), QStringLiteral("load 9"),
                                     QStringLiteral("save 9"), QStringLiteral("save 4"), QStringLiteral("save 6")}));
    const QByteArray forums = readFile(r.path(QStringLiteral("Donnees/forums-suivi.vrx")));
    // In the saved line, status 2 is written as "m", the empty local name becomes "a", the stored
    // 10 drops to the session's 7, and the -4 count is written as 0.
    EXPECT_TRUE(forums.contains("\r\n2\t1\ta\tm\ta\t7\t5\t3\t0\t"));
    const qsizetype at = forums.indexOf("\r\n2\t1\ta\t");
    const QList<QByteArray> fields = forums.mid(at + 2, forums.indexOf("\r\n", at + 2) - at - 2).split('\t');
    // A forum line of list version 2 has 33 tab-separated fields.
    ASSERT_EQ(fields.size(), 33);
    EXPECT_EQ(fields[27], QByteArray("7"));  // DernierMessageXOver
    // Both 12 and 20 are above the session number 7, so both are lowered to it.
    EXPECT_EQ(fields[31], QByteArray("7"));  // PlusGrandNumero
    EXPECT_FALSE(forums.contains("lost"));
}

// The session settings ride after the pin, only when one differs from its default.
TEST(MonServeurFiles, SessionSettingsFollowThePinAndOutOfRangeValuesAreBounded)
{
    using namespace vostrel::registre;
    // Works on single lines through lireServeur and ecrireServeur, without any registry.
    TUnServeur s;
    s.Code = 3;
    s.Adresse = QStringLiteral("news.example.org");
    const QString simple = ecrireServeur(s);
    TUnServeur lu = lireServeur(simple, {});
    // When the line carries no session fields, reading gives StartTLS 0, compression on and a
    // pipeline depth of 8.
    EXPECT_EQ(lu.StartTLS, 0);
    EXPECT_TRUE(lu.Compression);
    EXPECT_EQ(lu.ProfondeurPipeline, 8);

    s.StartTLS = 2;
    s.Compression = false;
    s.ProfondeurPipeline = 3;
    const QString ligne = ecrireServeur(s);
    // After the last plain field come a tab, the empty pin, then StartTLS, compression as 0 or 1,
    // and the pipeline depth.
    EXPECT_TRUE(ligne.startsWith(simple + QStringLiteral("\t\t2\t0\t3"))) << ligne.toStdString();  // empty pin first
    lu = lireServeur(ligne, {});
    EXPECT_EQ(lu.StartTLS, 2);
    EXPECT_FALSE(lu.Compression);
    EXPECT_EQ(lu.ProfondeurPipeline, 3);
    EXPECT_TRUE(lu.EmpreinteTLS.isEmpty());

    // Out-of-range values are bounded when read: StartTLS 7 becomes 2 and a depth of 500 becomes
    // 64.
    lu = lireServeur(simple + QStringLiteral("\tabcd\t7\t1\t500"), {});
    EXPECT_EQ(lu.EmpreinteTLS, QStringLiteral("abcd"));
    EXPECT_EQ(lu.StartTLS, 2);
    EXPECT_EQ(lu.ProfondeurPipeline, 64);
}
