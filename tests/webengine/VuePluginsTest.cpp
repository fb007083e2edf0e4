// The plug-in host reaching the real HTML view: the example plug-in puts its banner into each page
// shown (read back from the view, swapped and loaded pages alike), the element-change answers and
// what the page makes of odd ids and attribute names, the selected text, and the full-screen
// window's own view telling the plug-ins of its life.
#include "display/FormPleinEcran.h"
#include "display/FrameAffiche.h"
#include "display/FrameWeb.h"
#include "plugins/Plugins.h"
#include "plugins/VuePlugins.h"

#include "VueTestSupport.h"

#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Looks the function up by name in the running process's global symbols and casts it to the given
// pointer type. It yields nullptr when the name is absent, which every caller asserts before
// calling.
template <typename F>
F hote(const char *nom)
{
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, nom));
}

// The banner target starts empty. The paragraph holds 16 characters. The span's id decodes to
// q"'<x, which the odd-id checks aim at.
const QByteArray kPage = "<html><head><meta charset=\"utf-8\"></head><body><div id=\"bandeau\"></div>"
                         "<p id=\"texte\">Bonjour le monde</p><span id=\"q&quot;'&lt;x\">cible</span></body></html>";

// The fixture installs the example plug-in, whose log goes to `journal`, followed by any further
// settings lines. It then writes a list naming that plug-in and loads the host.
struct VuePlugins {
    RacineVue r;
    QString journal = r.root.path() + QStringLiteral("vue.log");
    std::unique_ptr<TPlugins> plugins;

    explicit VuePlugins(const QByteArray &reglages)
    {
        installPlugin(r.root.ctx.folders.pluginFolder, QStringLiteral("exemple.so"),
                      "JournalVue=" + journal.toUtf8() + "\n" + reglages);
        writeFile(r.root.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=Exemple\r\n");
        plugins = std::make_unique<TPlugins>(r.root.ctx);
        // Loading must come after the list file is written, or the example would not be among the
        // active plug-ins.
        plugins->Charger();
    }
    // Writes the same fixed page under a new name in the display folder.
    QString page(const QString &nom)
    {
        const QString f = r.aff() + nom;
        writeFile(f, kPage);
        return f;
    }
    QStringList lignes() const { return QString::fromUtf8(readFile(journal)).split(u'\n', Qt::SkipEmptyParts); }
};

// The id goes unescaped into a single-quoted script string, so callers pass only plain ids.
QString interieur(TFrameWeb &frame, const char *id)
{
    return evaluer(frame.vueWeb(), QStringLiteral("document.getElementById('%1').innerHTML").arg(QLatin1String(id))).toString();
}

} // namespace

TEST(VuePluginsTest, TheExamplesBannerIsInEveryPageShown)
{
    // The Bandeau setting is the exact markup the example must place into the bandeau div.
    VuePlugins v("Bandeau=<b>Lu par exemple</b>\n");
    ASSERT_EQ(v.plugins->Actifs().size(), 1);
    const QStringList pages = {v.page(QStringLiteral("a.html")), v.page(QStringLiteral("b.html"))};
    // Pages are shown both by swapping and by plain loading. The log is removed at the start of
    // each round so that the round's lines stand alone.
    for (const bool echanger : {true, false}) {
        SCOPED_TRACE(echanger ? "swapped" : "loaded");
        QFile::remove(v.journal);
        TFrameWeb frame(v.r.root.ctx);
        frame.crochets = v.plugins.get();
        frame.echangerPages = echanger;
        // Rebound at each round so that the plug-ins reach this round's frame.
        brancherVuePlugins(*v.plugins, [&frame] { return &frame; });
        frame.resize(500, 200);
        frame.show();
        for (const QString &page : pages) {
            ASSERT_TRUE(afficher(frame, page));
            // The banner arrives after the load signal, so it is waited for rather than read at
            // once.
            EXPECT_TRUE(attendre([&] { return interieur(frame, "bandeau") == QStringLiteral("<b>Lu par exemple</b>"); }, 5000))
                << interieur(frame, "bandeau").toStdString();
            EXPECT_EQ(interieur(frame, "texte"), QStringLiteral("Bonjour le monde"));
        }
        // Creation comes once, then "affichage" and "bandeau 1" for each of the two pages.
        EXPECT_EQ(v.lignes(), QStringLiteral("creation|affichage|bandeau 1|affichage|bandeau 1").split(u'|'));
        if (echanger) {
            pause(200);
            EXPECT_TRUE(frame.grab().save(screenshotDir() + QStringLiteral("BandeauPlugin.png")));
        }
    }
}

TEST(VuePluginsTest, ElementChangesAnswerAtOnceAndFindTheElementByIdOnly)
{
    VuePlugins v({});
    auto modifier = hote<ModifElementHTMLFn>("ModifElementHTML");
    ASSERT_TRUE(modifier);
    TFrameWeb frame(v.r.root.ctx);
    frame.crochets = v.plugins.get();
    brancherVuePlugins(*v.plugins, [&frame] { return &frame; });
    frame.resize(500, 200);
    frame.show();
    // With no page shown yet, the call answers -100.
    EXPECT_EQ(modifier("bandeau", "innerHTML", "x", 1), -100) << "no view yet";
    const QString page = v.page(QStringLiteral("a.html"));
    ASSERT_TRUE(afficher(frame, page));

    // While the next page is on its way: not ready.
    bool charge = false;
    QObject::connect(&frame, &TFrameWeb::pageChargee, [&] { charge = true; });
    // Not waited for, so the next call lands while the page is loading. It answers 255, and after
    // the load the bandeau is still empty.
    frame.AfficherHTML(v.page(QStringLiteral("b.html")));
    EXPECT_EQ(modifier("bandeau", "innerHTML", "trop tôt", 1), 255);
    ASSERT_TRUE(attendre([&] { return charge; }));
    EXPECT_EQ(interieur(frame, "bandeau"), QString());

    // An empty id answers 254.
    EXPECT_EQ(modifier("", "title", "x", 0), 254);
    // The id is compared as it stands: quotes and brackets select nothing else and run nothing.
    EXPECT_EQ(modifier("q\"'<x", "title", "trouvé", 0), 1);
    // These ids would widen a selector or close a script string if pasted in. They answer 1, yet
    // the paragraph and the body stay untouched (checked below).
    EXPECT_EQ(modifier("texte'],*,[id='bandeau", "innerHTML", "injecté", 0), 1);
    EXPECT_EQ(modifier("bandeau\") || document.body.remove() || (\"", "innerHTML", "injecté", 0), 1);
    // Applied in call order: the last change of the same element stays.
    EXPECT_EQ(modifier("bandeau", "innerHTML", "un", 1), 1);
    EXPECT_EQ(modifier("bandeau", "innerHTML", "deux", 1), 1);
    // A call answers 1 before its change is applied, so the final "deux" is waited for.
    EXPECT_TRUE(attendre([&] { return interieur(frame, "bandeau") == QStringLiteral("deux"); }, 5000));
    EXPECT_EQ(evaluer(frame.vueWeb(), QStringLiteral("document.querySelector('span').title")).toString(), QStringLiteral("trouvé"));
    EXPECT_EQ(interieur(frame, "texte"), QStringLiteral("Bonjour le monde"));
    // Ids that match nothing raise no error.
    EXPECT_TRUE(v.r.root.notifier.errors.isEmpty()) << v.r.root.notifier.errors.join(u'|').toStdString();

    // An attribute name the page refuses: an error box unless silent.
    EXPECT_EQ(modifier("texte", "1 invalide", "x", 1), 1);
    EXPECT_EQ(modifier("texte", "1 invalide", "x", 0), 1);
    EXPECT_TRUE(attendre([&] { return !v.r.root.notifier.errors.isEmpty(); }, 5000));
    pause(200);
    ASSERT_EQ(v.r.root.notifier.errors.size(), 1);
    EXPECT_TRUE(v.r.root.notifier.errors[0].startsWith(QStringLiteral("Erreur dans ModifElement : ")));
}

TEST(VuePluginsTest, SelectedTextOfTheViewIsReadAndEmptied)
{
    VuePlugins v({});
    auto longueur = hote<LgTexteSelectionneFn>("LgTexteSelectionne");
    auto texte = hote<TexteSelectionneFn>("TexteSelectionne");
    ASSERT_TRUE(longueur && texte);
    TFrameWeb frame(v.r.root.ctx);
    brancherVuePlugins(*v.plugins, [&frame] { return &frame; });
    frame.resize(500, 200);
    frame.show();
    ASSERT_TRUE(afficher(frame, v.page(QStringLiteral("a.html"))));
    EXPECT_EQ(longueur(), 0);
    // Runs in the application world. The selection reaches the host later, hence the wait on the
    // length.
    evaluer(frame.vueWeb(), QStringLiteral("var r=document.createRange();r.selectNodeContents(document.getElementById('texte'));"
                                           "getSelection().removeAllRanges();getSelection().addRange(r);"));
    ASSERT_TRUE(attendre([&] { return longueur() > 0; }, 5000));
    // 16 is the length of "Bonjour le monde".
    EXPECT_EQ(longueur(), 16);
    char tampon[64];
    char *var = tampon;
    // Copies the selection into the buffer. A first argument of 1 also asks for the selection to
    // be emptied, which the next wait checks. With nothing selected, the call then answers false.
    ASSERT_TRUE(texte(1, &var));
    EXPECT_STREQ(tampon, "Bonjour le monde");
    EXPECT_TRUE(attendre([&] { return longueur() == 0; }, 5000)) << "emptied as asked";
    EXPECT_FALSE(texte(0, &var));
}

TEST(VuePluginsTest, TheFullScreenViewIsAViewToThePlugins)
{
    // Run once with the web view and once with the simple text view.
    for (bool simple : {false, true}) {
        SCOPED_TRACE(simple ? "text view" : "web view");
        VuePlugins v({});
        v.r.options.VueHTMLSimple = simple;
        const QString page = v.page(QStringLiteral("a.html"));
        {
            TFrameAffiche affiche(v.r.root.ctx);
            affiche.crochetsWeb = v.plugins.get();
            affiche.Hote.PageCourante = [&] { return page; };
            affiche.resize(400, 300);
            affiche.setNumFormatAffichage(0);
            affiche.show();
            QApplication::setActiveWindow(&affiche);
            // Full screen shows what the main view shows (which tells the plug-ins too).
            ASSERT_TRUE(afficher(*affiche.FrameWeb(), page));
            // Removed after the main view has shown the page, so only the full-screen view's lines
            // are logged from here.
            QFile::remove(v.journal);
            affiche.PleinEcran();
            TFormPleinEcran *plein = affiche.FormPleinEcran();
            ASSERT_NE(plein, nullptr);
            ASSERT_TRUE(attendre([&] { return v.lignes().size() == 2; }));
            EXPECT_EQ(v.lignes(), QStringLiteral("creation|affichage").split(u'|'));
            // Closed by the user, it frees itself and says so.
            QPointer<TFormPleinEcran> garde(plein);
            plein->close();
            EXPECT_TRUE(attendre([&] {
                // Delivers the pending deferred deletion. The QPointer turns null once the window
                // is destroyed, and its log line is the third one.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !garde;
            }, 5000));
            EXPECT_EQ(v.lignes().value(2), QStringLiteral("destruction"));
            // Still open when the display frame goes (the main window closing): told before the host goes.
            QFile::remove(v.journal);
            // This second full-screen window is still open when `affiche` goes out of scope at the
            // end of the block.
            affiche.PleinEcran();
            ASSERT_TRUE(attendre([&] { return v.lignes().size() == 2; }));
        }
        // Then the main view's own end.
        EXPECT_EQ(v.lignes(), QStringLiteral("creation|affichage|destruction|destruction").split(u'|'));
    }
}

TEST(VuePluginsTest, AnAppearanceChosenByAPluginShowsInTheNextPage)
{
    VuePlugins v({});
    // The configuration folder moves into the temporary root, where the green appearance file is
    // written.
    v.r.root.ctx.folders.configFolder = v.r.root.path() + QStringLiteral("Config/");
    QDir().mkpath(v.r.root.ctx.folders.configFolder);
    writeFile(v.r.root.ctx.folders.configFolder + QStringLiteral("Vert.cssvl"), "BODY {\r\n\tbackground-color : #00FF00;\r\n}\r\n");
    auto selectionner = hote<SelectionneApparenceFn>("SelectionneApparence");
    ASSERT_TRUE(selectionner);
    int reaffichages = 0;
    // Counts redraw requests. One is expected per round, two in all.
    v.plugins->Fenetre.Reafficher = [&] { ++reaffichages; };
    const QString fond = QStringLiteral("getComputedStyle(document.body).backgroundColor");
    for (const bool echanger : {true, false}) {
        SCOPED_TRACE(echanger ? "swapped" : "loaded");
        // Rewritten blue at the start of each round, so each round begins from the blue look.
        writeFile(v.r.smileys() + QStringLiteral("style.css"), "BODY { background-color: #0000FF; }\r\n");
        TFrameWeb frame(v.r.root.ctx);
        frame.echangerPages = echanger;
        brancherVuePlugins(*v.plugins, [&frame] { return &frame; });
        frame.resize(400, 200);
        frame.show();
        const QString page = v.r.page(kArticleCite, QStringLiteral("a.html"));
        ASSERT_TRUE(afficher(frame, page));
        ASSERT_EQ(evaluer(frame.vueWeb(), fond).toString(), QStringLiteral("rgb(0, 0, 255)"));
        ASSERT_TRUE(afficher(frame, page));  // the sheet the page shares stays loaded
        selectionner("vert");
        // The article shown again in its new look.
        ASSERT_TRUE(afficher(frame, page));
        // #00FF00 from the chosen appearance file.
        EXPECT_EQ(evaluer(frame.vueWeb(), fond).toString(), QStringLiteral("rgb(0, 255, 0)"));
    }
    EXPECT_EQ(reaffichages, 2);
}
