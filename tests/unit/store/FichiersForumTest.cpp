// Byte layouts of the forum files against golden files written by
// tests/fixtures/store/make_store_fixtures.py (Python struct), and the readers on damaged input.
#include "store/FichiersForum.h"
#include "store/GestionFichierMessage.h"
#include "store/JournalSynchro.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::fixturePath;
using vostrel::test::readFile;
using vostrel::test::TempRoot;
using vostrel::test::writeFile;

namespace {

// Looks a golden file up below the fixtures' "store/" folder, taking the relative path as UTF-8.
QByteArray fixture(const char *relative)
{
    return readFile(fixturePath(QStringLiteral("store/") + QString::fromUtf8(relative)));
}

// The same text form as the fixture script's ".entries" files.
QByteArray texteEntree(const journal::TEntreeJournal &e)
{
    // A new-article entry prints every field in one fixed order, with the date at six decimals, so
    // the text can be compared byte for byte with the fixture's expected text.
    if (e.Tag == journal::tjNouveau) {
        const auto &a = e.Article;
        return "N " + QByteArray::number(a.Numero) + " lu=" + QByteArray::number(a.DejaLu ? 1 : 0)
            + " date=" + QByteArray::number(a.Date, 'f', 6) + " taille=" + QByteArray::number(a.Taille)
            + " lignes=" + QByteArray::number(a.NbLigne) + " id=" + a.MessageID + " refs=" + a.References
            + " racine=" + a.Racine + " sujet=" + a.Sujet + " de=" + a.Emetteur;
    }
    if (e.Tag == journal::tjDisparu)
        return "D " + QByteArray::number(e.Numero);
    // Any tag that is neither new nor disappeared is printed as a body entry with its IP value.
    return "C " + QByteArray::number(e.Numero) + " ip=" + QByteArray::number(e.IP);
}

// Decodes entries until suivant returns false, one text line per entry; the problem count is read
// only after the last entry, so it covers the whole input.
QByteArray lireTout(const QByteArray &octets, bool tague, int *problemes = nullptr)
{
    journal::LecteurJournal lecteur(octets, tague);
    journal::TEntreeJournal e;
    QByteArray out;
    while (lecteur.suivant(e))
        out += texteEntree(e) + '\n';
    if (problemes)
        *problemes = lecteur.problemes();
    return out;
}

} // namespace

// Each case pairs a journal in one form (tagged or untagged) with its expected text; reading must
// match it with no problem, and re-encoding what was read must give back the golden bytes.
TEST(FichiersForum, JournalReadsBothFormsAndTheWriterReproducesTheGoldenBytes)
{
    const struct {
        const char *journal;
        const char *entries;
        bool tague;
    } cas[] = {
        {"journal/propre-syn.vrx", "journal/propre.entries", true},
        {"journal/ancien-syn.syn", "journal/ancien.entries", false},
    };
    for (const auto &c : cas) {
        const QByteArray golden = fixture(c.journal);
        // Starts at -1 so the check below also proves that lireTout stored the count.
        int problemes = -1;
        EXPECT_EQ(lireTout(golden, c.tague, &problemes), fixture(c.entries)) << c.journal;
        EXPECT_EQ(problemes, 0);

        // Write the same entries back through the codec the synchronisation uses.
        QByteArray ecrit = journal::entete(0);
        // A second reader walks the same bytes, so each entry is re-encoded in the order and form
        // it was read in.
        journal::LecteurJournal lecteur(golden, c.tague);
        journal::TEntreeJournal e;
        while (lecteur.suivant(e)) {
            if (e.Tag == journal::tjNouveau)
                journal::ecrireNouveau(ecrit, e.Article, c.tague);
            else if (e.Tag == journal::tjDisparu)
                journal::ecrireDisparu(ecrit, e.Numero, c.tague);
            else
                journal::ecrireCorps(ecrit, e.Numero, e.IP, c.tague);
        }
        // The header was written with 0; it is patched with the last number taken from the golden
        // header so the comparison covers the header as well.
        int32_t dernier = 0;
        ASSERT_TRUE(journal::lireEntete(golden, dernier));
        journal::majEntete(ecrit, dernier);
        EXPECT_EQ(ecrit, golden) << c.journal;
    }
}

// The texts are budgeted in order against 4000 bytes: 100 for the ID and 3000 for References leave
// 4000 − 100 − 3000 = 900 for Racine, and nothing for Sujet and Emetteur.
TEST(FichiersForum, JournalWriterCutsTextsTo4000InOrder)
{
    journal::TNouvelArticle a;
    a.Numero = 7;
    a.MessageID = QByteArray(100, 'i');
    a.References = QByteArray(3000, 'r');
    a.Racine = QByteArray(2000, 'o');
    a.Sujet = "S";
    a.Emetteur = "E";
    QByteArray out = journal::entete(7);
    journal::ecrireNouveau(out, a, true);
    journal::LecteurJournal lecteur(out, true);
    journal::TEntreeJournal e;
    ASSERT_TRUE(lecteur.suivant(e));
    EXPECT_EQ(e.Article.References.size(), 3000);
    EXPECT_EQ(e.Article.Racine.size(), 900);
    EXPECT_TRUE(e.Article.Sujet.isEmpty() && e.Article.Emetteur.isEmpty());
    EXPECT_EQ(lecteur.problemes(), 0);
}

TEST(FichiersForum, DamagedJournalKeepsReadingAfterABadRecordAndNeverRunsAway)
{
    int problemes = 0;
    EXPECT_EQ(lireTout(fixture("journal/abime-syn.vrx"), true, &problemes), fixture("journal/abime.entries"));
    EXPECT_GE(problemes, 1);  // the record 6 bytes longer than its texts

    // Every cut of a journal, and a length of 0 or a negative one, ends cleanly.
    const QByteArray golden = fixture("journal/propre-syn.vrx");
    // Every prefix from 0 bytes to the whole file is read in both forms; no result is checked,
    // each call only has to return.
    for (qsizetype n = 0; n <= golden.size(); ++n) {
        lireTout(golden.left(n), true);
        lireTout(golden.left(n), false);
    }
    // A new-article record whose length field is four zero bytes, then filler: the reader must
    // give no entry and report that it stopped instead of reading on.
    QByteArray zero = journal::entete(0);
    zero.append(char(journal::tjNouveau)).append(QByteArray(4, '\0')).append(QByteArray(60, 'x'));
    journal::LecteurJournal l(zero, true);
    journal::TEntreeJournal e;
    EXPECT_FALSE(l.suivant(e));
    EXPECT_TRUE(l.arrete());
    // The untagged form with a negative length must also give no entry.
    QByteArray negatif = journal::entete(0) + QByteArray("\xff\xff\xff\xff", 4) + QByteArray(20, 'y');
    journal::LecteurJournal l2(negatif, false);
    EXPECT_FALSE(l2.suivant(e));
}

TEST(FichiersForum, TextFileCutsEveryFieldInOrderAndCapsTheMessageID)
{
    // Records 21 and 22 of the golden text file hold texts cut by the fixture script.
    const QByteArray golden = fixture("forum6.expected-fix.vrx");
    // U+00E9 takes two bytes in UTF-8, so this subject text is 3000 bytes for 1500 characters.
    const QByteArray e1500 = QString(1500, QChar(0xE9)).toUtf8();
    QByteArray attendu;
    // The golden file must end with these two records encoded by encoderFix, so its cutting of
    // texts agrees with the fixture script's.
    fichiers::encoderFix(attendu, 21, QByteArray("<" + QByteArray(99, 'i') + ">"), e1500, QByteArray(2000, 'E'),
                         QByteArray("<r@x> ").repeated(300));
    fichiers::encoderFix(attendu, 22, QByteArray("<" + QByteArray(100, 'j') + ">"), e1500, QByteArray(2000, 'F'), "");
    EXPECT_TRUE(golden.endsWith(attendu));

    // With a 70000-byte first text, couperTextes leaves it at 4000 bytes and the second text,
    // though not empty, at 0: the budget runs out in field order.
    QByteArrayView t[4] = {QByteArrayView("x").first(0), "", "", ""};
    const QByteArray enorme(70000, 'm');
    t[0] = enorme;
    t[1] = "sujet";
    fichiers::couperTextes(t);
    EXPECT_EQ(t[0].size(), 4000);
    EXPECT_EQ(t[1].size(), 0);
}

TEST(FichiersForum, TextReaderSkipsOrphansAndSurvivesDamage)
{
    QByteArray fix;
    fichiers::encoderFix(fix, 3, "<orphelin>", "x", "y", "");
    fichiers::encoderFix(fix, 5, "<cinq>", "s", "e", "r");
    fix.append(QByteArray(3, 'z'));  // trailing junk
    // Only records 3 and 5 exist, followed by three bytes that form no record.
    fichiers::LecteurFix lecteur(fix, 6);
    QByteArrayView t[4];
    EXPECT_FALSE(lecteur.chercher(4, t));  // 3 is passed over, 5 stays for later
    ASSERT_TRUE(lecteur.chercher(5, t));
    EXPECT_EQ(t[0], "<cinq>");
    EXPECT_EQ(t[3], "r");
    // Nothing numbered 9 exists; reading on runs into the trailing bytes, which counts as a
    // problem.
    EXPECT_FALSE(lecteur.chercher(9, t));
    EXPECT_GE(lecteur.problemes(), 1);

    // Lengths that point past the end take what is there.
    QByteArray faux;
    fichiers::encoderFix(faux, 1, "<un>", "abc", "", "");
    faux[8] = char(0x7f);  // l1 = 127 > what is left
    fichiers::LecteurFix l2(faux, 6);
    // Record 1 is still returned, its first text bounded by the buffer, with the bad length
    // counted.
    ASSERT_TRUE(l2.chercher(1, t));
    EXPECT_LE(t[0].size(), faux.size());
    EXPECT_GE(l2.problemes(), 1);
}

TEST(FichiersForum, BodyQueueAndFollowedFilesMatchTheGoldenBytes)
{
    const QByteArray corps = fixture("corps/fr.test-corps.syn");
    qsizetype reste = -1;
    // Three extra bytes that form no whole record are reported through reste instead of being
    // decoded.
    const auto liste = fichiers::decoderCorps(QByteArray(corps + "abc"), &reste);
    EXPECT_EQ(reste, 3);
    QByteArray texte, reecrit;
    // Each body entry is printed one per line for the text fixture and re-encoded, so decoding and
    // encoding are both checked against the same bytes.
    for (const auto &c : liste) {
        texte += QByteArray::number(c.Numero) + ' ' + QByteArray::number(c.Date, 'f', 6) + ' '
            + QByteArray::number(c.Taille) + ' ' + QByteArray::number(c.Valeur) + '\n';
        fichiers::encoderCorps(reecrit, c);
    }
    EXPECT_EQ(texte, fixture("corps/attendu.txt"));
    EXPECT_EQ(reecrit, corps);

    const QByteArray suivi = fixture("suivi/fr.test-sui.vrx");
    bool ok = false;
    const auto entrees = fichiers::decoderSuivi(suivi, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entrees.size(), 3);
    QByteArray ecrit = fichiers::enteteSuivi();
    // The fixture holds one entry of each kind 0, 1 and 2, in that order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entrees[i].Genre, i);
        fichiers::encoderSuivi(ecrit, entrees[i]);
    }
    EXPECT_EQ(entrees[2].MessageID, "<c3@ex.fr>");
    EXPECT_EQ(ecrit, suivi);
    // An ID no reader would get past is left out rather than written.
    EXPECT_FALSE(fichiers::encoderSuivi(ecrit, fichiers::TUnSuivi{0, QByteArray(1000, 'x')}));
    EXPECT_EQ(ecrit, suivi);
    // An entry whose length runs past the end stops the reading.
    fichiers::decoderSuivi(suivi.left(suivi.size() - 2), &ok);
    EXPECT_FALSE(ok);
}

TEST(GestionFichierMessage, ReadsGoldenDayFileAndWritesTheSameBytes)
{
    TempRoot root;
    const double date = 45366.5;  // 2024-03-15 noon
    TGestionFichierMessage lu(&root.notifier);
    lu.setDossier(fixturePath(QStringLiteral("store/jour/")));
    QByteArray corps;
    // Bodies are found by number and date in the golden day folder.
    ASSERT_TRUE(lu.Lire(100, date, corps));
    EXPECT_EQ(corps, fixture("jour/corps-100.txt"));
    ASSERT_TRUE(lu.Lire(101, date, corps));
    EXPECT_EQ(corps, fixture("jour/corps-101.txt"));
    // The last argument keeps only the first 9 bytes: "Path: x" plus CR LF.
    ASSERT_TRUE(lu.Lire(100, date, corps, 9));
    EXPECT_EQ(corps, "Path: x\r\n");
    // 102 is not in the day file, and a date one day later points to another day file.
    EXPECT_FALSE(lu.Lire(102, date, corps));
    EXPECT_FALSE(lu.Lire(100, date + 1, corps));

    // The writer works in the temporary root; the second write of 100 must change nothing, and
    // Fermer is called before the day file is read back and compared.
    TGestionFichierMessage ecrit(&root.notifier);
    ecrit.setDossier(root.path() + QStringLiteral("corps/"));
    ASSERT_TRUE(ecrit.Ecrire(100, date, fixture("jour/corps-100.txt")));
    ASSERT_TRUE(ecrit.Ecrire(101, date, fixture("jour/corps-101.txt")));
    ASSERT_TRUE(ecrit.Ecrire(100, date, "ignored: already stored"));
    ecrit.Fermer();
    EXPECT_EQ(readFile(root.path() + QStringLiteral("corps/20240315-1.news")), fixture("jour/20240315-1.news"));
}

TEST(GestionFichierMessage, FullDayFilesPendingBodiesAndDamage)
{
    TempRoot root;
    const QString dossier = root.path() + QStringLiteral("c/");
    const double date = 45366.5;
    TGestionFichierMessage g(&root.notifier);
    g.setDossier(dossier);
    // Writing 257 bodies for one day makes a second day file appear; the last two bodies written
    // are read back.
    for (int n = 1; n <= 257; ++n)
        ASSERT_TRUE(g.Ecrire(n, date, QByteArray("corps " + QByteArray::number(n))));
    EXPECT_TRUE(QFile::exists(dossier + QStringLiteral("20240315-2.news")));
    QByteArray corps;
    ASSERT_TRUE(g.Lire(257, date, corps));
    EXPECT_EQ(corps, "corps 257");
    ASSERT_TRUE(g.Lire(256, date, corps));
    EXPECT_EQ(corps, "corps 256");

    // A pending ".new" body wins, and moves into the day file when asked to.
    writeFile(g.cheminNouveau(500), "nouveau");
    // At first the pending body is read while its file stays; with RecreerFichierSiBesoin set, the
    // next Lire moves it out, and a third Lire still finds the same body, now from the day file.
    ASSERT_TRUE(g.Lire(500, date, corps));
    EXPECT_EQ(corps, "nouveau");
    EXPECT_TRUE(QFile::exists(g.cheminNouveau(500)));
    g.RecreerFichierSiBesoin = true;
    ASSERT_TRUE(g.Lire(500, date, corps));
    EXPECT_FALSE(QFile::exists(g.cheminNouveau(500)));
    ASSERT_TRUE(g.Lire(500, date, corps));
    EXPECT_EQ(corps, "nouveau");

    // Cut files: nothing crashes, nothing is found past the cut.
    const QByteArray golden = fixture("jour/20240315-1.news");
    const QString coupe = root.path() + QStringLiteral("coupe/");
    // Each cut is read by a fresh reader on a clean folder; body 101 must either be missing or
    // shorter than 60 bytes.
    for (qsizetype n : {qsizetype(0), qsizetype(2), qsizetype(100), qsizetype(2051), golden.size() - 5}) {
        QDir(coupe).removeRecursively();
        writeFile(coupe + QStringLiteral("20240315-1.news"), golden.left(n));
        TGestionFichierMessage d(&root.notifier);
        d.setDossier(coupe);
        const bool trouve = d.Lire(101, date, corps);
        EXPECT_TRUE(!trouve || corps.size() < 60) << n;
    }
    // A slot whose body was never appended (a write cut short) reads as missing and is reused.
    QByteArray moitie = golden.left(2051 + fixture("jour/corps-100.txt").size());
    QDir(coupe).removeRecursively();
    writeFile(coupe + QStringLiteral("20240315-1.news"), moitie);
    TGestionFichierMessage r(&root.notifier);
    r.setDossier(coupe);
    EXPECT_FALSE(r.Lire(101, date, corps));
    // Writing body 101 again must give exactly the golden file, so the empty slot is reused rather
    // than a new one added.
    ASSERT_TRUE(r.Ecrire(101, date, fixture("jour/corps-101.txt")));
    r.Fermer();
    EXPECT_EQ(readFile(coupe + QStringLiteral("20240315-1.news")), golden);
}
