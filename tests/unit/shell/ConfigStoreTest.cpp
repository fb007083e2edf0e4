/*
 * Tests ConfigStore against real INI files in a temporary folder. Reads match section and key
 * names in any case. Writes leave every other byte of a hand-written file untouched. Numbers,
 * booleans and dates that do not parse fall back to the caller's default. Window classes map to
 * section names. Writes that cannot reach the disk are kept in memory and saved later. Each
 * fixture test gets a fresh TempRoot and works on vostrel2.ini inside it.
 */
#include "shell/ConfigStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
struct ConfigStoreFixture : ::testing::Test {
    test::TempRoot root;
    // root.path() is concatenated directly, so it ends with a separator.
    QString ini() const { return root.path() + QStringLiteral("vostrel2.ini"); }
};
} // namespace

// A file written by hand (CR LF, comments, unknown sections, mixed-case names, Windows-1252 and
// UTF-8 lines) keeps every byte but the one value changed.
TEST_F(ConfigStoreFixture, ReadModifyWriteChangesOnlyTheWrittenKey)
{
    ASSERT_TRUE(QFile::copy(test::fixturePath(QStringLiteral("shell/ini-crlf.ini")), ini()));
    ConfigStore store;
    store.open(ini());
    // The same key is found under "INIT" and "Init", and "NBCARACTERELIGNE" matches in another
    // section, so lookups ignore case for both section and key names.
    EXPECT_EQ(store.readInteger(QStringLiteral("INIT"), QStringLiteral("NbCaractereLigne"), 0), 72);
    EXPECT_EQ(store.readInteger(QStringLiteral("SectionInconnue"), QStringLiteral("NBCARACTERELIGNE"), 0), 999);
    EXPECT_EQ(store.readString(QStringLiteral("racine"), QStringLiteral("fonte"), {}), QStringLiteral("Tahoma"));
    EXPECT_EQ(store.readString(QStringLiteral("Init"), QStringLiteral("InformationBarreCentrale"), {}),
              QStringLiteral("[NOMFORUM]"));
    EXPECT_EQ(store.readInteger(QStringLiteral("Init"), QStringLiteral("TabKey"), 0), 1);
    EXPECT_EQ(store.readString(QStringLiteral("Plugin.Quelconque"), QStringLiteral("Texte"), {}),
              QStringLiteral("café UTF-8"));

    // Values already held are not rewritten, whatever form they were written in.
    store.writeBool(QStringLiteral("Init"), QStringLiteral("Son0"), false);
    store.writeInteger(QStringLiteral("InitCouleur"), QStringLiteral("FondTreeView"), -16777211);
    // Byte equality with the fixture proves that rewriting unchanged values altered nothing, not
    // even line endings or encodings.
    EXPECT_EQ(test::readFile(ini()), test::readFile(test::fixturePath(QStringLiteral("shell/ini-crlf.ini"))));

    // The only difference between the result and the fixture is this one value.
    store.writeInteger(QStringLiteral("Init"), QStringLiteral("NbCaractereLigne"), 100);
    EXPECT_EQ(test::readFile(ini()), test::readFile(test::fixturePath(QStringLiteral("shell/ini-crlf-changed.ini"))));
}

TEST_F(ConfigStoreFixture, NewKeysAndSectionsFollowTheFileLineEnding)
{
    test::writeFile(ini(), "[Init]\r\nA=1\r\n\r\n[Autre]\r\nB=2");
    ConfigStore store;
    store.open(ini());
    // The section matches "Init" despite its case. The CR LF inside the value becomes two spaces,
    // so the write cannot create a D key line.
    store.writeString(QStringLiteral("init"), QStringLiteral("C"), QStringLiteral("trois\r\nD=4"));
    store.writeInteger(QStringLiteral("Autre"), QStringLiteral("E"), 5);
    store.writeBool(QStringLiteral("Neuve"), QStringLiteral("F"), true);
    store.deleteKey(QStringLiteral("Init"), QStringLiteral("a"));
    // The new key lands after the last key of its section, before the blank line, and the
    // unterminated "B=2" gets a CR LF before "E=5". The new section is appended at the end without
    // a blank line, true is written as 1, and the deleted "A" line is gone.
    EXPECT_EQ(test::readFile(ini()), QByteArray("[Init]\r\nC=trois  D=4\r\n\r\n[Autre]\r\nB=2\r\nE=5\r\n[Neuve]\r\nF=1\r\n"));
}

TEST_F(ConfigStoreFixture, ValuesOfTheWrongFormGiveTheDefault)
{
    struct Case {
        const char *text;
        int asInteger;  // default 7
        bool asBool;    // default true
    };
    // Integers accept decimal with surrounding spaces, or 0x hex up to 32 bits read as signed:
    // 0xFF00000F is 4278190095 − 2³² = −16777201. A boolean is false only for zero and true for
    // any other number. Anything that is not a number in range yields the default.
    const Case cases[] = {
        {"12", 12, true},
        {" -3 ", -3, true},
        {"0", 0, false},
        {"0xFF00000F", -16777201, true},  // the button face colour in both forms
        {"-16777201", -16777201, true},
        {"0x0", 0, false},
        {"0x", 7, true},
        {"0x123456789", 7, true},  // more than 32 bits
        {"0x-5", 7, true},
        {"$10", 7, true},
        {"12abc", 7, true},
        {"true", 7, true},
        {"false", 7, true},  // a word is no number: the default, not false
        {"99999999999", 7, true},
        {"", 7, true},
    };
    test::writeFile(ini(), {});
    ConfigStore store;
    store.open(ini());
    for (const Case &c : cases) {
        // The file is rewritten behind the open store for each case, and reads see the new
        // content.
        test::writeFile(ini(), QByteArray("[Init]\nK=") + c.text + "\n");
        EXPECT_EQ(store.readInteger(QStringLiteral("Init"), QStringLiteral("K"), 7), c.asInteger) << c.text;
        EXPECT_EQ(store.readBool(QStringLiteral("Init"), QStringLiteral("K"), true), c.asBool) << c.text;
    }
    // The value is read with its spaces trimmed, then cut to 2047 characters.
    test::writeFile(ini(), "[Init]\nT=  " + QByteArray(3000, 'x') + "  \n");
    EXPECT_EQ(store.readString(QStringLiteral("Init"), QStringLiteral("T"), {}), QString(2047, u'x'));
}

TEST_F(ConfigStoreFixture, DatesAreWrittenIsoAndReadInBothForms)
{
    ConfigStore store;
    // The injected clock supplies the fallback: an invalid or missing date reads as the clock's
    // date at midnight.
    store.setClock([] { return QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)); });
    store.open(ini());
    // The two-argument calls below use "Statistique", selected by the guard.
    SectionGuard guard(store, QStringLiteral("Statistique"));
    store.writeDateTime(QStringLiteral("Debut"), QDateTime(QDate(2025, 1, 31), QTime(23, 59, 58)));
    store.writeDate(QStringLiteral("Fin"), QDate(2025, 2, 1));
    EXPECT_EQ(store.readString(QStringLiteral("Debut"), {}), QStringLiteral("2025-01-31T23:59:58"));
    EXPECT_EQ(store.readDateTime(QStringLiteral("Debut")), QDateTime(QDate(2025, 1, 31), QTime(23, 59, 58)));
    EXPECT_EQ(store.readDate(QStringLiteral("Fin")), QDate(2025, 2, 1));
    // The older day/month/year form with time is still read.
    store.writeString(QStringLiteral("Ancien"), QStringLiteral("31/01/2025 10:11:12"));
    EXPECT_EQ(store.readDateTime(QStringLiteral("Ancien")), QDateTime(QDate(2025, 1, 31), QTime(10, 11, 12)));
    store.writeString(QStringLiteral("Faux"), QStringLiteral("31/02/2025"));
    // 31 February does not parse, so the clock's date at 00:00 is returned.
    EXPECT_EQ(store.readDateTime(QStringLiteral("Faux")), QDateTime(QDate(2026, 5, 6), QTime(0, 0)));
    EXPECT_EQ(store.readDate(QStringLiteral("Absent")), QDate(2026, 5, 6));
}

TEST(ConfigStoreNames, WindowSectionDropsTheTypePrefixAndForm)
{
    // A leading "T" and then "Form" are removed; an empty class name selects "Racine".
    EXPECT_EQ(ConfigStore::windowSectionName(QStringLiteral("TFormOption")), QStringLiteral("Option"));
    EXPECT_EQ(ConfigStore::windowSectionName(QStringLiteral("TStatistique")), QStringLiteral("Statistique"));
    EXPECT_EQ(ConfigStore::windowSectionName(QStringLiteral("FormVostrel")), QStringLiteral("Vostrel"));
    ConfigStore store;
    store.selectWindowSection(QStringLiteral("TFormRecherche"));
    EXPECT_EQ(store.section(), QStringLiteral("Recherche"));
    store.selectWindowSection({});
    EXPECT_EQ(store.section(), QStringLiteral("Racine"));
}

// A value that cannot reach the disk stays readable for the run, one warning is shown, and the
// next successful save carries it, merged with what another process wrote meanwhile.
TEST_F(ConfigStoreFixture, FailedWriteIsKeptInMemoryReportedOnceAndRetried)
{
    const QString folder = root.path() + QStringLiteral("plus-tard/");
    ConfigStore store;
    // Failures are reported through the notifier, but only the first one of the run, as the single
    // warning after two failed writes shows.
    reportConfigWriteFailures(store, root.notifier);
    store.open(folder + QStringLiteral("vostrel2.ini"));  // its folder does not exist yet
    store.writeInteger(QStringLiteral("Init"), QStringLiteral("NbCaractereLigne"), 90);
    store.writeString(QStringLiteral("Init"), QStringLiteral("ProgrammeURL"), QStringLiteral("firefox"));
    EXPECT_EQ(store.writeFailureCount(), 2);
    ASSERT_EQ(root.notifier.warnings.size(), 1);
    EXPECT_TRUE(root.notifier.warnings[0].contains(folder + QStringLiteral("vostrel2.ini")));
    // The unsaved value is served from memory.
    EXPECT_EQ(store.readInteger(QStringLiteral("Init"), QStringLiteral("NbCaractereLigne"), 0), 90);

    ASSERT_TRUE(QDir().mkpath(folder));
    // Another process writes the file; reads then merge its keys with the pending in-memory
    // values.
    test::writeFile(folder + QStringLiteral("vostrel2.ini"), "[Init]\nAutre=1\n");
    EXPECT_EQ(store.readInteger(QStringLiteral("Init"), QStringLiteral("NbCaractereLigne"), 0), 90);
    EXPECT_EQ(store.readInteger(QStringLiteral("Init"), QStringLiteral("Autre"), 0), 1);
    EXPECT_TRUE(store.hasUnsavedValues());

    // This successful write also saves the pending values, placed after the other process's key in
    // the order they were written, and raises no further warning.
    store.writeBool(QStringLiteral("Init"), QStringLiteral("EnLigne"), false);
    EXPECT_FALSE(store.hasUnsavedValues());
    EXPECT_EQ(test::readFile(folder + QStringLiteral("vostrel2.ini")),
              QByteArray("[Init]\nAutre=1\nNbCaractereLigne=90\nProgrammeURL=firefox\nEnLigne=0\n"));
    EXPECT_EQ(root.notifier.warnings.size(), 1);
}

TEST_F(ConfigStoreFixture, ClosedStoreReadsDefaultsAndWritesNothing)
{
    ConfigStore store;
    // Before open the write is dropped and reads give the default; after close the write creates
    // no file.
    store.writeInteger(QStringLiteral("Init"), QStringLiteral("K"), 3);
    EXPECT_EQ(store.readInteger(QStringLiteral("Init"), QStringLiteral("K"), 9), 9);
    store.open(ini());
    store.close();
    store.writeInteger(QStringLiteral("Init"), QStringLiteral("K"), 3);
    EXPECT_FALSE(QFile::exists(ini()));
}
