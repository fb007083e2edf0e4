// The article encoder: golden articles for every layout, each parsed back by Python's email
// package to the same parts and bytes; the transfer codings checked by independent decoders.
#include "compose/ArticleSortant.h"
#include "compose/CancelLock.h"
#include "compose/DescriptionJson.h"
#include "compose/EncodeMessage.h"
#include "display/charset/EncodageDecodage.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Fixture folder holding the JSON descriptions, the golden .eml files and check_article.py, all
// read by the tests below.
const QString kDossier = fixturePath(QStringLiteral("compose"));

// Runs /usr/bin/python3 (the Debian one, which has the yEnc modules) on a script.
QProcess *python(QProcess &p, const QStringList &args, const QByteArray &in = {})
{
    // Starts the interpreter at a fixed path; stdin is written and then closed, so scripts that
    // read all of stdin see end of input.
    p.start(QStringLiteral("/usr/bin/python3"), args);
    p.write(in);
    p.closeWriteChannel();
    // Waits up to 60 seconds without checking the outcome; callers read the exit code and output
    // from p afterwards.
    p.waitForFinished(60000);
    return &p;
}

TEncodageDecodage &conversion()
{
    static TEncodageDecodage c;
    static bool charge = false;
    if (!charge) {
        c.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        c.SetPreferred(QStringLiteral("iso-8859-15\nutf-8"));
        charge = true;
    }
    return c;
}

// Builds a description from the named JSON fixture and encodes it with every varying input pinned
// (clock, random draw, product string and cancel-lock secret), so a fixture always yields the same
// bytes; retour receives the description after its date is replaced.
TArticleEncode encoder(const QString &cas, TDescriptionMessage *retour = nullptr)
{
    TDescriptionMessage d;
    QString erreur;
    EXPECT_TRUE(DescriptionDepuisJson(readFile(kDossier + u'/' + cas + QStringLiteral(".json")), kDossier, d, &erreur))
        << erreur.toStdString();
    // Fixed instants with a fixed offset: the golden bytes never depend on the machine's zone.
    const QDateTime fixe(QDate(2026, 12, 13), QTime(10, 20, 30), QTimeZone(3600));
    // Only a description that already carries a date has it replaced; one without a date keeps
    // none.
    if (d.Date.isValid())
        d.Date = fixe;
    static const TCancelLock verrou(QByteArray("golden secret of the tests, 32+ bytes long"));
    TOptionsEncodage o;
    o.Horloge = [fixe] { return fixe; };
    o.Hasard = [](quint32) { return 4242u; };
    o.ProductString = QStringLiteral("Vostrel/test");
    o.CancelLock = &verrou;
    if (retour)
        *retour = d;
    return EncoderArticle(d, &conversion(), o);
}

} // namespace

TEST(EncodeMessage, GoldenArticlesParseBackToTheirParts)
{
    struct Cas {
        const char *nom;
        const char *arbre;
    };
    const Cas cas[] = {
        {"plain", "text/plain"},
        {"flowed8bit", "text/plain"},
        {"attachment", "multipart/mixed(text/plain,application/octet-stream,application/octet-stream,image/png)"},
        {"yenc", "text/plain"},
        {"html_alternative", "multipart/alternative(text/plain,text/html)"},
        {"html_related", "multipart/related(multipart/alternative(text/plain,text/html),image/png)"},
        {"html_mixed", "multipart/mixed(multipart/alternative(text/plain,text/html),application/octet-stream)"},
        {"html_mixed_related",
         "multipart/mixed(multipart/related(multipart/alternative(text/plain,text/html),image/png),application/octet-stream)"},
    };
    // With the variable set, each golden file is rewritten before the comparison, so that
    // comparison passes by construction and only the Python check still tests anything.
    const bool miseAJour = qEnvironmentVariableIsSet("VOSTREL_UPDATE_GOLDEN");
    QTemporaryDir tmp;
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        const TArticleEncode r = encoder(QString::fromLatin1(c.nom));
        const QString golden = kDossier + u'/' + QString::fromLatin1(c.nom) + QStringLiteral(".eml");
        if (miseAJour)
            writeFile(golden, r.octets);
        EXPECT_EQ(r.octets, readFile(golden)) << "rerun with VOSTREL_UPDATE_GOLDEN=1 after checking the change";
        const QString produit = tmp.filePath(QString::fromLatin1(c.nom) + QStringLiteral(".eml"));
        writeFile(produit, r.octets);
        QProcess p;
        // The script gets the produced article and its JSON description; its stdout is the MIME
        // tree compared with arbre, and a nonzero exit fails the case.
        python(p, {kDossier + QStringLiteral("/check_article.py"), produit,
                   kDossier + u'/' + QString::fromLatin1(c.nom) + QStringLiteral(".json")});
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.readAllStandardOutput().trimmed().toStdString(), c.arbre);
        // EnteteGenere is the byte count up to and including the CRLF of the last header line,
        // that is, the index of the first CRLF CRLF plus 2.
        EXPECT_EQ(r.EnteteGenere, r.octets.indexOf("\r\n\r\n") + 2) << "every header byte before the empty line";
    }
}

TEST(EncodeMessage, HeaderBlockOrderFormsAndCancelLock)
{
    TDescriptionMessage d;
    const TArticleEncode r = encoder(QStringLiteral("flowed8bit"), &d);
    // The header block is kept with its final CRLF; after the split on LF, each line keeps a
    // trailing CR.
    const QByteArray entete = r.octets.left(r.octets.indexOf("\r\n\r\n") + 2);
    QList<QByteArray> noms;
    // Lines starting with a space or TAB are folded continuations and are skipped, so each header
    // name appears once, in order.
    for (const QByteArray &l : entete.split('\n'))
        if (!l.isEmpty() && l[0] != ' ' && l[0] != '\t' && l.contains(':'))
            noms << l.left(l.indexOf(':'));
    EXPECT_EQ(noms, (QList<QByteArray>{"Subject", "From", "References", "Newsgroups", "Message-ID", "X-No-Archive",
                                       "Supersedes", "Cancel-Key", "Cancel-Lock", "X-Newsreader", "Date", "MIME-Version",
                                       "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_TRUE(entete.contains("From: =?iso-8859-15?Q?J=E9r=F4me_Testeur?= <jerome@example.test>\r\n")) << entete.toStdString();
    EXPECT_TRUE(entete.contains("Date: Sun, 13 Dec 2026 10:20:30 +0100\r\n"));
    // The lock and key match each other as a server checks them (RFC 8315 section 5).
    const TCancelLock cl(QByteArray("golden secret of the tests, 32+ bytes long"));
    EXPECT_TRUE(entete.contains(QByteArray("Cancel-Lock: " + cl.verrou("<flowed.1@example.test>") + "\r\n")));
    EXPECT_TRUE(entete.contains(QByteArray("Cancel-Key: " + cl.cle("<old.1@example.test>") + "\r\n")));
    EXPECT_TRUE(TCancelLock::correspond(cl.cle("<flowed.1@example.test>"), cl.verrou("<flowed.1@example.test>")));

    // An e-mail: Message-ID and X-Message-ID before To, X-Mailer, no lock.
    d.Email = true;
    d.To = QStringLiteral("marie@example.test");
    d.Supersedes.clear();
    TOptionsEncodage o;
    o.CancelLock = &cl;
    const QByteArray mail = EncoderArticle(d, &conversion(), o).octets;
    EXPECT_LT(mail.indexOf("X-Message-ID: <flowed.1@example.test>"), mail.indexOf("To: marie@example.test"));
    EXPECT_TRUE(mail.contains("X-Mailer: "));
    EXPECT_FALSE(mail.contains("Cancel-Lock"));
    EXPECT_FALSE(mail.contains("Newsgroups"));
}

TEST(EncodeMessage, FromForms)
{
    struct Cas {
        const char *nom;
        bool encoder;
        const char *attendu;
    };
    const Cas cas[] = {
        {"Jean Test", true, "Jean Test <j@x.test>"},
        {"Test, Jean", true, "\"Test, Jean\" <j@x.test>"},
        {"Jean \"JT\" (x) \\", false, "\"Jean \\\"JT\\\" \\(x\\) \\\\\" <j@x.test>"},
        {"", true, "j@x.test"},
    };
    // A plain name is written bare, a name with a comma is quoted, with encoding off the quotes,
    // parentheses and backslash are escaped inside a quoted string, and an empty name leaves the
    // bare address.
    for (const Cas &c : cas)
        EXPECT_EQ(entetes::from(QString::fromUtf8(c.nom), QStringLiteral("j@x.test"), c.encoder, &conversion()), c.attendu)
            << c.nom;
}

TEST(EncodeMessage, EveryHeaderLineIsChecked)
{
    struct Cas {
        QByteArray ligne;
        bool bonne;
    };
    const Cas cas[] = {
        {"X-A: simple", true},
        {"X-A: folded\r\n continued\r\n\tagain", true},
        {"X-A: cr\rinside", false},
        {"X-A: lf\ninside", false},
        {QByteArray("X-A: nul\0inside", 15), false},
        {"X-A: crlf\r\nNot-A-Fold: x", false},
        {"X-A: ends with crlf\r\n", false},
        {"no colon here", false},
        {"Bad Name: x", false},
        {"X-A: " + QByteArray(997, 'v'), true},
        {"X-A: " + QByteArray(998, 'v'), false},
        {"X-A: short\r\n " + QByteArray(996, 'v'), true},
        {"X-A: short\r\n " + QByteArray(998, 'v'), false},
    };
    // An empty return means accepted. The length cases pin the limits: "X-A: " plus 997 bytes
    // (1002 in all) passes and plus 998 fails, while a continuation of a space plus 996 bytes
    // passes and plus 998 fails.
    for (const Cas &c : cas)
        EXPECT_EQ(entetes::verifierLigne(c.ligne).isEmpty(), c.bonne) << c.ligne.left(60).toStdString();

    // The refusal stops the send with the user's message, the line cut after ":" + 80 characters.
    const QString m = entetes::verifierLigne(QByteArray("X-A: " + QByteArray(1200, 'v')));
    // The expected message shows the first 83 characters of the line ("X-A: " and 78 v) followed
    // by "...".
    EXPECT_EQ(m, QStringLiteral("Ligne trop longue : \r\n   X-A: ") + QString(78, u'v') + QStringLiteral("...\r\nLe message ne peut pas être envoyé"))
        << m.toStdString();

    // Values from the description, the extra memo and plug-ins all pass the check.
    TDescriptionMessage d;
    d.Sujet = QStringLiteral("x");
    d.Newsgroups = QStringLiteral("vostrel.test");
    d.Texte = QStringLiteral("t");
    // Each modifier breaks one field of a fresh copy of d, so each throw comes from that field
    // alone.
    for (const auto &modifier : std::initializer_list<std::function<void(TDescriptionMessage &)>>{
             [](TDescriptionMessage &x) { x.Sujet = QString(1200, u'a'); },
             [](TDescriptionMessage &x) { x.Keywords = QStringLiteral("a\rb"); },
             [](TDescriptionMessage &x) { x.LignesSupplementaires = {QStringLiteral("No colon")}; },
             [](TDescriptionMessage &x) { x.LignesPlugins = {QStringLiteral("X-P: ") + QString(1000, u'p')}; },
             [](TDescriptionMessage &x) { x.MessageID = QStringLiteral("<no at sign>"); },
             [](TDescriptionMessage &x) { x.FichiersJoint = {QStringLiteral("/no/such/file")}; },
         }) {
        TDescriptionMessage e = d;
        modifier(e);
        EXPECT_THROW(EncoderArticle(e, &conversion()), TMimeEncodeException);
    }
    // The plug-ins' hook may replace a value or drop its line; a long References is folded.
    TOptionsEncodage o;
    // Setting Subject replaces its value, while clearing Newsgroups removes the whole header line.
    o.FiltreEntete = [](const QByteArray &nom, QString &v) {
        if (nom == "Subject")
            v = QStringLiteral("filtered");
        if (nom == "Newsgroups")
            v.clear();
    };
    QString refs;
    // Sixty references, each followed by a space, make a value far longer than one line, which
    // forces folding.
    for (int i = 0; i < 60; ++i)
        refs += QStringLiteral("<ref.%1@example.test> ").arg(i);
    d.References = refs;
    const QByteArray a = EncoderArticle(d, &conversion(), o).octets;
    EXPECT_TRUE(a.startsWith("Subject: filtered\r\n"));
    EXPECT_FALSE(a.contains("Newsgroups"));
    // The last reference is followed directly by CRLF and X-Newsreader, so References ends right
    // before that header.
    EXPECT_TRUE(a.contains("<ref.59@example.test>\r\nX-Newsreader"));
}

TEST(EncodeMessage, QuotedPrintableKeepsLinesShortAndDecodesBack)
{
    // Inputs around the 76-column limit: an escape landing on the break, a literal "=", whitespace
    // before line ends, a long run of spaces, lone LF and CR, and empty input.
    const QByteArray cas[] = {
        QByteArray(200, 'a'),
        QByteArray(74, 'x') + "\xc3\xa9" + QByteArray(80, 'y'),  // escapes that fall on the break
        QByteArray(73, 'x') + "=" + QByteArray(10, 'z'),
        "trailing space \r\ntrailing tab\t\r\n\r\n end",
        QByteArray(300, ' ') + "x",
        "lone\nlf and lone\rcr",
        "",
    };
    for (const QByteArray &t : cas) {
        const QByteArray qp = mimecodage::quotedPrintable(t);
        for (const QByteArray &l : qp.split('\n')) {
            // Splitting on LF leaves a CR at the end of each line, which is dropped before
            // measuring.
            const QByteArray ligne = l.endsWith('\r') ? l.chopped(1) : l;
            EXPECT_LE(ligne.size(), 76) << ligne.toStdString();
            // The pattern matches a line ending in "=" or "=" plus one hex digit. Excluding the
            // "=" case leaves only a cut escape, which must not occur, while a final soft-break
            // "=" is allowed.
            EXPECT_FALSE(QRegularExpression(QStringLiteral("=[0-9A-F]?$")).match(QString::fromLatin1(ligne)).hasMatch()
                         && !ligne.endsWith('='));
            EXPECT_FALSE(ligne.endsWith(' ') || ligne.endsWith('\t')) << ligne.toStdString();
        }
        QProcess p;
        python(p, {QStringLiteral("-c"), QStringLiteral("import quopri,sys;sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))")},
               qp);
        // Python's quopri must return the input with its line ends normalized, not the raw input.
        EXPECT_EQ(p.readAllStandardOutput(), mimecodage::normaliserFinsDeLigne(t)) << qp.toStdString();
    }
}

TEST(EncodeMessage, YEncOfEveryByteDecodesWithIndependentDecoders)
{
    // Three passes over every byte value, so each value is encoded at several positions along a
    // line.
    QByteArray donnees;
    for (int tour = 0; tour < 3; ++tour)
        for (int b = 0; b < 256; ++b)
            donnees.append(char(b));
    donnees += QByteArray(300, char(0xF6)) + QByteArray(130, char(0xE0));  // runs of encoded space and TAB
    const QByteArray y = mimecodage::yencLignes(donnees);
    // A single 0xD6 byte comes out escaped as "=@", so escaping also applies to the first byte of
    // a line.
    EXPECT_TRUE(mimecodage::yencLignes(QByteArray(1, char(0xD6))).startsWith("=@"));
    for (const QByteArray &l : y.split('\n')) {
        // Without its CR, each line must hold no CR or NUL, be at most 129 bytes long, and have no
        // space or TAB at either end.
        const QByteArray ligne = l.endsWith('\r') ? l.chopped(1) : l;
        EXPECT_FALSE(ligne.contains('\r') || ligne.contains('\0'));
        EXPECT_LE(ligne.size(), 129);
        if (!ligne.isEmpty()) {
            EXPECT_NE(ligne.front(), ' ');
            EXPECT_NE(ligne.front(), '\t');
            EXPECT_NE(ligne.back(), ' ');
            EXPECT_NE(ligne.back(), '\t');
        }
    }
    // Decodes with _yenc after removing CRLFs, then wraps the same lines in =ybegin/=yend with
    // that result's size and crc32. It decodes again with sabyenc3 and writes the data only if
    // both decoders agree, otherwise "differ".
    const QString script = QStringLiteral(
        "import sys,_yenc,sabyenc3,zlib\n"
        "d=sys.stdin.buffer.read()\n"
        "a=_yenc.decode_string(d.replace(b'\\r\\n',b''))[0]\n"
        "block=b'=ybegin line=128 size=%d name=x\\r\\n'%len(a)+d+b'=yend size=%d crc32=%08x\\r\\n'%(len(a),zlib.crc32(a))\n"
        "b=sabyenc3.decode_usenet_chunks([block])[0]\n"
        "sys.stdout.buffer.write(a if a==b else b'differ')\n");
    QProcess p;
    python(p, {QStringLiteral("-c"), script}, y);
    EXPECT_EQ(p.readAllStandardOutput(), donnees) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(EncodeMessage, PlainTextTrimmingAndEmptyMessage)
{
    TEncodeMessage enc;
    enc.CharSet.clear();
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    b.write("Subject: x\r\n");
    enc.EncodePlain("\n  \n   indented\nend \n\n", &b, false);
    // Leading blank and whitespace-only lines are dropped and the kept indentation stays. The
    // trailing space and trailing newlines are removed, and LF becomes CRLF.
    EXPECT_TRUE(b.data().endsWith("\r\n\r\n   indented\r\nend"));
    EXPECT_FALSE(enc.MessageVide);
    // 12 is the length of "Subject: x\r\n" already written to the buffer, added to the two headers
    // the encoder appends.
    EXPECT_EQ(enc.EnteteGenere, 12 + qsizetype(strlen("Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n")));

    QBuffer vide;
    vide.open(QIODevice::WriteOnly);
    // A body holding only spaces, TAB and line ends is flagged as empty.
    enc.EncodePlain(" \r\n \t ", &vide, false);
    EXPECT_TRUE(enc.MessageVide);
    EXPECT_THROW(enc.EncodePlain("x", nullptr, false), TMimeEncodeException);
    EXPECT_THROW(TCustomEncodeMessage::CheckAttachments({QStringLiteral("/no/such/a"), QStringLiteral("/no/such/b")}),
                 TMimeEncodeException);
    // Throws again to read the message, which names only the one missing file that was checked
    // first.
    try {
        TCustomEncodeMessage::CheckAttachments({QStringLiteral("/no/such/a"), QStringLiteral("/no/such/b")});
    } catch (const TMimeEncodeException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Fichier inexistant :\r\n/no/such/b"));  // the last entry first
    }

    // A line beyond 998 octets is carried in quoted-printable rather than rewrapped.
    QBuffer longue;
    longue.open(QIODevice::WriteOnly);
    enc.CharSet = QStringLiteral("utf-8");
    enc.EncodePlain(QByteArray(1500, 'w'), &longue, false);
    EXPECT_TRUE(longue.data().contains("Content-Transfer-Encoding: quoted-printable\r\n"));
}

TEST(EncodeMessage, AttachmentNamesAreQuotedOrEncoded)
{
    // ASCII with quotes and a backslash becomes a quoted string with escapes, while a non-ASCII
    // name takes the RFC 2231 form with utf-8 and percent-encoding.
    EXPECT_EQ(mimecodage::parametre("name", QStringLiteral("a \"b\" \\c.txt")), "name=\"a \\\"b\\\" \\\\c.txt\"");
    EXPECT_EQ(mimecodage::parametre("filename", QStringLiteral("été 1.txt")), "filename*=utf-8''%C3%A9t%C3%A9%201.txt");
    // Python reads both forms back to the name.
    QProcess p;
    python(p, {QStringLiteral("-c"),
               QStringLiteral("import email,sys\n"
                              "m=email.message_from_bytes(sys.stdin.buffer.read())\n"
                              "sys.stdout.buffer.write(m.get_filename().encode('utf-8'))")},
           "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
               + mimecodage::parametre("filename", QStringLiteral("été \"q\".txt")) + "\r\n\r\nx");
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("été \"q\".txt"));
}

TEST(EncodeMessage, HtmlMetaAgreesWithTheDeclaredCharset)
{
    // Each charset inside a meta tag is set to the target, whatever the quoting or the case of the
    // tag, and "charset=keep" in the body text is left alone.
    EXPECT_EQ(TEncodeMessage::accorderMeta("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                                           "<META CHARSET='x'><p>charset=keep</p>",
                                           "utf-8"),
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><META CHARSET='utf-8'><p>charset=keep</p>");
    // With no charset given, pure ASCII yields us-ascii and a UTF-8 sequence yields utf-8.
    EXPECT_EQ(TEncodeMessage::charsetHtml(QString(), "abc"), "us-ascii");
    EXPECT_EQ(TEncodeMessage::charsetHtml(QString(), "\xc3\xa9"), "utf-8");
}

TEST(EncodeMessage, FileNamesAndContentIdsNeverBreakALine)
{
    QTemporaryDir tmp;
    // A file name holding CRLF and header-like text, to check that nothing in it reaches the
    // article as a line of its own.
    const QString chemin = tmp.filePath(QStringLiteral("evil\r\nX-Injected: 1.bin"));
    ASSERT_TRUE(writeFile(chemin, "data"));
    for (const bool yenc : {true, false}) {
        TEncodeMessage enc;
        enc.YEncodage = yenc;
        enc.NomFichierAvecCID = true;
        // The text after "*" is taken as the content id, and it too holds CRLF.
        enc.setFichiersJoint({chemin + QStringLiteral("*cid:a\r\nb@c")});
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        enc.EncodePlain("text", &b, false);
        EXPECT_FALSE(b.data().contains("\r\nX-Injected")) << b.data().toStdString();
        EXPECT_FALSE(b.data().contains("\nb@c"));
        // With yEnc the CR and LF of the name become underscores, and with MIME the content id
        // loses them.
        EXPECT_TRUE(b.data().contains(yenc ? "name=evil__X-Injected: 1.bin\r\n" : "Content-ID: <ab@c>\r\n"));
    }
}
