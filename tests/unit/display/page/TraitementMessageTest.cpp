// The page built from a body: quotes by depth, hidden quotes, signature, markers, header block,
// HTML bodies cleaned, and the lists behind smileys and header labels.
#include "display/page/HtmlSanitizer.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::TempRoot;

namespace {

// Splits on '\n' alone, so the test text becomes the line list that format rewrites in place.
QStringList lines(const char *text)
{
    return QString::fromUtf8(text).split(u'\n');
}

// The message part of a plain page: from the lemessage divs to the last line before the attachments.
QString body(const QStringList &page)
{
    // Drops the first two and last two lines. For a page of 10 lines this keeps indexes 2 to 7.
    return page.mid(2, page.size() - 4).join(u'\n');
}

// Every test starts with a single smiley, ":-)" shown in the bar with image ../Smileys/s.png, and
// header mode 0 unless the test sets another.
struct Fixture {
    TempRoot root;
    TMonSmileyEntete lists{root.ctx};
    TTraitementMessage f{root.ctx, &lists};
    Fixture()
    {
        lists.setSmileys({{QStringLiteral(":-)"), true, QStringLiteral("../Smileys/s.png")}});
        f.options.AffichageEntete = 0;
    }
    // format rewrites the list in place. The article given is empty: no files, no attachments, no
    // header lines.
    QStringList run(const char *text, bool html = false)
    {
        QStringList l = lines(text);
        TArticleAffiche a;
        f.format(l, html, a);
        return l;
    }
};

} // namespace

// "> > > trois" has depth 3 and nests divs X0 to X2, keeping the blank before the text. "> un :-)"
// has depth 1, and its smiley becomes an img. A bare ">" gives &nbsp; in X0. The "-- " line opens
// the signature div, which holds every line after it.
TEST(TraitementMessageTest, QuoteDepthsAndSignature)
{
    Fixture fx;
    const QStringList page = fx.run("Texte\n> > > trois\n> un :-)\n>\nfin\n-- \nsig\nne");
    EXPECT_EQ(body(page).toStdString(),
              "<div id=\"lemessage\"><div id=\"lemessage2\">Texte<br>\n"
              "<div id=\"X0\"><div id=\"X1\"><div id=\"X2\"> trois</div></div></div>\n"
              "<div id=\"X0\"> un <img smil=\":-)\" alt=\":-)\" src=\"../Smileys/s.png\"></div>\n"
              "<div id=\"X0\">&nbsp;</div>\n"
              "fin<br>\n"
              "</div></div><div id=\"signature\"><div id=\"separateur\">-- </div>\n"
              "sig<br>\n"
              "ne<br></div>");
    // The first page line carries the Content-Security-Policy meta; the last closes body and html.
    EXPECT_TRUE(page.first().startsWith(u"<html><HEAD><meta http-equiv=\"Content-Security-Policy\""));
    EXPECT_EQ(page.last(), u"</body></html>");
}

TEST(TraitementMessageTest, CitationNormaleAndDepthElevenWraps)
{
    Fixture fx;
    // With CitationNormale, ">> deux" keeps its markers, escaped as &gt;&gt;, in a single X1 div.
    // The message wrapper becomes lemessage3 instead of lemessage2.
    fx.f.options.CitationNormale = true;
    EXPECT_EQ(body(fx.run(">> deux")), u"<div id=\"lemessage\"><div id=\"lemessage3\"><div id=\"X1\">&gt;&gt; deux</div>\n</div></div></div>");
    fx.f.options.CitationNormale = false;
    // Eleven '>' markers give ids X0 to X9 and then X0 again, so the depth index wraps after ten.
    const QString deep = body(fx.run(">>>>>>>>>>> onze"));
    QStringList ids;
    for (const auto &m : QRegularExpression(QStringLiteral("id=\"(X\\d)\"")).globalMatch(deep))
        ids << m.captured(1);
    EXPECT_EQ(ids.join(u','), u"X0,X1,X2,X3,X4,X5,X6,X7,X8,X9,X0");
}

TEST(TraitementMessageTest, HiddenQuotesAndTheirNotice)
{
    Fixture fx;
    // Style 2 replaces each quoted run with one notice at the depth of its first line. "> a","> b"
    // becomes a notice in X0, and the blank line after that run disappears too. The run starting
    // at "> > c" gives a notice nested in X0 and X1.
    fx.f.options.StyleFormatage = 2;
    const char *text = "> a\n> b\n\nmilieu\n> > c\n>\n> d";
    EXPECT_EQ(body(fx.run(text)),
              u"<div id=\"lemessage\"><div id=\"lemessage2\"><div id=\"X0\">Zone supprimée ...</div>\n"
              "milieu<br>\n"
              "<div id=\"X0\"><div id=\"X1\">Zone supprimée ...</div></div>\n</div></div></div>");
    // With the notice turned off, the hidden runs leave nothing behind.
    fx.f.options.AfficherInfoSuppressionQuotage = false;
    EXPECT_EQ(body(fx.run(text)), u"<div id=\"lemessage\"><div id=\"lemessage2\">milieu<br>\n</div></div></div>");
    // Level 3 keeps depth 1 and hides depth 2 and deeper.
    fx.f.options.StyleFormatage = 3;
    fx.f.options.AfficherInfoSuppressionQuotage = true;
    // The depth-1 line stays as text, and the depth-2 line becomes a notice at its own depth.
    EXPECT_EQ(body(fx.run("> un\n> > deux")),
              u"<div id=\"lemessage\"><div id=\"lemessage2\"><div id=\"X0\"> un</div>\n"
              "<div id=\"X0\"><div id=\"X1\">Zone supprimée ...</div></div>\n</div></div></div>");
}

// Style 0 only escapes HTML and adds <br>. Two blanks become "&nbsp; ", while asterisks, quote
// markers and smileys stay as plain text.
TEST(TraitementMessageTest, StyleZeroOnlyEscapesAndBreaksLines)
{
    Fixture fx;
    fx.f.options.StyleFormatage = 0;
    const QStringList page = fx.run("a  <b> & *c*\n> d :-)");
    EXPECT_EQ(page.mid(1, 2).join(u'\n'), u"a&nbsp; &lt;b&gt; &amp; *c*<br>\n&gt; d :-)<br>");
}

TEST(TraitementMessageTest, MarkersOnlyForFilesOfTheArticle)
{
    Fixture fx;
    // IMG markers wrap a file name. An ELSE marker holds a link target and a shown name, separated
    // by ELSE_TMP_666. A marker becomes HTML only when its name is in a.fichiers, so
    // "../../etc/x.png" stays as raw text. The last marker's target holds a quote followed by
    // onclick; the test checks that no tag ends up with an onclick attribute.
    QStringList l = lines("IMG_BEGIN_666photo.jpgIMG_END_666\nsuite\n"
                          "ELSE_BEGIN_666mon%20doc.pdfELSE_TMP_666mon doc.pdfELSE_END_666\n"
                          "IMG_BEGIN_666../../etc/x.pngIMG_END_666\n"
                          "ELSE_BEGIN_666x\" onclick=\"alert(1)ELSE_TMP_666faux.binELSE_END_666");
    TArticleAffiche a;
    a.fichiers = QStringList{QStringLiteral("photo.jpg"), QStringLiteral("mon doc.pdf"), QStringLiteral("faux.bin")};
    fx.f.format(l, false, a);
    const QString b = body(l);
    // An image marker turns into a rule plus a centred paragraph, and the next line's text follows
    // it directly.
    EXPECT_TRUE(b.contains(u"<hr size=\"1\" width=\"50%\" id=\"sepimg\"><p align=\"center\"><img src=\"./photo.jpg\" alt=\"photo.jpg\"></p>suite<br>"));
    EXPECT_TRUE(b.contains(u"<a href=\"mon%20doc.pdf\">mon doc.pdf</a></p>"));
    EXPECT_TRUE(b.contains(u"IMG_BEGIN_666../../etc/x.pngIMG_END_666"));
    EXPECT_FALSE(b.contains(QRegularExpression(QStringLiteral("<[^>]*onclick"))));
}

TEST(TraitementMessageTest, HeaderBlockModes)
{
    Fixture fx;
    TArticleAffiche a;
    a.headerLines = QStringList{QStringLiteral("From: A <a@b.example>"), QStringLiteral("Subject: <script>x"),
                                QStringLiteral("Newsgroups: fr.test"), QStringLiteral("X-Mailer: M1"),
                                QStringLiteral("User-Agent: U2")};
    auto block = [&](int mode) {
        fx.f.options.AffichageEntete = mode;
        QStringList l{QStringLiteral("x")};
        fx.f.format(l, false, a);
        const QString line = l.value(1);
        const qsizetype s = line.indexOf(u"<td id=\"xentetes\">") + 18;
        return line.mid(s, line.indexOf(u"</td>", s) - s);
    };
    // Mode 1 shows one NewsReader line combining User-Agent and X-Mailer ("U2 | M1"), plus
    // Newsgroups.
    EXPECT_EQ(block(1), u"NewsReader : U2 | M1 <BR>Newsgroups : fr.test <BR>");
    // Mode 2 shows every header line, with its name lowercased and its value escaped.
    EXPECT_EQ(block(2), u"from: A &lt;a@b.example&gt; <BR>subject: &lt;script&gt;x <BR>newsgroups: fr.test <BR>x-mailer: M1 <BR>user-agent: U2 <BR>");
    fx.lists.setEntetes({{QStringLiteral("subject:"), true, QStringLiteral("Sujet")},
                         {QStringLiteral("x-mailer:"), false, QStringLiteral("Logiciel")},
                         {QStringLiteral("from:"), true, QStringLiteral("De")}});
    // Mode 3 shows only visible list entries, in the list's order, under their labels. x-mailer is
    // in the list but hidden, so it is left out.
    EXPECT_EQ(block(3), u"Sujet : &lt;script&gt;x <BR>De : A &lt;a@b.example&gt; <BR>");
    fx.f.options.InverserEntete = true;
    // When inverted, mode 3 shows the headers that are not visible list entries, including the
    // hidden x-mailer. Their names, colon included, serve as labels, hence "newsgroups: :".
    EXPECT_EQ(block(3), u"newsgroups: : fr.test <BR>user-agent: : U2 <BR>x-mailer: : M1 <BR>");
}

TEST(TraitementMessageTest, HtmlBodyIsCleanedAndKeepsItsLayout)
{
    Fixture fx;
    // This one HTML line carries a BASE element, an onload attribute, a script, a cid: image and a
    // javascript: link. The expectations below check what survives.
    QStringList l = lines("<html><HEAD><BASE href=\"http://evil.example/\"><title>t</title></HEAD>"
                          "<body onload=\"x()\"><p style=\"color:red\">Salut :-)</p><script>alert(1)</script>"
                          "<img src=\"cid:part1@x\"><a href=\"javascript:alert(1)\">j</a></body></html>");
    TArticleAffiche a;
    a.attachments.append({QStringLiteral("part1@x"), QStringLiteral("image.png"), QString(), taaImage, false, true});
    fx.f.format(l, true, a);
    const QString page = l.join(u'\n');
    EXPECT_TRUE(page.startsWith(u"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'none';"));
    EXPECT_FALSE(page.contains(u"<BASE", Qt::CaseInsensitive));
    EXPECT_FALSE(page.contains(u"script>"));
    EXPECT_FALSE(page.contains(u"onload"));
    EXPECT_FALSE(page.contains(u"javascript"));
    // After cleaning, the page gets the smiley stylesheet link right after HEAD. Smileys are still
    // replaced inside text, and the paragraph's style attribute is kept.
    EXPECT_TRUE(page.contains(u"<HEAD><link rel=\"stylesheet\" href=\"../Smileys/style.css\">"));
    EXPECT_TRUE(page.contains(u"<img src=\"image.png\">"));
    // Showing the attachment inline marks it as displayed.
    EXPECT_TRUE(a.attachments[0].Affiche);
    EXPECT_TRUE(page.contains(u"<p style=\"color:red\">Salut <img smil=\":-)\""));
}

// Runs the command-line tool on a plain-text message with search words. Matches are found
// regardless of case.
TEST(TraitementMessageTest, ToolHighlightsSearchWordsOutsideTags)
{
    TempRoot root;
    const QString in = root.path() + QStringLiteral("chat.eml");
    vostrel::test::writeFile(in, "From: a@b.example\r\nSubject: s\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                 "Le Chat et le chien: http://chat.example/\r\n");
    const QString out = root.path() + QStringLiteral("page/chat.html");
    const auto r = vostrel::test::runTool({QStringLiteral("--root"), root.path(), QStringLiteral("to-html"),
                                           QStringLiteral("--search"), QStringLiteral("chat chien"), in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString page = QString::fromUtf8(vostrel::test::readFile(out));
    // The word as typed in the search replaces the text's case; the link target keeps its own.
    EXPECT_TRUE(page.contains(u"Le <font color=\"#0000FF\"><b>chat</b></font> et le <font color=\"#0000FF\"><b>chien</b></font>:"))
        << page.toStdString();
    EXPECT_TRUE(page.contains(u"<A href=\"http://chat.example/\">http://<font color=\"#0000FF\"><b>chat</b></font>.example/</a>"))
        << page.toStdString();
    // A call without --root and without search words exits with code 2.
    EXPECT_EQ(vostrel::test::runTool({QStringLiteral("to-html"), QStringLiteral("--search"), in, out}).exitCode, 2);
}

// Each row is an input and the exact output of clean() when remote pictures are not allowed. An
// unquoted attribute value runs to the '>', which is why "/onerror=alert(1)" stays inside src.
// Image sources are kept only as relative paths without "..", even encoded. A url() in a style
// becomes "none", while constructs the cleaner rejects remove the whole style attribute or empty
// the style element. A stray '<' is escaped, and a tag cut off at the end of input is dropped.
TEST(HtmlSanitizerTest, HostileTable)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"<SCRIPT>a()</SCRIPT>x", "x"},
        {"<script>a('</scriptx>')</script >y", "y"},
        {"<img/src=x.png/onerror=alert(1)>", "<img src=\"x.png/onerror=alert(1)\">"},  // one unquoted value
        {"<img src=\"x.png\" onerror=\"a()\" ONLOAD=b()>", "<img src=\"x.png\">"},
        {"<a href=\" jav&#x09;ascript:alert(1)\">a</a>", "<a>a</a>"},
        {"<a href=\"&#106;avascript:x\">a</a>", "<a>a</a>"},
        {"<a href=\"http://ok.example/\">a</a>", "<a href=\"http://ok.example/\">a</a>"},
        {"<a href='x\"y'>a</a>", "<a href=\"x&quot;y\">a</a>"},
        {"<img src=\"data:image/png;base64,AAAA\">", "<img>"},
        {"<img src=\"http://tracker.example/p.gif\">", "<img>"},
        {"<img src=\"../../../etc/passwd\">", "<img>"},
        {"<img src=\"%2e%2e/x.png\">", "<img>"},
        {"<img src=\"/etc/x.png\">", "<img>"},
        {"<img src=\"file:///etc/x.png\">", "<img>"},
        {"<img src=\"sub/ok.png\">", "<img src=\"sub/ok.png\">"},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://x/\">t", "t"},
        {"<base href=\"http://x/\">t", "t"},
        {"<iframe src=\"x.html\">in</iframe>t", "t"},
        {"<object data=\"x.swf\"></object><embed src=\"y\">t", "t"},
        {"<!-- <script>x</script> -->t", "t"},
        {"<!-- a --!><b>t</b>", "<b>t</b>"},
        {"<svg><script>x</script><a xlink:href=\"javascript:x\">s</a></svg>", "<a>s</a>"},
        {"<div style=\"background:url(http://x/)\">d</div>", "<div style=\"background:none\">d</div>"},
        {"<div style=\"width:expression(alert(1))\">d</div>", "<div>d</div>"},
        {"<style>@import 'http://x/';</style>t", "<style></style>t"},
        {"<style>b{background:url('ok.png')}</style>", "<style>b{background:url(\"ok.png\")}</style>"},
        {"<link rel=\"stylesheet\" href=\"http://x/s.css\">t", "t"},
        // CSS hidden behind character references, in string forms of image-set(), and in a sheet
        // that is an attachment written beside the page (never cleaned): all must go.
        {"<div style=\"background:u&#114;l(http://x/)\">d</div>", "<div style=\"background:none\">d</div>"},
        {"<div style=\"background:url&#40;http://x/&#41;\">d</div>", "<div style=\"background:none\">d</div>"},
        {"<div style=\"background:&#x75;rl('http://x/')\">d</div>", "<div style=\"background:none\">d</div>"},
        {"<div style=\"background:url(x.png)&nbsp;\">d</div>", "<div>d</div>"},
        {"<div style=\"background:u&#92;72l(http://x/)\">d</div>", "<div>d</div>"},  // a CSS escape, once decoded
        {"<div style=\"background-image:image-set('http://x/a.png' 1x)\">d</div>", "<div>d</div>"},
        {"<div style=\"background-image:-webkit-image-set(&quot;http://x/a.png&quot; 1x)\">d</div>", "<div>d</div>"},
        {"<style>p{background:-WEBKIT-IMAGE-SET(\"//x/a.png\" 2x)}</style>", "<style></style>"},
        {"<style>p{background:image-set(url(a.png) 1x, \"http://x/b.png\" 2x)}</style>", "<style></style>"},
        // A quote in a comment or a string cut by a line break must not hide the call from the check.
        {"<style>/*\"*/p{background:image-set(\"http://x/a.png\" 1x)}/*\"*/</style>", "<style></style>"},
        {"<style>p{a:'x\n;background:image-set(\"http://x/a.png\" 1x)}'</style>", "<style></style>"},
        {"<div style=\"background:image-set('a.png' 1x)\">d</div>",
         "<div style=\"background:image-set('a.png' 1x)\">d</div>"},
        {"<div style=\"font-family:&quot;A&amp;B&quot;\">d</div>", "<div style=\"font-family:&quot;A&amp;B&quot;\">d</div>"},
        {"<link rel=\"stylesheet\" href=\"piece-jointe.css\">t", "t"},
        {"<form action=\"http://x/\"><input formaction=\"http://y/\"></form>", "<form><input></form>"},
        {"a < b <3 </ c>", "a &lt; b &lt;3 "},
        {"<textarea><script>x</script></textarea>", "<textarea>&lt;script>x&lt;/script></textarea>"},
        {"<img src=\"x.png\"", ""},
        {"<p title=\"<script>\">t</p>", "<p title=\"&lt;script&gt;\">t</p>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(THtmlSanitizer::clean(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SmileyEnteteTest, SmileyFileAndMissingFile)
{
    // Lines are tab-separated code, flag and image, with fields trimmed. The #COLLECTION# line and
    // blank lines give no entry, leaving four. Flag "0" reads false and "-2" reads true. Per the
    // expectations, byte \x01 comes back as '\n' and \x03 as '\t'.
    const QByteArray file = "#COLLECTION#Std\r\n:-)\t 1\t s.png \r\n\r\n;-)\t0\tc.png\n\x01x\t-2\t\n:ab\t1\ta\x03" "b.png\n";
    const QList<TUnSmiley> list = TMonSmileyEntete::parseSmileys(file);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].Code, u":-)");
    EXPECT_TRUE(list[0].DansBarre);
    EXPECT_EQ(list[0].Image, u"s.png");
    EXPECT_FALSE(list[1].DansBarre);
    EXPECT_EQ(list[2].Code, u"\nx");
    EXPECT_TRUE(list[2].DansBarre);
    EXPECT_EQ(list[3].Image, u"a\tb.png");

    TempRoot root;
    root.ctx.folders.configFolder = root.path() + QStringLiteral("Config/");
    TMonSmileyEntete lists(root.ctx);
    // A missing smiley file makes loading return false, beep once, and raise exactly one warning.
    EXPECT_FALSE(lists.loadSmileys());
    EXPECT_EQ(root.notifier.beeps, 1);
    EXPECT_EQ(root.notifier.warnings, QStringList{QStringLiteral("Le fichier des smileys n'existe pas.")});
}

TEST(SmileyEnteteTest, HeaderListLoadsLocalisedSavesSafelyAndRestoresHalfSave)
{
    TempRoot root;
    const QString cfg = root.path() + QStringLiteral("Config/");
    QDir().mkpath(cfg);
    root.ctx.folders.configFolder = cfg;
    vostrel::test::writeFile(cfg + QStringLiteral("Entetes.vrx"), "; c\r\n1\tSubject\tSujet\r\n0\tfrom:\tDe\r\n");
    vostrel::test::writeFile(cfg + QStringLiteral("Entetes.en.vrx"), "1\tsubject:\tSubject\r\n");
    TMonSmileyEntete lists(root.ctx);
    ASSERT_TRUE(lists.loadEntetes());
    ASSERT_EQ(lists.enteteCount(), 2);
    EXPECT_EQ(lists.entete(0).Nom, u"Subject:");
    // The lookup trims and ignores case and returns a 1-based index. It returns 0 for a name that
    // is missing or not visible.
    EXPECT_EQ(lists.positionEntete(u" SUBJECT: "), 1);
    EXPECT_EQ(lists.positionEntete(u"from:"), 0);  // not visible

    lists.entete(1).Visible = true;
    lists.ModifEntetes = true;
    lists.setActive(true);
    lists.entete(1).Visible = true;
    lists.ModifEntetes = true;
    // With ModifEntetes set, setActive(false) writes the list back with CRLF lines, drops the
    // comment line and leaves no .bak file.
    lists.setActive(false);
    EXPECT_EQ(vostrel::test::readFile(cfg + QStringLiteral("Entetes.vrx")), QByteArray("1\tSubject:\tSujet\r\n1\tfrom:\tDe\r\n"));
    EXPECT_FALSE(QFile::exists(cfg + QStringLiteral("Entetes.vrx.bak")));

    // An interrupted save: the owner is asked and the backup comes back.
    vostrel::test::writeFile(cfg + QStringLiteral("Entetes.vrx.bak"), "1\tdate:\tDate\r\n");
    int asked = 0;
    // A leftover .bak file at load time triggers this callback with code fcEntetes. Setting
    // restore to true loads the backup's entries instead.
    lists.onProblemeSauvegarde = [&](int code, const QString &, bool &restore) {
        ++asked;
        EXPECT_EQ(code, TMonSmileyEntete::fcEntetes);
        restore = true;
    };
    ASSERT_TRUE(lists.loadEntetes());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(lists.entete(0).Nom, u"date:");

    // With language code "en", loadEntetes reads Entetes.en.vrx instead of Entetes.vrx.
    root.ctx.languageCode = QStringLiteral("en");
    ASSERT_TRUE(lists.loadEntetes());
    EXPECT_EQ(lists.entete(0).Libelle, u"Subject");
}

TEST(HtmlSanitizerTest, RemotePicturesOnlyWhenAllowedAndOnlyAsPictureSources)
{
    const struct {
        const char *in;
        const char *permis;  // with remote pictures allowed; without, every remote reference goes
    } cases[] = {
        {"<img src=\"http://pics.example/a.png\">", "<img src=\"http://pics.example/a.png\">"},
        {"<IMG SRC='https://pics.example/a.png?x=1'>", "<img src=\"https://pics.example/a.png?x=1\">"},
        {"<img src=\" jav&#x09;ascript:alert(1)\">", "<img>"},
        {"<img src=\"ftp://pics.example/a.png\">", "<img>"},
        {"<img src=\"http:///a.png\">", "<img>"},
        {"<img src=\"data:image/png;base64,AAAA\">", "<img>"},
        {"<img srcset=\"http://pics.example/a.png 2x\">", "<img>"},
        {"<iframe src=\"http://pics.example/\"></iframe>t", "t"},
        {"<body background=\"http://pics.example/bg.png\">t", "<body>t"},
        {"<input type=\"image\" src=\"http://pics.example/a.png\">", "<input type=\"image\">"},
        {"<div style=\"background:url(http://pics.example/a.png)\">d</div>", "<div style=\"background:none\">d</div>"},
    };
    for (const auto &c : cases) {
        // Even when remote pictures are allowed, only an http or https img src with a host
        // survives. srcset, the body background, an input's src and a CSS url() are still removed,
        // and kept tags come out lowercased with double quotes.
        EXPECT_EQ(THtmlSanitizer::clean(QString::fromUtf8(c.in), true), QString::fromUtf8(c.permis)) << c.in;
        EXPECT_FALSE(THtmlSanitizer::clean(QString::fromUtf8(c.in)).contains(u"pics.example")) << c.in;
    }
    Fixture fx;
    fx.f.options.ImagesDistantes = true;
    const QString page = fx.run("<html><body><img src=\"http://pics.example/a.png\"></body></html>", true).join(u'\n');
    // With ImagesDistantes set, the page's Content-Security-Policy also allows http: and https:
    // images; without it, img-src is 'self' only.
    EXPECT_TRUE(page.contains(u"img-src 'self' http: https:;"));
    EXPECT_TRUE(page.contains(u"<img src=\"http://pics.example/a.png\">"));
    fx.f.options.ImagesDistantes = false;
    const QString sans = fx.run("<html><body><img src=\"http://pics.example/a.png\"></body></html>", true).join(u'\n');
    EXPECT_TRUE(sans.contains(u"img-src 'self';"));
    EXPECT_FALSE(sans.contains(u"pics.example"));
}
