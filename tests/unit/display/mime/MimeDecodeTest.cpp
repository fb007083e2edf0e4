// The MIME decoder end to end: articles made by independent tools (Python's email package,
// uuenview, python3-yenc; see tests/fixtures/mime/make_fixtures.py) must decode to exactly the
// texts and bytes those tools put in, read whole or in random small chunks; hostile articles must
// stay inside the destination folder and never forge markers.
#include "shell/Adresses.h"
#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vostrel;

namespace {

// Hands out the article in small reads of random size, as a slow stream would.
class ChunkedDevice : public QIODevice {
public:
    // Opening in the constructor lets the decoder read at once. The seed fixes the sequence of
    // read sizes, so a failing chunking can be replayed.
    ChunkedDevice(QByteArray data, quint32 seed) : m_data(std::move(data)), m_rng(seed) { open(ReadOnly); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        // bounded(40) gives 0 to 39, so each read is 1 to 40 bytes, capped by max and by what is
        // left. Once m_pos reaches the end, n is 0.
        const qint64 n = std::min<qint64>({max, m_data.size() - m_pos, qint64(1 + m_rng.bounded(40))});
        memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    // Writes are refused by returning -1.
    qint64 writeData(const char *, qint64) override { return -1; }
    // Sequential, so the decoder cannot count on a size or on seeking, as with a network stream.
    bool isSequential() const override { return true; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
    QRandomGenerator m_rng;
};

// Loads the charset tables from the source tree on the first call only; every later call returns
// the same object.
const TEncodageDecodage &charsets()
{
    static TEncodageDecodage conv = [] {
        TEncodageDecodage c;
        c.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        return c;
    }();
    return conv;
}

// One decoder with its own temporary root, writing files into root/Aff/. root is declared first,
// so it is destroyed after the decoder.
struct Decoded {
    QTemporaryDir root;
    QString dest;
    std::unique_ptr<TMonMimeDecode> dec = std::make_unique<TMonMimeDecode>();
    Decoded()
    {
        dest = root.path() + QStringLiteral("/Aff/");
        // The field takes a non-const pointer while charsets() hands out a const reference; every
        // Decoded shares these tables.
        dec->EncodageDecodage = const_cast<TEncodageDecodage *>(&charsets());
        QDir().mkpath(dest);
        // Setting RepDestination at each header start sends every part's files to dest.
        QObject::connect(dec.get(), &TMimeDecode::OnHeaderBegin, [this] { dec->RepDestination = dest; });
    }
    // Seed 0 passes the whole article at once; any other seed streams it through ChunkedDevice.
    // Reset runs before each decode, so one Decoded can take a series of articles.
    void decode(const QByteArray &article, quint32 chunkSeed = 0)
    {
        dec->Reset();
        if (chunkSeed) {
            ChunkedDevice dev(article, chunkSeed);
            dec->DecodeStream(dev);
        } else {
            dec->DecodeBytes(article);
        }
    }
    QByteArray file(const QString &name) const { return test::readFile(dest + name); }
    // Linear search by file name that returns a pointer into ListeAttachement, or null if no entry
    // has that name.
    const TMemoAttachement *entry(const QString &name) const
    {
        for (const TMemoAttachement &e : dec->ListeAttachement)
            if (e.Fichier == name)
                return &e;
        return nullptr;
    }
};

QByteArray fixture(const QString &name)
{
    return test::readFile(test::fixturePath(QStringLiteral("mime/") + name));
}

QJsonObject expectations()
{
    return QJsonDocument::fromJson(fixture(QStringLiteral("expected.json"))).object();
}

// A spec starting with '!' is literal text: "!abc" gives the bytes "abc". Anything else names a
// file under payload/.
QByteArray expectedBytes(const QString &spec)
{
    if (spec.startsWith(u'!'))
        return spec.mid(1).toUtf8();
    return fixture(QStringLiteral("payload/") + spec);
}

// An expected line "#IMG name" or "#ELSE name" stands for a marker line. For example, "#IMG a.gif"
// at index 3 needs a marker with Ligne 3, Image true and Fichier "a.gif", and the decoded line
// must read "IMG_BEGIN_666a.gifIMG_END_666". Every other line must match as UTF-8 text.
void checkLines(const QByteArrayList &got, const QJsonArray &want, const TMonMimeDecode &dec, const QString &what)
{
    // A failed ASSERT leaves only this helper; checkArticle goes on with its other checks.
    ASSERT_EQ(got.size(), want.size()) << what.toStdString();
    for (int i = 0; i < want.size(); ++i) {
        const QString w = want[i].toString();
        if (w.startsWith(u"#IMG ") || w.startsWith(u"#ELSE ")) {
            const bool image = w.startsWith(u"#IMG ");
            const QString name = w.section(u' ', 1);
            const auto it = std::find_if(dec.Marqueurs.begin(), dec.Marqueurs.end(),
                                         [&](const TMarqueur &m) { return m.Ligne == i; });
            ASSERT_NE(it, dec.Marqueurs.end()) << what.toStdString() << " line " << i;
            EXPECT_EQ(it->Image, image);
            EXPECT_EQ(it->Fichier, name);
            const QByteArray n = name.toUtf8();
            const QByteArray marker = image ? QByteArray("IMG_BEGIN_666" + n + "IMG_END_666")
                                            : QByteArray("ELSE_BEGIN_666" + n + "ELSE_TMP_666" + n + "ELSE_END_666");
            EXPECT_EQ(got[i], marker);
        } else {
            EXPECT_EQ(QString::fromUtf8(got[i]), w) << what.toStdString() << " line " << i;
        }
    }
}

// Decodes one fixture with the given chunk seed and checks each expectation the JSON entry
// contains. The keys are plain/html lines with charsets, format and delsp, written files, content
// ids, flagged problems and truncated prefixes.
void checkArticle(const QString &name, const QJsonObject &exp, quint32 seed)
{
    SCOPED_TRACE(name.toStdString() + " seed " + std::to_string(seed));
    Decoded d;
    d.decode(fixture(name), seed);
    const TMonMimeDecode &dec = *d.dec;
    if (exp.contains(u"plain")) {
        // the bytes are in the article's charset: compare through that charset
        QByteArrayList lines = dec.MessagePlain;
        // The expectations are UTF-8 JSON, so Latin-1 lines are converted before comparing; other
        // charsets are compared as decoded.
        if (dec.CharsetPlain == u"iso-8859-1")
            for (QByteArray &l : lines)
                l = QString::fromLatin1(l).toUtf8();
        checkLines(lines, exp[u"plain"].toArray(), dec, name + QStringLiteral(" plain"));
        EXPECT_EQ(dec.CharsetPlain, exp[u"plain_charset"].toString());
    }
    if (exp.contains(u"html")) {
        checkLines(dec.MessageHtml, exp[u"html"].toArray(), dec, name + QStringLiteral(" html"));
        EXPECT_EQ(dec.CharsetHtml, exp[u"html_charset"].toString());
    }
    EXPECT_EQ(dec.FormatPlain, exp[u"format"].toString());
    EXPECT_EQ(dec.DelSP, exp[u"delsp"].toBool());
    const QJsonObject files = exp[u"files"].toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        EXPECT_EQ(d.file(it.key()), expectedBytes(it.value().toString())) << it.key().toStdString();
        EXPECT_NE(d.entry(it.key()), nullptr) << it.key().toStdString();
    }
    // Counting with Hidden also catches a stray dot file.
    if (exp.contains(u"files")) {  // nothing else was written
        EXPECT_EQ(QDir(d.dest).entryList(QDir::Files | QDir::Hidden).size(), files.size());
    }
    const QJsonObject cids = exp[u"cids"].toObject();
    for (auto it = cids.begin(); it != cids.end(); ++it) {
        const TMemoAttachement *e = d.entry(it.value().toString());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ContentId, it.key());
    }
    const QJsonObject problems = exp[u"problems"].toObject();
    // Each problem key names an attachment that must exist and carry the expected flag.
    for (auto it = problems.begin(); it != problems.end(); ++it) {
        const TMemoAttachement *e = d.entry(it.key());
        ASSERT_NE(e, nullptr) << it.key().toStdString();
        // Only the first listed problem is checked: "crc" means pbCrcFaux, and any other word
        // means pbFinManquante.
        const QString p = it.value().toArray().first().toString();
        EXPECT_TRUE(e->Problemes & (p == u"crc" ? pbCrcFaux : pbFinManquante)) << e->Problemes;
        EXPECT_FALSE(d.file(it.key()).isEmpty());  // what could be decoded is kept
    }
    const QJsonObject prefix = exp[u"prefix"].toObject();
    for (auto it = prefix.begin(); it != prefix.end(); ++it) {
        const QByteArray got = d.file(it.key());
        // A truncated file must hold more than 100 bytes, and those bytes must start the expected
        // payload.
        EXPECT_GT(got.size(), 100);
        EXPECT_TRUE(expectedBytes(it.value().toString()).startsWith(got));
    }
    // nothing is ever written beside the destination folder
    EXPECT_EQ(QDir(d.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Aff")});
}

} // namespace

// Every fixture outside a series is decoded three times: whole with seed 0, then in two different
// random chunkings.
TEST(MimeDecode, ArticlesFromIndependentToolsDecodeExactly)
{
    const QJsonObject all = expectations();
    // A missing or unparsable expected.json yields an empty object, which this check turns into a
    // failure.
    ASSERT_GE(all.size(), 10);
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject exp = it.value().toObject();
        // Members of a series are decoded in order by the next test.
        if (exp.contains(u"series"))
            continue;
        for (quint32 seed : {0u, 1u, 2u})
            checkArticle(it.key(), exp, seed);
    }
}

TEST(MimeDecode, YencPostsInSeveralArticlesJoinIntoOneFile)
{
    // One Decoded serves the whole series, so later parts go to the same decoder and folder as the
    // first.
    for (const char *series : {"yenc_uuenview_%1.eml", "yenc_multi_%1.eml"}) {
        Decoded d;
        const QJsonObject all = expectations();
        QString last;
        // The loop stops at the first part number with no expectation.
        for (int i = 1; all.contains(QString::fromLatin1(series).arg(i)); ++i) {
            last = QString::fromLatin1(series).arg(i);
            // The part number doubles as the chunk seed, so each part is streamed in chunks.
            d.decode(fixture(last), quint32(i));
            if (i == 1) {
                ASSERT_EQ(d.dec->Marqueurs.size(), 1);
            } else {
                EXPECT_TRUE(d.dec->Marqueurs.isEmpty()) << "a joined part leaves no marker";
            }
        }
        // The last part's expectation names the single file the series must produce.
        const QJsonObject files = all[last].toObject()[u"files"].toObject();
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(d.file(files.begin().key()), expectedBytes(files.begin().value().toString())) << series;
    }
}

// Marker-like text inside an article must stay a plain text line, and no marker or attachment may
// be recorded for it.
TEST(MimeDecode, ForgedMarkersStayText)
{
    Decoded d;
    d.decode(fixture(QStringLiteral("forged_markers.eml")));
    ASSERT_EQ(d.dec->MessagePlain.size(), 2);
    EXPECT_TRUE(d.dec->MessagePlain[0].startsWith("IMG_BEGIN_666"));
    EXPECT_TRUE(d.dec->Marqueurs.isEmpty());
    EXPECT_TRUE(d.dec->ListeAttachement.isEmpty());
}

namespace {
// Adds the blank separator and turns each LF into CRLF: art("S: x\n", "a\n") gives "S:
// x\r\n\r\na\r\n".
QByteArray art(const char *headers, const char *body)
{
    QByteArray a = QByteArray(headers) + "\n" + body;
    return a.replace("\n", "\r\n");
}
} // namespace

TEST(MimeDecode, EdgeCases)
{
    const char *mixed = "Content-Type: multipart/mixed; boundary=\"b\"\n";
    struct Case {
        const char *what;
        QByteArray article;
        QByteArrayList plain;
        QList<const char *> files;
    } cases[] = {
        {"no MIME header", art("Subject: x\n", "line one\n\nline three\n"), {"line one", "", "line three"}, {}},
        {"begin with one digit is text", art("Subject: x\n", "begin 6 name.bin\n#0V%T\nend\n"),
         {"begin 6 name.bin", "#0V%T", "end"}, {}},
        {"Content-Type without a blank", art("Content-Type:text/html\n", "<p>x</p>\n"), {}, {}},
        {"boundary with trailing blanks is text", art(mixed, "--b\n\nfirst\n--b  \nstill first\n--b--\n"),
         {"first", "--b  ", "still first"}, {}},
        {"preamble and epilogue are dropped", art(mixed, "pre\n--b\n\nbody\n--b--\nepi\n"), {"body"}, {}},
        {"same names are made unique", art(mixed,
            "--b\nContent-Type: image/gif; name=\"image.gif\"\n\nGIF89a0123456789\n"
            "--b\nContent-Type: image/gif; name=\"image.gif\"\n\nGIF89a0123456789\n"
            "--b\nContent-Type: text/html\n\n<p>body</p>\n"
            "--b\nContent-Type: text/html; name=temp1.html\nContent-Disposition: attachment; filename=temp1.html\n\n<p>\n"
            "--b--\n"),
         {}, {"image.gif", "(1)IMAGE.GIF", "(1)TEMP1.HTML"}},
    };
    // A fresh decoder and folder per case keeps file names from one case out of the next.
    for (const Case &c : cases) {
        Decoded d;
        d.decode(c.article);
        EXPECT_EQ(d.dec->MessagePlain, c.plain) << c.what;
        QStringList names;
        for (const TMemoAttachement &e : d.dec->ListeAttachement)
            names << e.Fichier;
        QStringList want;
        for (const char *f : c.files)
            want << QString::fromUtf8(f);
        // Joining with '|' compares the ordered list as one string. In the duplicate case that
        // string is "image.gif|(1)IMAGE.GIF|(1)TEMP1.HTML", and the unnamed text/html part adds no
        // entry.
        EXPECT_EQ(names.join(u'|').toStdString(), want.join(u'|').toStdString()) << c.what;
        // Only the case named "Content-Type without a blank" also checks the html lines.
        if (QByteArrayView(c.what).startsWith("Content-Type")) {
            EXPECT_EQ(d.dec->MessageHtml, QByteArrayList{"<p>x</p>"});
        }
    }
}

TEST(MimeDecode, HeaderLinesAreUnfoldedAndCounted)
{
    Decoded d;
    // The Subject spans three folded lines of 14, 6 and 8 bytes, and X-A adds 8. HeaderLines joins
    // the folds with single spaces.
    d.decode("Subject: one\r\n two\r\n\tthree\r\nX-A: b\r\n\r\nbody\r\n");
    EXPECT_EQ(d.dec->HeaderLines(), (QByteArrayList{"Subject: one two three", "X-A: b"}));
    EXPECT_EQ(d.dec->HeaderSize(), 36);  // raw header bytes, CR LF included
    EXPECT_EQ(d.dec->Subject(), "one two three");
}

TEST(MimeDecode, DamagedInlineBlocksKeepTheirBytesAndAreFlagged)
{
    Decoded d;
    // a uuencode line cut short, then the article ends inside the block
    d.decode(art("Subject: x\n", "text\nbegin 644 cut.bin\nM0V%T\n"));
    const TMemoAttachement *e = d.entry(QStringLiteral("cut.bin"));
    ASSERT_NE(e, nullptr);
    // Exactly these two flags are set and no others.
    EXPECT_EQ(e->Problemes, unsigned(pbLigneCourte | pbFinManquante));
    EXPECT_EQ(d.file(QStringLiteral("cut.bin")), "Cat");
    // The plain text holds two lines even though the article ends inside the block.
    EXPECT_EQ(d.dec->MessagePlain.size(), 2);
}

TEST(MimeDecode, HostileShapesStayLinear)
{
    // endless nesting: every part opens a deeper multipart
    QByteArray nested = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
    // 20000 levels, far beyond kMaxNestedBoundaries; both counts must stay within that limit plus
    // two.
    const int depth = 20000;
    for (int i = 0; i < depth; ++i)
        nested += "--b" + QByteArray::number(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                  QByteArray::number(i + 1) + "\r\n\r\n";
    nested += "--b" + QByteArray::number(depth) + "\r\nContent-Type: text/plain\r\n\r\ndeep\r\n";
    Decoded d;
    d.decode(nested);
    EXPECT_LE(d.dec->PartCount(), TMimeDecode::kMaxNestedBoundaries + 2);
    EXPECT_LE(d.dec->ListeFichier.size(), TMimeDecode::kMaxNestedBoundaries + 2);

    // a 10 MB line in a plain article, and in a header
    QByteArray longLine(10 * 1024 * 1024, 'a');
    Decoded l;
    // The 10 MB line must come through whole both in the body and as the Subject.
    l.decode("Subject: " + longLine + "\r\n\r\n" + longLine + "\r\nend\r\n");
    // The long line and "end".
    ASSERT_EQ(l.dec->MessagePlain.size(), 2);
    EXPECT_EQ(l.dec->MessagePlain[0].size(), longLine.size());
    EXPECT_EQ(l.dec->Subject().size(), longLine.size());
}

TEST(MimeDecode, SafeBaseNames)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"../../etc/passwd", "passwd"}, {"..", "xxx.xxx"}, {".", "xxx.xxx"}, {"", "xxx.xxx"},
        {".bashrc", "bashrc"}, {"a\x01\x1f" "b.txt", "ab.txt"}, {"C:\\x\\y.bat", "y.bat"}, {"ok name.jpg", "ok name.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMonMimeDecode::SafeBaseName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // 300 'é' take 600 UTF-8 bytes; the result must fit in 200 bytes and still end in the
    // extension.
    const QString longName = QString(300, u'é') + QStringLiteral(".jpg");
    const QString cut = TMonMimeDecode::SafeBaseName(longName);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_TRUE(cut.endsWith(u".jpg"));
}

TEST(MimeDecode, AddressSplitting)
{
    const struct {
        const char *in, *display, *address;
    } cases[] = {
        {"Jean Dupont <jean@example.com>", "Jean Dupont", "jean@example.com"},
        {"jean@example.com (Jean Dupont)", "Jean Dupont", "jean@example.com"},
        {"jean@example.com", "", "jean@example.com"},
        {"\"Dupont, Jean <chef>\" <jean@example.com>", "Dupont, Jean <chef>", "jean@example.com"},
        {"  <jean@example.com>  ", "", "jean@example.com"},
        // Escaped characters are kept and never act as delimiters.
        {"Jean \\<x\\> <j@x.y>", "Jean <x>", "j@x.y"},
        {"\"a \\\" b\" <j@x.y>", "a \" b", "j@x.y"},
        {"j@x.y \\", "", "j@x.y"},
    };
    for (const auto &c : cases) {
        QString d, a;
        SplitAddress(QString::fromUtf8(c.in), d, a);
        EXPECT_EQ(d, QString::fromUtf8(c.display)) << c.in;
        EXPECT_EQ(a, QString::fromUtf8(c.address)) << c.in;
    }
    // With no display name, DisplayOrAddress gives the bare address without angle brackets.
    EXPECT_EQ(DisplayOrAddress(QStringLiteral("<x@y.z>")), u"x@y.z");
}

TEST(MimeDecode, PictureTagsScaleAndEscape)
{
    Decoded d;
    // A 400x200 picture fitted into 100x100 keeps its ratio: width 100, height 200 * 100 / 400 =
    // 50.
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(d.dest + QStringLiteral("big.png")));
    // No article is decoded here, so OnHeaderBegin never fires; the folder is set directly.
    d.dec->RepDestination = d.dest;
    d.dec->MaxImageWidth = 100;
    d.dec->MaxImageHeight = 100;
    d.dec->AjoutAHref = QStringLiteral("vostrel:");
    // The alt text from OnAltImage ends up escaped: the quote and angle brackets become entities
    // in the expected tag.
    d.dec->OnAltImage = [](QString &alt) { alt = QStringLiteral("\"><script>"); };
    EXPECT_EQ(d.dec->ImageTag(QStringLiteral("big.png"), true),
              u"<a href=\"vostrel:big.png\"><img src=\"./big.png\" width=\"100\" height=\"50\" "
              u"alt=\"&quot;&gt;&lt;script&gt;\"></a>");
    // ImageTag counts the picture and records the first picture's name.
    EXPECT_EQ(d.dec->NbImage, 1);
    EXPECT_EQ(d.dec->PremiereImage, u"big.png");
}

TEST(MimeDecode, NamesGoThroughTheCharsetComponent)
{
    // an encoded-word file name keeps its case and decodes to Unicode; a folder part is dropped
    Decoded d;
    d.decode(art("Content-Type: multipart/mixed; boundary=b\n",
                 "--b\n\nbody\n--b\nContent-Type: application/pdf\n"
                 "Content-Disposition: attachment; filename=\"=?UTF-8?B?Q2Fmw6kvUsOpc3Vtw6kucGRm?=\"\n\n%PDF\n--b--\n"));
    ASSERT_EQ(d.dec->ListeAttachement.size(), 1);
    // The decoded name keeps its case, unlike the upper-cased names given to duplicates in
    // EdgeCases.
    EXPECT_EQ(d.dec->ListeAttachement[0].Fichier.toStdString(), "Résumé.pdf");
    EXPECT_EQ(d.file(QStringLiteral("Résumé.pdf")), "%PDF");  // the line end before a boundary is the boundary's

    TMonMimeDecode bare;
    // With no EncodageDecodage set, Reset throws std::logic_error.
    EXPECT_THROW(bare.Reset(), std::logic_error);
}

// The decode tool takes articles then an output folder and prints headers, text lines, marker
// lines and written files.
TEST(MimeDecode, ToolPrintsHeadersTextsAndFiles)
{
    QTemporaryDir dir;
    const test::ToolResult r = test::runTool({QStringLiteral("decode"), test::fixturePath(QStringLiteral("mime/alternative.eml")),
                                              test::fixturePath(QStringLiteral("mime/yenc_single.eml")), dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = QString::fromUtf8(r.out);
    EXPECT_TRUE(out.contains(u"  Subject: alternative\n"));
    EXPECT_TRUE(out.contains(u"plain (charset iso-8859-1, 3 lines):\n  | Café crème, déjà vu.\n"));
    EXPECT_TRUE(out.contains(u"html (charset utf-8, 1 lines):\n  | <html><body><p>Café <b>crème</b> – ünïcödé ✓</p>"));
    EXPECT_TRUE(out.contains(u"  [file] ELSE_BEGIN_666allbytes.bin"));
    EXPECT_TRUE(out.contains(u"  allbytes.bin  4072 bytes  inline\n"));
    // With only a folder and no article, the tool exits with 2.
    EXPECT_EQ(test::runTool({QStringLiteral("decode"), dir.path()}).exitCode, 2);
}
