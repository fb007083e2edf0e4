// Splitting into message/partial pieces (joined back by Python, byte for byte), the cancel
// article and its queue check, and Cancel-Lock against an independent computation.
#include "compose/AnnulationMessage.h"
#include "compose/CancelLock.h"
#include "compose/DecoupageArticle.h"
#include "compose/EncodeMessage.h"
#include "store/SecretStore.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Joins pieces the way a reader does (RFC 2046 section 5.2.2): Python's email package reads each
// piece's header, the bodies are put together in "number" order. Prints the joined bytes; fails
// when ids, totals or numbers disagree.
const char *const kJoindre = R"(
import email, email.policy, sys
pieces = []
for path in sys.argv[1:]:
    raw = open(path, 'rb').read()
    head, sep, body = raw.partition(b'\r\n\r\n')
    m = email.message_from_bytes(head + b'\r\n\r\n', policy=email.policy.compat32)
    assert m.get_content_type() == 'message/partial', m.get_content_type()
    assert body, 'empty piece ' + path
    pieces.append((int(m.get_param('number')), int(m.get_param('total')), m.get_param('id'), body, m['Subject'], m['Message-ID']))
pieces.sort()
assert [p[0] for p in pieces] == list(range(1, len(pieces) + 1)), 'numbers'
assert {p[1] for p in pieces} == {len(pieces)}, 'totals'
assert len({p[2] for p in pieces}) == 1, 'ids'
for p in pieces:
    sys.stderr.write('%s|%s\n' % (p[4], p[5]))
sys.stdout.buffer.write(b''.join(p[3] for p in pieces))
)";

// Builds a test article: a header with a folded References line, an optional Message-ID, and a
// body of numbered lines. Each body line is a six-digit index, a blank and one letter repeated, as
// in "000000 aaaa…", taking 6 + 1 + 60 + 2 = 69 bytes at the default length.
QByteArray article(int lignesCorps, bool avecId, int longueurLigne = 60)
{
    QByteArray a = "Subject: Big\r\nFrom: a@b.test\r\nNewsgroups: vostrel.test\r\nX-Dropped: yes\r\nReferences: <r.1@x>\r\n <r.2@x>\r\n";
    if (avecId)
        a += "Message-ID: <big.1@example.test>\r\n";
    a += "MIME-Version: 1.0\r\n\r\n";
    // The letter cycles through a to z, so pieces cut in the wrong place would not join back to
    // the same bytes.
    for (int i = 0; i < lignesCorps; ++i)
        a += QByteArray::number(i).rightJustified(6, '0') + ' ' + QByteArray(longueurLigne, char('a' + i % 26)) + "\r\n";
    return a;
}

} // namespace

TEST(DecoupageArticle, PiecesJoinBackByteForByte)
{
    const TDecoupage quand{QDateTime(QDate(2026, 12, 13), QTime(10, 20)), 123456};
    struct Cas {
        const char *nom;
        QByteArray article;
        qint64 limite;
        // The expected number of pieces; 0 means only that there must be more than one.
        int pieces;  // 0: more than one, any number
        const char *premierSujet;
    };
    // A header line with no blank line after it, so the whole article is header.
    QByteArray sansBlanc = QByteArray("Subject: none\r\n") + QByteArray(5000, 'n');
    // A 9000-byte line, longer than a 2048-byte piece, placed between two article fragments.
    QByteArray ligneGeante = article(3, true) + QByteArray(9000, 'g') + "\r\n" + article(40, false).mid(100);
    const Cas cas[] = {
        {"three pieces", article(60, true), 2048, 3, "Big (1/3)"},
        {"twelve pieces", article(250, true), 1800, 12, "Big (01/12)"},
        {"without Message-ID", article(60, false), 2048, 0, nullptr},
        {"a line longer than a piece", ligneGeante, 2048, 0, nullptr},
        {"no blank line", sansBlanc, 1500, 0, nullptr},
        {"limit below the header", article(40, true), 100, 0, nullptr},
    };
    QTemporaryDir tmp;
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        const QList<QByteArray> pieces = DecouperArticle(c.article, c.limite, quand);
        // Every case is big enough to be split.
        ASSERT_GT(pieces.size(), 1);
        if (c.pieces) {
            EXPECT_EQ(pieces.size(), c.pieces);
        }
        // The join script runs from `-c` and gets the piece files as arguments.
        QStringList fichiers{QStringLiteral("-c"), QString::fromLatin1(kJoindre)};
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            const QString f = tmp.filePath(QStringLiteral("p%1").arg(k));
            writeFile(f, pieces[k]);
            fichiers << f;
            // Each piece is a message/partial with the same id, its own number from 1 and the
            // total count.
            EXPECT_TRUE(pieces[k].contains(QByteArray("Content-Type: message/partial; id=\"partial_vostrel_1213261020.123456\"; number="
                                                      + QByteArray::number(k + 1) + "; total=" + QByteArray::number(pieces.size()))));
            // Pieces get their own "part" Message-IDs only when the article had one.
            EXPECT_EQ(pieces[k].contains("Message-ID: <part"), c.article.contains("Message-ID:"));
            // The X-Dropped line is in no piece's header; it travels inside the first piece's body
            // with the rest of the original header.
            EXPECT_FALSE(pieces[k].left(pieces[k].indexOf("\r\n\r\n")).contains("X-Dropped"))
                << "only the first piece's body holds the other lines";
        }
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), fichiers);
        // The script can take a long while, so the wait is up to 60 seconds.
        p.waitForFinished(60000);
        const QByteArray err = p.readAllStandardError();
        // A non-zero exit means the script found a mismatch in numbers, totals or ids; its stderr
        // says which.
        ASSERT_EQ(p.exitCode(), 0) << err.toStdString();
        // The joined bodies must equal the original article byte for byte.
        EXPECT_EQ(p.readAllStandardOutput(), c.article);
        if (c.premierSujet) {
            // The first piece's subject is numbered, zero-padded to two digits when there are 12
            // pieces, and its Message-ID is "part1." followed by the original ID.
            EXPECT_TRUE(err.startsWith(QByteArray(QByteArray(c.premierSujet) + "|<part1.big.1@example.test>"))) << err.toStdString();
        }
        // The common lines, a folded one whole, come first in every piece.
        if (c.article.contains("References")) {
            // The common header lines come first in the last piece, and the folded References
            // keeps its continuation line.
            EXPECT_TRUE(pieces.last().startsWith("From: a@b.test\r\nNewsgroups: vostrel.test\r\nReferences: <r.1@x>\r\n <r.2@x>\r\n"));
        }
    }
    // Small enough, or no limit: the article itself.
    EXPECT_EQ(DecouperArticle(article(3, true), 0, quand), QList<QByteArray>{article(3, true)});
    EXPECT_EQ(DecouperArticle(article(3, true), 100000, quand), QList<QByteArray>{article(3, true)});
}

TEST(CancelLock, MatchesAnIndependentComputation)
{
    // The secret is at least 32 bytes long, like the other secrets used in these tests.
    const QByteArray secret = "a secret of at least thirty-two bytes!";
    const TCancelLock cl(secret);
    // RFC 8315 section 4: key = base64(HMAC-SHA256(secret, Message-ID)), lock = base64(SHA-256(key)).
    QProcess p;
    // The Python script prints the key on its first line and the lock on its second, both with the
    // "sha256:" prefix.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import hmac,hashlib,base64,sys\n"
                                                  "k=base64.b64encode(hmac.new(sys.argv[1].encode(),sys.argv[2].encode(),hashlib.sha256).digest())\n"
                                                  "print('sha256:'+k.decode()); print('sha256:'+base64.b64encode(hashlib.sha256(k).digest()).decode())"),
             QString::fromLatin1(secret), QStringLiteral("<m.1@example.test>")});
    p.waitForFinished(30000);
    // Split on newline, so `value(0)` is the key and `value(1)` the lock.
    const QList<QByteArray> l = p.readAllStandardOutput().split('\n');
    EXPECT_EQ(cl.cle("<m.1@example.test>"), l.value(0));
    EXPECT_EQ(cl.verrou("<m.1@example.test>"), l.value(1));
    // RFC 8315 section 2.3's own example, and a lock list holding several elements.
    EXPECT_TRUE(TCancelLock::correspond("sha1:aaaBBBcccDDDeeeFFF", "sha256:xyz= sha1:bNXHc6ohSmeHaRHHW56BIWZJt+4="));
    // Changing one character of the key makes it match nothing.
    EXPECT_FALSE(TCancelLock::correspond("sha1:aaaBBBcccDDDeeeFFG", "sha1:bNXHc6ohSmeHaRHHW56BIWZJt+4="));
    // A key made from another secret must not open this secret's lock.
    EXPECT_FALSE(TCancelLock::correspond(TCancelLock("other secret, also long enough....").cle("<m.1@example.test>"),
                                         cl.verrou("<m.1@example.test>")));

    // The installation's secret is drawn once and kept in the secret store.
    TempRoot root;
    // A secret store kept in a file under a temporary root.
    FileSecretStore store(root.path() + QStringLiteral("secrets.vrx"));
    // The first call draws a secret and stores it.
    const TCancelLock premier = TCancelLock::fromStore(store);
    ASSERT_TRUE(premier.valid());
    // A second call on the same store gives the same key, so no new secret is drawn.
    EXPECT_EQ(TCancelLock::fromStore(store).cle("<x@y>"), premier.cle("<x@y>"));
    FileSecretStore relu(root.path() + QStringLiteral("secrets.vrx"));
    // A store opened again on the same file gives the same key, so the secret is kept in the file.
    EXPECT_EQ(TCancelLock::fromStore(relu).cle("<x@y>"), premier.cle("<x@y>"));
}

TEST(Annulation, CancelArticleAndQueueCheck)
{
    // The secret is at least 32 bytes long.
    const TCancelLock cl(QByteArray("the secret of this installation, 32+"));
    TAnnulation a;
    a.From = "Jean <jean@example.test>";
    a.Newsgroup = QStringLiteral("vostrel.test");
    a.MessageID = "<cancel.1@example.test>";
    // 986 "s" bytes and two 2-byte "é", 990 bytes in all. A cut at 987 would split the first "é",
    // so the expected subject stops at the 986 "s".
    a.Sujet = QByteArray(986, 's') + "\xc3\xa9\xc3\xa9";  // the cut at 987 falls inside a character
    a.Cible = "<target.1@example.test>";
    a.Numero = 42;
    a.Date = QDateTime(QDate(2026, 12, 13), QTime(10, 0), QTimeZone(0));
    a.ProductString = QStringLiteral("Vostrel/test");
    // The header lines come in a fixed order. The Cancel-Key is made from the target's ID and the
    // Cancel-Lock from the cancel article's own ID, and the body is a fixed message.
    const QByteArray art = ConstruireAnnulation(a, &cl);
    EXPECT_EQ(art, "From: Jean <jean@example.test>\r\nNewsgroups: vostrel.test\r\nMessage-ID: <cancel.1@example.test>\r\n"
                   "Subject: " + QByteArray(986, 's') + "\r\nControl: cancel <target.1@example.test>\r\nX-Origine-Ref: 42\r\n"
                   "X-Newsreader: Vostrel/test\r\nDate: Sun, 13 Dec 2026 10:00:00 GMT\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"
                   "Cancel-Key: " + cl.cle("<target.1@example.test>") + "\r\nCancel-Lock: " + cl.verrou("<cancel.1@example.test>")
                   + "\r\n\r\nMessage supprimé par Vostrel\r\n")
        << art.toStdString();
    // A cancel made by someone other than the owner gets an extra body line saying so.
    a.Proprietaire = false;
    EXPECT_TRUE(ConstruireAnnulation(a, &cl).endsWith("Vostrel\r\n(pas supprimé par le propriétaire)\r\n"));
    // The plug-ins' filter may drop a line: without Newsgroups the cancel is refused.
    EXPECT_THROW(ConstruireAnnulation(a, &cl, [](const QByteArray &n, QString &v) { if (n == "Newsgroups") v.clear(); }),
                 TMimeEncodeException);

    struct Cas {
        QByteArray article;
        bool valide;
    };
    // A header end and a one-line body, added to each case's header.
    const QByteArray corps = "\r\n\r\nbody\r\n";
    // Valid means a header holding exactly one Message-ID with an "@", a Newsgroups list without
    // blanks and a Control line reading "cancel" with exactly one bracketed ID. The Control name
    // and "cancel" match in any case, and extra blanks are allowed. A Control line inside the body
    // does not count.
    const Cas cas[] = {
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\nControl: cancel <t@d>" + corps, true},
        {"Newsgroups: a.b,c.d\r\nMessage-ID: <c@d>\r\ncontrol:   CANCEL   <t@d>" + corps, true},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\nControl: cancel t@d" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\nControl: cancel <t@d> <u@d>" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\nControl: newgroup a.b" + corps, false},
        {"Message-ID: <c@d>\r\nControl: cancel <t@d>" + corps, false},
        {"Newsgroups: a b\r\nMessage-ID: <c@d>\r\nControl: cancel <t@d>" + corps, false},
        {"Newsgroups: a.b\r\nControl: cancel <t@d>" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <no-at>\r\nControl: cancel <t@d>" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\nMessage-ID: <e@d>\r\nControl: cancel <t@d>" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\n\r\nControl: cancel <t@d>\r\n", false},  // in the body
        // One "@" between id-left and id-right; only a bracketed id-right may hold another.
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\nControl: cancel <t@u@d>" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d@e>\r\nControl: cancel <t@d>" + corps, false},
        {"Newsgroups: a.b\r\nMessage-ID: <c@d>\r\nControl: cancel <t@[u@d]>" + corps, true},
    };
    // An empty result from the check means the article is accepted.
    for (const Cas &c : cas)
        EXPECT_EQ(VerifierAnnulation(c.article).isEmpty(), c.valide) << c.article.toStdString();
}
