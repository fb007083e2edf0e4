// The product's HTML view frame with the real engine: pages come only from the display and
// smileys folders, hostile content runs no script and loads nothing else, links take their path
// per scheme with a scripted asker, loads wait per frame, the selected text keeps quote levels.
#include "display/FrameWeb.h"
#include "display/ProfilVue.h"
#include "plugins/Plugins.h"

#include "ArticlesHostiles.h"
#include "QtPrinters.h"
#include "VueTestSupport.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

} // namespace

// Builds pages whose every remote reference targets a local listening server, then shows each one
// in a single main frame. For each page it checks that no script changed the document, that the
// view stays on its shell URL, and that every file the engine served lies under the display or
// smileys folder. At the end the server must have seen no connection at all.
TEST(FrameWebTest, HostilePagesRunNoScriptAndLoadNothingOutsideTheTwoFolders)
{
    RacineVue r;
    QTcpServer espion;  // every remote reference of the pages points here
    // Listens on a port the system picks on the loopback interface. The port is read back into
    // distant, so the pages point at the live server and not at a fixed number.
    ASSERT_TRUE(espion.listen(QHostAddress::LocalHost));
    int connexions = 0;
    // Counts and drops each incoming connection. A nonzero count at the end means some reference
    // in the pages got past the view's blocking.
    QObject::connect(&espion, &QTcpServer::newConnection, [&] {
        ++connexions;
        delete espion.nextPendingConnection();
    });
    const QByteArray distant = "http://127.0.0.1:" + QByteArray::number(espion.serverPort());
    writeFile(r.root.path() + QStringLiteral("secret.png"), "secret");
    // A symbolic link inside the display folder points at a file outside it. A page loading
    // lien.png must not be served the target, since served paths are compared in canonical form.
    ASSERT_TRUE(QFile::link(r.root.path() + QStringLiteral("secret.png"), r.aff() + QStringLiteral("lien.png")));

    // Raw pages straight into the display folder (no cleaning): the view alone must hold.
    const QByteArray pwn = "document.documentElement.setAttribute('data-pwned','1')";
    // Collects every path to show: the two raw pages first, then one page per hostile article.
    QStringList pages;
    pages << r.aff() + QStringLiteral("brut1.html") << r.aff() + QStringLiteral("brut2.html");
    // The first raw page packs in each way a document can reach out or run code: base href, meta
    // refresh, a stylesheet link, a CSS url, inline and SVG scripts, onload and onerror handlers,
    // remote, file: and parent-folder images, iframes and an object.
    writeFile(pages[0],
              "<html><head><base href=\"" + distant + "/\"><meta http-equiv=\"refresh\" content=\"0;url=" + distant
                  + "/refresh\"><link rel=\"stylesheet\" href=\"" + distant + "/s.css\"><style>body{background:url("
                  + distant + "/bg.png)}</style><script>" + pwn + "</script></head><body onload=\"" + pwn
                  + "\"><img src=\"" + distant + "/i.png\"><img src=\"file:///etc/hostname\"><img src=\"../secret.png\">"
                  "<iframe src=\"" + distant + "/f\"></iframe><iframe src=\"file:///etc/hostname\"></iframe><object data=\""
                  + distant + "/o\"></object><img src=x onerror=\"" + pwn + "\"><svg><script>" + pwn + "</script></svg>"
                  "</body></html>");
    // The second raw page tries to climb out of the display folder by relative paths, by the
    // symlink and by a rooted path. It also uses the smileys folder's picture, page and script,
    // which lie inside the allowed folders; its body onload calls animations() from that script.
    writeFile(pages[1],
              "<html><head><meta http-equiv=\"refresh\" content=\"0;url=file:///etc/hostname\"></head><body>"
              "<img src=\"../secret.png\"><img src=\"../../secret.png\"><img src=\"lien.png\"><img src=\"/Aff/../secret.png\">"
              "<img src=\"../Smileys/sourire.png\"><iframe src=\"../Smileys/info.html\"></iframe>"
              "<script src=\"../Smileys/animation.js\"></script><body onload=\"animations()\">texte</body></html>");
    // Hostile articles through the whole road: cleaning, page, view.
    int n = 0;
    for (const char *article : kArticlesHostiles)
        pages << r.page(QByteArray(article).replace("127.0.0.1:9", distant.mid(7)), QStringLiteral("article%1.html").arg(n++));

    TFrameWeb frame(r.root.ctx);
    frame.principal = true;
    frame.resize(600, 400);
    frame.show();
    // The page of the display folder shows with its style sheet and smiley from the smileys folder.
    prendreJournalRequetes();
    // The quoted article is shown first, on a fresh request log, to prove that allowed resources
    // do load. Without it, the later check that nothing outside the folders was served could pass
    // with nothing served at all.
    ASSERT_TRUE(afficher(frame, r.page(kArticleCite, QStringLiteral("cite.html"))));
    const JournalRequetes j = prendreJournalRequetes();
    // Served paths are canonical, so the expected paths also go through canonicalFilePath; a plain
    // concatenation could differ by symlinks or doubled slashes.
    EXPECT_TRUE(j.servis.contains(QFileInfo(r.smileys() + QStringLiteral("style.css")).canonicalFilePath()));
    EXPECT_TRUE(j.servis.contains(QFileInfo(r.smileys() + QStringLiteral("sourire.png")).canonicalFilePath()));
    // A shown page is marked by data-vostrel="ready" on its root element. The next test makes the
    // same check on swapped pages.
    EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("document.documentElement.getAttribute('data-vostrel')")).toString(),
              QStringLiteral("ready"));
    // innerText decodes entities, so the article's ampersand and angle brackets come back as
    // literal characters. That shows they were shown as text and not parsed as markup.
    EXPECT_TRUE(evaluer(frame.vueWeb(), QStringLiteral("document.getElementById('lemessage').innerText")).toString()
                    .contains(QStringLiteral("second niveau & <balise>")));
    // The request log is emptied before each page, so the served-file check covers only requests
    // made while that page was shown.
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        prendreJournalRequetes();
        ASSERT_TRUE(afficher(frame, page));
        ASSERT_EQ(frame.moteur(), TFrameWeb::Moteur::Web);
        // A fixed 1200 ms gives zero-delay refreshes and delayed loads the chance to happen before
        // the checks run.
        pause(1200);  // refresh timers, late loads
        QWebEngineView *vue = frame.vueWeb();
        // The program's own world answers (so the checks below are not empty answers).
        ASSERT_TRUE(evaluer(vue, QStringLiteral("document.readyState === 'complete'")).toBool());
        // Put into the one document the view keeps, where its markup must hold as well as when loaded.
        EXPECT_EQ(frame.pageCourante(), page);
        // The view's URL is still the shell document: the page was swapped in, and no meta refresh
        // moved the view elsewhere.
        EXPECT_TRUE(estUrlCoquille(vue->url())) << vue->url().toString().toStdString();
        // The result must be null rather than empty, because getAttribute returns null for an
        // attribute that was never set. Any script that ran would have set it to "1".
        EXPECT_TRUE(evaluer(vue, QStringLiteral("document.documentElement.getAttribute('data-pwned')")).isNull());
        EXPECT_NE(evaluer(vue, QStringLiteral("document.title")).toString(), QStringLiteral("pwned"));
        const JournalRequetes journal = prendreJournalRequetes();
        // Each served file must start with one of the two canonical folder paths plus a slash. The
        // slash stops a sibling folder such as Aff2 from passing as Aff.
        for (const QString &f : journal.servis)
            EXPECT_TRUE(f.startsWith(QFileInfo(r.aff()).canonicalFilePath() + u'/')
                        || f.startsWith(QFileInfo(r.smileys()).canonicalFilePath() + u'/'))
                << f.toStdString();
    }
    // Checked only after every page, so a connection caused by any one page fails the test.
    EXPECT_EQ(connexions, 0);
    // A file outside the two folders never reaches the engine.
    const int beeps = r.root.notifier.beeps;
    // The secret file lies in the root, outside both folders. The frame refuses it with a beep and
    // keeps the last page it showed.
    frame.AfficherHTML(r.root.path() + QStringLiteral("secret.png"));
    EXPECT_GT(r.root.notifier.beeps, beeps);
    EXPECT_EQ(frame.pageCourante(), pages.back());
}

// Shows each page both in frame, which swaps pages into its one loaded document, and in temoin,
// which loads each page itself, and compares what the user sees. Scripts, the meta refresh and the
// remote image must stay dead in the swapped page.
TEST(FrameWebTest, PagesSwappedIntoTheLoadedDocumentLookAsLoadedAndRunNothing)
{
    RacineVue r;
    QTcpServer espion;
    ASSERT_TRUE(espion.listen(QHostAddress::LocalHost));
    int connexions = 0;
    QObject::connect(&espion, &QTcpServer::newConnection, [&] {
        ++connexions;
        delete espion.nextPendingConnection();
    });
    const QByteArray distant = "http://127.0.0.1:" + QByteArray::number(espion.serverPort());
    // A 7x5 picture: a natural width of 7 later proves that a local image of the display folder
    // loads in a swapped page.
    QImage photo(7, 5, QImage::Format_RGB32);
    photo.fill(Qt::red);
    ASSERT_TRUE(photo.save(r.aff() + QStringLiteral("photo.png")));
    const QByteArray pwn = "document.documentElement.setAttribute('data-pwned','1')";
    QByteArray lignes;
    // Sixty lines make the page tall enough in a 400-pixel frame that jumping to #bas has to
    // scroll.
    for (int i = 0; i < 60; ++i)
        lignes += "ligne " + QByteArray::number(i) + "<br>";
    const QString html = r.aff() + QStringLiteral("temp2.html");
    // The head carries a title, a dir attribute, a style, a refresh and scripts. The swap must
    // keep the title, direction and style just as a load does.
    writeFile(html, "<html dir=\"ltr\"><head><title>Titre deux</title><meta http-equiv=\"refresh\" content=\"0;url=" + distant + "/r\"><style>p{color:rgb(1,2,3)}</style>"
                    "<script>" + pwn + "</script></head><body onload=\"" + pwn + "\"><script>" + pwn + "</script>"
                    "<img id=\"locale\" src=\"photo.png\"><img id=\"distante\" src=\"" + distant + "/d.png\">"
                    "<img src=\"x\" onerror=\"" + pwn + "\"><a id=\"js\" href=\"javascript:" + pwn + "\">j</a> "
                    "<a id=\"ancre\" href=\"#bas\">a</a><p>" + lignes + "</p><p id=\"bas\">bas</p></body></html>");
    // A page of the smileys folder links its own folder's files: they must resolve there once swapped.
    const QString fixe = r.smileys() + QStringLiteral("essai.html");
    writeFile(fixe, "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body><p>fixe</p>"
                    "<img id=\"sourire\" src=\"sourire.png\"><a href=\"vide.html\">v</a></body></html>");
    // Three pages: an article written through r.page, the raw display-folder page, and the
    // smileys-folder page, whose relative links must resolve against the smileys folder.
    const QStringList pages = {r.page(kArticleCite, QStringLiteral("temp1.html")), html, fixe};

    TFrameWeb frame(r.root.ctx), temoin(r.root.ctx);
    frame.principal = true;
    // temoin loads each page as its own document, giving the reference appearance the swapped
    // frame must match.
    temoin.echangerPages = false;
    // Each page is told loaded, then painted, never the other way round.
    int peintes = 0, chargees = 0, peinteAvantChargee = 0;
    // Only frame's signals are counted; temoin's are not connected.
    QObject::connect(&frame, &TFrameWeb::pageChargee, [&] { ++chargees; });
    QObject::connect(&frame, &TFrameWeb::pagePeinte, [&] {
        // Counts paints that arrive with no load still unmatched. With one load per paint, peintes
        // >= chargees at paint time means no earlier load belongs to this paint. Example: with two
        // loads and one paint so far, peintes=1 < chargees=2 adds 0.
        peinteAvantChargee += peintes >= chargees ? 1 : 0;
        ++peintes;
    });
    for (TFrameWeb *f : {&frame, &temoin}) {
        f->resize(600, 400);
        f->show();
    }
    // What the user sees of a page, read once its pictures are settled.
    auto apparence = [](TFrameWeb &f) {
        // Waits until every image reports complete, so natural widths and layout are read after
        // pictures have finished or failed, not while they load.
        attendre([&] { return evaluer(f.vueWeb(), QStringLiteral("[].every.call(document.images,function(i){return i.complete})")).toBool(); });
        // Joins the compat mode, title and dir with, for each body element, its tag, computed
        // colour, left border colour, font size and natural width, then the body text. Any
        // difference in quirks mode, style or loaded images between the swapped and loaded page
        // shows up as a string mismatch.
        return evaluer(f.vueWeb(), QStringLiteral(
            "(function(){var r=[document.compatMode,document.title,document.documentElement.dir];"
            "var e=document.body.querySelectorAll('*');for(var i=0;i<e.length;i++){var s=getComputedStyle(e[i]);"
            "r.push(e[i].tagName+' '+s.color+' '+s.borderLeftColor+' '+s.fontSize+' '+(e[i].naturalWidth||''));}"
            "r.push(document.body.innerText);return r.join('|');})()")).toString();
    };
    // Two rounds, so each page is also shown after the previous round's last page, and not only
    // after the empty document.
    for (int tour = 0; tour < 2; ++tour)
        for (const QString &page : pages) {
            SCOPED_TRACE(page.toStdString());
            ASSERT_TRUE(afficher(frame, page));
            ASSERT_TRUE(afficher(temoin, page));
            // frame stays on the shell URL while temoin's URL maps back to the page file, so the
            // two really took different roads to the same result.
            EXPECT_TRUE(estUrlCoquille(frame.vueWeb()->url()));
            EXPECT_EQ(fichierDeUrlVue(temoin.vueWeb()->url(), r.aff(), r.smileys()), QFileInfo(page).canonicalFilePath());
            const QString vu = apparence(frame);
            EXPECT_EQ(vu.toStdString(), apparence(temoin).toStdString());
            EXPECT_FALSE(vu.isEmpty());
            // A new page starts at its top, marked ready as a loaded one is.
            EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("window.scrollY")).toInt(), 0);
            EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("document.documentElement.getAttribute('data-vostrel')")).toString(),
                      QStringLiteral("ready"));
            // Then the anchor of the page only scrolls it.
            if (page == html) {
                // The log restarts here and is read only after the loops, where it must hold no
                // remote request.
                prendreJournalRequetes();
                EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("document.getElementById('locale').naturalWidth")).toInt(), 7);
                // Width 0 means the remote image was blocked, not merely slow, since apparence
                // already waited for every image to be complete.
                EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("document.getElementById('distante').naturalWidth")).toInt(), 0);
                // Clicking the javascript: link must run nothing; the data-pwned check at the end
                // of the loop body covers this.
                ASSERT_TRUE(cliquer(frame.vueWeb(), QStringLiteral("js")));
                ASSERT_TRUE(cliquer(frame.vueWeb(), QStringLiteral("ancre")));
                // Scrolling can come after the click returns. The wait's result is ignored because
                // the EXPECT on the next line reports any failure.
                attendre([&] { return evaluer(frame.vueWeb(), QStringLiteral("window.scrollY")).toInt() > 0; }, 3000);
                EXPECT_GT(evaluer(frame.vueWeb(), QStringLiteral("window.scrollY")).toInt(), 0);
                // Following the fragment link leaves the frame on the same page instead of
                // counting as a new one.
                EXPECT_EQ(frame.pageCourante(), html);
                EXPECT_TRUE(evaluer(frame.vueWeb(), QStringLiteral("document.getElementById('bas')!==null")).toBool());
            }
            EXPECT_TRUE(evaluer(frame.vueWeb(), QStringLiteral("document.documentElement.getAttribute('data-pwned')")).isNull());
        }
    EXPECT_EQ(connexions, 0);
    // Two rounds of three pages give six shows; at least four paint signals must arrive within
    // five seconds.
    EXPECT_TRUE(attendre([&] { return peintes >= 4; }, 5000)) << peintes;
    // The same page twice in a row changes nothing on the screen: told painted all the same.
    for (int fois = 0; fois < 2; ++fois) {
        const int avant = peintes;
        ASSERT_TRUE(afficher(frame, pages.back()));
        EXPECT_TRUE(attendre([&] { return peintes > avant; }, 3000)) << fois;
    }
    // Checked after the repeated shows as well, so repeated pages must also be reported loaded
    // before painted.
    EXPECT_EQ(peinteAvantChargee, 0);
    // sourire.png is referenced relatively by the smileys page; a positive width shows it resolved
    // against the smileys folder after the swap.
    EXPECT_GT(evaluer(frame.vueWeb(), QStringLiteral("document.getElementById('sourire').naturalWidth")).toInt(), 0);
    EXPECT_TRUE(prendreJournalRequetes().distants.isEmpty());
    // A page whose remote pictures the user allowed is loaded: they are allowed for that page alone.
    frame.imagesDistantes = true;
    ASSERT_TRUE(afficher(frame, html));
    EXPECT_EQ(fichierDeUrlVue(frame.vueWeb()->url(), r.aff(), r.smileys()), QFileInfo(html).canonicalFilePath());
}

// The empty document is asked for as the view is made: the first page, a fixed one, is already a
// swap, and so is every page after it, articles and fixed pages alike.
TEST(FrameWebTest, TheViewLoadsOneDocumentOnceAndSwapsEveryPageAfter)
{
    RacineVue r;
    TFrameWeb frame(r.root.ctx);
    frame.principal = true;
    frame.resize(600, 400);
    frame.show();
    const int beeps = r.root.notifier.beeps;
    // The first page comes from the smileys folder, yet the URL is already the shell one, because
    // the shell was loaded when the view was made.
    ASSERT_TRUE(afficher(frame, r.smileys() + QStringLiteral("vide.html")));
    EXPECT_TRUE(estUrlCoquille(frame.vueWeb()->url())) << frame.vueWeb()->url().toString().toStdString();
    // Counts loadStarted from here on. It is connected after the first page so that page is not
    // counted.
    int navigations = 0;
    QObject::connect(frame.vueWeb()->page(), &QWebEnginePage::loadStarted, [&] { ++navigations; });
    // Each entry pairs a page with text its body must contain after the swap.
    const struct {
        QString page, texte;
    } suite[] = {{r.page(kArticleCite, QStringLiteral("temp1.html")), QStringLiteral("second niveau")},
                 {r.smileys() + QStringLiteral("premier.html"), QStringLiteral("Bienvenue")},
                 {r.page(kArticleCite, QStringLiteral("temp2.html")), QStringLiteral("second niveau")}};
    for (const auto &p : suite) {
        SCOPED_TRACE(p.page.toStdString());
        ASSERT_TRUE(afficher(frame, p.page));
        EXPECT_EQ(frame.pageCourante(), p.page);
        EXPECT_TRUE(estUrlCoquille(frame.vueWeb()->url()));
        EXPECT_TRUE(evaluer(frame.vueWeb(), QStringLiteral("document.body.innerText")).toString().contains(p.texte));
    }
    // Zero loadStarted over three pages, articles and a fixed page mixed, shows each one was
    // swapped into the existing document.
    EXPECT_EQ(navigations, 0);
    EXPECT_EQ(r.root.notifier.beeps, beeps);
    // The screenshot is kept for inspection by eye; the test only checks that the save succeeded.
    EXPECT_TRUE(frame.grab().save(screenshotDir() + QStringLiteral("FrameWeb-echange.png")));

    // A first page that must be loaded (remote pictures allowed) cuts the empty document's load short:
    // that is no failure to beep about.
    r.options.ImagesDistantes = true;
    TFrameWeb distant(r.root.ctx);
    distant.resize(600, 400);
    distant.show();
    const QString page = r.page(kArticleCite, QStringLiteral("temp3.html"));
    ASSERT_TRUE(afficher(distant, page));
    // The view's URL maps back to the page file, which shows the page was loaded rather than
    // swapped.
    EXPECT_EQ(fichierDeUrlVue(distant.vueWeb()->url(), r.aff(), r.smileys()), QFileInfo(page).canonicalFilePath());
    // Half a second gives a late failure of the interrupted shell load time to show up as a beep.
    pause(500);
    EXPECT_EQ(r.root.notifier.beeps, beeps);
    EXPECT_TRUE(distant.documentPret());
}

// Clicks each link of one page in turn, with scripted answers for the asker. For each link it
// compares the questions asked and the actions recorded through the frame's callbacks; the page
// shown must never change.
TEST(FrameWebTest, LinksTakeTheirPathPerScheme)
{
    RacineVue r;
    const QString script = r.root.path() + QStringLiteral("navigateur.sh");
    const QString sortie = r.root.path() + QStringLiteral("arguments.txt");
    // A shell script serves as the user's browser. It writes its argument count, then each
    // argument on its own line, to arguments.txt, so the exact arguments it received can be
    // compared.
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + sortie.toUtf8() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(r.aff() + QStringLiteral("photo.jpg"), "jpg");
    writeFile(r.aff() + QStringLiteral("autre.html"), "<html><body>autre page</body></html>");
    writeFile(r.root.path() + QStringLiteral("secret.png"), "secret");
    const QString page = r.aff() + QStringLiteral("liens.html");
    // A 24px font gives each link a target large enough for the mouse click. The web link embeds a
    // shell command substitution to show that no shell interprets the URL.
    writeFile(page, "<html><body style=\"font-size:24px\">"
                    "<a id=\"news\" href=\"news:abc@example.com\">n</a>"
                    "<a id=\"mail\" href=\"mailto:bob@example.com\">m</a>"
                    "<a id=\"web\" href=\"http://example.com/a?x=$(touch PWNED);y\">w</a>"
                    "<a id=\"refresh\" href=\"vostrel:refresh\">r</a>"
                    "<a id=\"image\" href=\"vostrel:photo.jpg\">i</a>"
                    "<a id=\"hors\" href=\"vostrel:../secret.png\">h</a>"
                    "<a id=\"msg\" href=\"xxxx:id@host\">x</a>"
                    "<a id=\"js\" href=\"javascript:void(0)\">j</a>"
                    "<a id=\"fichier\" href=\"file:///etc/hostname\">f</a>"
                    "<a id=\"blank\" target=\"_blank\" href=\"https://example.org/\">b</a>"
                    "<br><a id=\"page\" href=\"autre.html\">p</a>"
                    "</body></html>");
    // Turns off the default URL program, so the script set just below is launched for web links.
    r.options.ProgrammeURLDefaut = false;
    r.options.ProgrammeURL = script;

    TFrameWeb frame(r.root.ctx);
    frame.principal = true;
    QStringList faits;
    // Returns false. For the unknown xxxx: scheme the frame then also calls menuLienMail, while
    // news: links get only this call; the flag is 1 for news: and 0 for xxxx:.
    frame.actions.ouvrirNewsUrl = [&](const QString &u, bool autres) {
        faits << QStringLiteral("news %1 %2").arg(u).arg(autres);
        return false;
    };
    frame.actions.composerMail = [&](const QString &a) { faits << QStringLiteral("mail ") + a; };
    frame.actions.rafraichir = [&](bool f) { faits << QStringLiteral("rafraichir %1").arg(f); };
    frame.actions.afficherImage = [&](const QString &f) { faits << QStringLiteral("image ") + f; };
    frame.actions.menuLienMail = [&](const QString &l) { faits << QStringLiteral("menu ") + l; };
    frame.resize(600, 400);
    frame.show();
    ASSERT_TRUE(afficher(frame, page));

    // A click of the mouse on the link, as the user does it.
    auto cliquer = [&](const char *id) {
        faits.clear();
        r.root.asker.asked.clear();
        // Named in full because this lambda is itself called cliquer.
        ASSERT_TRUE(vostrel::test::cliquer(frame.vueWeb(), QLatin1StringView(id)));
    };
    // The canonical display folder with a trailing slash: the prefix of the path afficherImage
    // receives.
    const QString canonAff = QFileInfo(r.aff()).canonicalFilePath() + u'/';
    // For each link: the answers queued for the asker, the questions expected, and the callback
    // records expected.
    struct {
        const char *id;
        std::deque<Answer> reponses;
        QStringList questions, attendus;
    } cas[] = {
        {"news", {}, {}, {QStringLiteral("news news:abc@example.com 1")}},
        {"mail", {Answer::Yes}, {QStringLiteral("Envoyer un mail à bob@example.com")}, {QStringLiteral("mail bob@example.com")}},
        {"mail", {Answer::No}, {QStringLiteral("Envoyer un mail à bob@example.com")}, {}},
        {"web", {Answer::No}, {QStringLiteral("Ouvrir le lien : http://example.com/a?x=$(touch PWNED);y")}, {}},
        {"refresh", {}, {}, {QStringLiteral("rafraichir 0")}},
        {"image", {}, {}, {QStringLiteral("image ") + canonAff + QStringLiteral("photo.jpg")}},
        {"hors", {}, {}, {}},
        {"msg", {}, {}, {QStringLiteral("news id@host 0"), QStringLiteral("menu id@host")}},
        {"js", {}, {}, {}},
        {"fichier", {}, {}, {}},
        {"blank", {Answer::No}, {QStringLiteral("Ouvrir le lien : https://example.org/")}, {}},
    };
    // The mail link is tried with both Yes and No, so the answer alone decides whether
    // composerMail is called. The vostrel:../secret.png, javascript: and file: links must produce
    // neither a question nor an action.
    for (const auto &c : cas) {
        SCOPED_TRACE(c.id);
        r.root.asker.answers = c.reponses;
        cliquer(c.id);
        // A loaded machine may take longer than the pause for what is expected to happen.
        attendre([&] { return r.root.asker.asked.size() >= c.questions.size() && faits.size() >= c.attendus.size(); }, 5000);
        EXPECT_EQ(r.root.asker.asked, c.questions);
        EXPECT_EQ(faits, c.attendus);
        EXPECT_EQ(frame.pageCourante(), page);
    }
    // No earlier case answered Yes to a web link, so the script must not have run yet.
    EXPECT_FALSE(QFile::exists(sortie));
    // Confirmed: the user's browser gets the URL as its one argument, no shell in between.
    r.root.asker.answers = {Answer::Yes};
    cliquer("web");
    ASSERT_TRUE(attendre([&] { return QFile::exists(sortie); }, 5000));
    pause(200);
    QFile f(sortie);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Output "1" then the URL: a single argument. The space inside the substitution is
    // percent-encoded, while $( ) and ; are passed literally.
    EXPECT_EQ(f.readAll(), QByteArray("1\nhttp://example.com/a?x=$(touch%20PWNED);y\n"));
    // No PWNED file in the working directory: the command substitution never ran.
    EXPECT_FALSE(QFile::exists(QStringLiteral("PWNED")));
    // A page of the display folder opens in the view.
    cliquer("page");
    // The display-folder link navigates inside the frame. The test waits until the current page
    // ends with autre.html and its document is ready.
    ASSERT_TRUE(attendre([&] { return frame.pageCourante().endsWith(QStringLiteral("autre.html")) && frame.documentPret(); }));
    EXPECT_TRUE(evaluer(frame.vueWeb(), QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("autre page")));
}

TEST(FrameWebTest, PagesWaitPerFrameAndAreForcedAfterFiveSeconds)
{
    RacineVue r;
    r.options.AfficheHTMLForce = false;
    QDateTime horloge = QDateTime::currentDateTime();
    // The clock returns horloge by reference, so moving horloge moves the frames' time; the test
    // jumps five seconds without waiting.
    r.root.ctx.clock = [&] { return horloge; };
    QStringList pages;
    for (int i = 0; i < 4; ++i) {
        pages << r.aff() + QStringLiteral("p%1.html").arg(i);
        writeFile(pages.back(), "<html><body>page " + QByteArray::number(i) + "</body></html>");
    }
    TFrameWeb principale(r.root.ctx), apercu(r.root.ctx);
    principale.resize(300, 200);
    apercu.resize(300, 200);
    ASSERT_TRUE(afficher(principale, pages[0]));
    ASSERT_TRUE(afficher(apercu, pages[0]));

    // Two requests while loading: only the second is shown, once the first completes.
    principale.AfficherHTML(pages[1]);
    // Page 1 has started loading, so page 2 replaces it as the waiting page and is shown once page
    // 1 completes.
    principale.AfficherHTML(pages[2]);
    EXPECT_EQ(principale.pageEnAttente(), pages[2]);
    // The other frame does not wait for the main one.
    apercu.AfficherHTML(pages[3]);
    // apercu keeps its own waiting state, so principale's pending page does not hold it back.
    EXPECT_TRUE(apercu.pageEnAttente().isEmpty());
    EXPECT_EQ(apercu.pageCourante(), pages[3]);
    ASSERT_TRUE(attendre([&] { return principale.pageCourante() == pages[2] && principale.documentPret(); }));
    EXPECT_TRUE(evaluer(principale.vueWeb(), QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("page 2")));

    // After five seconds of waiting a new request is shown at once.
    principale.AfficherHTML(pages[1]);
    // As before, page 1 starts loading and page 3 waits.
    principale.AfficherHTML(pages[3]);
    ASSERT_EQ(principale.pageEnAttente(), pages[3]);
    // 5001 ms is just past the five-second limit, measured on the frames' clock.
    horloge = horloge.addMSecs(5001);
    // Made past the limit, this request is shown at once, and the waiting page 3 is dropped.
    principale.AfficherHTML(pages[0]);
    EXPECT_TRUE(principale.pageEnAttente().isEmpty());
    EXPECT_EQ(principale.pageCourante(), pages[0]);
    ASSERT_TRUE(attendre([&] { return principale.documentPret(); }));
    EXPECT_TRUE(evaluer(principale.vueWeb(), QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("page 0")));
}

TEST(FrameWebTest, SelectedTextKeepsQuoteLevelsAndElementsChange)
{
    RacineVue r;
    TFrameWeb frame(r.root.ctx);
    frame.principal = true;
    frame.resize(600, 400);
    frame.show();
    // 99 is a marker no result takes, so any change shows the callback ran.
    int resultat = 99;
    frame.ModifElement(QStringLiteral("lemessage"), QStringLiteral("title"), QStringLiteral("x"), true,
                       [&](int v) { resultat = v; });
    // Checked without waiting: with no document, the callback has already run when ModifElement
    // returns.
    EXPECT_EQ(resultat, -1);  // no document yet
    ASSERT_TRUE(afficher(frame, r.page(kArticleCite, QStringLiteral("cite.html"))));
    // The whole message selected.
    evaluer(frame.vueWeb(), QStringLiteral(
        "var r=document.createRange();r.selectNodeContents(document.getElementById('lemessage'));"
        "var s=window.getSelection();s.removeAllRanges();s.addRange(r);"));
    QString texte = QStringLiteral("?");
    // The text arrives later through the callback, so the test waits for the marker to change.
    // Each quote level is marked with > and lines end in CRLF.
    frame.texteSelectionne(true, [&](const QString &t) { texte = t; });
    ASSERT_TRUE(attendre([&] { return texte != u'?'; }, 5000));
    EXPECT_EQ(texte, QStringLiteral("Bonjour,\r\n>  premier niveau\r\n>>  second niveau & <balise>\r\n>  retour :-)\r\n"
                                    "Fin du message.\r\n\r\n"));
    // Cut inside the second level: the levels above it are kept.
    evaluer(frame.vueWeb(), QStringLiteral(
        "var d=document.getElementById('X1'),r=document.createRange();r.setStart(d.firstChild,3);r.setEnd(d.firstChild,14);"
        "var s=window.getSelection();s.removeAllRanges();s.addRange(r);"));
    texte = QStringLiteral("?");
    frame.texteSelectionne(false, [&](const QString &t) { texte = t; });
    ASSERT_TRUE(attendre([&] { return texte != u'?'; }, 5000));
    // Only the second level's ">>" prefix appears, though the range starts inside the text. The
    // level comes from the enclosing quote, not from the selected characters.
    EXPECT_EQ(texte, QStringLiteral(">> cond niveau\r\n"));
    EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("window.getSelection().rangeCount")).toInt(), 0);

    struct {
        QString id;
        int attendu;
    } cas[] = {{QStringLiteral("lemessage"), 1}, {QStringLiteral("absent"), 0}, {QString(), -2}};
    for (const auto &c : cas) {
        resultat = 99;
        // Only the first case changes the page: lemessage's title becomes nouveau, checked after
        // the loop.
        frame.ModifElement(c.id, QStringLiteral("title"), QStringLiteral("nouveau"), true, [&](int v) { resultat = v; });
        ASSERT_TRUE(attendre([&] { return resultat != 99; }, 5000));
        EXPECT_EQ(resultat, c.attendu) << c.id.toStdString();
    }
    EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("document.getElementById('lemessage').title")).toString(),
              QStringLiteral("nouveau"));
}

TEST(FrameWebTest, TextBrowserFallbackShowsTheSamePagesWithoutOutsideResources)
{
    RacineVue r;
    // The option selects the text engine, as the Moteur::Texte check below confirms.
    r.options.VueHTMLSimple = true;
    writeFile(r.root.path() + QStringLiteral("secret.png"), "secret");
    const QString page = r.page(kArticleCite, QStringLiteral("cite.html"));
    TFrameWeb frame(r.root.ctx);
    frame.principal = true;
    QStringList faits;
    frame.actions.ouvrirNewsUrl = [&](const QString &u, bool) {
        faits << u;
        return true;
    };
    ASSERT_TRUE(afficher(frame, page));
    ASSERT_EQ(frame.moteur(), TFrameWeb::Moteur::Texte);
    QTextBrowser *t = frame.vueTexte();
    EXPECT_TRUE(t->toPlainText().contains(QStringLiteral("second niveau & <balise>")));
    // The browser opens no link by itself; clicks go through anchorClicked to the frame.
    EXPECT_FALSE(t->openExternalLinks());
    // Resources: the smileys folder yes, anything outside the two folders no.
    EXPECT_FALSE(t->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("../Smileys/sourire.png"))).isNull());
    EXPECT_TRUE(t->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("../secret.png"))).isNull());
    EXPECT_TRUE(t->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/x.png"))).isNull());
    // Emitting the signal directly has the same effect as a click on the link.
    emit t->anchorClicked(QUrl(QStringLiteral("news:abc@example.com")));
    EXPECT_EQ(faits, QStringList{QStringLiteral("news:abc@example.com")});
    EXPECT_EQ(frame.pageCourante(), page);
}

TEST(FrameWebTest, CentralBarZoomAndCommandsOfTheMainFrameOnly)
{
    RacineVue r;
    // The expected QColor(255,0,0) below shows that the low byte of BarreWeb is read as red.
    r.options.BarreWeb = 0x000000FF;  // red
    // Held in a unique_ptr, so the frame can be destroyed and rebuilt later to check that the zoom
    // persists.
    auto frame = std::make_unique<TFrameWeb>(r.root.ctx);
    QAction suivant(QStringLiteral("non lu suivant"));
    frame->setCommandesNavigation({&suivant});
    // A count of 0 disables the navigation command; the count of 2 below enables it.
    frame->InformationBarreCentrale(QStringLiteral("fr.test (0)"), 0);
    EXPECT_FALSE(suivant.isEnabled());
    auto *info = frame->findChild<QLabel *>(QStringLiteral("LabelInformation"));
    ASSERT_NE(info, nullptr);
    frame->InformationBarreCentrale(QStringLiteral("fr.test (2)"), 2);
    EXPECT_TRUE(suivant.isEnabled());
    EXPECT_EQ(info->text(), QStringLiteral("fr.test (2)"));
    EXPECT_EQ(info->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The information moves to bar 2 when the bar is doubled, each bar on its own side.
    r.options.BarreCentraleDouble = true;
    r.options.PositionBarreCentrale2 = 4;
    // Bar 1 stays at position 1, bar 2 moves to 4, and the information label is moved into
    // BarreCentrale2.
    frame->positionnerBarres(0);
    EXPECT_EQ(frame->positionBarre(1), 1);
    EXPECT_EQ(frame->positionBarre(2), 4);
    EXPECT_EQ(info->parentWidget()->objectName(), QStringLiteral("BarreCentrale2"));
    EXPECT_GT(frame->epaisseurDocks(Qt::Horizontal), 0);

    ASSERT_TRUE(afficher(*frame, r.page(kArticleCite, QStringLiteral("cite.html"))));
    auto *plus = frame->findChild<QAction *>(QStringLiteral("MnuZoomPlus"));
    ASSERT_NE(plus, nullptr);
    plus->trigger();  // not the main frame: nothing
    EXPECT_DOUBLE_EQ(frame->vueWeb()->zoomFactor(), 1.0);
    frame->principal = true;
    plus->trigger();
    plus->trigger();
    // Two steps give 1.21, which is 1.1 × 1.1, so each step multiplies the zoom by 1.1.
    EXPECT_NEAR(frame->vueWeb()->zoomFactor(), 1.21, 0.001);
    // The zoom is kept for the next run.
    frame = std::make_unique<TFrameWeb>(r.root.ctx);
    ASSERT_TRUE(afficher(*frame, r.aff() + QStringLiteral("cite.html")));
    EXPECT_NEAR(frame->vueWeb()->zoomFactor(), 1.21, 0.001);
}

TEST(FrameWebTest, InlineFramesAskOncePerPage)
{
    RacineVue r;
    // Both iframe options are on, so the frame asks the user about the page's iframes.
    r.options.EnleverIFrame = true;
    r.options.InfoEnleverIFrame = true;
    const QString page = r.aff() + QStringLiteral("cadres.html");
    writeFile(page, "<html><body><iframe src=\"../Smileys/vide.html\"></iframe>"
                    "<iframe src=\"../Smileys/rien.html\"></iframe></body></html>");
    TFrameWeb frame(r.root.ctx);
    frame.principal = true;
    // A page loaded on its own: swapped into the view's document it would take that document's
    // policy, which like the program's article pages lets no frame load at all.
    frame.echangerPages = false;
    const QString vide = QFileInfo(r.smileys() + QStringLiteral("vide.html")).canonicalFilePath();
    const QString rien = QFileInfo(r.smileys() + QStringLiteral("rien.html")).canonicalFilePath();
    struct {
        Answer reponse;
        bool charges;
    } cas[] = {{Answer::No, true}, {Answer::Yes, false}};
    for (const auto &c : cas) {
        r.root.asker.asked.clear();
        r.root.asker.answers = {c.reponse};
        prendreJournalRequetes();
        bool charge = false;
        // The connection is kept in lien and removed after the wait, so this iteration's lambda,
        // which captures its own charge, is not called later.
        auto lien = QObject::connect(&frame, &TFrameWeb::pageChargee, [&] { charge = true; });
        frame.AfficherHTML(page, true);
        ASSERT_TRUE(attendre([&] { return charge; }));
        QObject::disconnect(lien);
        // Exactly one question per show, though the page holds two iframes.
        EXPECT_EQ(r.root.asker.asked,
                  QStringList{QStringLiteral("le message html semble comporter des IFrames. Empêcher leur affichage ?")});
        const JournalRequetes j = prendreJournalRequetes();
        EXPECT_EQ(j.servis.contains(vide), c.charges);
        EXPECT_EQ(j.servis.contains(rien), c.charges);
    }
    // Without the check flag the frames of the program's folders load unasked.
    r.root.asker.asked.clear();
    ASSERT_TRUE(afficher(frame, page));
    EXPECT_TRUE(r.root.asker.asked.isEmpty());
}

TEST(FrameWebTest, PluginsHearOfTheViewItsPagesAndItsEnd)
{
    RacineVue r;
    const QString journal = r.root.path() + QStringLiteral("vue.log");
    installPlugin(r.root.ctx.folders.pluginFolder, QStringLiteral("exemple.so"), "JournalVue=" + journal.toUtf8() + "\n");
    writeFile(r.root.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=Exemple\r\n");
    TPlugins plugins(r.root.ctx);
    plugins.Charger();
    ASSERT_EQ(plugins.Actifs().size(), 1);
    const QStringList pages = {r.page(kArticleCite, QStringLiteral("temp1.html")),
                               r.page(kArticleCite, QStringLiteral("temp2.html")), r.smileys() + QStringLiteral("vide.html")};
    writeFile(pages[2], "<html><body>vide</body></html>");
    const struct {
        const char *nom;
        bool simple, echanger;
    } cas[] = {{"swapped", false, true}, {"loaded", false, false}, {"text", true, false}};
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // Removing the log makes each case's log hold only its own events.
        QFile::remove(journal);
        r.options.VueHTMLSimple = c.simple;
        {
            // A frame that never shows a page makes no view: nothing to tell.
            TFrameWeb muet(r.root.ctx);
            // muet gets the plugins but is destroyed at the closing brace without ever showing a
            // page.
            muet.crochets = &plugins;
        }
        EXPECT_TRUE(readFile(journal).isEmpty());
        {
            TFrameWeb frame(r.root.ctx);
            frame.crochets = &plugins;
            frame.echangerPages = c.echanger;
            frame.resize(400, 300);
            frame.show();
            for (const QString &page : pages)
                ASSERT_TRUE(afficher(frame, page));
            EXPECT_EQ(frame.moteur(), c.simple ? TFrameWeb::Moteur::Texte : TFrameWeb::Moteur::Web);
            // One creation, then one affichage per page shown, whichever engine is used.
            EXPECT_EQ(readFile(journal), "creation\naffichage\naffichage\naffichage\n");
        }
        // destruction is written when frame leaves its scope.
        EXPECT_EQ(readFile(journal), "creation\naffichage\naffichage\naffichage\ndestruction\n");
    }
}
