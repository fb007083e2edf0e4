/*
 * Tests the list-file text format and the guarded saving of list files. escape, unescape and the
 * integer parsers define how fields are written and read; parse, LineReader and readLines take a
 * file apart into lines and fields, and LineWriter and DocumentWriter put one together.
 * SafeListFiles saves through a ".bak" copy, restores a half-saved file as the handler answers,
 * refuses files of a newer version for reading, saving and removal, and puts the previous file
 * back when a write fails.
 */
#include "store/ListFile.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vostrel;
using namespace vostrel::listfile;
using vostrel::test::readFile;
using vostrel::test::TempRoot;
using vostrel::test::writeFile;

TEST(ListFile, EscapingKeepsLineBreaksAndTabsAndFlattensOtherControls)
{
    const QString original = QStringLiteral("a\r\nb\tc") + QChar(0x07) + QStringLiteral("d\x1f") + QStringLiteral("é");
    const QString escaped = escape(original);
    // CR, LF and tab become \x02, \x01 and \x03 and come back on unescape; the other controls
    // become '_' and stay '_'; é passes through.
    EXPECT_EQ(escaped, QStringLiteral("a\x02\x01" "b\x03" "c_d_é"));
    EXPECT_FALSE(escaped.contains(u'\t'));
    EXPECT_EQ(unescape(escaped), QStringLiteral("a\r\nb\tc_d_é"));
}

TEST(ListFile, IntegerRules)
{
    const struct {
        const char *field;
        qint64 value;
    } cases[] = {
        {"", 0}, {"42", 42}, {"  \t\r\n-17", -17}, {"+8", 8}, {"12abc", 12}, {"abc", 0}, {"-", 0},
        {"99999999999999999999999", std::numeric_limits<qint64>::max()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseInteger64(QString::fromUtf8(c.field)), c.value) << c.field;
    // parseInteger clamps to the int range at both ends.
    EXPECT_EQ(parseInteger(QStringLiteral("5000000000")), std::numeric_limits<int>::max());
    EXPECT_EQ(parseInteger(QStringLiteral("-5000000000")), std::numeric_limits<int>::min());
}

TEST(ListFile, GrammarSkipsCommentsReadsVersionOnlyFirstAndFallsBackTo1252)
{
    // Comments and blank lines are dropped, and only the first VERSION line sets the version; the
    // later "VERSION=4" stays a data line.
    const QByteArray bytes = "; comment\r\n\r\nVERSION=37\r\n1\tcaf\xe9\r\n;x\nVERSION=4\n2\t\t\x01\n";
    const Document doc = parse(bytes);
    EXPECT_TRUE(doc.hasVersion);
    EXPECT_EQ(doc.version, 3);
    ASSERT_EQ(doc.lines.size(), 3);
    // The byte \xe9 is not valid UTF-8, so this line is decoded as Windows-1252.
    EXPECT_EQ(doc.lines[0], QStringLiteral("1\tcafé"));
    EXPECT_EQ(doc.lines[1], QStringLiteral("VERSION=4"));
    // The empty middle field reads as a null string, and \x01 unescapes to a line feed.
    LineReader r(doc.lines[2]);
    EXPECT_EQ(r.integer(), 2);
    EXPECT_EQ(r.text(), QString());
    EXPECT_EQ(r.text(), QStringLiteral("\n"));
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.integer(), 0);  // past the end reads as empty
    // A file with no VERSION line has version 0.
    EXPECT_EQ(parse("1\t2\n").version, 0);
    // In a file that is not UTF-8 as a whole, each line still is when it can be.
    const Document mixed = parse("1\tcaf\xC3\xA9\n2\tcaf\xE9\r\n");
    EXPECT_EQ(mixed.lines, QStringList({QStringLiteral("1\tcafé"), QStringLiteral("2\tcafé")}));
}

TEST(ListFile, LinesHandedOverOneByOneAndNonePastANewerVersion)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("liste.vrx");
    SafeListFiles files;
    // The comment line is not handed to the callback; with a maximum version of 1, the VERSION=2
    // file is refused before any line is handed over.
    ASSERT_TRUE(files.save(path, "VERSION=2\r\n1\tun\r\n;x\r\n2\td\xC3\xA9ux\r\n"));
    QStringList lines;
    Document doc;
    EXPECT_EQ(files.readLines(path, doc, [&](QStringView l) { lines << l.toString(); }), LoadStatus::Loaded);
    EXPECT_EQ(doc.version, 2);
    EXPECT_EQ(lines, QStringList({QStringLiteral("1\tun"), QStringLiteral("2\tdéux")}));
    lines.clear();
    EXPECT_EQ(files.readLines(path, doc, [&](QStringView l) { lines << l.toString(); }, 1), LoadStatus::Refused);
    EXPECT_TRUE(lines.isEmpty());
}

TEST(ListFile, WriterEscapesEveryStringField)
{
    LineWriter w;
    w.integer(-1).text(QStringLiteral("a\tb")).flag(true);
    DocumentWriter d;
    d.comment(QStringLiteral("; c")).version(5).line(w);
    // Lines end in CR LF, the tab inside the text is escaped, and true is written as 1.
    EXPECT_EQ(d.bytes(), QByteArray("; c\r\nVERSION=5\r\n-1\ta\x03" "b\t1\r\n"));
}

TEST(SafeListFiles, SaveReplacesTheFileAndLeavesNoBackup)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("Donnees/liste.vrx");
    SafeListFiles files;
    ASSERT_TRUE(files.save(path, "one\r\n"));
    // Saving over an existing file applies the given permissions, checked as mode 0600, and leaves
    // no ".bak".
    ASSERT_TRUE(files.save(path, "two\r\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(readFile(path), QByteArray("two\r\n"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bak")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SafeListFiles, HalfSavedFileIsRestoredOrDroppedAsAnswered)
{
    struct Case {
        bool withFile;
        bool answer;
        QByteArray expected;
        bool asked;
    };
    const Case cases[] = {
        {true, true, "old", true},     // restored from the backup
        {true, false, "cut", true},    // kept, backup deleted
        {false, false, "old", true},   // the backup is the only copy: it comes back anyway
    };
    for (const Case &c : cases) {
        TempRoot root;
        const QString path = root.path() + QStringLiteral("serveurs.vrx");
        if (c.withFile)
            writeFile(path, "cut");
        writeFile(path + QStringLiteral(".bak"), "old");
        SafeListFiles files;
        int askedCode = 0;
        // The handler receives the file code and path with restore preset to true; its answer
        // decides between the backup and the cut file.
        files.onProblemeSauvegarde = [&](int code, const QString &p, bool &restore) {
            askedCode = code;
            EXPECT_EQ(p, path);
            EXPECT_TRUE(restore);
            restore = c.answer;
        };
        files.restoreIfHalfSaved(fcServeurs, path);
        EXPECT_EQ(askedCode, c.asked ? fcServeurs : 0);
        EXPECT_EQ(readFile(path), c.expected);
        // In every case the backup is gone afterwards.
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bak")));
    }
}

TEST(SafeListFiles, FileOfANewerVersionIsRefusedAndNeverOverwritten)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("liste.vrx");
    writeFile(path, "VERSION=9\r\n1\tx\r\n");
    SafeListFiles files;
    Document doc;
    // A VERSION=9 file read with a maximum of 5 is refused with no lines, and save and remove then
    // leave it untouched.
    EXPECT_EQ(files.read(path, doc, 5), LoadStatus::Refused);
    EXPECT_TRUE(doc.lines.isEmpty());
    EXPECT_FALSE(files.save(path, "VERSION=5\r\n"));
    EXPECT_FALSE(files.remove(path));
    EXPECT_EQ(readFile(path), QByteArray("VERSION=9\r\n1\tx\r\n"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bak")));

    EXPECT_EQ(files.read(root.path() + QStringLiteral("absent.vrx"), doc), LoadStatus::Missing);
}

TEST(SafeListFiles, FailedWritePutsThePreviousFileBack)
{
    TempRoot root;
    const QString path = root.path() + QStringLiteral("liste.vrx");
    writeFile(path, "previous");
    SafeListFiles files;
    // A file-size limit makes the write fail the way a full disk does.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool saved = files.save(path, "a new content that does not fit");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(path), QByteArray("previous"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bak")));
}
