// The forum store: golden files loaded and saved, refused files left alone, the journal, crash
// injection in the close, lookups, new messages, deletion, expiry, purge and verification.
#include "store/MonForum.h"
#include "store/UnForum.h"

#include "shell/DateUtil.h"
#include "RegistryFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::fixturePath;
using vostrel::test::readFile;
using vostrel::test::runTool;
using vostrel::test::TempRoot;
using vostrel::test::writeFile;

namespace {

// Reads a fixture file by its path relative to the store fixture folder.
QByteArray fixture(const QString &relative)
{
    return readFile(fixturePath(QStringLiteral("store/") + relative));
}

// Copies a fixture forum into the temporary root; returns its file base.
ForumFichiers copierForum(const TempRoot &root, const QString &dossier)
{
    // Every copy lands in the Serveur-1 subfolder of the temporary root. The trailing slash lets
    // file names be appended directly.
    const QString dest = root.path() + QStringLiteral("Serveur-1/");
    QDir().mkpath(dest);
    // Only regular files are copied; subfolders are skipped. QFile::copy does not overwrite an
    // existing file, so each call needs a fresh TempRoot.
    QDirIterator it(fixturePath(QStringLiteral("store/") + dossier), QDir::Files);
    while (it.hasNext()) {
        it.next();
        QFile::copy(it.filePath(), dest + it.fileName());
    }
    // The fixture folders keep their files under the fr.test base, as the file list checked after
    // a save shows, so this base finds them.
    return ForumFichiers{dest + QStringLiteral("fr.test")};
}

// Forum 1 on server 1, subscribed. Tests that need other fields, such as a storage period, set
// them on the returned copy.
TUnForum unForum()
{
    TUnForum f;
    f.Numero = 1;
    f.Serveur = 1;
    f.Abonne = true;
    return f;
}

// An in-memory message with its number and a date of 0 unless given. Its texts are the ID, the
// subject, a From shared by every record and an empty fourth text.
TUnMessageMem record(int numero, const QByteArray &id, double date = 0, const QByteArray &sujet = "sujet")
{
    TUnMessageMem m;
    m.Numero = numero;
    m.Date = date;
    m.Textes.setAll(id, sujet, "Auteur <a@b>", {});
    return m;
}

// Sorted by name, so the lists compare equal regardless of directory order.
QStringList fichiersDe(const QString &dossier)
{
    return QDir(dossier).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Each fixture version is checked twice. First the external tool dumps it, to compare with a
// golden dump independent of the store; then the store opens and saves it, and both files must
// match the expected version 6 output.
TEST(MonForum, GoldenFilesOfEveryVersionLoadAndSaveAsVersion6)
{
    for (const char *v : {"forum6", "forum5", "forum4"}) {
        const QString version = QString::fromUtf8(v);
        TempRoot root;
        const ForumFichiers ff = copierForum(root, version);
        // Every field as the independent script reads it.
        const auto dump = runTool({QStringLiteral("dump-forum"), ff.base});
        EXPECT_EQ(dump.exitCode, 0) << v;
        EXPECT_EQ(dump.out, fixture(version + QStringLiteral(".dump"))) << v;

        TUnForum forum = unForum();
        TMonForum store(root.ctx);
        store.Ouvrir(&forum, ff);
        ASSERT_TRUE(store.estCharge());
        EXPECT_EQ(store.count(), 6);
        // Loading an older version marks the text file as changed, so the close rewrites it in the
        // new format. A version 6 forum loads without that mark.
        EXPECT_EQ(store.FixeModifie, version != QStringLiteral("forum6"));
        store.FixeModifie = true;  // the version 6 text file is rewritten too, to check the writer
        ASSERT_TRUE(store.Fermer());
        EXPECT_EQ(readFile(ff.var()), fixture(version + QStringLiteral(".expected-var.vrx"))) << v;
        EXPECT_EQ(readFile(ff.fix()), fixture(version + QStringLiteral(".expected-fix.vrx"))) << v;
        // A successful close leaves only the two forum files, with no backup or journal beside
        // them.
        EXPECT_EQ(fichiersDe(root.path() + QStringLiteral("Serveur-1")),
                  (QStringList{QStringLiteral("fr.test-fix.vrx"), QStringLiteral("fr.test-var.vrx")}));
    }
}

TEST(MonForum, ReadingRulesAndDamagedRecords)
{
    TempRoot root;
    const ForumFichiers ff = copierForum(root, QStringLiteral("quirks"));
    const auto dump = runTool({QStringLiteral("dump-forum"), ff.base});
    EXPECT_EQ(dump.out, fixture(QStringLiteral("quirks.dump")));

    // Every cut of the record and text files loads what it can.
    const QByteArray var = fixture(QStringLiteral("forum6/fr.test-var.vrx"));
    const QByteArray fix = fixture(QStringLiteral("forum6/fr.test-fix.vrx"));
    // The record file is cut in 7-byte steps and the text file at four times that offset. For
    // example n = 14 gives 14 and 56 bytes. When n * 4 passes the text file's size, left() keeps
    // it whole.
    for (qsizetype n = 0; n <= var.size(); n += 7) {
        writeFile(ff.var(), var.left(n));
        writeFile(ff.fix(), fix.left(n * 4));
        TUnForum forum = unForum();
        TMonForum store(root.ctx);
        // Every cut is opened read-only. The only check is that no more than the six messages of
        // the whole fixture appear.
        store.LectureSeule = true;
        store.Ouvrir(&forum, ff);
        EXPECT_LE(store.count(), 6);
    }
}

TEST(MonForum, RefusedRecordFileIsNeverWrittenOver)
{
    // Both fixtures are refused at opening. Their files and the waiting journal must come through
    // the close byte for byte.
    for (const char *cas : {"old", "noheader"}) {
        TempRoot root;
        const ForumFichiers ff = copierForum(root, QString::fromUtf8(cas));
        const QByteArray var = readFile(ff.var()), fix = readFile(ff.fix());
        writeFile(ff.synVrx(), fixture(QStringLiteral("journal/propre-syn.vrx")));
        TUnForum forum = unForum();
        // A one-day storage period is set, yet the checks below still expect both files unchanged.
        forum.JoursStockage = 1;
        TMonForum store(root.ctx);
        store.Ouvrir(&forum, ff);
        EXPECT_FALSE(store.estCharge());
        EXPECT_EQ(store.count(), 0);
        ASSERT_EQ(root.notifier.errors.size(), 1);
        // qstrcmp returns nonzero when cas is not "old". So "noheader" expects the error to end
        // with version 0 and "old" with version 3.
        EXPECT_TRUE(root.notifier.errors[0].endsWith(QStringLiteral("Version forum=") + (qstrcmp(cas, "old") ? u'0' : u'3')));
        EXPECT_TRUE(store.Fermer());
        EXPECT_EQ(readFile(ff.var()), var);
        EXPECT_EQ(readFile(ff.fix()), fix);
        // The journal is neither integrated nor removed while the forum is refused.
        EXPECT_TRUE(QFile::exists(ff.synVrx()));  // the journal waits too
        EXPECT_FALSE(QFile::exists(ff.var() + QStringLiteral(".bak")));
    }
}

TEST(MonForum, JournalIntegrationLinksNewArticlesAndAppliesStates)
{
    TempRoot root;
    const ForumFichiers ff = copierForum(root, QStringLiteral("forum6"));
    writeFile(ff.synVrx(), fixture(QStringLiteral("journal/propre-syn.vrx")));
    writeFile(ff.synSyn(), fixture(QStringLiteral("journal/ancien-syn.syn")));
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    QList<QPair<int, int>> evenements;
    // Records every event in the order the store raises it, as a pair of message number and event
    // kind.
    store.OnIntegreMessageSynchro = [&](TUnMessageMem &m, TIntegreMessageSynchro info) {
        evenements << qMakePair(m.Numero, int(info));
        return false;
    };
    store.Ouvrir(&forum, ff);
    // Old journal first (30, 10, 20 gone, 31), then the current one (30 and 31 exist already).
    EXPECT_EQ((evenements.mid(0, 4)), (QList<QPair<int, int>>{{30, imsNouveau}, {10, imsCharge}, {20, imsSupprime}, {31, imsNouveau}}));
    EXPECT_TRUE(evenements.contains(qMakePair(36, int(imsNouveau))));
    EXPECT_TRUE(evenements.contains(qMakePair(13, int(imsSupprime))));

    const TUnMessageMem *m30 = store.MessageSelonNumero(30);
    ASSERT_TRUE(m30);
    // Of References, the last element naming a stored message became the parent. Once resolved,
    // nothing is left in the References text.
    EXPECT_EQ(m30->Pere, 11);  // the last resolvable element of References
    EXPECT_EQ(m30->Origine, 10);
    EXPECT_EQ(m30->References(), "");
    // Message 10, the start, counts three replies after the journals' new articles were linked to
    // it.
    EXPECT_EQ(store.MessageSelonNumero(10)->NbFils, 3);
    EXPECT_FALSE(store.MessageSelonNumero(10)->ToutLu);
    const TUnMessageMem *m31 = store.MessageSelonNumero(31);
    EXPECT_TRUE(m31->Lu && m31->Charge && m31->ToutLu && m31->Origine == 31);
    EXPECT_EQ(store.MessageSelonNumero(11)->IP, 0x0200A8C0u);
    EXPECT_EQ(store.MessageSelonNumero(13)->Etat, emSupprime);
    const TUnMessageMem *m36 = store.MessageSelonNumero(36);
    EXPECT_EQ(m36->Pere, -1);
    EXPECT_TRUE(m36->References().startsWith("<z@z> <z@z>"));
    // The current journal is moved away at opening. It is only gone for good once the save
    // commits.
    EXPECT_FALSE(QFile::exists(ff.synVrx()));  // set aside until the save

    ASSERT_TRUE(store.Fermer());
    // A successful close leaves no backup of either journal.
    EXPECT_FALSE(QFile::exists(ff.synVrx() + QStringLiteral(".bak")));
    EXPECT_FALSE(QFile::exists(ff.synSyn() + QStringLiteral(".bak")));
    TUnForum forum2 = unForum();
    TMonForum relu(root.ctx);
    relu.Ouvrir(&forum2, ff);
    // Messages in the deleted state are not written, so a fresh opening finds neither.
    EXPECT_FALSE(relu.MessageSelonNumero(13));  // deleted: not written
    EXPECT_FALSE(relu.MessageSelonNumero(20));
    EXPECT_EQ(relu.MessageSelonNumero(30)->Pere, 11);
    EXPECT_EQ(relu.MessageSelonNumero(36)->References(), m36->References().toByteArray());
}

TEST(MonForum, CloseInterruptedAfterAnyStepRestoresAConsistentForum)
{
    // PointDArret returns true at step etape, which stops the close after that step. Steps 1 to 7
    // are each tried on a fresh copy.
    for (int etape = 1; etape <= 7; ++etape) {
        // 36 came in through the journal and is deleted in the session: gone once the close commits.
        QList<int> attendus{10, 11, 20, 21, 22, 30, 31};
        // Until step 6 the close has not committed. The next opening restores the state before it,
        // where message 36 from the journal is still present and its deletion is lost.
        if (etape < 6)
            attendus << 36;
        TempRoot root;
        const ForumFichiers ff = copierForum(root, QStringLiteral("forum6"));
        writeFile(ff.synVrx(), fixture(QStringLiteral("journal/propre-syn.vrx")));
        {
            TUnForum forum = unForum();
            TMonForum store(root.ctx);
            store.Ouvrir(&forum, ff);
            // Marking message 20 gives the close a changed record to write.
            store.MessageSelonNumero(20)->Marque = true;
            store.SupprimerMessage(36, false);
            store.PointDArret = [etape](int e) { return e == etape; };
            store.Fermer();
        }
        // A read-only opening sees what the next opening will restore, and writes nothing.
        const QString dossier = root.path() + QStringLiteral("Serveur-1");
        // A snapshot of the folder as name=hex pairs, so any byte written by an opening shows up
        // as a difference.
        const auto etat = [&dossier] {
            QStringList e;
            for (const QString &f : fichiersDe(dossier))
                e << f + u'=' + QString::fromLatin1(readFile(dossier + u'/' + f).toHex());
            return e;
        };
        const QStringList avant = etat();
        // Read-only comes first, to see what recovery will restore without writing. The writable
        // opening that follows performs it.
        for (bool lectureSeule : {true, false}) {
            TUnForum forum = unForum();
            TMonForum store(root.ctx);
            store.LectureSeule = lectureSeule;
            store.Ouvrir(&forum, ff);
            ASSERT_TRUE(store.estCharge()) << etape;
            QList<int> vus;
            for (int i = 0; i < store.count(); ++i) {
                const TUnMessageMem *m = store.MessageSelonIndice(i);
                if (m->Etat != emNormal)
                    continue;
                vus << m->Numero;
                EXPECT_FALSE(m->MessageID().isEmpty()) << "step " << etape << " message " << m->Numero;
                // The ID index must lead back to the very same message, so every restored record
                // is in the index.
                EXPECT_EQ(store.MessageSelonID(m->MessageID()), m);
            }
            EXPECT_EQ(vus, attendus) << "step " << etape << " read-only " << lectureSeule;
            ASSERT_TRUE(store.MessageSelonNumero(30)) << etape;
            EXPECT_EQ(store.MessageSelonNumero(30)->Pere, 11) << etape;
            if (lectureSeule) {
                EXPECT_EQ(etat(), avant) << etape;
            }
        }
        // A last full open and close after recovery must leave only the two forum files, with no
        // journal or backup left over.
        TUnForum forum = unForum();
        TMonForum store(root.ctx);
        store.Ouvrir(&forum, ff);
        ASSERT_TRUE(store.Fermer());
        EXPECT_EQ(fichiersDe(root.path() + QStringLiteral("Serveur-1")),
                  (QStringList{QStringLiteral("fr.test-fix.vrx"), QStringLiteral("fr.test-var.vrx")}))
            << etape;
    }
}

// A forum with no record file yet (new, or emptied by a purge): its first save cut anywhere, or its
// record file left half-written, must neither refuse the forum nor show records without texts.
TEST(MonForum, FirstSaveOfAForumWithoutRecordsCutAnywhereShowsNoneOrAll)
{
    // Every message shown, with its texts.
    const auto ouvrirEtLister = [](TempRoot &root, const ForumFichiers &ff, bool lectureSeule, QStringList &vus) {
        // Lists each message in the normal state as number, ID, subject and From. An opening that
        // showed records without their texts would differ from the reference list.
        TUnForum forum = unForum();
        TMonForum store(root.ctx);
        store.LectureSeule = lectureSeule;
        store.Ouvrir(&forum, ff);
        vus.clear();
        for (int i = 0; i < store.count(); ++i)
            if (const TUnMessageMem *m = store.MessageSelonIndice(i); m->Etat == emNormal)
                vus << QStringLiteral("%1 %2 %3 %4")
                           .arg(m->Numero)
                           .arg(QString::fromUtf8(m->MessageID()), QString::fromUtf8(m->Sujet()),
                                QString::fromUtf8(m->Emetteur()));
        // Returns whether the forum loaded, so a refusal fails the check rather than showing as an
        // empty list.
        return store.estCharge();
    };
    // Filled by case 0, which the loop runs first. Every later case must show exactly this list.
    QStringList tous;
    // 0: a whole save, whose view every cut one must show; 1 to 7: cut after that step; 8: the
    // record file cut short after step 3 (a kill during its write).
    for (int cas = 0; cas <= 8; ++cas) {
        // Case 8 is interrupted at step 3 like case 3, then its record file is cut further below.
        const int etape = cas == 8 ? 3 : cas;
        TempRoot root;
        // No fixture is copied, so the forum has no record file; only the journal exists.
        const ForumFichiers ff{root.path() + QStringLiteral("Serveur-1/fr.test")};
        QDir().mkpath(root.path() + QStringLiteral("Serveur-1"));
        writeFile(ff.synVrx(), fixture(QStringLiteral("journal/propre-syn.vrx")));
        {
            TUnForum forum = unForum();
            TMonForum store(root.ctx);
            store.Ouvrir(&forum, ff);
            store.PointDArret = [etape](int e) { return e == etape; };
            // Only the uninterrupted close of case 0 is required to report success.
            const bool fini = store.Fermer();
            if (cas == 0) {
                ASSERT_TRUE(fini);
            }
        }
        if (cas == 0) {
            ASSERT_TRUE(ouvrirEtLister(root, ff, true, tous));
            ASSERT_FALSE(tous.isEmpty());
            continue;
        }
        if (cas == 8)
            writeFile(ff.var(), readFile(ff.var()).left(10));
        // Before the commit the journal set aside is still read: every opening shows all.
        for (bool lectureSeule : {true, false, true}) {
            QStringList vus;
            EXPECT_TRUE(ouvrirEtLister(root, ff, lectureSeule, vus)) << "case " << cas << " read-only " << lectureSeule;
            EXPECT_EQ(vus, tous) << "case " << cas << " read-only " << lectureSeule;
        }
    }
}

TEST(MonForum, LookupByNumberWithGapsEmptySlotsAndOneNumber)
{
    TempRoot root;
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    // A base with no files behind it gives an empty new forum.
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    bool insere = false;
    // Gaps range from none to several thousand, so lookups are tried across sparse and dense
    // stretches.
    const int numeros[] = {1, 2, 5, 7, 100, 101, 5000, 5001, 20000};
    for (int n : numeros)
        store.AjouterMessage(record(n, "<" + QByteArray::number(n) + "@x>"), {}, false, insere, {});
    QString texte;
    // Between 3 and 6 only 5 is stored. So 3, 4 and 6 are missing, reported as 3 and as the ranges
    // 3-4 and 6-6.
    EXPECT_EQ(store.Manquants(3, 6, texte), 3);
    EXPECT_EQ(texte, QStringLiteral("3-4,6-6"));
    // 0 to 20001 covers every stored number and every neighbour of one. After a hit,
    // DerniereRecherche holds the index of the message found; after a miss it is -1.
    for (int n = 0; n <= 20001; ++n) {
        const bool present = std::find(std::begin(numeros), std::end(numeros), n) != std::end(numeros);
        const TUnMessageMem *m = store.MessageSelonNumero(n);
        ASSERT_EQ(m != nullptr, present) << n;
        if (m) {
            EXPECT_EQ(m->Numero, n);
            EXPECT_EQ(store.MessageSelonIndice(store.DerniereRecherche), m);
        } else {
            EXPECT_EQ(store.DerniereRecherche, -1);
        }
    }
    // An empty slot made by Manquants takes the number that fills it.
    TUnMessageMem *m4 = store.AjouterMessage(record(4, "<4@x>"), {}, false, insere, {});
    ASSERT_TRUE(insere);
    // Message 4 takes index 2, right after 1 and 2. Index 3 stays an empty slot rather than the
    // list being shifted.
    EXPECT_EQ(m4->Indice, 2);  // the first empty slot before a higher number
    EXPECT_EQ(store.MessageSelonIndice(3), nullptr);
    EXPECT_EQ(store.MessageSelonNumero(4), m4);

    // All entries with the same number (first = last) and INT_MAX do not divide by zero or overflow.
    TMonForum un(root.ctx);
    un.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("g")});
    // INT_MAX is inserted before 1 and 2.
    un.AjouterMessage(record(std::numeric_limits<int>::max(), "<max@x>"), {}, false, insere, {});
    un.AjouterMessage(record(1, "<1@x>"), {}, false, insere, {});
    un.AjouterMessage(record(2, "<2@x>"), {}, false, insere, {});
    EXPECT_TRUE(un.MessageSelonNumero(std::numeric_limits<int>::max()));
    // Its neighbour, INT_MAX - 1, is not stored and must not be reported.
    EXPECT_FALSE(un.MessageSelonNumero(std::numeric_limits<int>::max() - 1));
}

// The text file is written in parts on two threads: every part must land where the one before
// ends, whatever was deleted or cut before it.
TEST(MonForum, EveryTextComesBackAfterDeletionsAndCutTextsAnywhereInTheList)
{
    TempRoot root;
    const ForumFichiers ff{root.path() + QStringLiteral("Serveur-1/fr.parts")};
    QDir().mkpath(root.path() + QStringLiteral("Serveur-1"));
    // For example, n = 3 gives "Sujet aaa3" and n = 97 gives 5000 'x' bytes.
    const auto sujet = [](int n) {
        // A subject too long to keep whole every 97 messages, cut with the rest to 4000 bytes.
        return n % 97 == 0 ? QByteArray(5000, 'x') : "Sujet " + QByteArray(n % 50, 'a') + QByteArray::number(n);
    };
    constexpr int n = 2000;
    {
        TUnForum forum = unForum();
        TMonForum store(root.ctx);
        store.Ouvrir(&forum, ff);
        bool insere = false;
        // IDs are distinct and numbers run from 1 to 2000 in order.
        for (int i = 1; i <= n; ++i)
            ASSERT_NE(store.AjouterMessage(record(i, QByteArray("<" + QByteArray::number(i) + "@parts>"), 0, sujet(i)), {}, false,
                                           insere, {}),
                      nullptr);
        // Deletes 1, 8, 15 and so on, every number with i % 7 == 1.
        for (int i = 1; i <= n; i += 7)
            store.SupprimerMessage(i, false);
        ASSERT_TRUE(store.Fermer());
    }
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ff);
    int vus = 0;
    for (int i = 1; i <= n; ++i) {
        const TUnMessageMem *m = store.MessageSelonNumero(i);
        if (i % 7 == 1) {
            // A deleted message may be gone or present in another state, but never shown as
            // normal.
            EXPECT_TRUE(!m || m->Etat != emNormal) << i;
            continue;
        }
        ASSERT_TRUE(m) << i;
        ++vus;
        EXPECT_EQ(m->MessageID(), QByteArray("<" + QByteArray::number(i) + "@parts>")) << i;
        // ID, From and subject together are kept to 4000 bytes. For n = 97 the ID is 10 bytes and
        // the From 12, so 3978 of the 5000 'x' bytes remain. Shorter subjects are kept whole by
        // left().
        const QByteArray attendu = sujet(i).left(4000 - m->MessageID().size() - m->Emetteur().size());
        EXPECT_EQ(m->Sujet(), attendu) << i;
        EXPECT_EQ(m->Emetteur(), "Auteur <a@b>") << i;
    }
    // The deleted numbers 1, 8, …, 1996 are (2000 + 6) / 7 = 286, so 1714 messages remain.
    EXPECT_EQ(vus, n - (n + 6) / 7);
}

TEST(MonForum, LookupByIdFindsTheLastExactMatch)
{
    TempRoot root;
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    bool insere = false;
    // The 3000 IDs share a long prefix and differ only in their digits.
    for (int n = 1; n <= 3000; ++n)
        store.AjouterMessage(record(n, "<20240101" + QByteArray::number(n) + "@news.example>"), {}, false, insere, {});
    // Message 3001 has the same ID as message 7 except for the upper-case domain.
    store.AjouterMessage(record(3001, "<20240101" + QByteArray::number(7) + "@news.EXAMPLE>"), {}, false, insere, {});
    EXPECT_EQ(store.NumeroSelonID("<202401017@news.example>"), 7);  // Message-IDs are case-sensitive
    EXPECT_EQ(store.NumeroSelonID("<202401017@news.EXAMPLE>"), 3001);
    // The hash is compared first and it samples characters with their case, as the scan does.
    EXPECT_EQ(store.NumeroSelonID("<202401017@NEWS.example>"), -1);
    EXPECT_EQ(store.MessageSelonID("<202401017@news.example>", 0, 100)->Numero, 7);
    // An ID one character shorter than a stored one is no match, so the comparison is exact, not
    // by prefix.
    EXPECT_EQ(store.NumeroSelonID("<202401017@news.exampl>"), -1);
    // Looking up 123 must not stop at 1 or 12, whose IDs share its leading digits.
    EXPECT_EQ(store.NumeroSelonID("<20240101123@news.example>"), 123);
    // Every ID is found through the index's growths, and again once saved and opened (the index
    // is then built in one go); one never stored is not.
    const auto tousTrouves = [](TMonForum &f) {
        for (int n = 1; n <= 3000; ++n)
            if (f.NumeroSelonID(QByteArray("<20240101" + QByteArray::number(n) + "@news.example>")) != n)
                return n;
        return f.NumeroSelonID("<202401013001@news.example>");
    };
    EXPECT_EQ(tousTrouves(store), -1);
    ASSERT_TRUE(store.Fermer());
    TUnForum meme = unForum();
    TMonForum relu(root.ctx);
    relu.Ouvrir(&meme, ForumFichiers{root.path() + QStringLiteral("f")});
    // All 3001 messages come back, the case-only duplicate included.
    ASSERT_EQ(relu.count(), 3001);
    EXPECT_EQ(tousTrouves(relu), -1);
    EXPECT_EQ(relu.NumeroSelonID("<202401017@news.EXAMPLE>"), 3001);
}

TEST(MonForum, NewMessagesRulesDatesAndThreadLinks)
{
    TempRoot root;
    // A fixed clock makes today's day number known to the assertions.
    root.ctx.clock = [] { return QDateTime(QDate(2026, 6, 1), QTime(12, 0)); };
    const double aujourdhui = dates::toDays(root.ctx.now());
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    store.EvaluerRegles = [](const TUnMessageMem &m) {
        if (m.Sujet() == "spam")
            return TFiltrageMessage{fmSupprimer};
        if (m.Sujet() == "ignorer")
            return TFiltrageMessage{fmIgnorerConversation};
        return TFiltrageMessage{};
    };
    bool insere = false;
    // Number 0 is refused and nothing is returned.
    EXPECT_FALSE(store.AjouterMessage(record(0, "<0@x>"), {}, true, insere, {}));
    // The spam rule answers fmSupprimer, so the message is not stored.
    EXPECT_FALSE(store.AjouterMessage(record(1, "<s@x>", 0, "spam"), {}, true, insere, {}));
    TUnMessageMem *a = store.AjouterMessage(record(2, "<a@x>", aujourdhui + 10), {}, true, insere, {});
    EXPECT_TRUE(insere);
    EXPECT_DOUBLE_EQ(a->Date, aujourdhui);  // more than 7 days ahead
    // The same number with a different ID returns the message already stored, and insere stays
    // false.
    EXPECT_EQ(store.AjouterMessage(record(2, "<autre@x>"), {}, true, insere, {}), a);
    EXPECT_FALSE(insere);

    // References name an unknown ID, then message 2's ID, then another unknown. The last
    // resolvable element, 2, becomes the parent and origin. Only the part after it stays in
    // References, and the root ID given is unknown.
    TUnMessageMem *b = store.AjouterMessage(record(3, "<b@x>", aujourdhui), "<perdu@x> <a@x> <inconnu@x>", true, insere, "<perdu@x>");
    EXPECT_EQ(b->Pere, 2);
    EXPECT_EQ(b->Origine, 2);
    EXPECT_EQ(b->References(), "<inconnu@x>");
    // No parent, but the root ID names a stored message: its conversation is adopted.
    TUnMessageMem *c = store.AjouterMessage(record(4, "<c@x>", aujourdhui, "ignorer"), "<absent@x>", true, insere, "<a@x>");
    EXPECT_EQ(c->Origine, 2);
    EXPECT_EQ(c->Pere, 2);
    EXPECT_EQ(c->References(), "<absent@x>");
    EXPECT_EQ(a->NbFils, 2);
    EXPECT_TRUE(a->LuAuto);
    // Message 5 replies to 4 within the same conversation, so it arrives already read.
    TUnMessageMem *d = store.AjouterMessage(record(5, "<d@x>", aujourdhui), "<c@x>", true, insere, "<a@x>");
    EXPECT_TRUE(d->Lu);  // auto-read conversation
    // Of the four stored messages two remain unread; message 5 is one of the read ones.
    EXPECT_EQ(store.NbNonLu(), 2);
    EXPECT_EQ(store.NbTotal(), 4);
}

TEST(MonForum, DeletionKeepsStartsAsPlaceholdersAndReparentsReplies)
{
    TempRoot root;
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    bool insere = false;
    // 1 <- 2 <- 3, 2 <- 4; 10 alone
    store.AjouterMessage(record(1, "<1@x>"), {}, false, insere, {});
    store.AjouterMessage(record(2, "<2@x>"), "<1@x>", false, insere, {});
    store.AjouterMessage(record(3, "<3@x>"), "<1@x> <2@x>", false, insere, {});
    store.AjouterMessage(record(4, "<4@x>"), "<1@x> <2@x>", false, insere, {});
    store.AjouterMessage(record(10, "<10@x>"), {}, false, insere, {});
    // Message 1 counts 2, 3 and 4, so NbFils covers every reply in the conversation, not only
    // direct ones.
    EXPECT_EQ(store.MessageSelonNumero(1)->NbFils, 3);

    // A start with replies stays in the normal state as a placeholder, flagged Supprime.
    store.SupprimerMessage(1, false);
    EXPECT_EQ(store.MessageSelonNumero(1)->Etat, emNormal);  // start with replies stays
    EXPECT_TRUE(store.MessageSelonNumero(1)->Supprime);
    // Deleting 2 reparents its reply 3 to 1 and keeps 2's ID in 3's References, so the link can
    // still be resolved. Message 1's count drops to 2.
    store.SupprimerMessage(2, false);
    EXPECT_EQ(store.MessageSelonNumero(2)->Etat, emSupprime);
    EXPECT_EQ(store.MessageSelonNumero(3)->Pere, 1);
    EXPECT_EQ(store.MessageSelonNumero(3)->References(), "<2@x>");
    EXPECT_EQ(store.MessageSelonNumero(1)->NbFils, 2);
    store.SupprimerMessage(10, false);
    EXPECT_EQ(store.MessageSelonNumero(10)->Etat, emSupprime);

    // Only 3 goes; its sibling 4 stays and message 1 now counts 1.
    store.SupprimerMessage(3, true);
    EXPECT_EQ(store.MessageSelonNumero(3)->Etat, emSupprime);
    EXPECT_EQ(store.MessageSelonNumero(4)->Etat, emNormal);
    EXPECT_EQ(store.MessageSelonNumero(1)->NbFils, 1);
}

TEST(MonForum, PurgeKeepsConversationsWithAnyRecentFollowedOrUnreadMessage)
{
    TempRoot root;
    root.ctx.clock = [] { return QDateTime(QDate(2026, 6, 30), QTime(12, 0)); };
    // The day is floored and 0.5 added, so each message sits mid-day, exactly its age in days
    // before today.
    const double jour = std::floor(dates::toDays(root.ctx.now()));
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    bool insere = false;
    auto ajout = [&](int n, double age, const QByteArray &refs, bool lu, bool suivi = false) {
        TUnMessageMem *m = store.AjouterMessage(record(n, "<" + QByteArray::number(n) + "@x>", jour - age + 0.5), refs, false, insere, {});
        m->Lu = lu;
        m->Suivi = suivi;
    };
    ajout(1, 40, {}, true);           // old, read: purged with its reply
    ajout(2, 40, "<1@x>", true);
    ajout(3, 40, {}, true);           // old, but one reply is recent: kept whole
    ajout(4, 1, "<3@x>", true);
    ajout(5, 40, {}, false);          // unread: kept unless unread ones are purged
    ajout(6, 40, {}, true, true);     // followed: kept when followed ones are kept
    // A zero-day period purges nothing.
    EXPECT_EQ(store.Purger(0, true, false), 0);
    // At 30 days, 1 and 2 go. Message 3 is kept with its one-day-old reply 4. Read from the two
    // calls, the second argument keeps followed conversations and the third purges unread ones, so
    // 5 and 6 stay here.
    EXPECT_EQ(store.Purger(30, true, false), 2);
    EXPECT_EQ(store.MessageSelonNumero(2)->Etat, emPurge);
    EXPECT_EQ(store.MessageSelonNumero(3)->Etat, emNormal);
    EXPECT_EQ(store.MessageSelonNumero(5)->Etat, emNormal);
    // With followed ones no longer kept and unread ones purged, 5 and 6 go. The already purged 1
    // and 2 are not counted again.
    EXPECT_EQ(store.Purger(30, false, true), 2);  // 5 and 6 now; 1 and 2 are not counted twice
}

TEST(MonForum, ExpiryAndVerification)
{
    TempRoot root;
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    bool insere = false;
    store.AjouterMessage(record(1, "<1@x>"), {}, false, insere, {});
    store.AjouterMessage(record(2, "<2@x>"), "<1@x>", false, insere, {});
    store.AjouterMessage(record(3, "<3@x>"), {}, false, insere, {});
    // Message 3 has its body, which keeps it through the expiry below.
    store.MessageSelonNumero(3)->Charge = true;
    store.AjouterMessage(record(9, "<9@x>"), {}, false, insere, {});
    // Numbers 1 to 3 lie below 5; message 9 lies beyond and is left alone.
    store.ExpirerJusqua(5, 100);
    // 1 and 2 had no body: unavailable, read, and the whole conversation goes.
    EXPECT_EQ(store.MessageSelonNumero(1)->Etat, emSupprime);
    EXPECT_EQ(store.MessageSelonNumero(2)->Etat, emSupprime);
    EXPECT_TRUE(store.MessageSelonNumero(1)->ToutLu);
    EXPECT_FALSE(store.MessageSelonNumero(3)->Supprime);
    EXPECT_FALSE(store.MessageSelonNumero(9)->Supprime);

    // Verification repairs a missing start, a count of 0 and an all-read start with an unread reply.
    TUnMessageMem *m9 = store.MessageSelonNumero(9);
    // Message 9 is linked to 3 without raising 3's count, which stays 0. Verification must find
    // this.
    m9->Origine = 3;
    m9->Pere = 3;
    // An all-read start with the unread reply 9 is the third fault.
    store.MessageSelonNumero(3)->ToutLu = true;
    TUnMessageMem *m2 = store.MessageSelonNumero(2);
    // The origin names no stored start. Verification resets it to the message itself, 2.
    m2->Origine = 7;  // no such start
    int n = 0;
    const int bits = store.Verifier({}, n);
    EXPECT_EQ(bits, rvDebutManquant | rvNbFils | rvToutLu);
    // One repair is made per fault, one bit each.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m2->Origine, 2);
    // The recount gives 1 for reply 9. Clearing ToutLu afterwards does not count it a second time.
    EXPECT_EQ(store.MessageSelonNumero(3)->NbFils, 1);  // not raised again by the all-read step
    EXPECT_FALSE(store.MessageSelonNumero(3)->ToutLu);
}

TEST(MonForum, MarkAllReadByDateAndBodySearch)
{
    TempRoot root;
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    bool insere = false;
    store.AjouterMessage(record(1, "<1@x>", 45000.5), {}, false, insere, {});
    store.AjouterMessage(record(2, "<2@x>", 45010.5), "<1@x>", false, insere, {});
    store.AjouterMessage(record(3, "<3@x>", 45020.5), {}, false, insere, {});
    // After this call message 1's conversation is all read while 3 stays unread. After the next,
    // nothing is unread, not even 3, dated after the day given.
    store.MarquerToutLu(1, 45010.5);
    EXPECT_TRUE(store.MessageSelonNumero(1)->ToutLu);
    EXPECT_FALSE(store.MessageSelonNumero(3)->Lu);
    store.MarquerToutLu(2, 45015);
    EXPECT_EQ(store.NbNonLu(), 0);

    TUnMessageMem *m = store.MessageSelonNumero(3);
    // The header is 16 + 9 bytes of lines plus the 2-byte empty line, 27 in all, as TailleEntete
    // shows below.
    ASSERT_TRUE(store.EcrireCorps(m, "Subject: Essai\r\nFrom: a\r\n\r\nLe CHAT dort.\r\n> cite Chien\r\n-- \r\nsig Oiseau\r\n"));
    EXPECT_TRUE(m->Charge);
    // Case is ignored and the double space matches the single one in the body.
    EXPECT_TRUE(store.ChercherDansCorps(m, QStringLiteral("chat  DORT"), TMonForum::orTout, false, false));
    // Body-only search skips the header, where Essai is.
    EXPECT_FALSE(store.ChercherDansCorps(m, QStringLiteral("essai"), TMonForum::orCorpsSeul, false, false));
    EXPECT_TRUE(store.ChercherDansCorps(m, QStringLiteral("essai"), TMonForum::orEnteteSeule, false, false));
    EXPECT_EQ(m->TailleEntete, 27);
    // Chien is found in the quoted line unless the fourth argument is set. Oiseau, after the
    // signature separator, is not found when the fifth is set.
    EXPECT_TRUE(store.ChercherDansCorps(m, QStringLiteral("chien"), TMonForum::orCorpsSeul, false, false));
    EXPECT_FALSE(store.ChercherDansCorps(m, QStringLiteral("chien"), TMonForum::orCorpsSeul, true, false));
    EXPECT_FALSE(store.ChercherDansCorps(m, QStringLiteral("oiseau"), TMonForum::orCorpsSeul, false, true));
}

TEST(ForumTool, PutBodyGetBodyAndIntegrateAJournalWrittenByTheTool)
{
    TempRoot root;
    const QString base = root.path() + QStringLiteral("Serveur-1/fr.test");
    // The explicit length of 30 keeps the NUL and the bytes after it, which a C-string constructor
    // would drop.
    const QByteArray corps("Message-ID: <x@y>\r\n\r\n\x00\x01 corps\r\n.\r\n", 30);
    auto r = runTool({QStringLiteral("put-body"), base, QStringLiteral("42"), QStringLiteral("2024-03-15T12:00:00")}, corps);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    r = runTool({QStringLiteral("get-body"), base, QStringLiteral("42"), QStringLiteral("45366.5")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, corps);
    // A number with no stored body makes get-body exit with 1.
    EXPECT_EQ(runTool({QStringLiteral("get-body"), base, QStringLiteral("43"), QStringLiteral("45366.5")}).exitCode, 1);

    r = runTool({QStringLiteral("write-journal"), base}, fixture(QStringLiteral("journal/propre.entries")));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(base + QStringLiteral("-syn.vrx")), fixture(QStringLiteral("journal/propre-syn.vrx")));
    r = runTool({QStringLiteral("write-journal"), QStringLiteral("--old"), base}, fixture(QStringLiteral("journal/ancien.entries")));
    // The first 12 bytes of the old journal are left out of the comparison.
    EXPECT_EQ(readFile(base + QStringLiteral("-syn.syn")).mid(12), fixture(QStringLiteral("journal/ancien-syn.syn")).mid(12));
    r = runTool({QStringLiteral("integrate"), base});
    EXPECT_EQ(r.exitCode, 0);
    // The tool's summary of one integration: counts before and after, then new, loaded and deleted
    // messages.
    EXPECT_EQ(r.out, "avant=2 apres=3 nouveaux=4 charges=0 supprimes=0\n");
    r = runTool({QStringLiteral("dump-forum"), base});
    EXPECT_TRUE(r.out.endsWith("messages=3 nonlus=2\n")) << r.out.constData();
    // A 30-day purge that also deletes unread messages empties the forum, and its record file is
    // then removed.
    r = runTool({QStringLiteral("purge"), base, QStringLiteral("30"), QStringLiteral("--delete-unread")});
    EXPECT_EQ(r.out, "purges=3 restants=0\n");
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("-var.vrx")));
}

TEST(MonForum, OpensTheForumWhereTheRegistryNamesItsFiles)
{
    vostrel::test::RegistryRoot r;
    r.reg->setActive(true);
    TUnServeur serveur;
    serveur.Adresse = QStringLiteral("h");
    r.reg->EnregistrerServeur(1, serveur, false);
    TUnForum *f = r.reg->CreerForum(1, QStringLiteral("fr.test"));
    ASSERT_TRUE(f);
    TMonForum store(r.root.ctx);
    // Opening by registry and forum number takes the file names from the registry.
    store.Ouvrir(*r.reg, f->Numero);
    EXPECT_EQ(store.Forum(), f);
    EXPECT_EQ(store.fichiers().var(), r.reg->fichierForum(*f, QStringLiteral("-var.vrx")));
    // The body folder carries a trailing slash.
    EXPECT_EQ(store.fichiers().dossierCorps(), r.reg->dossierCorpsForum(*f) + u'/');
    bool insere = false;
    store.AjouterMessage(record(7, "<7@x>"), {}, false, insere, {});
    ASSERT_TRUE(store.Fermer());
    EXPECT_TRUE(QFile::exists(r.reg->fichierForum(*f, QStringLiteral("-var.vrx"))));
    store.Ouvrir(*r.reg, f->Numero);
    // Reopening sets the registry's forum to 7, the only number stored.
    EXPECT_EQ(f->DernierMessageLocal, 7);
    // An unknown forum number leaves the store with no forum.
    store.Ouvrir(*r.reg, 999);
    EXPECT_EQ(store.Forum(), nullptr);
}

TEST(MonForum, BodyQueueIsKeptAtClosingAndOfferedAtOpening)
{
    TempRoot root;
    const ForumFichiers ff{root.path() + QStringLiteral("Serveur-1/fr.q")};
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ff);
    bool insere = false;
    for (int n : {5, 3, 8})
        store.AjouterMessage(record(n, "<" + QByteArray::number(n) + "@x>", 45000.5), {}, false, insere, {});
    store.MessageSelonNumero(8)->Lu = true;
    store.AjouterCorpsALire(8, 0, 45000.5, 80);
    store.AjouterCorpsALire(5, 1, 45000.5, 50);
    store.AjouterCorpsALire(3, 0, 45000.5, 30);
    // Adding the same number again leaves one entry.
    store.AjouterCorpsALire(3, 0, 45000.5, 30);  // once only
    bool demande = false;
    // At the close, keeping the list is proposed and read messages are not yet skipped. Setting
    // ignorerLu drops 8.
    store.OnMemoriserListeCorpsALire = [&](bool &memoriser, bool &ignorerLu) {
        demande = store.QuestionCorpsALireSiBesoin;
        EXPECT_TRUE(memoriser);
        EXPECT_FALSE(ignorerLu);
        ignorerLu = true;  // the read message 8 is left out
    };
    ASSERT_TRUE(store.Fermer(true));
    EXPECT_TRUE(demande);
    const auto liste = fichiers::decoderCorps(readFile(ff.corpsSyn()));
    // Saved sorted by number, 3 before 5, whatever the order of addition; 5 keeps its value 1.
    ASSERT_EQ(liste.size(), 2);
    EXPECT_EQ(liste[0].Numero, 3);
    EXPECT_EQ(liste[1].Numero, 5);
    EXPECT_EQ(liste[1].Valeur, 1);

    TMonForum relu(root.ctx);
    QList<int> offerts;
    // Each queued entry is offered at opening as a body event. Returning true, only for 5, takes
    // it.
    relu.OnIntegreMessageSynchro = [&](TUnMessageMem &m, TIntegreMessageSynchro info) {
        EXPECT_EQ(info, imsCorps);
        offerts << m.Numero;
        return m.Numero == 5;
    };
    relu.Ouvrir(&forum, ff);
    EXPECT_EQ(offerts, (QList<int>{3, 5}));
    EXPECT_TRUE(relu.IntegreCorps);
    // 5 was taken and the list is not kept; 3, which no handler took, stays queued.
    relu.OnMemoriserListeCorpsALire = [](bool &memoriser, bool &) { memoriser = false; };
    ASSERT_TRUE(relu.Fermer());
    const auto reste = fichiers::decoderCorps(readFile(ff.corpsSyn()));
    ASSERT_EQ(reste.size(), 1);
    EXPECT_EQ(reste[0].Numero, 3);

    // Opening and closing without any handler (the command-line tools) keeps the file as it is;
    // once a handler takes the last entry and nothing is kept, the file goes.
    const QByteArray avant = readFile(ff.corpsSyn());
    // With no handler the queue file is neither read away nor rewritten.
    TMonForum outil(root.ctx);
    outil.Ouvrir(&forum, ff);
    ASSERT_TRUE(outil.Fermer());
    EXPECT_EQ(readFile(ff.corpsSyn()), avant);
    // This handler takes every entry. With nothing kept, the close removes the file.
    outil.OnIntegreMessageSynchro = [](TUnMessageMem &, TIntegreMessageSynchro) { return true; };
    outil.Ouvrir(&forum, ff);
    outil.OnMemoriserListeCorpsALire = [](bool &memoriser, bool &) { memoriser = false; };
    ASSERT_TRUE(outil.Fermer());
    EXPECT_FALSE(QFile::exists(ff.corpsSyn()));
}

TEST(MonForum, CrossPostedArticleTakesTheMultiForumEntry)
{
    TempRoot root;
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    QList<int> copies;
    // The lookup reports the cross-posted ID as read and its body as held by forum 4.
    store.ChercherMultiForum = [](QByteArrayView id, double, TInfoMultiForum &info) {
        if (id != "<croise@x>")
            return false;
        info.Lu = true;
        info.ForumDetenteur = 4;
        return true;
    };
    store.CopierCorpsMultiForum = [&](TUnMessageMem &, int detenteur) {
        copies << detenteur;
        return true;
    };
    bool insere = false;
    // The new message takes the entry's state, and the body is copied from forum 4.
    TUnMessageMem *m = store.AjouterMessage(record(1, "<croise@x>"), {}, true, insere, {});
    EXPECT_TRUE(m->MultiForum && m->Lu && m->Charge && m->ToutLu);
    EXPECT_EQ(copies, QList<int>{4});
    store.DuppliquerMessageMultiForums = false;
    TUnMessageMem *autre = store.AjouterMessage(record(2, "<seul@x>"), {}, true, insere, {});
    EXPECT_FALSE(autre->MultiForum || autre->Lu || autre->Charge);
    // The copier is not called again for the second message.
    EXPECT_EQ(copies.size(), 1);
}

TEST(MonForum, ALoadedMessageCostsItsRecordAndItsTextsAndNoMore)
{
    // Four whole blocks of records; texts of fixed sizes, the From being one of 300 posters' (kept
    // once and shared). From the pools' own counts, a loaded message costs its 64-byte record, its
    // text block (four lengths, the Message-ID, the subject, and the shared From's length and
    // address: 3 + 8 bytes) and a share of the 300 From copies. A field added to the record makes
    // it 72 bytes and this fails, unless the texts give the room back.
    constexpr int n = 4 * 4096;
    constexpr qsizetype kId = 38, kSujet = 36;
    TempRoot root;
    QDir().mkpath(root.path() + QStringLiteral("Serveur-1"));
    const ForumFichiers ff{root.path() + QStringLiteral("Serveur-1/fr.memoire")};
    {
        TUnForum forum = unForum();
        TMonForum store(root.ctx);
        store.Ouvrir(&forum, ff);
        bool insere = false;
        for (int i = 1; i <= n; ++i) {
            // i stays within 16384, so 1000000 + i is always 7 digits and the ID 38 bytes. 1000 +
            // i % 9000 is 4 digits, keeping the subject at 36. 100 + i % 300 gives 300 distinct
            // From texts.
            const QByteArray id = "<" + QByteArray::number(1000000 + i) + ".abcdefghijk@news.example.org>";
            const QByteArray sujet = "Question sur le pilote, message " + QByteArray::number(1000 + i % 9000);
            const QByteArray de = "Auteur " + QByteArray::number(100 + i % 300) + " <auteur@example.fr>";
            ASSERT_EQ(id.size(), kId);
            ASSERT_EQ(sujet.size(), kSujet);
            TUnMessageMem m = record(i, id, 0, sujet);
            // Replaces the shared From set by record() with one of the 300 posters.
            m.Textes.setAll(id, sujet, de, {});
            ASSERT_NE(store.AjouterMessage(m, {}, false, insere, {}), nullptr);
        }
        ASSERT_TRUE(store.Fermer());
    }
    TUnForum forum = unForum();
    TMonForum store(root.ctx);
    // Read-only, so the figures measure only what loading builds.
    store.LectureSeule = true;
    store.Ouvrir(&forum, ff);
    ASSERT_EQ(store.count(), n);
    // n / 2 = 8192 and 8192 % 300 = 92, so poster 192 is expected.
    const QByteArray de = "Auteur " + QByteArray::number(100 + (n / 2) % 300) + " <auteur@example.fr>";
    ASSERT_EQ(store.MessageSelonNumero(n / 2)->Emetteur(), de);
    const TMonForum::TOctetsMemoire o = store.octetsMemoire();
    // 4 + 38 + 36 + 10 = 88 text bytes; with the 64-byte record and one byte of slack the bound is
    // 153 per message.
    const double textes = 4 + kId + kSujet + 10;  // the From's length and address (one length byte already counted)
    EXPECT_LE(double(o.records + o.textes) / n, 64 + textes + 1.0)
        << "records " << o.records / n << " + texts " << double(o.textes) / n << " bytes per message";
    // the list (a pointer each) and the index on top: 4-byte slots, 35 to 70 in 100 of them taken
    EXPECT_LE(double(o.total()) / n, 64 + textes + 1.0 + 8 + 4 / 0.35);
}
