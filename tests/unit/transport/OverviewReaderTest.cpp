// Overview lines into records: the fast reader (TAB masks, word-wide numbers, fixed-place dates,
// texts in an arena) must give exactly what a plain field-by-field reading gives, on odd lines too.
#include "transport/OverviewLine.h"
#include "transport/OverviewReader.h"

#include <QByteArrayList>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

struct Plain {
    bool ok = false;
    int32_t numero = 0, taille = 0, nbLigne = 0;
    double date = 0;
    QByteArray id, sujet, emetteur, refs;
};

// Leading blanks, digits up to the first other byte; nullopt without a digit or past 2^31 - 1.
std::optional<int32_t> plainNumber(const QByteArray &f)
{
    qsizetype i = 0;
    while (i < f.size() && f[i] == ' ')
        ++i;
    qint64 v = 0;
    const qsizetype start = i;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
        if ((v = v * 10 + (f[i] - '0')) > 0x7fffffff)
            return std::nullopt;
    return i > start ? std::optional(int32_t(v)) : std::nullopt;
}

QByteArray trimBlanks(QByteArray t)
{
    while (!t.isEmpty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove(0, 1);
    while (!t.isEmpty() && (t.back() == ' ' || t.back() == '\t'))
        t.chop(1);
    return t;
}

// The reading the fast path must match, one field at a time. A leading blank sends the date to the
// general reader, which gives the same instant as the fixed-place one.
Plain plainRead(const QByteArray &line, rfc822::ZoneOffsets &zones)
{
    const QByteArrayList f = line.split('\t');
    const auto field = [&](int j) { return j < f.size() ? f[j] : QByteArray(); };
    Plain p;
    const auto n = plainNumber(field(0));
    if (!n || *n < 1)
        return p;
    p.ok = true;
    p.numero = *n;
    p.date = f.size() > 3 ? rfc822::parseToDays(QByteArray(" " + field(3)), zones) : 0.0;
    p.sujet = field(1);
    p.emetteur = field(2);
    p.id = trimBlanks(field(4));
    p.refs = trimBlanks(field(5));
    p.refs.truncate(p.refs.lastIndexOf('>') + 1);
    p.taille = plainNumber(field(6)).value_or(0);
    p.nbLigne = plainNumber(field(7)).value_or(0);
    return p;
}

QByteArray lineWith(const QByteArray &number, const QByteArray &subject, const QByteArray &date,
                    const QByteArray &refs = "<r1@x> <r2@x>", const QByteArray &tail = "1234\t42\tXref: h g:1")
{
    return number + "\t" + subject + "\tJoe <j@example.org>\t" + date + "\t<id@example.org>\t" + refs + "\t" + tail;
}

TEST(OverviewReader, FastPathReadsOddLinesLikeThePlainReading)
{
    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 +0100";
    QByteArrayList lines = {
        lineWith("3000", "Re: =?UTF-8?Q?caf=C3=A9?=", date),
        // Article numbers: blanks, junk after, word-wide and longer forms, limits.
        lineWith("  42", "s", date), lineWith("42abc", "s", date), lineWith("00000042", "s", date),
        lineWith("0000000042", "s", date), lineWith("2147483647", "s", date), lineWith("2147483648", "s", date),
        lineWith("0", "s", date), lineWith("-5", "s", date), lineWith("", "s", date), lineWith("x1", "s", date),
        // Missing and empty fields, TABs in odd places.
        "7", "7\tsubject", "7\tsubject\tfrom", "7\t\t\t\t\t\t\t", "7\t\t\t\t\t\t\t\t\t\t", "1\ta", "\t\t",
        "7\tsubject\tfrom\t\t<id@x>", "12\t\t\t\t\t\t5\t6", "9\ts\tf\td\t<i@x>\t<r@x>\t10\t20",
        lineWith("8", "s", date, "<a@x>", "1234\t42"), lineWith("8", "s", date, "<a@x>", "1234"),
        lineWith("8", "s", date, "", ""), lineWith("8", "s", date, " <a@x> junk ", " 77 \t12x\t\t\t"),
        lineWith("8", "s", date, "no brackets", "99999999999\t123456789\tXref: x"),
        "5\t s \t f \t" + date + "\t  <id@x>  \t\t1\t2",
        // Dates: the fixed-place form and everything the general reader must take.
        lineWith("10", "s", "Mon, 5 Feb 2024 10:00:00 -0700 (PDT)"), lineWith("10", "s", "Mon, 05 Feb 2024 10:00:00 GMT"),
        lineWith("10", "s", "Mon, 05 feb 2024 10:00:00 +0000"), lineWith("10", "s", "05 Feb 2024 10:00:00 +0100"),
        lineWith("10", "s", "Mon, 05 Feb 24 10:00:00 EST"), lineWith("10", "s", "Thu, 31 Feb 2024 10:00:00 +0100"),
        lineWith("10", "s", "Mon,  05 Feb 2024 10:00:00"), lineWith("10", "s", "Mon, 05 Xyz 2024 10:00:00 +0100"),
        lineWith("10", "s", "Mon, 05 Feb 2024 25:61:00 +0100"), lineWith("10", "s", "Mon, 05 Feb 2024 10:00"),
        lineWith("10", "s", "Mon, 05 Feb 1850 10:00:00 +0100"), lineWith("10", "s", "garbage"),
        lineWith("10", "s", "Mon, 05 Feb 2024 10:00:00 +01"), lineWith("10", "s", "Mon, 29 Feb 2100 10:00:00 +0100"),
        // Texts past the one-byte lengths and past the arena's chunk.
        lineWith("11", QByteArray(300, 's'), date), lineWith("11", "s", date, "<" + QByteArray(5000, 'r') + ">"),
        lineWith("11", QByteArray(70000, 'x'), date),
    };
    // Every position of the TABs against the 16-, 32- and 64-byte steps of the search and its last
    // block read back from the line's end: whole lines, lines short of fields, TABs bunched in one
    // block, more than eight TABs before the first block ends.
    for (int n = 0; n <= 140; ++n) {
        const QByteArray num = QByteArray::number(n + 1), pad(n, 'a');
        lines << lineWith(num, pad, date) << lineWith(num, pad, date, "", "1234")
              << lineWith(num, pad, date, "", "\t\t\t\t\t\t\t\t\t") << lineWith(num, pad, date, "<a@x>", "")
              << num + "\t" + pad << num + "\t" + pad + "\tf\t" + date
              << num + QByteArray(12, '\t') + pad << num + QByteArray(5, '\t') + pad + "\t<r@x>\t9\t8\t\t";
    }

    rfc822::ZoneOffsets zones(QTimeZone("Europe/Paris"));
    OverviewReader reader(QTimeZone("Europe/Paris"));
    TextArena smallChunks(256);  // the arena's own chunk changes on the way
    int expectedRecords = 0;
    std::vector<std::pair<uint32_t, Plain>> read;  // to check again once every later record is written
    for (const QByteArray &line : lines) {
        SCOPED_TRACE(line.left(120).toStdString());
        const Plain p = plainRead(line, zones);
        TUnMessageMem own, arena;
        ASSERT_EQ(parseOverviewLine(line, own, zones), p.ok);
        ASSERT_EQ(parseOverviewLine(line, arena, zones, &smallChunks), p.ok);
        const uint32_t before = reader.count();
        reader.read(QByteArrayView(line));
        ASSERT_EQ(reader.count(), before + (p.ok ? 1 : 0));
        if (!p.ok)
            continue;
        ++expectedRecords;
        read.emplace_back(before, p);
        for (const TUnMessageMem *m : {&own, &arena, &reader[before]}) {
            EXPECT_EQ(m->Numero, p.numero);
            EXPECT_EQ(m->Date, p.date);
            EXPECT_EQ(m->Sujet(), QByteArrayView(p.sujet).first(std::min<qsizetype>(p.sujet.size(), 65535)));
            EXPECT_EQ(m->Emetteur(), p.emetteur);
            EXPECT_EQ(m->MessageID(), p.id);
            EXPECT_EQ(m->References(), p.refs);
            EXPECT_EQ(m->CodeID, CodeID(p.id));
            EXPECT_EQ(m->Taille, p.taille);
            EXPECT_EQ(m->NbLigne, p.nbLigne);
        }
    }
    EXPECT_EQ(reader.count(), uint32_t(expectedRecords));
    for (const auto &[i, p] : read) {  // the copies never write into the blocks before them
        SCOPED_TRACE(i);
        EXPECT_EQ(reader[i].Sujet(), QByteArrayView(p.sujet).first(std::min<qsizetype>(p.sujet.size(), 65535)));
        EXPECT_EQ(reader[i].Emetteur(), p.emetteur);
        EXPECT_EQ(reader[i].MessageID(), p.id);
        EXPECT_EQ(reader[i].References(), p.refs);
    }
    EXPECT_EQ(reader.rejected(), lines.size() - expectedRecords);
}

TEST(OverviewReader, ResetKeepsTheMemoryAndReadsTheSameRecordsAgain)
{
    QByteArrayList lines;
    for (int n = 1; n <= 20000; ++n)
        lines << lineWith(QByteArray::number(n), "subject " + QByteArray::number(n * 7), "Tue, 07 May 2024 12:00:00 +0200",
                          n % 3 ? QByteArray("<p" + QByteArray::number(n) + "@x>") : QByteArray());
    std::vector<QByteArrayView> views(lines.begin(), lines.end());
    OverviewReader reader(QTimeZone::utc());
    reader.read(views);
    ASSERT_EQ(reader.count(), 20000u);
    const qsizetype reserved = reader.texts().bytesReserved();
    const QByteArray subject = reader[9999].Sujet().toByteArray();
    reader.reset();
    EXPECT_EQ(reader.count(), 0u);
    reader.read(views);
    ASSERT_EQ(reader.count(), 20000u);
    EXPECT_EQ(reader.texts().bytesReserved(), reserved);  // the same chunks, none added
    EXPECT_EQ(reader[9999].Sujet(), subject);
    EXPECT_EQ(reader[19999].Numero, 20000);
    EXPECT_EQ(reader[2].References(), QByteArrayView(""));
    EXPECT_EQ(reader[3].References(), QByteArrayView("<p4@x>"));
}

} // namespace
