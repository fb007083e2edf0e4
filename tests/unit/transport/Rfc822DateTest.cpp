// Date texts: real-world Date headers to instants, local times with the offset in force at that
// date, and the written form.
#include "transport/OverviewLine.h"
#include "transport/Rfc822Date.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace vostrel;
using namespace vostrel::rfc822;

namespace {

// Expected instants are built through Qt's own calendar, not the parser, so a fault in the code
// under test cannot also shift the expected value.
qint64 utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

// The expected result of parseToDays: whole days from daysFromCivil moved onto the same scale with
// kUnixEpochDays, plus the day fraction, so 12:00:00 adds 0.5. The fields are local wall-clock
// time, so callers pass the time already shifted by the zone's offset.
double localDays(int y, int mo, int d, int h, int mi, int s)
{
    return double(daysFromCivil(y, mo, d)) + kUnixEpochDays + (h * 3600 + mi * 60 + s) / 86400.0;
}

TEST(Rfc822Date, RealWorldHeadersParseToTheRightInstant)
{
    struct Case { const char *text; qint64 instant; };
    // Worked offsets: "10:00:00 +0100" subtracts an hour to 09:00 UTC; "EST" adds five hours
    // (08:12:31 to 13:12:31); "PDT" adds seven and crosses midnight (Jul 4 23:30 to Jul 5 06:30).
    // Two-digit years 01, 99 and 49 read as 2001, 1999 and 2049. The letter zone "A" gives 12:00
    // to 11:00 UTC, and "Y" adds twelve hours to the next day's midnight.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"Mon, 01 Jan 2001 10:00:00 +0100", utc(2001, 1, 1, 9, 0, 0)},
        {"01 Jan 01 09:00:00 GMT", utc(2001, 1, 1, 9, 0, 0)},  // same instant, no weekday, 2-digit year
        {"Tue, 15 Nov 1994 08:12:31 -0500 (EST)", utc(1994, 11, 15, 13, 12, 31)},
        {"Tue, 15 Nov 1994 08:12:31 EST", utc(1994, 11, 15, 13, 12, 31)},
        {"Thu, 4 Jul 2024 23:30:00 PDT", utc(2024, 7, 5, 6, 30, 0)},
        {"Thu, 4 Jul 2024 23:30:00 CDT", utc(2024, 7, 5, 4, 30, 0)},
        {"Sat,  1 Feb 2003  1:2:3 +0000", utc(2003, 2, 1, 1, 2, 3)},
        {"Fri, 31 Dec 99 23:59:59 +0000", utc(1999, 12, 31, 23, 59, 59)},
        {"1 Jan 49 00:00:00 GMT", utc(2049, 1, 1, 0, 0, 0)},
        {"Mon, 3 Mar 2025 12:00:00 +0530", utc(2025, 3, 3, 6, 30, 0)},
        {"3 Mar 2025 12:00 -0330", utc(2025, 3, 3, 15, 30, 0)},
        {"3 mar 2025 12:00:00 z", utc(2025, 3, 3, 12, 0, 0)},
        {"Mon 3 Mar 2025 12:00:00 UT", utc(2025, 3, 3, 12, 0, 0)},
        {"3 Mar 2025 12:00:00 CEST", utc(2025, 3, 3, 12, 0, 0)},     // unknown zone adds nothing
        {"3 Mar 2025 25:61:00 GMT", utc(2025, 3, 3, 0, 0, 0)},       // a bad time counts as midnight
        {"Sat, 1 Jan 2000 12:00:00 A", utc(2000, 1, 1, 11, 0, 0)},
        {"Sat, 1 Jan 2000 12:00:00 Y", utc(2000, 1, 2, 0, 0, 0)},
        {"Thu, 29 Feb 2024 10:00:00 +0100 (CET)", utc(2024, 2, 29, 9, 0, 0)},
        {"Wed,10 Apr 2024 10:00:00 +0200", utc(2024, 4, 10, 8, 0, 0)},  // no blank after the comma
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseUtc(c.text);
        // Stops this case before the optional is dereferenced when nothing was read.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.instant);
    }
    // Refused: empty text, no date at all, impossible days (31 Feb, and 29 Feb in 2023, which is
    // not a leap year), an unknown month name, day 0, and a text that ends before the year.
    for (const char *bad : {"", "garbage", "31 Feb 2024 10:00:00 GMT", "29 Feb 2023 10:00:00 GMT",
                            "1 Foo 2024 10:00:00 GMT", "Mon, 00 Jan 2024 10:00:00 GMT", "Mon, 1 Jan"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseUtc(bad).has_value());
    }
}

// The usual "Ddd, DD Mon YYYY HH:MM:SS +hhmm" form, checked against Qt's own RFC 2822 reader over
// seeded random dates (impossible days included), with the variants servers write.
TEST(Rfc822Date, UsualFormAgreesWithQtsReader)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A fixed seed draws the same 5000 dates on every run, so a failing text can be reproduced
    // from its trace.
    std::mt19937 rng(7);
    int invalid = 0;
    for (int i = 0; i < 5000; ++i) {
        // Days go up to 31 whatever the month, so impossible dates such as 31 Apr are drawn; years
        // run from 1970 to 2037.
        const int y = 1970 + int(rng() % 68), mo = 1 + int(rng() % 12), d = 1 + int(rng() % 31);
        const int h = int(rng() % 24), mi = int(rng() % 60), se = int(rng() % 60);
        // Whole hours from -14 to +13, plus thirty minutes one time in four. For example, (3 - 14)
        // * 60 + 30 = -630 is written "-1030", because the half hour moves a negative offset
        // toward zero.
        const int off = (int(rng() % 28) - 14) * 60 + (rng() % 4 == 0 ? 30 : 0);
        // The sign, four digits and the terminator need six bytes, so eight always suffice.
        char zone[8];
        std::snprintf(zone, sizeof zone, "%c%02d%02d", off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
        char text[64];
        // Alternates a zero-padded day ("03") with an unpadded one ("3") to cover both forms
        // servers write.
        std::snprintf(text, sizeof text, rng() % 2 ? "%s, %02d %s %04d %02d:%02d:%02d %s" : "%s, %d %s %04d %02d:%02d:%02d %s",
                      days[rng() % 7], d, months[mo - 1], y, h, mi, se, zone);
        SCOPED_TRACE(text);
        // The weekday is drawn at random and seldom matches the date, so it is cut off before Qt
        // reads the text. parseUtc gets the full text, weekday included.
        const QDateTime qt = QDateTime::fromString(QString::fromLatin1(text).section(u',', 1).trimmed(), Qt::RFC2822Date);
        const auto got = parseUtc(text);
        // For an impossible date, parseUtc must refuse, and Qt's answer is not consulted.
        if (!QDate::isValid(y, mo, d)) {
            ++invalid;
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(qt.isValid());
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, qt.toSecsSinceEpoch());
    }
    // Proves the random draw reached the refusal branch at least once.
    EXPECT_GT(invalid, 0);
    struct Case { const char *text; qint64 instant; };
    // Traced: a "(CET)" comment and a trailing tab are skipped. With no zone, the time is taken as
    // UTC. Second 60 counts as 59, and hour 24 falls back to midnight of the same day. An
    // unreadable zone adds no offset. Year 0099 reads like "99", giving 1999. "12:0a:07" gives
    // minute 0 and second 7. Dots are accepted as time separators.
    const Case variants[] = {
        {"Mon, 3 Mar 2025 12:00:00 +0100 (CET)", utc(2025, 3, 3, 11, 0, 0)},
        {"Mon, 03 Mar 2025 12:00:00 +0100\t", utc(2025, 3, 3, 11, 0, 0)},
        {"Mon, 03 Mar 2025 12:00:00 -0700 (PDT)", utc(2025, 3, 3, 19, 0, 0)},
        {"Mon, 03 MAR 2025 12:00:00 GMT", utc(2025, 3, 3, 12, 0, 0)},
        {"Mon, 03 Mar 2025 12:00:00", utc(2025, 3, 3, 12, 0, 0)},
        {"Mon, 03 Mar 2025 23:59:60 +0000", utc(2025, 3, 3, 23, 59, 59)},  // leap second
        {"Mon, 03 Mar 2025 24:00:00 +0000", utc(2025, 3, 3, 0, 0, 0)},     // bad time: midnight
        {"Mon, 03 Mar 2025 12:00:00 +0100 junk", utc(2025, 3, 3, 12, 0, 0)},  // unreadable zone
        {"Mon, 03 Mar 0099 12:00:00 +0000", utc(1999, 3, 3, 12, 0, 0)},    // read like "99"
        {"Mon, 03 Mar 2025 12:0a:07 +0000", utc(2025, 3, 3, 12, 0, 7)},    // a letter splits the minutes
        {"Mon, 03 Mar 2025 12:00:00\t+0100", utc(2025, 3, 3, 11, 0, 0)},
        {"Mon, 03 Mar 2025 12.00.00 +0100", utc(2025, 3, 3, 11, 0, 0)},
    };
    for (const Case &c : variants) {
        SCOPED_TRACE(c.text);
        const auto got = parseUtc(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.instant);
    }
    // Refused: an unknown month, a comma inside the weekday, a letter inside the day, 31 Apr, and
    // 29 Feb 1900, since 1900 is divisible by 100 but not by 400 and so is not a leap year.
    for (const char *bad : {"Mon, 03 Xyz 2025 12:00:00 +0000", "M,n, 03 Mar 2025 12:00:00 +0000",
                            "Mon, 3a Mar 2025 12:00:00 +0000", "Mon, 31 Apr 2025 12:00:00 +0000",
                            "Mon, 29 Feb 1900 12:00:00 +0000"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseUtc(bad).has_value());
    }
}

TEST(Rfc822Date, LocalTimeUsesTheOffsetInForceAtThatDate)
{
    ZoneOffsets paris(QTimeZone("Europe/Paris"));
    struct Case { const char *text; double local; };
    // Traced around the change at 01:00 GMT on 31 Mar 2024: 00:59:59 still takes +1 (01:59:59
    // local), and 01:00:00 takes +2 (03:00:00 local). On 27 Oct, 00:30 GMT at +2 and 01:30 GMT at
    // +1 both show 02:30 local. Unreadable text gives 0.0.
    const Case cases[] = {
        {"Mon, 15 Jul 2024 12:00:00 +0000", localDays(2024, 7, 15, 14, 0, 0)},  // summer: +2
        {"Mon, 15 Jan 2024 12:00:00 +0000", localDays(2024, 1, 15, 13, 0, 0)},  // winter: +1
        {"Sun, 31 Mar 2024 00:59:59 GMT", localDays(2024, 3, 31, 1, 59, 59)},   // last second of winter time
        {"Sun, 31 Mar 2024 01:00:00 GMT", localDays(2024, 3, 31, 3, 0, 0)},     // first of summer time
        {"Sun, 27 Oct 2024 00:30:00 GMT", localDays(2024, 10, 27, 2, 30, 0)},   // before the clocks go back
        {"Sun, 27 Oct 2024 01:30:00 GMT", localDays(2024, 10, 27, 2, 30, 0)},   // the repeated hour
        {"Mon, 15 Jul 2024 08:00:00 -0400 (EDT)", localDays(2024, 7, 15, 14, 0, 0)},
        {"not a date", 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A 1e-9 day tolerance is under a tenth of a millisecond, which leaves room for the
        // rounding in the day fraction.
        EXPECT_NEAR(parseToDays(c.text, paris), c.local, 1e-9);
    }
}

// The remembered offsets, whatever the order of the dates: every hour (and the seconds around each
// change) of two years, shuffled, then again in order, against the zone's own answer.
TEST(Rfc822Date, RememberedOffsetsMatchTheZoneInAnyOrder)
{
    const QTimeZone paris("Europe/Paris");
    std::vector<qint64> instants;
    for (qint64 t = utc(2023, 1, 1, 0, 0, 0); t < utc(2025, 1, 1, 0, 0, 0); t += 3600)
        instants.push_back(t);
    // Two seconds on each side of three offset changes, so the edge values are checked exactly.
    for (qint64 change : {utc(2023, 3, 26, 1, 0, 0), utc(2023, 10, 29, 1, 0, 0), utc(2024, 3, 31, 1, 0, 0)})
        for (qint64 d = -2; d <= 2; ++d)
            instants.push_back(change + d);
    // A fixed-seed shuffle makes each lookup land far from the one before it, so any remembered
    // offset must still be checked against the instant asked for.
    std::shuffle(instants.begin(), instants.end(), std::mt19937(11));
    ZoneOffsets offsets(paris);
    // The second pass reuses the same object, now holding whatever the first pass left, and walks
    // the instants in order.
    for (int pass = 0; pass < 2; ++pass) {
        for (qint64 t : instants) {
            SCOPED_TRACE(t);
            ASSERT_EQ(offsets.offsetAt(t), paris.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc())));
        }
        std::sort(instants.begin(), instants.end());
    }
}

// Runs of the same day (remembered from one date to the next) read like each date on its own.
TEST(Rfc822Date, DatesInRunsReadLikeEachAlone)
{
    const QTimeZone paris("Europe/Paris");
    // One object reads every text in turn, so whatever it remembers from one date meets the next.
    // Each "alone" object starts fresh.
    ZoneOffsets shared(paris);
    // The texts straddle the spring change on the same day, repeat the day number in other months
    // and years, and include an impossible 31 Feb and an unreadable zone, so a remembered value
    // that leaks across dates would change a result.
    for (const char *text : {"Sun, 31 Mar 2024 00:59:59 GMT", "Sun, 31 Mar 2024 01:00:00 GMT",
                             "Sun, 31 Mar 2024 23:10:00 -0700 (PDT)", "Sun, 31 MAR 2024 05:00:00 +0100",
                             "Mon, 31 Jan 2024 10:00:00 +0000", "Mon, 31 Feb 2024 10:00:00 +0000",
                             "Mon, 31 Jan 2024 11:00:00 +0000", "Mon, 31 Jan 2025 11:00:00 +0000",
                             "Mon, 1 Jan 2024 11:00:00 +0000", "Mon, 31 Jan 2024 12:00:00 junk"}) {
        SCOPED_TRACE(text);
        ZoneOffsets alone(paris);
        EXPECT_EQ(parseToDays(text, shared), parseToDays(text, alone));
    }
}

TEST(Rfc822Date, FormatWritesEachDatesOwnOffset)
{
    const QTimeZone paris("Europe/Paris");
    struct Case { QDateTime when; const char *text; };
    // Each date is written with its own zone's offset at that moment: UTC is written "GMT", and
    // Kolkata's half hour becomes "+0530".
    const Case cases[] = {
        {QDateTime(QDate(2024, 7, 15), QTime(14, 0, 5), paris), "Mon, 15 Jul 2024 14:00:05 +0200"},
        {QDateTime(QDate(2024, 1, 5), QTime(9, 3, 0), paris), "Fri, 05 Jan 2024 09:03:00 +0100"},
        {QDateTime(QDate(2024, 1, 7), QTime(0, 0, 0), QTimeZone::utc()), "Sun, 07 Jan 2024 00:00:00 GMT"},
        {QDateTime(QDate(2023, 11, 30), QTime(23, 0, 0), QTimeZone("America/New_York")), "Thu, 30 Nov 2023 23:00:00 -0500"},
        {QDateTime(QDate(2023, 6, 1), QTime(1, 2, 3), QTimeZone("Asia/Kolkata")), "Thu, 01 Jun 2023 01:02:03 +0530"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format(c.when), QByteArray(c.text));

    // A stored summer date written in winter keeps its summer offset, and reads back the same.
    ZoneOffsets zones(paris);
    const double stored = localDays(2024, 7, 15, 14, 0, 5);
    EXPECT_EQ(formatDays(stored, zones), QByteArray("Mon, 15 Jul 2024 14:00:05 +0200"));
    // Reading the written text back must give the stored value, so writing loses nothing down to
    // the second.
    EXPECT_NEAR(parseToDays(formatDays(stored, zones), zones), stored, 1e-9);
}

TEST(OverviewLine, FieldsBecomeARecord)
{
    // With the UTC zone, the local day value equals the UTC one, so the expected date needs no
    // shift.
    ZoneOffsets zones(QTimeZone::utc());
    TUnMessageMem m;
    // Tab-separated fields in order: number, subject, from, date, Message-ID, references, bytes,
    // lines, then anything extra, such as the Xref here.
    ASSERT_TRUE(parseOverviewLine("3000\tRe: =?UTF-8?Q?caf=C3=A9?=\tJoe <j@x.org>\tMon, 15 Jan 2024 12:00:00 +0000\t"
                                  "<m1@x.org>\t<a@x> <b@x> junk\t1234\t42\tXref: h fr.test:3000",
                                  m, zones));
    EXPECT_EQ(m.Numero, 3000);
    EXPECT_EQ(m.Sujet(), QByteArrayView("Re: =?UTF-8?Q?caf=C3=A9?="));  // decoded later, by the store
    EXPECT_EQ(m.Emetteur(), QByteArrayView("Joe <j@x.org>"));
    EXPECT_EQ(m.MessageID(), QByteArrayView("<m1@x.org>"));
    // Only the id-shaped tokens are kept, so the trailing "junk" is dropped.
    EXPECT_EQ(m.References(), QByteArrayView("<a@x> <b@x>"));
    EXPECT_EQ(rootIdOf(m.References()), QByteArrayView("<a@x>"));
    EXPECT_EQ(m.CodeID, CodeID("<m1@x.org>"));
    EXPECT_EQ(m.Taille, 1234);
    EXPECT_EQ(m.NbLigne, 42);
    EXPECT_NEAR(m.Date, localDays(2024, 1, 15, 12, 0, 0), 1e-9);

    // A line cut after five fields still parses: missing numbers come back 0, missing texts come
    // back empty, and an empty date gives 0.0.
    TUnMessageMem s;  // short line, empty date
    ASSERT_TRUE(parseOverviewLine("7\tsubject\tfrom\t\t<id@x>", s, zones));
    EXPECT_EQ(s.Date, 0.0);
    EXPECT_EQ(s.References(), QByteArrayView(""));
    EXPECT_EQ(s.Taille, 0);

    // Texts written to an arena give the same record, also past eight fields and with no texts.
    TextArena arena(64);
    for (const char *line : {"3000\tRe: x\tJoe <j@x.org>\tMon, 15 Jan 2024 12:00:00 +0000\t<m1@x.org>\t<a@x> <b@x> junk\t"
                             "1234\t42\tXref: h fr.test:3000\textra",
                             "12\t\t\t\t\t\t5\t6", "9\tsubject long enough to need a second chunk of this small arena\tf"}) {
        SCOPED_TRACE(line);
        TUnMessageMem own, borrowed;
        ASSERT_TRUE(parseOverviewLine(line, own, zones));
        ASSERT_TRUE(parseOverviewLine(line, borrowed, zones, &arena));
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(borrowed.Textes.text(t), own.Textes.text(t));
        // The record borrows the arena only when it has a text to store there. The line made only
        // of numbers, which has no id and no subject, keeps its own.
        EXPECT_EQ(borrowed.Textes.isBorrowed(), !own.MessageID().isEmpty() || !own.Sujet().isEmpty());
        EXPECT_EQ(borrowed.CodeID, own.CodeID);
        EXPECT_EQ(borrowed.Date, own.Date);
        EXPECT_EQ(borrowed.Taille, own.Taille);
        EXPECT_EQ(borrowed.NbLigne, own.NbLigne);
    }

    // Refused: empty text, a number field that is not numeric, zero, negative, or empty.
    for (const char *bad : {"", "abc\tx", "0\tx", "-5\tx", "\tx"}) {
        TUnMessageMem b;
        EXPECT_FALSE(parseOverviewLine(bad, b, zones)) << bad;
    }
}

} // namespace
