// Link decisions of the HTML view, the checks on outside links and program files, the wrapped
// question, and the selected text turned back into quoted text.
#include "display/view/LiensVue.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;

TEST(LiensVueTest, DecisionForEachKindOfLink)
{
    // TempRoot gives a scratch tree. Aff/ and Smileys/ stand for the display and smiley folders
    // that are handed to classerLien, and secret.txt lies beside them, outside both.
    vostrel::test::TempRoot root;
    const QString aff = root.path() + QStringLiteral("Aff/"), smi = root.path() + QStringLiteral("Smileys/");
    QDir().mkpath(aff);
    QDir().mkpath(smi);
    ASSERT_TRUE(vostrel::test::writeFile(aff + QStringLiteral("page.html"), "x"));
    ASSERT_TRUE(vostrel::test::writeFile(smi + QStringLiteral("info.html"), "x"));
    ASSERT_TRUE(vostrel::test::writeFile(root.path() + QStringLiteral("secret.txt"), "x"));
    // nombre defaults to 0, so only the forum-list cases set it. There "forums-3" must read 3 and
    // a non-numeric "forums-x" must read -1.
    struct {
        QString url;
        ActionLien action;
        QString texte;
        int nombre = 0;
    } cas[] = {
        {QStringLiteral("VOSTREL:REFRESH"), ActionLien::Rafraichir, {}},
        {QStringLiteral("vostrel:forums-3"), ActionLien::ListeForums, {}, 3},
        {QStringLiteral("vostrel:forums-x"), ActionLien::ListeForums, {}, -1},
        {QStringLiteral("vostrel:image 1.jpg"), ActionLien::PageImage, QStringLiteral("image 1.jpg")},
        {QStringLiteral("vostrel:\"a.png\" onclick=\"x"), ActionLien::PageImage, QStringLiteral("a.png")},
        {QStringLiteral("news:abc@example.com"), ActionLien::News, QStringLiteral("news:abc@example.com")},
        {QStringLiteral("NNTP://h/group"), ActionLien::News, QStringLiteral("NNTP://h/group")},
        {aff + QStringLiteral("page.html"), ActionLien::DansVue, aff + QStringLiteral("page.html")},
        {QStringLiteral("file://") + smi + QStringLiteral("info.html"), ActionLien::DansVue, smi + QStringLiteral("info.html")},
        // outside the two folders, also through "..": refused
        {aff + QStringLiteral("../secret.txt"), ActionLien::Refuse, {}},
        {QStringLiteral("file:///etc/hostname"), ActionLien::Refuse, {}},
        {QStringLiteral("mailto:bob@example.com"), ActionLien::Mail, QStringLiteral("bob@example.com")},
        {QStringLiteral("xxxx:FormatHTML"), ActionLien::FormatHtml, QStringLiteral("FormatHTML")},
        {QStringLiteral("xxxx:<id@host>"), ActionLien::LienMessage, QStringLiteral("<id@host>")},
        {QStringLiteral("https://example.com/a?b=c"), ActionLien::Externe, QStringLiteral("https://example.com/a?b=c")},
        {QStringLiteral("ftp://example.com/f"), ActionLien::Externe, QStringLiteral("ftp://example.com/f")},
        {QStringLiteral("javascript:alert(1)"), ActionLien::Refuse, {}},
        {QStringLiteral("data:text/html,x"), ActionLien::Refuse, {}},
        {QStringLiteral("smb://host/share"), ActionLien::Refuse, {}},
    };
    for (const auto &c : cas) {
        const DecisionLien d = classerLien(c.url, aff, smi);
        EXPECT_EQ(int(d.action), int(c.action)) << c.url.toStdString();
        EXPECT_EQ(d.texte, c.texte) << c.url.toStdString();
        EXPECT_EQ(d.nombre, c.nombre) << c.url.toStdString();
    }
}

TEST(LiensVueTest, ProgramFilesAreBareNamesInsideTheFolderAfterResolvingLinks)
{
    vostrel::test::TempRoot root;
    const QString aff = root.path() + QStringLiteral("Aff/");
    // The tree holds sous as a subfolder, lien.jpg as a symbolic link inside Aff that points to
    // secret.txt outside, and Aff2 as a sibling whose name begins with "Aff".
    QDir().mkpath(aff + QStringLiteral("sous"));
    ASSERT_TRUE(vostrel::test::writeFile(aff + QStringLiteral("photo.jpg"), "x"));
    ASSERT_TRUE(vostrel::test::writeFile(root.path() + QStringLiteral("secret.txt"), "x"));
    ASSERT_TRUE(vostrel::test::writeFile(root.path() + QStringLiteral("Aff2/x.html"), "x"));
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("secret.txt"), aff + QStringLiteral("lien.jpg")));
    EXPECT_EQ(fichierDuDossier(QStringLiteral("photo.jpg"), aff), aff + QStringLiteral("photo.jpg"));
    // Each name must give an empty path: empty and dot names, a climb out of the folder, a folder,
    // a link leading outside, a missing file, an absolute path, a path with a separator even when
    // it resolves back inside, and a trailing newline.
    for (const char *nom : {"", ".", "..", "../secret.txt", "sous", "lien.jpg", "absent.jpg", "/etc/hostname",
                            "sous/../photo.jpg", "photo.jpg\n"})
        EXPECT_TRUE(fichierDuDossier(QString::fromUtf8(nom), aff).isEmpty()) << nom;
    // A sibling folder whose name starts like the display folder is not inside it.
    EXPECT_TRUE(cheminDansDossier(root.path() + QStringLiteral("Aff2/x.html"), root.path() + QStringLiteral("Aff")).isEmpty());
}

TEST(LiensVueTest, OutsideLinksAllowedSchemesOnly)
{
    // Only http, https and ftp pass, in any letter case. Control characters are refused whether
    // raw or percent-encoded as %0d%0a. DEL, a missing host, a bare scheme and text placed before
    // the scheme are refused too.
    for (const char *ok : {"http://example.com/", "HTTPS://example.com/a%20b", "ftp://ftp.example.com/x"})
        EXPECT_TRUE(lienExterneAutorise(QString::fromUtf8(ok))) << ok;
    for (const char *non : {"file:///etc/passwd", "javascript:alert(1)", "http://exa\nmple.com/", "http://example.com/%0d%0aX",
                            "http://example.com/\x7f", "http:///nohost", "https:", "vbscript:x", "--help http://x.com/"})
        EXPECT_FALSE(lienExterneAutorise(QString::fromUtf8(non))) << non;
}

TEST(LiensVueTest, QuestionWrapsLongUrls)
{
    QString url = QStringLiteral("http://example.com/");
    url += QString(400 - url.size(), u'a');
    const QString q = texteQuestionLien(url);
    // The 402 characters are the 400 of the URL plus two inserted spaces. Taking the spaces out
    // gives the URL back, so the wrapping adds nothing else. An 11-character URL comes back
    // unchanged.
    ASSERT_EQ(q.size(), 402);
    EXPECT_EQ(q[150], u' ');  // after the 150th character
    EXPECT_EQ(q[300], u' ');  // after the 299th character of the URL
    EXPECT_EQ(QString(q).remove(u' '), url);
    EXPECT_EQ(texteQuestionLien(QStringLiteral("http://a.b/")), QStringLiteral("http://a.b/"));
}

TEST(LiensVueTest, SelectedTextKeepsQuoteLevelsAndLineBreaks)
{
    // As the engine serialises a selection across a quoted article.
    const QString html = QStringLiteral(
        "<div id=\"lemessage\"><div id=\"lemessage2\">Hello<br>\n"
        "<div id=\"X0\"> quoted one</div>\n"
        "<div id=\"X0\"><div id=\"X1\"> quoted two &amp; &lt;x&gt; caf&eacute;&nbsp;ok &hellip;</div></div>\n"
        "<div id=\"X0\"> back <img smil=\":-)\" alt=\":-)\" src=\"../Smileys/sourire.png\"></div>\n"
        "<b>bold</b> <i>it</i> <u>un</u></u></div></div>");
    // Traced: the X0 blocks give one ">" and X1 nested in X0 gives ">>". The text's own leading
    // space stays, hence ">  quoted one". &amp;, &lt;, &gt;, &eacute; and &nbsp; are decoded while
    // &hellip; stays as written. A smiley image becomes its ":-)". Bold, italic and underline
    // become *, / and _. <br> and block ends become CRLF, and the stray </u> adds nothing.
    EXPECT_EQ(texteDeSelection(html, false),
              QStringLiteral("Hello\r\n>  quoted one\r\n>>  quoted two & <x> café ok &hellip;\r\n>  back :-)\r\n"
                             "*bold* /it/ _un_\r\n"));
    // Quotes shown as written: the page carries the marks itself, no "> " is added.
    EXPECT_EQ(texteDeSelection(QStringLiteral("<div id=\"X0\">&gt; a</div><div id=\"X0\">&gt; b</div>"), true),
              QStringLiteral("> a\r\n> b\r\n"));
    // A selection cut inside a tag, and text ending with ">".
    EXPECT_EQ(texteDeSelection(QStringLiteral("a<br"), false), QStringLiteral("a\r\n"));
    // An entity cut before its semicolon is not decoded and stays as written.
    EXPECT_EQ(texteDeSelection(QStringLiteral("x &gt"), false), QStringLiteral("x &gt"));
}
