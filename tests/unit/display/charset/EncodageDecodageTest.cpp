/*
 * Tests the charset converter from every side. They cover parsing one table file, loading a folder
 * of tables (with UTF-8 and UTF-7 added after them), decoding text and MIME headers, encoding text
 * and headers in a preferred charset order, building the charset menu, normalising subjects,
 * cleaning file names, and running the command-line tool. Python's email package serves as an
 * independent check where the results must agree with it. Tests that only read share one converter
 * loaded from the shipped tables. Tests that change the preferred order or the default charset
 * build their own, so the shared one keeps its settings.
 */
#include "display/charset/EncodageDecodage.h"
#include "shell/SystemText.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::TempRoot;
using vostrel::test::writeFile;

namespace {

// The tables committed in the source tree; the path is fixed when the tests are compiled.
const QString kShippedTables = QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/");

// Loaded on first use only, then shared by every test that does not change the converter's
// settings.
TEncodageDecodage &shipped()
{
    static TEncodageDecodage conv;
    static bool loaded = false;
    if (!loaded) {
        conv.Load(kShippedTables);
        loaded = true;
    }
    return conv;
}

std::string u8(const QString &s)
{
    return s.toStdString();
}

// Runs /usr/bin/python3 on a script with arguments; returns stdout (UTF-8).
QByteArray python(const QString &script, const QStringList &args = {})
{
    // Runs python3 -c with the script and its arguments and waits up to 30 seconds. A non-zero
    // exit fails the test with stderr, but stdout is still returned.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

} // namespace

TEST(CharsetFile, LinesKeysAndValues)
{
    // Keys ignore case and may follow blanks, "#" starts a comment, and byte and value may be
    // written with or without 0x.
    const QByteArray text =
        "# a comment line\n"
        "   NOM test-8\t# the name, keys ignore case\n"
        "charset t8\n"
        "charset test8\n"
        "charset x-test\n"
        "charset too-many\r\n"
        "debut 0x80\n"
        "A0\t0x00A0\n"
        "0xA4 0x20AC # euro sign\n"
        "0xA5  0x00A5\n"      // two blanks: empty value
        "0xA6\t0xz160\n"      // non-hex digit counts as 0
        "0x1FF\t0x0041\n"     // not a byte
        "\n";
    TUnCharset cs;
    ASSERT_TRUE(TEncodageDecodage::ParseCharsetFile(text, QStringLiteral("t.vrx"), cs));
    EXPECT_EQ(cs.Nom, QStringLiteral("test-8"));
    EXPECT_EQ(cs.Alias1, QStringLiteral("t8"));
    EXPECT_EQ(cs.Alias2, QStringLiteral("test8"));
    EXPECT_EQ(cs.Alias3, QStringLiteral("too-many")) << "further charset lines overwrite the third alias";
    // "debut 0x80" sets the first byte that the table maps.
    EXPECT_EQ(cs.Debut, 0x80);
    EXPECT_EQ(cs.Table[0xA0], 0x00A0);
    EXPECT_EQ(cs.Table[0xA4], 0x20AC);
    // Two blanks leave the value empty, which reads as 0.
    EXPECT_EQ(cs.Table[0xA5], 0);
    // The non-hex "z" counts as 0, so "0xz160" reads as 0x0160.
    EXPECT_EQ(cs.Table[0xA6], 0x0160);
    // 0x1FF is not a byte; its line sets nothing and does not fall onto 0xFF.
    EXPECT_EQ(cs.Table[0xFF], 0);
    EXPECT_EQ(cs.FichierCharset, QStringLiteral("t.vrx"));
    EXPECT_EQ(cs.TypeCharset, TTypeCharset::tcFichier);

    TUnCharset none;
    // Without a "nom" line, or with an empty name, the parse fails.
    EXPECT_FALSE(TEncodageDecodage::ParseCharsetFile("charset x\nA0 00A0\n", QStringLiteral("n.vrx"), none));
    EXPECT_FALSE(TEncodageDecodage::ParseCharsetFile("nom  x\n", QStringLiteral("e.vrx"), none)) << "empty name";
}

TEST(CharsetFile, LoadFolderAppendsUtf8AndUtf7)
{
    TempRoot root;
    const QString dir = root.path() + QStringLiteral("Encodage/");
    writeFile(dir + QStringLiteral("b.vrx"), "nom b-set\ndebut 80\nE9 00E9\n");
    writeFile(dir + QStringLiteral("a.vrx"), "nom A-Set\ncharset alias-a\n");
    writeFile(dir + QStringLiteral("noname.vrx"), "charset lost\n");
    writeFile(dir + QStringLiteral("readme.txt"), "nom not-a-table\n");
    // A directory named like a table is skipped, as are the .txt file and the table without a
    // name.
    writeFile(dir + QStringLiteral("sub.vrx/c.vrx"), "nom inside-dir\n");

    TEncodageDecodage conv;
    conv.Load(dir);
    // Two tables are loaded, A-Set from a.vrx before b-set from b.vrx, then UTF-8 and UTF-7 are
    // added after them.
    ASSERT_EQ(conv.Count(), 4);
    EXPECT_EQ(conv.Item(0)->Nom, QStringLiteral("A-Set"));
    EXPECT_EQ(conv.Item(1)->Nom, QStringLiteral("b-set"));
    EXPECT_EQ(conv.Item(2)->TypeCharset, TTypeCharset::tcUTF8);
    EXPECT_EQ(conv.Item(3)->FichierCharset, QStringLiteral("utf-7"));
    // Indexes outside 0..Count-1 give null.
    EXPECT_EQ(conv.Item(4), nullptr);
    EXPECT_EQ(conv.Item(-1), nullptr);
    EXPECT_EQ(conv.Find(QStringLiteral("a-set")), conv.Item(0)) << "names compare ignoring case";
    // Find and FindIndex match aliases as well as names, ignoring case.
    EXPECT_EQ(conv.FindIndex(QStringLiteral("ALIAS-A")), 0);
    EXPECT_EQ(conv.Find(QStringLiteral("lost")), nullptr);

    // Loading again replaces the earlier tables; a missing folder leaves only the two built-in
    // charsets.
    conv.Load(root.path() + QStringLiteral("missing/"));
    EXPECT_EQ(conv.Count(), 2) << "a missing folder leaves UTF-8 and UTF-7";
}

TEST(CharsetFile, ShippedTablesComeFromTheScriptAndAgreeWithSystemText)
{
    // The committed files are exactly what the generator writes from Python's codecs.
    QProcess p;
    // --check makes the generator compare its output with the committed folder; a non-zero exit
    // means they differ.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VOSTREL_SOURCE_DIR "/scripts/gen-charsets.py"), QStringLiteral("--check"), kShippedTables});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    TEncodageDecodage &conv = shipped();
    for (const char *name : {"iso-8859-1", "iso-8859-2", "iso-8859-15", "windows-1250", "windows-1251", "windows-1252",
                             "windows-1258", "koi8-r", "koi8-u", "ibm437", "ibm850", "latin1", "cp1252", "macroman"})
        EXPECT_NE(conv.Find(QString::fromLatin1(name)), nullptr) << name;

    // The Windows-1252 file and the built-in fallback of the program's own files must agree on
    // every byte the code page defines (the file leaves the five undefined ones empty).
    const TUnCharset *w = conv.Find(QStringLiteral("windows-1252"));
    ASSERT_NE(w, nullptr);
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        // At or above Debut, a 0 entry is a byte the code page leaves undefined; bytes below Debut
        // are compared as well.
        if (b >= w->Debut && w->Table[size_t(b)] == 0)
            continue;
        EXPECT_EQ(conv.DecodeText(byte, QStringLiteral("windows-1252")), decodeWindows1252(byte)) << b;
    }
}

TEST(DecodeText, TablesUtf8Utf7AndFallback)
{
    TEncodageDecodage &conv = shipped();
    struct Case {
        const char *charset;
        QByteArray bytes;
        const char *expected;  // UTF-8
    };
    // Each ill-formed UTF-8 sequence becomes "?" without eating the good bytes that follow:
    // "\xC3\x28" gives "?(", and a truncated three-byte sequence before "x" gives one "?". Each
    // byte of an encoded surrogate or an overlong form gives its own "?". In UTF-7, "+-" is a
    // literal plus sign and a "+" at the end stays as it is.
    const Case cases[] = {
        {"iso-8859-1", "caf\xE9", "café"},
        {"ISO-8859-15", "\xA4", "€"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {"windows-1252", "\x81", "?"},  // undefined in the code page
        {"ibm437", "\xC9\xCD\xBB", "╔═╗"},
        // UTF-8: well-formed, out of the BMP, and ill-formed sequences that must not eat good text
        {"utf-8", "\xC3\xA9t\xC3\xA9", "été"},
        {"utf-8", "\xF0\x9F\x98\x80!", "😀!"},
        {"utf-8", "\xC3\x28", "?("},
        {"utf-8", "\x80\x80" "abcdef", "??abcdef"},
        {"utf-8", "\xE2\x82x", "?x"},
        {"utf-8", "\xED\xA0\x80", "???"},  // an encoded surrogate is no character
        {"utf-8", "\xC0\xAF", "??"},       // overlong
        {"utf-8", "caf\xC3", "caf?"},
        // UTF-7 (RFC 2152 examples), a unit whose low byte is 0, a surrogate pair
        {"utf-7", "Hi Mom -+Jjo--!", "Hi Mom -☺-!"},
        {"utf-7", "+ZeVnLIqe-", "日本語"},
        {"utf-7", "A+ImIDkQ.", "A≢Α."},
        {"utf-7", "+-", "+"},
        {"utf-7", "1 +- 1", "1 + 1"},
        {"utf-7", "+TgA-", "一"},
        {"utf-7", "+2D3eAA-", "😀"},
        {"utf-7", "end+", "end+"},
        // no or unknown charset: UTF-8 when valid, else Windows-1252
        {"", "d\xC3\xA9j\xC3\xA0", "déjà"},
        {"x-unknown", "d\xE9j\xE0 \x80", "déjà €"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(u8(conv.DecodeText(c.bytes, QString::fromLatin1(c.charset))), std::string(c.expected))
            << c.charset << " " << c.bytes.toHex().toStdString();

    // A fresh converter, so the shared one keeps its default charset.
    TEncodageDecodage other;
    other.Load(kShippedTables);
    other.setDefaultCharset(QStringLiteral("koi8-r"));
    // With no charset named, the user's default is used instead of the UTF-8 or Windows-1252
    // guess.
    EXPECT_EQ(u8(other.DecodeText("\xF0\xD2\xC9", QString())), "При") << "the user's default charset";
}

TEST(DecodeHeader, AgreesWithPythonEmailHeader)
{
    const QByteArray json = vostrel::test::readFile(vostrel::test::fixturePath(QStringLiteral("charsets/header-table.json")));
    const QJsonArray rows = QJsonDocument::fromJson(json).array();
    // Fewer rows would mean an empty or unreadable fixture, which must fail rather than pass with
    // nothing checked.
    ASSERT_GT(rows.size(), 30);
    TEncodageDecodage &conv = shipped();
    for (const QJsonValue &row : rows) {
        const QString value = row[QStringLiteral("value")].toString();
        const QString got = conv.DecodeHeader(value.toUtf8());
        if (row[QStringLiteral("expected")].isNull()) {
            // Python gives up on the whole header; a malformed word is shown as it stands.
            EXPECT_EQ(u8(got), u8(value)) << u8(value);
        } else {
            EXPECT_EQ(u8(got), u8(row[QStringLiteral("expected")].toString())) << u8(value);
        }
    }
}

TEST(DecodeHeader, OwnRules)
{
    TEncodageDecodage &conv = shipped();
    struct Case {
        QByteArray value;
        const char *expected;
    };
    // An unknown charset in a word falls back as DecodeText does, and so does raw 8-bit text. Each
    // NUL, CR or LF becomes a space, giving "a   b". A malformed word stays as written between
    // good ones. Words in the same charset are joined before decoding, so a UTF-8 character split
    // over two words comes out whole.
    const Case cases[] = {
        {"=?utf-8*fr?Q?=C3=A9t=C3=A9?=", "été"},           // RFC 2231 language suffix
        {"=?x-unknown?Q?caf=C3=A9?= caf\xE9", "café café"},  // unknown charset, raw 8-bit text
        {"foo\tbar", "foo bar"},                             // a tab separates, never glues
        {"a=?iso-8859-1?Q?=00=0D=0A?=b", "a   b"},           // no line break or NUL gets through
        {"=?utf-7?Q?+AOk-t+AOk-?=", "été"},
        {"x =?iso-8859-1?Q?a?= =?bad =?iso-8859-1?Q?b?=", "x a =?bad b"},
        {"=?=?iso-8859-1?Q?a?=", "=?a"},
        // no encoded word: folds, 8-bit text and a trailing "=" or "=?" as the slow path gives them
        {"caf\xE9 cr\xE8me", "café crème"},
        {"caf\xC3\xA9", "café"},
        {"a\r\n b", "a b"},
        {"x=", "x="},
        {"a =?", "a =?"},
        {"", ""},
        // charset names in any case and by alias; words of one charset joined, of two not
        {"=?ISO-8859-1?q?caf=E9?= =?LaTiN1?Q?_cr=E8me?=", "café crème"},
        {"=?CP1252?Q?=80?= =?utf-8?B?4oKs?=", "€€"},
        {"=?utf-8?Q?=E2=82?= =?UTF-8?Q?=AC?=", "€"},
        // a malformed word after pending ones: what was pending first, then the word as it stands
        {"=?utf-8?Q?a?= =?utf-8?B?Q?= b", "a =?utf-8?B?Q?= b"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(u8(conv.DecodeHeader(c.value)), std::string(c.expected)) << c.value.toStdString();
        // A text given as a string decodes as its UTF-8 bytes would.
        if (isValidUtf8(c.value)) {
            EXPECT_EQ(u8(conv.DecodeHeader(QString::fromUtf8(c.value))), std::string(c.expected)) << c.value.toStdString();
        }
    }
    const QString loneSurrogate = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    // A lone surrogate in a string decodes the same as its UTF-8 conversion.
    EXPECT_EQ(conv.DecodeHeader(loneSurrogate), conv.DecodeHeader(loneSurrogate.toUtf8()));
}

TEST(DecodeHeader, ACopyFindsItsOwnTablesOnceTheSourceIsGone)
{
    auto source = std::make_unique<TEncodageDecodage>();
    source->Load(kShippedTables);
    const TEncodageDecodage copie(*source);
    TEncodageDecodage deplace(std::move(*source));
    // With the source destroyed, both the copy and the moved-to converter must still decode
    // through their own tables.
    source.reset();
    EXPECT_EQ(u8(copie.DecodeHeader(QByteArray("=?iso-8859-15?Q?=A4?="))), "€");
    EXPECT_EQ(u8(deplace.DecodeHeader(QByteArray("=?koi8-r?Q?=C1?="))), "а");
}

TEST(EncodeText, PreferredOrderChoosesTheFirstCharsetThatHoldsTheText)
{
    TEncodageDecodage conv;
    conv.Load(kShippedTables);
    // The list may use CRLF or LF. Unknown names are dropped, the known ones move to the front in
    // their order, and every other charset becomes inactive.
    conv.SetPreferred(QStringLiteral("iso-8859-1\r\nno-such-charset\r\nutf-8\r\n"));
    EXPECT_EQ(conv.Item(0)->Nom, QStringLiteral("iso-8859-1"));
    EXPECT_EQ(conv.Item(1)->Nom, QStringLiteral("utf-8"));
    for (int i = 2; i < conv.Count(); ++i)
        EXPECT_FALSE(conv.Item(i)->Actif) << u8(conv.Item(i)->Nom);

    // EncodeText takes the first active charset that holds every character; "été" fits iso-8859-1.
    EncodedText r = conv.EncodeText(QStringLiteral("été"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.charset, QStringLiteral("iso-8859-1"));
    EXPECT_EQ(r.bytes, QByteArray("\xE9t\xE9"));
    EXPECT_EQ(conv.PremierCharset, QStringLiteral("iso-8859-1"));

    r = conv.EncodeText(QStringLiteral("5 €"));
    EXPECT_EQ(r.charset, QStringLiteral("utf-8"));
    EXPECT_EQ(r.bytes, QByteArray("5 \xE2\x82\xAC"));
    // DernierTestCar holds the character that made the earlier charset fail: the euro sign in
    // iso-8859-1.
    EXPECT_EQ(conv.DernierTestCar, 0x20AC);

    r = conv.EncodeText(QStringLiteral("plain"));
    EXPECT_TRUE(r.ok);
    // ASCII alone needs no charset, and Inferieur127 records that.
    EXPECT_TRUE(r.charset.isEmpty());
    EXPECT_TRUE(conv.Inferieur127);

    // Outside the BMP: four UTF-8 bytes, and the offending character is the whole code point.
    r = conv.EncodeText(QStringLiteral("ok 😀"));
    EXPECT_EQ(r.bytes, QByteArray("ok \xF0\x9F\x98\x80"));
    EXPECT_EQ(conv.DernierTestCar, 0x1F600);
    EXPECT_EQ(u8(conv.DecodeText(r.bytes, r.charset)), "ok 😀");

    // No active charset holds it: failure, nothing written.
    conv.SetPreferred(QStringLiteral("iso-8859-1\nkoi8-r"));
    EXPECT_FALSE(conv.ErreurEncodage);
    r = conv.EncodeText(QStringLiteral("€"));
    EXPECT_FALSE(r.ok);
    // When no active charset holds the text, the charset comes back as "aucun" and ErreurEncodage
    // is set.
    EXPECT_EQ(r.charset, QStringLiteral("aucun"));
    EXPECT_TRUE(conv.ErreurEncodage);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QString cs;
    // The stream overload also fails and writes nothing to the buffer.
    EXPECT_FALSE(conv.EncodeText(QStringLiteral("€"), buf, cs));
    EXPECT_TRUE(buf.data().isEmpty());

    // UTF-7 holds ASCII only, and "+" must not open a shift sequence.
    conv.SetPreferred(QStringLiteral("utf-7\nutf-8"));
    r = conv.EncodeText(QStringLiteral("1+1"));
    EXPECT_EQ(r.charset, QStringLiteral("utf-7"));
    // UTF-7 writes "+" as "+-", so "1+1" becomes "1+-1".
    EXPECT_EQ(r.bytes, QByteArray("1+-1"));
    EXPECT_EQ(conv.DecodeText(r.bytes, r.charset), QStringLiteral("1+1"));
    EXPECT_EQ(conv.EncodeText(QStringLiteral("é")).charset, QStringLiteral("utf-8"));

    // A list that names nothing known still leaves a way to send: UTF-8 alone.
    conv.SetPreferred(QStringLiteral("nothing-known"));
    // With only unknown names in the list, UTF-8 stays active as the one charset.
    r = conv.EncodeText(QStringLiteral("é"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.charset, QStringLiteral("utf-8"));
}

TEST(CharsetMenu, ActiveFirstAndTheShownCharsetChecked)
{
    TEncodageDecodage conv;
    conv.Load(kShippedTables);
    conv.SetPreferred(QStringLiteral("koi8-r\nutf-8"));
    const auto menu = conv.CharsetMenu(QStringLiteral("CP1251"));
    // Count entries plus three: the "no charset" entry and two separators.
    ASSERT_EQ(int(menu.size()), conv.Count() + 3);
    EXPECT_EQ(menu[0].caption, QStringLiteral("Ne pas utiliser de jeu de caractères"));
    EXPECT_TRUE(menu[1].separator);
    // The active charsets come first, in preferred order, with their file name as the hint.
    EXPECT_EQ(menu[2].caption, QStringLiteral("koi8-r"));
    EXPECT_EQ(menu[2].hint, QStringLiteral("koi8-r.vrx"));
    EXPECT_EQ(menu[3].caption, QStringLiteral("utf-8"));
    EXPECT_TRUE(menu[4].separator);
    // "CP1251" is an alias, and only the windows-1251 entry is checked.
    int checked = 0;
    for (const auto &e : menu)
        if (e.checked) {
            ++checked;
            EXPECT_EQ(e.caption, QStringLiteral("windows-1251"));
        }
    EXPECT_EQ(checked, 1);
}

TEST(EncodeHeader, FoldsWithoutSplittingCharactersAndDecodesBack)
{
    TEncodageDecodage conv;
    conv.Load(kShippedTables);
    conv.SetPreferred(QStringLiteral("us-ascii\niso-8859-15\nutf-8"));

    // With the last argument true the output starts with "Subject: ".
    EXPECT_EQ(conv.EncodeHeader(QStringLiteral("Subject"), QStringLiteral("Plain ASCII subject"), true),
              QByteArray("Subject: Plain ASCII subject"));
    // "RE:" is normalised to "Re:" and kept outside the encoded word.
    EXPECT_EQ(conv.EncodeHeader(QStringLiteral("Subject"), QStringLiteral("RE: café"), false),
              QByteArray("Re: =?iso-8859-15?Q?caf=E9?="));
    // The CR and the LF each become a space.
    EXPECT_EQ(conv.EncodeHeader(QStringLiteral("Subject"), QStringLiteral("a\r\nb"), false), QByteArray("a  b"));
    // ASCII that a reader would take for an encoded word is encoded itself.
    const QString lookalike = QStringLiteral("About =?utf-8?Q?x?= words");
    const QByteArray lk = conv.EncodeHeader(QStringLiteral("Subject"), lookalike, false);
    // The lookalike is written as a us-ascii Q word, so that decoding it gives back the original
    // text.
    EXPECT_EQ(lk, QByteArray("=?us-ascii?Q?About_=3D=3Futf-8=3FQ=3Fx=3F=3D_words?="));
    EXPECT_EQ(conv.DecodeHeader(lk), lookalike);

    const QString subjects[] = {
        // two-, three- and four-byte characters at every offset against the base64 groups
        QStringLiteral("Réunion du comité: 😀 les élèves ont préparé un goûter très sucré pour "
                       "l'été 🎉🎉🎉 — Привет мир, это тест; 日本語のテキストも少し"),
        QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"),
        QStringLiteral("Re: a long latin-9 subject with many accents: é è ê ë à â ä ç ù û ü ô ö î ï € "
                       "and underscores_and=signs?"),
    };
    // Each folded line must be an optional leading tab, an optional "Re: ", and one encoded word
    // with nothing else.
    static const QRegularExpression word(QStringLiteral("^\\t?(?:Re: )?=\\?([^?]+)\\?([BQ])\\?([^?]*)\\?=$"));
    for (const QString &s : subjects) {
        const QByteArray h = conv.EncodeHeader(QStringLiteral("Subject"), s, true);
        const QList<QByteArray> lines = h.split('\n');
        EXPECT_GT(lines.size(), 1) << h.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            // No folded line may pass 78 characters once its CR is removed.
            EXPECT_LE(line.size(), 78) << line.toStdString();
            if (i == 0)
                line = line.mid(int(strlen("Subject: ")));
            const auto m = word.match(QString::fromLatin1(line));
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            const QByteArray text = m.captured(3).toLatin1();
            if (m.captured(2) == QStringLiteral("B")) {
                // A B word must hold whole base64 groups that decode to valid UTF-8, so no
                // character is cut between lines.
                EXPECT_EQ(text.size() % 4, 0) << "whole base64 groups";
                EXPECT_TRUE(isValidUtf8(QByteArray::fromBase64(text))) << "a character split: " << line.toStdString();
            } else {
                // A Q word must not end on "=" or on "=" plus one digit, which would be an escape
                // cut in half.
                EXPECT_FALSE(text.endsWith('=') || text.mid(text.size() - 2).startsWith('=')) << "escape cut";
            }
        }
        // Decoding the whole folded value gives the original subject back.
        EXPECT_EQ(u8(conv.DecodeHeader(h.mid(int(strlen("Subject: "))))), u8(s));
    }
}

TEST(EncodeHeader, PythonEmailHeaderDecodesOurOutput)
{
    // An independent decoder reads what we write: French, Cyrillic and emoji subjects.
    TEncodageDecodage conv;
    conv.Load(kShippedTables);
    conv.SetPreferred(QStringLiteral("iso-8859-1\nkoi8-r\nutf-8"));
    const QString subjects[] = {
        QStringLiteral("Re: À propos du café de l'été, où êtes-vous allés ? Très longue phrase pour plier"),
        QStringLiteral("Привет всем, это длинная тема сообщения на русском языке для проверки"),
        QStringLiteral("Emoji 😀🎉 in a subject that is long enough to be folded twice 🚀🚀🚀🚀"),
    };
    for (const QString &s : subjects) {
        const QByteArray h = conv.EncodeHeader(QStringLiteral("Subject"), s, true);
        // The header goes to Python as an argument, is parsed as a message with an empty body, and
        // is decoded with decode_header and make_header.
        const QByteArray decoded = python(QStringLiteral(
            "import sys, email\n"
            "from email.header import decode_header, make_header\n"
            "m = email.message_from_bytes(sys.argv[1].encode('ascii') + b'\\r\\n\\r\\n')\n"
            "sys.stdout.buffer.write(str(make_header(decode_header(m['Subject']))).encode('utf-8'))\n"),
            {QString::fromLatin1(h)});
        EXPECT_EQ(decoded.toStdString(), u8(s)) << h.toStdString();
    }
}

TEST(NormaliseSubject, PrefixesCollapse)
{
    TEncodageDecodage &conv = shipped();
    struct Case {
        const char *subject;
        bool plain, forward;
        const char *expected;
    };
    // Re prefixes in any case or spacing collapse to one "Re: ", which plain removes. Fw stays
    // unless forward is set, which collapses "Fw: Re:" to "Fw:". Encoded words are decoded first,
    // and an empty rest becomes "(pas de sujet)".
    const Case cases[] = {
        {"Re: Re:RE : re: Bonjour", false, false, "Re: Bonjour"},
        {"Re: Re: Bonjour", true, false, "Bonjour"},
        {"Fw: Re: Bonjour", false, false, "Fw: Re: Bonjour"},
        {"Fw: Re: Bonjour", false, true, "Fw: Bonjour"},
        {"fw : Bonjour", true, true, "Bonjour"},
        {"  Bonjour", false, false, "  Bonjour"},
        {"Re: =?iso-8859-1?Q?R=E9union?=", false, false, "Re: Réunion"},
        {"=?utf-8?Q?Re=3A_Re=3A_caf=C3=A9?=", false, false, "Re: café"},
        {"Re:", false, false, "Re: (pas de sujet)"},
        {"Re: ", false, false, "Re: (pas de sujet)"},
        {"Re: Re: ", false, false, "Re: (pas de sujet)"},
        {"=?x", false, false, "=?x"},
        {"Rebonjour", false, false, "Rebonjour"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(u8(conv.NormaliseSubject(QString::fromUtf8(c.subject), c.plain, c.forward)), std::string(c.expected))
            << c.subject << " plain=" << c.plain << " forward=" << c.forward;
    const QString longSubject = QStringLiteral("Re: ") + QString(2000, u'x');
    // The 2004-character subject comes back at 1004.
    EXPECT_EQ(conv.NormaliseSubject(longSubject, false, false).size(), 1004);
}

TEST(CleanFileName, UnsafeCharactersAndPaths)
{
    TEncodageDecodage &conv = shipped();
    struct Case {
        QByteArray raw;
        const char *expected;
    };
    // The quoted value before ";" is kept. A control character ends the name, and double blanks
    // become one. Percent escapes are decoded before slashes, backslashes, the colon and ?<>|* are
    // removed, so "%2F" goes as well. ".." left alone gives an empty name, "%25" gives "%", and an
    // incomplete "%4" stays.
    const Case cases[] = {
        {"\"photo de vacances.jpg\"; size=1234", "photo de vacances.jpg"},
        {"=?iso-8859-1?Q?r=E9sum=E9.txt?=", "résumé.txt"},
        {"a  b\x01hidden", "a b"},
        {"C:\\Users\\x\\evil.exe", "CUsersxevil.exe"},
        {"../../etc/passwd", "....etcpasswd"},
        {"..%2F..%2Fetc%2Fpasswd", "....etcpasswd"},
        {"%2E%2E", ""},
        {"100%25 sure.txt", "100% sure.txt"},
        {"what?<>|*.txt", "what.txt"},
        {"name%4", "name%4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(u8(conv.CleanFileName(c.raw)), std::string(c.expected)) << c.raw.toStdString();
}

TEST(CharsetTool, EncodeAndDecodeHeader)
{
    using vostrel::test::runTool;
    TempRoot root;
    const QString subject = QStringLiteral("Привет 😀 café");
    // Arguments: the subject, the preferred charsets, then the fallback. No one of iso-8859-1 and
    // koi8-r holds both the Cyrillic and the emoji, so the tool uses UTF-8 in a B word.
    const auto enc = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("encode-header"), subject,
                              QStringLiteral("iso-8859-1,koi8-r"), QStringLiteral("utf-8")});
    ASSERT_EQ(enc.exitCode, 0) << enc.err.toStdString();
    EXPECT_TRUE(enc.out.startsWith("=?UTF-8?B?")) << enc.out.toStdString();
    // "-" makes decode-header read the value from standard input, here the encoder's output.
    const auto dec = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("decode-header"), QStringLiteral("-")},
                             enc.out);
    ASSERT_EQ(dec.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(dec.out).trimmed(), subject);

    const auto fail = runTool({QStringLiteral("--root"), root.path(), QStringLiteral("encode-header"),
                               QStringLiteral("€"), QStringLiteral("iso-8859-1")});
    // With no charset able to hold the text, the tool exits with 1 and names the character by its
    // code point on stderr.
    EXPECT_EQ(fail.exitCode, 1);
    EXPECT_TRUE(fail.err.contains("U+20AC")) << fail.err.toStdString();
}
