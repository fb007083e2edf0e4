/*
 * Unit tests for the shell text helpers: resource strings with a bracketed key and an optional
 * translator, system bytes to QString, UTF-8 checks and truncation, a header classifier,
 * day-number dates and UTF-8 byte order. Each test calls the free functions directly and compares
 * them with literal results. The only shared state is the global translator, which is installed
 * and then reset to empty within one test so later tests see untranslated text.
 */
#include "shell/DateUtil.h"
#include "shell/ResourceString.h"
#include "shell/SystemText.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(ResourceString, KeyIsStrippedAndTranslationChecked)
{
    // rs drops the leading bracketed key and returns the text after it, and text with no key
    // passes through unchanged.
    EXPECT_EQ(rs("[local11]Local"), QStringLiteral("Local"));
    EXPECT_EQ(rs("no key"), QStringLiteral("no key"));
    // With no translator installed, rsf fills %s and %d in order from the argument list into the
    // untranslated text.
    EXPECT_EQ(rsf("[k1]%s a %d messages", {QStringLiteral("fr.test"), 3}), QStringLiteral("fr.test a 3 messages"));

    // The translator maps a key to replacement text, and an empty QString means no translation, so
    // the original text is used.
    setResourceTranslator([](const QString &key) {
        if (key == QStringLiteral("k1"))
            return QStringLiteral("%s has %d messages");
        if (key == QStringLiteral("k2"))
            return QStringLiteral("%d bad %s order"); // placeholders differ: French wins
        return QString();
    });
    // k1's translation has the same %s then %d placeholders as the original, so it is used.
    EXPECT_EQ(rsf("[k1]%s a %d messages", {QStringLiteral("fr.test"), 3}), QStringLiteral("fr.test has 3 messages"));
    // The result is filled from the original text, so the number never lands in a %s slot.
    EXPECT_EQ(rsf("[k2]%s puis %d", {QStringLiteral("a"), 2}), QStringLiteral("a puis 2"));
    // k9 gets an empty answer from the translator, so the text after the key is returned.
    EXPECT_EQ(rs("[k9]Texte"), QStringLiteral("Texte"));
    // Resetting to an empty function keeps this translator from affecting any later test.
    setResourceTranslator({});
    // An argument is never interpreted as a format.
    EXPECT_EQ(rsf("[k3]Sujet : %s", {QStringLiteral("%s %d %n")}), QStringLiteral("Sujet : %s %d %n"));
}

TEST(SystemText, Utf8OrWindows1252)
{
    EXPECT_EQ(fromSystemBytes("caf\xC3\xA9"), QStringLiteral("café"));
    // Input that is not valid UTF-8 is read as Windows-1252, where 0x80 is the euro sign.
    EXPECT_EQ(fromSystemBytes("caf\xE9 \x80"), QStringLiteral("café €"));
    // encodeWindows1252 reverses the decoding for these characters.
    EXPECT_EQ(encodeWindows1252(QStringLiteral("café €")), QByteArray("caf\xE9 \x80"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80")) << "surrogates are not UTF-8";
    EXPECT_FALSE(isValidUtf8("\xC0\xAF")) << "overlong";
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));
    // Long ASCII runs are skipped eight bytes at a time: a fault just before, on or after a
    // block boundary, or a sequence cut by the end, is still seen.
    for (int at : {7, 8, 9, 16, 23}) {
        // The ASCII prefix lengths put the fault one byte before, on and one after an eight-byte
        // boundary, and then on later boundaries.
        const QByteArray ascii(at, 'a');
        // Nine ASCII bytes follow the overlong pair, so the fault sits inside the text rather than
        // at its end.
        EXPECT_FALSE(isValidUtf8(QByteArray(ascii + "\xC0\xAF" + QByteArray(9, 'b')))) << at;
        // A three-byte lead sequence is cut one byte short by the end of input.
        EXPECT_FALSE(isValidUtf8(QByteArray(ascii + "\xE2\x82"))) << at;
        // The complete sequence must still pass, so the fast path does not reject valid multibyte
        // data.
        EXPECT_TRUE(isValidUtf8(QByteArray(ascii + "\xE2\x82\xAC" + QByteArray(8, 'b')))) << at;
    }
    // Cutting at a byte limit never splits a character.
    EXPECT_EQ(utf8Truncated(QStringLiteral("aé😀"), 4), QByteArray("a\xC3\xA9"));
    // 'a' takes 1 byte and é takes 2, so a limit of 2 would split é and only 'a' is kept.
    EXPECT_EQ(utf8Truncated(QStringLiteral("aé😀"), 2), QByteArray("a"));
    // The limit of 7 is exactly 1 + 2 + 4 bytes, so nothing is dropped.
    EXPECT_EQ(utf8Truncated(QStringLiteral("aé😀"), 7), QByteArray("a\xC3\xA9\xF0\x9F\x98\x80"));
}

// What a header's bytes are, with the byte that decides it at every place of texts of every
// length around the 16-byte steps of the scan, against a plain look at each byte.
TEST(SystemText, HeaderFormAtEveryPlace)
{
    // Each case gives a byte pattern and the three flags formeEntete must report for any text that
    // contains it among 'a' filler.
    struct Cas {
        QByteArray octets;
        bool ascii, utf8, sansDecodage;
    };
    const Cas cas[] = {
        {"\xc3\xa9", false, true, true},   // UTF-8
        {"\xe9", false, false, false},      // Latin-1
        {"\t", true, true, false},
        {"\n", true, true, false},
        {"=?", true, true, false},          // may open an encoded word
        {"=", true, true, true},
        {"\x01", true, true, true},
    };
    for (const Cas &c : cas)
        for (int taille = 0; taille <= 40; ++taille)
            for (int place = 0; place + c.octets.size() <= taille; ++place) {
                // The filler alone is plain ASCII, so only the inserted pattern can change the
                // flags.
                QByteArray v(taille, 'a');
                v.replace(place, c.octets.size(), c.octets);
                const FormeEntete f = formeEntete(QByteArrayView(v.constData(), v.size()));
                EXPECT_EQ(f.ascii, c.ascii) << taille << " " << place;
                EXPECT_EQ(f.utf8, c.utf8) << taille << " " << place;
                EXPECT_EQ(f.sansDecodage, c.sansDecodage) << taille << " " << place;
            }
}

TEST(DateUtil, DaysSince1899AndTextForms)
{
    // Day 0 is midnight at the epoch, in local time.
    EXPECT_DOUBLE_EQ(dates::toDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime)), 0.0);
    // 18:00 is three quarters of a day, which gives the .75 after the whole day count.
    EXPECT_DOUBLE_EQ(dates::toDays(QDateTime(QDate(2000, 1, 1), QTime(18, 0), Qt::LocalTime)), 36526.75);
    const QDateTime t(QDate(2026, 7, 14), QTime(23, 59, 58, 500), Qt::LocalTime);
    // The round trip must keep the half-second, so the fractional day has to carry sub-second
    // precision.
    EXPECT_EQ(dates::fromDays(dates::toDays(t)), t);

    const QDateTime expected(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::LocalTime);
    EXPECT_EQ(dates::parseText(QStringLiteral("2026-02-03T04:05:06")), expected);
    // Slash form is day first, so 03/02 gives the same result as the ISO text.
    EXPECT_EQ(dates::parseText(QStringLiteral("03/02/2026 04:05:06")), expected);
    // Single-digit fields are accepted, and a missing time gives midnight.
    EXPECT_EQ(dates::parseText(QStringLiteral("3/2/2026")), QDateTime(QDate(2026, 2, 3), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(dates::toIsoText(expected), QStringLiteral("2026-02-03T04:05:06"));
    // An impossible day gives an empty optional.
    EXPECT_FALSE(dates::parseText(QStringLiteral("31/02/2026")).has_value());
    EXPECT_FALSE(dates::parseText(QStringLiteral("hier")).has_value());
}

TEST(SystemText, Utf8OrderWithoutConverting)
{
    // In UTF-16 a surrogate pair sorts before U+E000 and U+FF5E, but in UTF-8 it sorts after them,
    // so these entries catch a UTF-16 comparison. The empty string and the shared prefixes cover
    // the length cases.
    const QStringList textes = {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("B"), QStringLiteral("é"),
                                QString(QChar(0xFF5E)), QString::fromUcs4(U"\U0001F600"), QString(QChar(0xE000)),
                                QString(), QStringLiteral("a\U0001F600"), QStringLiteral("a\uFFFD")};
    for (const QString &a : textes)
        for (const QString &b : textes) {
            // The expected sign comes from comparing real UTF-8 encodings, so compareUtf8Order
            // must match byte order.
            const int attendu = a.toUtf8() < b.toUtf8() ? -1 : a.toUtf8() == b.toUtf8() ? 0 : 1;
            EXPECT_EQ(compareUtf8Order(a, b), attendu) << a.toStdString() << " / " << b.toStdString();
        }
}
