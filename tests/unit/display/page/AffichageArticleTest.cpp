// What the view shows for a message: fixed pages with their language variant, the body chosen by
// the preferred format, the page files, the bodies as decoded, the picture and server pages, and
// the history of shown messages.
#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/page/AffichageArticle.h"
#include "display/page/FichiersTemporaires.h"
#include "display/page/HistoriqueNavigation.h"
#include "shell/Options.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::TempRoot;

namespace {

// Reads the whole file, or gives an empty array when it cannot be opened, so a page that was never
// written fails the contains() checks below.
QByteArray lire(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three articles cover the body cases: this one has only an HTML body, kTexteSeul has only text,
// and kLesDeux is multipart/alternative with both.
const QByteArray kHtmlSeul = "From: a@b.example\r\nSubject: html\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Corps <b>riche</b></p>\r\n";
// There is no MIME-Version or Content-Type header, so the body is taken as plain text; the table
// below expects the label "text(text)".
const QByteArray kTexteSeul = "From: a@b.example\r\nSubject: texte\r\n\r\nCorps simple\r\n";
// The text part comes before the HTML part, and "--B--" closes the multipart, so the choice of
// body depends on the format option, not on which part comes first.
const QByteArray kLesDeux = "From: a@b.example\r\nSubject: deux\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/alternative; boundary=\"B\"\r\n\r\n"
                            "--B\r\nContent-Type: text/plain\r\n\r\nVersion texte\r\n"
                            "--B\r\nContent-Type: text/html\r\n\r\n<p>Version html</p>\r\n--B--\r\n";

// The constructor points the context at the options and the decoder at the charset table before
// building the view, because the view is given the context, decoder and charsets. aff is declared
// last, so it is destroyed before the objects it refers to.
struct Fixture {
    TempRoot root;
    Options options;
    TEncodageDecodage charsets;
    TMonMimeDecode dec;
    std::unique_ptr<TAffichageArticle> aff;
    Fixture()
    {
        root.ctx.options = &options;
        dec.EncodageDecodage = &charsets;
        aff = std::make_unique<TAffichageArticle>(root.ctx, dec, charsets, nullptr);
    }
};

} // namespace

TEST(AffichageArticle, FixedPagesTakeTheLanguageVariantOnlyWhenItExists)
{
    TempRoot root;
    const QString smi = root.path() + QStringLiteral("Smileys/");
    QDir().mkpath(smi);
    // Only vide.en.html exists. The English variant of info-format.html does not exist, so the
    // next check falls back to the plain name. With no language the plain vide.html is returned
    // even though that file was never created.
    QFile(smi + QStringLiteral("vide.en.html")).open(QIODevice::WriteOnly);
    EXPECT_EQ(TAffichageArticle::pageFixe(pfVide, smi, QStringLiteral("en")), smi + QStringLiteral("vide.en.html"));
    EXPECT_EQ(TAffichageArticle::pageFixe(pfInfoFormat, smi, QStringLiteral("en")), smi + QStringLiteral("info-format.html"));
    EXPECT_EQ(TAffichageArticle::pageFixe(pfVide, smi, QString()), smi + QStringLiteral("vide.html"));
    // pfNbPages, like -1, gives an empty path instead of a page name.
    EXPECT_TRUE(TAffichageArticle::pageFixe(pfNbPages, smi, QString()).isEmpty());
    EXPECT_TRUE(TAffichageArticle::pageFixe(-1, smi, QString()).isEmpty());
}

TEST(AffichageArticle, PreferredFormatChoosesTheBodyAndTheLabel)
{
    // In libelle, the part before the brackets names the bodies present and the bracketed part
    // names the one shown. For example, kLesDeux with format 1 gives "text/html(text)", and forcer
    // set to true turns it into "text/html(html)". With format 3, an HTML-only article gets the
    // fixed info-format page unless forcer is set.
    struct Cas {
        const QByteArray *article;
        int format;
        bool forcer;
        bool fixe;
        bool html;
        const char *libelle;
        const char *contient;
        const char *explique;  // the label's tip, after "Corps du message : "
    } cas[] = {
        {&kHtmlSeul, 0, false, false, true, "html(html)", "riche", "html seul ; affiché en html"},
        // Text preferred with only an HTML body: its HTML body, never an empty page.
        {&kHtmlSeul, 1, false, false, true, "html(html)", "riche", "html seul ; affiché en html"},
        {&kHtmlSeul, 3, false, true, false, "", nullptr, nullptr},
        {&kHtmlSeul, 3, true, false, true, "html(html)", "riche", "html seul ; affiché en html"},
        {&kTexteSeul, 2, false, false, false, "text(text)", "Corps simple", "texte seul ; affiché en texte"},
        {&kLesDeux, 0, false, false, true, "text/html(html)", "Version html", "texte et html ; affiché en html"},
        {&kLesDeux, 1, false, false, false, "text/html(text)", "Version texte", "texte et html ; affiché en texte"},
        {&kLesDeux, 3, false, false, false, "text/html(text)", "Version texte", "texte et html ; affiché en texte"},
        {&kLesDeux, 1, true, false, true, "text/html(html)", "Version html", "texte et html ; affiché en html"},
    };
    // Each case gets a new Fixture, so page numbering and files in the temporary root start over.
    for (const Cas &c : cas) {
        Fixture f;
        f.options.FormatAffichageMessage = c.format;
        f.aff->Decoder(*c.article, nullptr);
        const TAffichageArticle::TResultat r = f.aff->Reafficher(c.forcer, true, {}, false);
        const std::string quoi = std::string(c.libelle) + " format " + std::to_string(c.format);
        EXPECT_EQ(r.fixe, c.fixe) << quoi;
        // A fixed page has no body, label or tip to check, only its file name.
        if (c.fixe) {
            EXPECT_TRUE(r.page.endsWith(QStringLiteral("/info-format.html"))) << r.page.toStdString();
            continue;
        }
        EXPECT_EQ(r.html, c.html) << quoi;
        // In every case the frame check is on exactly when the HTML body is shown.
        EXPECT_EQ(r.verifierCadres, c.html) << quoi;
        EXPECT_EQ(r.format, QString::fromLatin1(c.libelle)) << quoi;
        EXPECT_EQ(r.formatExplique, QStringLiteral("Corps du message : ") + QString::fromUtf8(c.explique)) << quoi;
        EXPECT_TRUE(r.page.startsWith(f.root.path() + QStringLiteral("Aff/temp"))) << r.page.toStdString();
        EXPECT_TRUE(lire(r.page).contains(c.contient)) << quoi << "\n" << lire(r.page).toStdString();
    }
}

// Ten redisplays of one article: the names run temp1.html to temp9.html, and the tenth call wraps
// round to temp1.html, which is then the current page.
TEST(AffichageArticle, PagesCycleThroughNineFilesAndBodiesAreWrittenAsDecoded)
{
    Fixture f;
    f.aff->Decoder(kLesDeux, nullptr);
    QStringList pages;
    for (int i = 0; i < 10; ++i)
        pages << QFileInfo(f.aff->Reafficher(false, false, {}, false).page).fileName();
    EXPECT_EQ(pages.first(), QStringLiteral("temp1.html"));
    EXPECT_EQ(pages.at(8), QStringLiteral("temp9.html"));
    EXPECT_EQ(pages.at(9), QStringLiteral("temp1.html"));
    EXPECT_EQ(f.aff->pageCourante(), f.root.path() + QStringLiteral("Aff/temp1.html"));
    const QString aff = f.root.path() + QStringLiteral("Aff/");
    EXPECT_TRUE(lire(aff + QStringLiteral("msg-plain.tmp")).contains("Version texte"));
    EXPECT_TRUE(lire(aff + QStringLiteral("msg-html.tmp")).contains("<p>Version html</p>"));

    // An empty body is not written.
    QFile::remove(aff + QStringLiteral("msg-html.tmp"));
    // kTexteSeul has no HTML body. The earlier msg-html.tmp was removed, so its absence afterwards
    // shows that nothing was written for the empty body.
    f.aff->Decoder(kTexteSeul, nullptr);
    f.aff->Reafficher(false, true, {}, false);
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("msg-html.tmp")));
}

// Pages and bodies are new files each time: a longer old one leaves nothing behind, and a link
// holding the name is replaced, never written through.
TEST(AffichageArticle, PagesAndBodiesAreWrittenAsNewFiles)
{
    Fixture f;
    const QString aff = f.root.path() + QStringLiteral("Aff/");
    const QString ailleurs = f.root.path() + QStringLiteral("ailleurs.txt");
    // The Aff folder is made before any display so that the traps can be placed in it.
    ASSERT_TRUE(QDir().mkpath(aff));
    {
        QFile a(ailleurs), vieux(aff + QStringLiteral("temp2.html"));
        // Nine bytes because the accented letter takes two in UTF-8. This file must keep that
        // content if nothing is written through a link.
        ASSERT_TRUE(a.open(QIODevice::WriteOnly) && a.write("à garder") == 9);
        // A 100000-byte temp2.html is far longer than the new page. If the page were written over
        // it without truncation, the trailing x's would remain, which the "xxx" check catches.
        ASSERT_TRUE(vieux.open(QIODevice::WriteOnly) && vieux.write(QByteArray(100000, 'x')) == 100000);
    }
    // temp1.html and msg-plain.tmp are links to ailleurs.txt. Writing through them would change
    // that file's content.
    for (const char *nom : {"temp1.html", "msg-plain.tmp"})
        ASSERT_TRUE(QFile::link(ailleurs, aff + QString::fromLatin1(nom)));
    f.aff->Decoder(kTexteSeul, nullptr);
    const QString premiere = f.aff->Reafficher(false, true, {}, false).page;
    // Two redisplays land on temp1.html and then temp2.html, so both the link and the long old
    // file are met.
    const QString seconde = f.aff->Reafficher(false, true, {}, false).page;
    EXPECT_EQ(QFileInfo(seconde).fileName(), QStringLiteral("temp2.html"));
    EXPECT_EQ(lire(ailleurs), QByteArray("à garder"));
    for (const QString &fichier : QStringList{premiere, seconde, aff + QStringLiteral("msg-plain.tmp")}) {
        SCOPED_TRACE(fichier.toStdString());
        EXPECT_FALSE(QFileInfo(fichier).isSymLink());
        EXPECT_TRUE(lire(fichier).contains("Corps simple"));
        EXPECT_FALSE(lire(fichier).contains("xxx"));
    }
}

TEST(AffichageArticle, BodiesLeftWaitingAreWrittenOnceAndOnlyTheLastArticles)
{
    Fixture f;
    const QString aff = f.root.path() + QStringLiteral("Aff/");
    f.aff->Decoder(kLesDeux, nullptr);
    // The fifth argument true writes the page now and holds the decoded bodies back until
    // EcrireCorpsDecodes.
    const QString page = f.aff->Reafficher(false, true, {}, false, true).page;
    EXPECT_TRUE(lire(page).contains("Version texte")) << "the page itself is not kept waiting";
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("msg-plain.tmp")));
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("msg-html.tmp")));

    // A redisplay of another article before the write: its bodies only.
    f.aff->Decoder(kTexteSeul, nullptr);
    // The waiting bodies of kLesDeux are replaced by those of kTexteSeul, so the write gives only
    // "Corps simple" and no HTML file.
    f.aff->Reafficher(false, true, {}, false, true);
    f.aff->EcrireCorpsDecodes();
    const QByteArray plain = lire(aff + QStringLiteral("msg-plain.tmp"));
    EXPECT_TRUE(plain.contains("Corps simple") && !plain.contains("Version")) << plain.toStdString();
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("msg-html.tmp")));

    QFile::remove(aff + QStringLiteral("msg-plain.tmp"));
    // After a write nothing is left waiting, so a second call creates no file.
    f.aff->EcrireCorpsDecodes();
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("msg-plain.tmp"))) << "written once";
}

TEST(AffichageArticle, ProgramPagesEscapeEveryOutsideValue)
{
    Fixture f;
    // Server 7 and one forum with 12 messages. Markup in the title and in the forum name must come
    // out as entities, and the non-zero number produces the VOSTREL:FORUMS-7 link, which is
    // checked absent below for 0.
    const QString serveur = f.aff->PageServeur(QStringLiteral("Serveur : <script>x</script>"), 7,
                                               {{QStringLiteral("fr.<b>test</b>"), 12}});
    const QByteArray s = lire(serveur);
    EXPECT_FALSE(s.contains("<script>x")) << s.toStdString();
    EXPECT_TRUE(s.contains("Serveur : &lt;script&gt;x&lt;/script&gt;"));
    EXPECT_TRUE(s.contains("fr.&lt;b&gt;test&lt;/b&gt; : 12 messages<br>"));
    EXPECT_TRUE(s.contains("<a href=\"VOSTREL:FORUMS-7\">"));
    EXPECT_TRUE(s.contains("href=\"../Smileys/style.css\"")) << "exact-case resource path";
    EXPECT_TRUE(s.contains("Content-Security-Policy"));
    EXPECT_FALSE(lire(f.aff->PageServeur(QStringLiteral("Dossier : x"), 0, {})).contains("VOSTREL:FORUMS"));

    // The quote is escaped too, as &quot;, and each message identifier is escaped and ends with
    // <br>.
    const QByteArray p = lire(f.aff->PagePseudo("<a\"><img src=x>@b>", 2, {"<m1@x>", "<m2&@x>"}));
    EXPECT_TRUE(p.contains("&lt;a&quot;&gt;&lt;img src=x&gt;@b&gt;")) << p.toStdString();
    EXPECT_TRUE(p.contains("&lt;m2&amp;@x&gt;<br>"));
    EXPECT_FALSE(p.contains("<img src=x>"));
}

TEST(AffichageArticle, PicturePageLinksBackAndCountsThePictures)
{
    Fixture f;
    f.aff->Decoder(kTexteSeul, nullptr);
    f.aff->Reafficher(false, true, {}, false);
    // The count is set by hand after the display, as if decoding had found three pictures.
    f.dec.NbImage = 3;
    // The path climbs out of the folder, yet the page refers to ./photo.png, so only the file name
    // is used.
    const QByteArray page = lire(f.aff->PageImage(QStringLiteral("../../etc/photo.png"), false, {}));
    EXPECT_TRUE(page.contains("<a href=\"vostrel:refresh\">(retour au message)</a>"));
    EXPECT_TRUE(page.contains("(le message comporte 3 images)"));
    EXPECT_TRUE(page.contains("<img src=\"./photo.png\"")) << page.toStdString();
    EXPECT_EQ(f.dec.NbImage, 3) << "the page's own tag is not counted";
}

TEST(AffichageArticle, FirstPictureTakesTheFirstDisplayOnlyWhenAsked)
{
    // A 1x1 PNG attached to a plain article.
    const QByteArray article = "From: a@b.example\r\nSubject: photo\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                               "--B\r\nContent-Type: text/plain\r\n\r\nVoici la photo\r\n"
                               "--B\r\nContent-Type: image/png; name=\"point.png\"\r\nContent-Transfer-Encoding: base64\r\n"
                               "Content-Disposition: attachment; filename=\"point.png\"\r\n\r\n"
                               "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==\r\n"
                               "--B--\r\n";
    // A picture page comes first only when AffichageImageAuto is on and the display is of a new
    // article. Either flag off shows the text "Voici la photo". Every case still names point.png.
    struct Cas {
        bool automatique, nouvel, pageImage;
    } cas[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Cas &c : cas) {
        Fixture f;
        f.options.AffichageImageAuto = c.automatique;
        f.aff->Decoder(article, nullptr);
        // The second argument is the new-article flag and the third is a 200 by 200 size.
        const QByteArray page = lire(f.aff->Reafficher(false, c.nouvel, {200, 200}, false).page);
        EXPECT_EQ(page.contains("vostrel:refresh"), c.pageImage) << c.automatique << c.nouvel << page.toStdString();
        EXPECT_EQ(page.contains("Voici la photo"), !c.pageImage) << c.automatique << c.nouvel;
        EXPECT_TRUE(page.contains("point.png")) << page.toStdString();
    }
}

// The files of the article shown and the page shown never go; the files of the article before
// do, one at a time, as do the leftovers of an earlier run.
TEST(AffichageArticle, DeletionListNeverHoldsWhatIsOnScreen)
{
    // The article has a text part and a short base64 attachment whose file name is the given
    // piece, so each decode writes that name into Aff.
    const auto avecPiece = [](const char *piece, const char *texte) -> QByteArray {
        return QByteArray("From: a@b.example\r\nSubject: pj\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                          "--B\r\nContent-Type: text/plain\r\n\r\n")
            + texte + "\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
            + "Content-Disposition: attachment; filename=\"" + piece + "\"\r\n\r\nAAECAw==\r\n--B--\r\n";
    };
    Fixture f;
    const QString aff = f.root.path() + QStringLiteral("Aff/");
    QDir().mkpath(aff);
    // These leftovers are written before startup(), so startup lists them as earlier-run files,
    // which the assert below confirms for temp2.html.
    for (const char *reste : {"temp2.html", "vieux.png"})
        test::writeFile(aff + QString::fromLatin1(reste), "reste");
    TFichiersTemporaires liste(aff);
    liste.startup();
    f.aff->setFichiersTemporaires(&liste);
    const auto surLaListe = [&](const QString &nom) {
        for (const QString &e : liste.entries())
            if (QFileInfo(e).fileName().compare(nom, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(surLaListe(QStringLiteral("temp2.html")));

    f.aff->Decoder(avecPiece("commune.bin", "un"), nullptr);
    // The second decode replaces the first before anything is shown. commune.bin from the first
    // decode goes on the list, while premier.bin, belonging to the article now shown, stays off
    // it.
    f.aff->Decoder(avecPiece("premier.bin", "un"), nullptr);  // the first decode's files are not shown any more
    const QStringList premier = f.aff->fichiersArticle();
    ASSERT_TRUE(premier.contains(QStringLiteral("premier.bin"))) << premier.join(u',').toStdString();
    EXPECT_EQ(QFileInfo(f.aff->Reafficher(false, true, {}, false).page).fileName(), QStringLiteral("temp1.html"));
    EXPECT_TRUE(surLaListe(QStringLiteral("commune.bin")));
    EXPECT_FALSE(surLaListe(QStringLiteral("premier.bin")));

    // The next article: the previous one's files join the list, a name it uses again leaves it.
    f.aff->Decoder(avecPiece("commune.bin", "deux"), nullptr);
    EXPECT_TRUE(surLaListe(QStringLiteral("premier.bin")));
    EXPECT_FALSE(surLaListe(QStringLiteral("commune.bin"))) << "a name written again for the article shown";
    const QString page = f.aff->Reafficher(false, true, {}, false).page;
    // The second page cycles onto temp2.html, the leftover that was listed. Choosing it removes it
    // from the list before it is shown.
    EXPECT_EQ(QFileInfo(page).fileName(), QStringLiteral("temp2.html"));
    EXPECT_FALSE(surLaListe(QStringLiteral("temp2.html"))) << "the page about to be shown";

    // Draining the list deletes the first article's file and the leftover vieux.png. It leaves the
    // page on screen, whose body still says "deux", and commune.bin.
    while (liste.deleteOne()) {
    }
    EXPECT_TRUE(lire(page).contains("deux"));
    EXPECT_TRUE(QFile::exists(aff + QStringLiteral("commune.bin")));
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("premier.bin")));
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("vieux.png")));
}

// A negative step takes the target given by Arriere or Avant and records it only when positive,
// imitating the list selection. For example, 1,2,3 then back twice reaches 1, and recording 4
// drops the forward entries 2 and 3, giving {1,4} at position 2.
TEST(HistoriqueNavigation, RecordsBackForwardAndForumSwitches)
{
    // Steps: a number records that message; -1 back; -2 forward (the shown message selected
    // again records nothing, as the list's selection does after back and forward).
    struct Cas {
        const char *nom;
        std::vector<int> etapes;
        QList<int> entrees;
        int position;
        bool arriere, avant;
    } cas[] = {
        {"1,2,3 back twice, 4", {1, 2, 3, -1, -1, 4}, {1, 4}, 2, true, false},
        {"back then forward", {1, 2, 3, -1, -2}, {1, 2, 3}, 3, true, false},
        {"the same twice", {5, 5, 6}, {5, 6}, 2, true, false},
        {"back past the start", {1, 2, -1, -1}, {1, 2}, 0, false, true},
        {"one entry", {1}, {1}, 1, false, false},
    };
    for (const Cas &c : cas) {
        THistoriqueNavigation h;
        for (int e : c.etapes) {
            if (e > 0) {
                h.Enregistrer(e);
                continue;
            }
            const int cible = e == -1 ? h.Arriere() : h.Avant();
            if (cible > 0)
                h.Enregistrer(cible);
        }
        EXPECT_EQ(h.entrees(), c.entrees) << c.nom;
        EXPECT_EQ(h.position(), c.position) << c.nom;
        EXPECT_EQ(h.PeutArriere(), c.arriere) << c.nom;
        EXPECT_EQ(h.PeutAvant(), c.avant) << c.nom;
    }

    THistoriqueNavigation h;
    // Sixty records keep 51 entries: the oldest nine are dropped, so the list runs from 10 to 60.
    for (int i = 1; i <= 60; ++i)
        h.Enregistrer(i);
    EXPECT_EQ(h.entrees().size(), 51);
    EXPECT_EQ(h.entrees().first(), 10);
}

TEST(HistoriqueNavigation, AMissingTargetLeavesTheNextSelectionRecorded)
{
    THistoriqueNavigation h;
    for (int i : {1, 2, 3})
        h.Enregistrer(i);
    // The predicate rejects message 2, so going back gives -1. enregistre() then being true lets
    // the next selection, 7, be recorded after 2, replacing 3.
    EXPECT_EQ(h.Arriere([](int n) { return n != 2; }), -1);
    EXPECT_TRUE(h.enregistre());
    h.Enregistrer(7);
    EXPECT_EQ(h.entrees(), (QList<int>{1, 2, 7}));
}

TEST(HistoriqueNavigation, EachForumGetsItsOwnEntriesBack)
{
    THistoriqueNavigation h;
    h.Enregistrer(1);
    h.Enregistrer(2);
    // Switching forum stores the current entries under the old forum and brings back those of the
    // new one, which are empty for 20 at first.
    h.ChangerForum(10, 20);
    EXPECT_TRUE(h.entrees().isEmpty());
    h.Enregistrer(50);
    h.ChangerForum(20, 10);
    EXPECT_EQ(h.entrees(), (QList<int>{1, 2}));
    EXPECT_EQ(h.position(), 2);
    h.ChangerForum(10, 20);
    EXPECT_EQ(h.entrees(), (QList<int>{50}));
    // Switching from 20 to 20 leaves the entries empty at position 0 rather than restoring {50}.
    h.ChangerForum(20, 20);
    EXPECT_TRUE(h.entrees().isEmpty());
    EXPECT_EQ(h.position(), 0);
}
