// Joining articles posted in several parts: the exact bytes of plain and message/partial series,
// the body search and the header size it records, and the decoder finding the whole block in the
// result for a uuencoded and a yEnc file made by Python's own encoders.
#include "display/charset/EncodageDecodage.h"
#include "display/mime/CombinaisonArticles.h"
#include "display/mime/MonMimeDecode.h"
#include "store/UnMessageMem.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vostrel;
using combinaison::TPartie;

// Each case gives debutCorps an article and, unless tailleAvant is -1, a record holding that
// header size. The returned offset and the size left in the record are checked together. In the
// shared article, "A: b\r\n" and "C: d\r\n" are 6 bytes each, so the header is 12 bytes. The blank
// separator plus two empty lines bring the body to offset 18.
TEST(CombinaisonArticles, BodyStartAndHeaderSize)
{
    struct Cas {
        const char *nom;
        QByteArray article;
        int tailleAvant;  // the record's TailleEntete before; -1: no record
        // Expected offset of the body's first byte.
        qsizetype debut;
        // Expected TailleEntete after the call. It is filled only when the record held 0 and an
        // empty line was found; a nonzero size is left as it was.
        int tailleApres;
    };
    const QByteArray a = "A: b\r\nC: d\r\n\r\n\r\n\r\nx\r\n";
    const Cas cas[] = {
        {"scan, empty lines at the top of the body dropped", a, -1, 18, 0},
        {"record with size 0 gets it", a, 0, 18, 12},
        {"known size is trusted", a, 6, 6, 6},
        {"known size past the end stays inside", "A: b\r\n", 500, 6, 500},
        {"no empty line: body at the end", "A: b\r\nC: d\r\n", 0, 12, 0},
        {"no line end at all", "A: b", 0, 4, 0},
        {"empty article", "", 0, 0, 0},
    };
    for (const Cas &c : cas) {
        TUnMessageMem m;
        // TailleEntete is a uint16_t, so the int is narrowed; every tailleAvant used here fits.
        if (c.tailleAvant >= 0)
            m.TailleEntete = uint16_t(c.tailleAvant);
        // With nullptr, debutCorps has no record to read or update and must scan the article.
        EXPECT_EQ(combinaison::debutCorps(c.article, c.tailleAvant >= 0 ? &m : nullptr), c.debut) << c.nom;
        if (c.tailleAvant >= 0) {
            EXPECT_EQ(m.TailleEntete, c.tailleApres) << c.nom;
        }
    }
}

// Each case joins a list of raw articles with combiner and compares the exact bytes, line ends
// included.
TEST(CombinaisonArticles, JoinedBytes)
{
    struct Cas {
        const char *nom;
        QList<QByteArray> articles;
        QByteArray attendu;
    };
    // In the message/partial case, the outer header keeps From and X-Trace but loses Subject,
    // Message-ID and the folded Content-Type with its continuation line. From the enclosed header,
    // Subject and the Content-* fields are taken and X-Inner is not. Mixed-case CONTENT-TYPE and
    // Message/Partial still select this mode.
    const Cas cas[] = {
        {"plain series: first whole, later bodies on new lines, their headers and top empty lines dropped",
         {"Subject: f (1/3)\r\nFrom: a\r\n\r\nbegin\r\nL1\r\n\r\n",
          "Subject: f (2/3)\r\nFrom: a\r\n\r\nL2\r\n",
          "Subject: f (3/3)\r\n\r\n\r\n\r\nL3\r\nend\r\n\r\n"},
         "Subject: f (1/3)\r\nFrom: a\r\n\r\nbegin\r\nL1\r\nL2\r\nL3\r\nend"},
        {"message/partial: outer fields less the enclosed ones, then the enclosed header",
         {"From: x\r\nSubject: big (1/2)\r\nCONTENT-TYPE: Message/Partial; id=\"a\";\r\n\tnumber=1; total=2\r\n"
          "Message-ID: <1@x>\r\nX-Trace: t\r\n\r\n\r\n"
          "Subject: big\r\nContent-Type: text/plain;\r\n charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"
          "X-Inner: no\r\n\r\n\r\nHello\r\n",
          "From: x\r\nSubject: big (2/2)\r\nContent-Type: message/partial; id=\"a\"; number=2; total=2\r\n\r\n\r\nworld\r\n"},
         "From: x\r\nX-Trace: t\r\nSubject: big\r\nContent-Type: text/plain;\r\n charset=us-ascii\r\n"
         "Content-Transfer-Encoding: 7bit\r\n\r\nHello\r\nworld"},
        {"partial named only on a continuation line is a plain series",
         {"Content-Type: multipart/mixed;\r\n boundary=\"message/partial\"\r\n\r\nA\r\n", "S: 2\r\n\r\nB"},
         "Content-Type: multipart/mixed;\r\n boundary=\"message/partial\"\r\n\r\nA\r\nB"},
        {"a later part without body adds nothing", {"S: 1\r\n\r\nA\r\n", "S: 2\r\n"}, "S: 1\r\n\r\nA"},
        {"one part: the article less its trailing line ends", {"S: 1\r\n\r\nA\r\n\r\n"}, "S: 1\r\n\r\nA"},
    };
    for (const Cas &c : cas) {
        QList<TPartie> parties;
        for (const QByteArray &x : c.articles)
            parties << TPartie{x, nullptr};
        EXPECT_EQ(combinaison::combiner(parties), c.attendu) << c.nom;
    }
}

// combinerDansFichier reads each part through a callback, writes the joined bytes to a file and
// stores each part's header size in its record. On failure it returns false with a message.
TEST(CombinaisonArticles, WritesFileSetsHeaderSizesAndReportsFailures)
{
    QTemporaryDir dir;
    const QString fichier = dir.path() + QStringLiteral("/combine.new");
    // The file starts out longer than the result, so the exact comparison below also shows that
    // the old tail was cut away.
    ASSERT_TRUE(test::writeFile(fichier, "an older combination, longer than the new one\r\n"));
    TUnMessageMem m1, m2;
    m1.Numero = 1;
    m2.Numero = 2;
    const QHash<int, QByteArray> stockes{{1, "S: 1\r\n\r\nA\r\n"}, {2, "Subject: 2\r\n\r\nB\r\n"}};
    // Stands in for message storage: it fills out by Numero and returns false for a number not in
    // stockes, which is how a failed read is produced.
    const auto lire = [&](TUnMessageMem *m, QByteArray &out) {
        out = stockes.value(m->Numero);
        return stockes.contains(m->Numero);
    };
    QString erreur;
    // The parts are passed as m2 then m1, and the output follows that order, not Numero.
    ASSERT_TRUE(combinaison::combinerDansFichier(fichier, {&m2, &m1}, lire, &erreur)) << erreur.toStdString();
    EXPECT_EQ(test::readFile(fichier), "Subject: 2\r\n\r\nB\r\nA");
    // "S: 1\r\n" is 6 bytes and "Subject: 2\r\n" is 12; each record receives the header size found
    // while joining.
    EXPECT_EQ(m1.TailleEntete, 6);
    EXPECT_EQ(m2.TailleEntete, 12);

    TUnMessageMem absent;
    absent.Numero = 9;
    // Message 9 is absent from stockes, so reading it fails and the error text names the number.
    EXPECT_FALSE(combinaison::combinerDansFichier(fichier, {&m1, &absent}, lire, &erreur));
    EXPECT_TRUE(erreur.contains(u'9'));

    // A folder in the way: the platform's reason comes back.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bloque")));
    erreur.clear();
    // The output path is an existing directory, so the file cannot be opened for writing.
    EXPECT_FALSE(combinaison::combinerDansFichier(dir.path() + QStringLiteral("/bloque"), {&m1}, lire, &erreur));
    EXPECT_FALSE(erreur.isEmpty());
}

namespace {

// Python's own uuencode (binascii) and a yEnc encoder written here make a file in three articles,
// the encoded lines cut at arbitrary places; the second part's body opens with empty lines.
const char *const kSeries = R"PY(
import binascii, random, sys, os
out = sys.argv[1]
rng = random.Random(7)
data = bytes(rng.randrange(256) for _ in range(9000)) + bytes(range(256))
open(os.path.join(out, "payload.bin"), "wb").write(data)
uu = ["begin 644 serie.bin"]
for i in range(0, len(data), 45):
    uu.append(binascii.b2a_uu(data[i:i + 45], backtick=True).decode("ascii").rstrip("\n"))
uu += ["`", "end"]
def yenc(data):
    lines, line = [], ""
    for b in data:
        c = (b + 42) % 256
        if c in (0, 9, 10, 13, 32, 61) or (c == 46 and not line):
            line += "=" + chr((c + 64) % 256)
        else:
            line += chr(c)
        if len(line) >= 128:
            lines.append(line); line = ""
    if line:
        lines.append(line)
    return (["=ybegin line=128 size=%d name=serie.bin" % len(data)] + lines
            + ["=yend size=%d crc32=%08x" % (len(data), binascii.crc32(data))])
for kind, lines in (("uu", uu), ("y", yenc(data))):
    cuts = [0, len(lines) // 3 + 1, 2 * len(lines) // 3 - 2, len(lines)]
    for n in range(3):
        head = "From: a@b.example\r\nSubject: serie.bin (%d/3)\r\nMessage-ID: <%s%d@x>\r\n\r\n" % (n + 1, kind, n)
        if n == 1:
            head += "\r\n\r\n"
        body = "\r\n".join(lines[cuts[n]:cuts[n + 1]]) + "\r\n"
        open(os.path.join(out, "%s_%d.eml" % (kind, n + 1)), "wb").write((head + body).encode("latin-1"))
)PY";

} // namespace

// The uuencoded and yEnc series are each joined with combiner and decoded. The decoder must see
// one block and rebuild the payload byte for byte.
TEST(CombinaisonArticles, DecoderFindsTheWholeEncodedBlock)
{
    QTemporaryDir dir;
    QProcess p;
    // The script writes into the folder given as its first argument; python3 is run from /usr/bin.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kSeries), dir.path()});
    // waitForFinished returns false if the script is still running after 30 seconds.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray payload = test::readFile(dir.path() + QStringLiteral("/payload.bin"));
    // The script writes 9000 random bytes plus the 256 byte values, 9256 in all, so a shorter file
    // means it stopped early.
    ASSERT_GT(payload.size(), 9000);

    TEncodageDecodage charsets;
    charsets.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
    for (const char *kind : {"uu", "y"}) {
        QList<TPartie> parties;
        for (int n = 1; n <= 3; ++n)
            parties << TPartie{test::readFile(dir.path() + QStringLiteral("/%1_%2.eml").arg(QLatin1StringView(kind)).arg(n)), nullptr};
        const QString dest = dir.path() + QStringLiteral("/Aff_%1/").arg(QLatin1StringView(kind));
        QDir().mkpath(dest);
        TMonMimeDecode dec;
        dec.EncodageDecodage = &charsets;
        // Connected before Reset and decoding so that every header start points the decoder at
        // dest, where serie.bin is written.
        QObject::connect(&dec, &TMimeDecode::OnHeaderBegin, [&] { dec.RepDestination = dest; });
        dec.Reset();
        dec.DecodeBytes(combinaison::combiner(parties));
        // Exactly one marker shows that the three bodies were read as one encoded block.
        EXPECT_EQ(dec.Marqueurs.size(), 1) << kind;
        EXPECT_EQ(test::readFile(dest + QStringLiteral("serie.bin")), payload) << kind;
    }
}

// The command-line combine tool takes the input files then the output path, and joins them in
// argument order.
TEST(CombinaisonArticles, ToolJoinsFilesInTheOrderGiven)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.eml"), b = dir.path() + QStringLiteral("/b.eml");
    const QString sortie = dir.path() + QStringLiteral("/combine.new");
    ASSERT_TRUE(test::writeFile(a, "Subject: x (1/2)\r\n\r\nun\r\n") && test::writeFile(b, "Subject: x (2/2)\r\n\r\n\r\ndeux\r\n"));
    // b is given before a, so b's article comes out whole, including its top empty lines, and a's
    // body follows.
    const test::ToolResult r = test::runTool({QStringLiteral("combine"), b, a, sortie});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(test::readFile(sortie), "Subject: x (2/2)\r\n\r\n\r\ndeux\r\nun");
    // With a single argument the tool exits with 2.
    EXPECT_EQ(test::runTool({QStringLiteral("combine"), a}).exitCode, 2);
    // An input file that cannot be read makes the tool exit with 1.
    EXPECT_EQ(test::runTool({QStringLiteral("combine"), a, dir.path() + QStringLiteral("/absent.eml"), sortie}).exitCode, 1);
}
