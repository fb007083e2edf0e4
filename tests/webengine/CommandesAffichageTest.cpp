// The display commands of the central bar with the real engine: each command sets its option and
// asks the host to show the article again (check marks follow the options when the menu opens),
// the history and tree buttons, the views and charset menus, the keys of the view (Space scrolls
// or moves on, the window's shortcuts and F1), remote pictures only when allowed, print with its
// header line, the full-screen window and the source window.
#include "display/FormPleinEcran.h"
#include "display/FormSource.h"
#include "display/FrameAffiche.h"
#include "display/FrameWeb.h"
#include "display/ProfilVue.h"
#include "shell/ResourceString.h"

#include "VueTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// What the host was asked, with the options as they were during each redisplay.
struct Hote {
    // Each host call is recorded as text, in order, with its arguments as 0 or 1 (for example
    // "Reafficher(0,1)"). The tests compare the whole list, so an extra or missing call fails as
    // surely as a wrong one.
    QStringList appels;
    // A copy of the options is taken at the moment of each Reafficher, because QList stores
    // values. This lets a test see an option that is set only for one display and put back
    // afterwards, such as style 4 while the stored style stays 3.
    QList<Options> pendantReaffichage;
    // These are the answers to the PeutRetourArriere, PeutRetourAvant and PeutAfficherPere
    // queries. Starting false, the history and parent buttons begin disabled until a test turns
    // them on.
    bool arriere = false, avant = false, pere = false;
    // This is the value TrouveNonLu returns to the frame; the tests only read the flags it was
    // called with.
    bool trouve = true;

    // The callbacks capture this and options by reference, so both must outlive every call. Cadre
    // declares hote before affiche, so affiche is destroyed first.
    void brancher(THoteAffichage &h, Options &options)
    {
        h.Reafficher = [this, &options](bool forcerHtml, bool nouvel) {
            appels << QStringLiteral("Reafficher(%1,%2)").arg(forcerHtml).arg(nouvel);
            pendantReaffichage << options;
        };
        h.RetourArriere = [this] { appels << QStringLiteral("RetourArriere"); };
        h.RetourAvant = [this] { appels << QStringLiteral("RetourAvant"); };
        h.PeutRetourArriere = [this] { return arriere; };
        h.PeutRetourAvant = [this] { return avant; };
        h.AfficherPere = [this] { appels << QStringLiteral("AfficherPere"); };
        h.PeutAfficherPere = [this] { return pere; };
        h.FermerBranche = [this] { appels << QStringLiteral("FermerBranche"); };
        // The three flags are recorded as they arrive. The Space tests tell the plain and unread
        // walks apart by the last one: "TrouveNonLu(1,0,0)" against "TrouveNonLu(1,0,1)".
        h.TrouveNonLu = [this](bool a, bool b, bool c) {
            appels << QStringLiteral("TrouveNonLu(%1,%2,%3)").arg(a).arg(b).arg(c);
            return trouve;
        };
        h.AfficherVue = [this](int n) { appels << QStringLiteral("AfficherVue(%1)").arg(n); };
        h.ChoisirCharset = [this](const QString &c) { appels << QStringLiteral("ChoisirCharset(%1)").arg(c); };
        // The fixed answer is what the charset menu test looks for among the checked entry's text
        // or tooltip ("8859-15").
        h.CharsetCourant = [] { return QStringLiteral("iso-8859-15"); };
    }
};

// Opens the options menu (its marks refresh), then the submenu that holds the item, and clicks the
// item as the mouse does.
void cliquer(QMenu *menu, QAction *action)
{
    // Opening the menu runs its show handling, which refreshes enabled states and check marks from
    // the options before the click. The event loop then lays it out so action geometries are
    // valid.
    menu->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    QMenu *cible = menu;
    // Only the top menu and its direct submenus are searched. If several submenus hold the action,
    // the last one found is used. An action nested deeper fails the assertion below.
    if (!menu->actions().contains(action)) {
        cible = nullptr;
        for (QAction *a : menu->actions())
            if (a->menu() && a->menu()->actions().contains(action))
                cible = a->menu();
        // ASSERT_NE in a void helper ends only this function; the calling test goes on and then
        // fails on its own expectations.
        ASSERT_NE(cible, nullptr) << action->objectName().toStdString();
        // The top menu is closed first so that only the submenu is open when the click lands on
        // it.
        menu->hide();
        cible->popup(QPoint(10, 10));
        QCoreApplication::processEvents();
    }
    // The press and release go to the item's centre, in the menu's own coordinates, with matching
    // global positions, so QMenu handles them like a real mouse click.
    const QPoint c = cible->actionGeometry(action).center();
    QMouseEvent press(QEvent::MouseButtonPress, c, cible->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, c, cible->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &release);
    QCoreApplication::processEvents();
    // The menu is hidden after each click so that the next cliquer starts from a closed menu and
    // its marks refresh again.
    cible->hide();
}

// Through the shortcut map, as the platform delivers keys.
void touche(QWidget *cible, Qt::Key key, Qt::KeyboardModifiers mod = Qt::NoModifier)
{
    // keyClick sends a press and a release; processing events afterwards lets shortcuts and view
    // handling run before the test checks counters.
    QTest::keyClick(cible, key, mod);
    QCoreApplication::processEvents();
}

// Member order matters here. affiche is built from r.root.ctx and its host callbacks point into
// hote and r.options, so r and hote are declared before it and destroyed after it.
struct Cadre {
    RacineVue r;
    Hote hote;
    TFrameAffiche affiche{r.root.ctx};
    TFrameWeb *web = nullptr;
    Cadre()
    {
        // The host is wired before the frame is shown, so any call made during the first layout is
        // already recorded.
        hote.brancher(affiche.Hote, r.options);
        // The frame keeps a pointer to the charsets owned by r, which lives longer than the frame.
        affiche.charsetsWeb = &r.charsets;
        affiche.resize(800, 500);
        // Layout 0 is set so that the HTML frame exists before web is read below.
        affiche.setNumFormatAffichage(0);
        affiche.show();
        // Making the frame the active window matters for the Space commands, which do nothing when
        // another window is active.
        QApplication::setActiveWindow(&affiche);
        // The HTML frame belongs to affiche; the pointer is only borrowed.
        web = affiche.FrameWeb();
    }
    // Commands are looked up by object name. A missing one records a failure and returns null, so
    // callers that dereference the result assert on it first, as the main loop does.
    QAction *cmd(const char *nom)
    {
        QAction *a = web->commande(QString::fromLatin1(nom));
        EXPECT_NE(a, nullptr) << nom;
        return a;
    }
};

// The 40×30 size is what largeur() expects as naturalWidth once the remote picture has really
// loaded.
QByteArray png(QColor couleur)
{
    QImage i(40, 30, QImage::Format_RGB32);
    i.fill(couleur);
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    // QBuffer writes the PNG bytes straight into b, which is returned after the buffer goes out of
    // scope.
    i.save(&buf, "PNG");
    return b;
}

} // namespace

TEST(CommandesAffichageTest, EachDisplayCommandSetsItsOptionAndRedisplays)
{
    Cadre c;
    Options &o = c.r.options;
    // Every starting value differs from what the first case touching that option expects, and each
    // later case expects a value different from the case before. So each click must really change
    // the option.
    o.AffichageEntete = 1;
    o.FormatAffichageMessage = 3;
    o.StyleFormatage = 1;
    o.CitationNormale = false;
    o.AffichageXFace = 4;
    o.FaceAGauche = true;
    o.AffichageImage = 0;
    o.AffichageImageAuto = false;
    o.MiseEnFormeGras = true;
    o.MiseEnFormeSupprimerBalise = true;
    o.AfficherInfoSuppressionQuotage = true;
    o.ChoixFormatage = false;
    o.ImagesDistantes = false;
    // The table pairs each command with a reader for the option it sets, the value expected
    // afterwards, and the exact host call expected.
    const struct {
        const char *commande;
        std::function<int(const Options &)> valeur;
        int attendu;
        const char *reaffichage;
        // Cases marked false are toggles that start on; the click turns them off and clears their
        // mark.
        bool coche = true;  // the item's mark afterwards
    } cas[] = {
        {"MnuEntete0", [](const Options &x) { return x.AffichageEntete; }, 0, "Reafficher(0,0)"},
        {"MnuEntete2", [](const Options &x) { return x.AffichageEntete; }, 2, "Reafficher(0,0)"},
        {"MnuEntete3", [](const Options &x) { return x.AffichageEntete; }, 3, "Reafficher(0,0)"},
        {"MnuFormatAutomatique", [](const Options &x) { return x.FormatAffichageMessage; }, 0, "Reafficher(0,0)"},
        {"MnuFormatHTML", [](const Options &x) { return x.FormatAffichageMessage; }, 2, "Reafficher(0,0)"},
        {"MnuFormatTxtSeul", [](const Options &x) { return x.FormatAffichageMessage; }, 3, "Reafficher(0,0)"},
        {"MnuStyleFormatage0", [](const Options &x) { return x.StyleFormatage; }, 0, "Reafficher(0,0)"},
        {"MnuStyleFormatage11", [](const Options &x) { return x.StyleFormatage; }, 11, "Reafficher(0,0)"},
        {"MnuQuotageSupprime", [](const Options &x) { return int(x.AfficherInfoSuppressionQuotage); }, 0, "Reafficher(0,0)", false},
        {"ActCitation", [](const Options &x) { return int(x.CitationNormale); }, 1, "Reafficher(0,0)"},
        {"ActAffichageXFace0", [](const Options &x) { return x.AffichageXFace; }, 0, "Reafficher(0,0)"},
        {"ActAffichageXFace3", [](const Options &x) { return x.AffichageXFace; }, 3, "Reafficher(0,0)"},
        {"ActAffichageGauche", [](const Options &x) { return int(x.FaceAGauche); }, 0, "Reafficher(0,0)", false},
        {"ActAffichageImage2", [](const Options &x) { return x.AffichageImage; }, 2, "Reafficher(0,0)"},
        // The first picture shown by itself counts as a new display.
        {"ActAffichageImageAuto", [](const Options &x) { return int(x.AffichageImageAuto); }, 1, "Reafficher(0,1)"},
        {"ActMiseEnFormeGras", [](const Options &x) { return int(x.MiseEnFormeGras); }, 0, "Reafficher(0,0)", false},
        {"ActImagesDistantesToujours", [](const Options &x) { return int(x.ImagesDistantes); }, 1, "Reafficher(0,0)"},
    };
    // For each case the records are cleared, then the test checks that exactly one redisplay
    // happened, and that the option holds its new value both in the stored options and in the copy
    // taken during that redisplay.
    for (const auto &k : cas) {
        c.hote.appels.clear();
        c.hote.pendantReaffichage.clear();
        QAction *a = c.cmd(k.commande);
        ASSERT_NE(a, nullptr);
        cliquer(c.web->menuOptions(), a);
        EXPECT_EQ(c.hote.appels, QStringList{QString::fromLatin1(k.reaffichage)}) << k.commande;
        EXPECT_EQ(k.valeur(o), k.attendu) << k.commande;
        // This is ASSERT rather than EXPECT because the next line indexes the first copy.
        ASSERT_EQ(c.hote.pendantReaffichage.size(), 1) << k.commande;
        EXPECT_EQ(k.valeur(c.hote.pendantReaffichage[0]), k.attendu) << k.commande;
        EXPECT_EQ(a->isChecked(), k.coche) << k.commande;
    }

    // Check marks follow the options each time the menu opens, whoever changed them.
    o.AffichageEntete = 1;
    o.StyleFormatage = 1;
    o.MiseEnFormeGras = false;
    o.AffichageXFace = 2;
    c.web->menuOptions()->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.cmd("MnuEntete1")->isChecked());
    EXPECT_FALSE(c.cmd("MnuEntete3")->isChecked());
    EXPECT_TRUE(c.cmd("ActAffichageXFace2")->isChecked());
    EXPECT_FALSE(c.cmd("MnuQuotageSupprime")->isEnabled());       // quotes are all shown
    // After the loop MiseEnFormeGras was turned off, and here it is set false again, so the
    // dependent item must be greyed.
    EXPECT_FALSE(c.cmd("ActMiseEnFormeSupprimerBalise")->isEnabled());  // only with emphasis on
    // The frame with a page and the menu open under its button.
    ASSERT_TRUE(afficher(*c.web, c.r.page(kArticleCite, QStringLiteral("cite.html"))));
    // The text and the count go to the central bar so that the screenshot shows a filled bar.
    c.web->InformationBarreCentrale(QStringLiteral("fr.test - Citations (3)"), 3);
    c.affiche.resize(900, 760);
    pause(300);
    QPixmap capture = c.affiche.grab();
    auto *bouton = c.web->findChild<QToolButton *>(QStringLiteral("BtnOptionsAffichage"));
    ASSERT_NE(bouton, nullptr);
    // The menu's own grab is painted just below the button's bottom-left corner, mapped into the
    // frame, because a popup is a separate window and is missing from the frame's grab.
    QPainter(&capture).drawPixmap(bouton->mapTo(&c.affiche, QPoint(0, bouton->height())), c.web->menuOptions()->grab());
    EXPECT_TRUE(capture.save(screenshotDir() + QStringLiteral("BarreCentrale-menu.png")));
    c.web->menuOptions()->hide();

    // With ChoixFormatage a quote style holds for that display only.
    o.ChoixFormatage = true;
    o.StyleFormatage = 3;
    o.AfficherInfoSuppressionQuotage = true;
    c.hote.pendantReaffichage.clear();
    cliquer(c.web->menuOptions(), c.cmd("MnuStyleFormatage4"));
    cliquer(c.web->menuOptions(), c.cmd("MnuQuotageSupprime"));
    ASSERT_EQ(c.hote.pendantReaffichage.size(), 2);
    EXPECT_EQ(c.hote.pendantReaffichage[0].StyleFormatage, 4);
    // The quote toggle was stored true, so during its redisplay it appears false, the opposite of
    // what is stored.
    EXPECT_FALSE(c.hote.pendantReaffichage[1].AfficherInfoSuppressionQuotage);
    EXPECT_EQ(o.StyleFormatage, 3);
    EXPECT_TRUE(o.AfficherInfoSuppressionQuotage);
    EXPECT_TRUE(c.cmd("MnuStyleFormatage3")->isChecked());
    EXPECT_TRUE(c.cmd("MnuQuotageSupprime")->isChecked());

    // A frame that is not the main one runs no command.
    c.web->principal = false;
    c.hote.appels.clear();
    c.cmd("MnuEntete0")->trigger();
    EXPECT_TRUE(c.hote.appels.isEmpty());
    EXPECT_EQ(o.AffichageEntete, 1);
}

TEST(CommandesAffichageTest, BarButtonsViewsAndCharsetMenuCallTheHost)
{
    Cadre c;
    // These two actions come from outside the frame and are placed in its bar. They have no object
    // name, so they are told apart by address below.
    QAction suivant(QStringLiteral("non lu suivant")), pieces(QStringLiteral("pièces jointes"));
    c.web->setCommandesNavigation({&suivant});
    c.web->setCommandePiecesJointes(&pieces);
    auto *barre = c.web->findChild<QToolBar *>(QStringLiteral("BarreCentrale1"));
    ASSERT_NE(barre, nullptr);
    QStringList ordre;
    // Separators and other unnamed actions are skipped; only named commands and the two inserted
    // ones count for the order.
    for (QAction *a : barre->actions())
        if (!a->objectName().isEmpty() || a == &suivant || a == &pieces)
            ordre << (a == &suivant ? QStringLiteral("suivant") : a == &pieces ? QStringLiteral("pieces") : a->objectName());
    EXPECT_EQ(ordre.mid(0, 6), (QStringList{QStringLiteral("suivant"), QStringLiteral("ActFermerBranche"),
                                            QStringLiteral("ActPere"), QStringLiteral("ActRetourArriere"),
                                            QStringLiteral("ActRetourAvant"), QStringLiteral("pieces")}));

    // Enabled states follow the host after each page and each time the menu opens.
    c.web->majCommandes();
    EXPECT_FALSE(c.cmd("ActRetourArriere")->isEnabled());
    EXPECT_FALSE(c.cmd("ActPere")->isEnabled());
    c.hote.arriere = c.hote.pere = true;
    // Showing a page asks the host again, now with back and parent set true; forward stays false.
    ASSERT_TRUE(afficher(*c.web, c.r.page(kArticleCite, QStringLiteral("cite.html"))));
    EXPECT_TRUE(c.cmd("ActRetourArriere")->isEnabled());
    EXPECT_FALSE(c.cmd("ActRetourAvant")->isEnabled());
    EXPECT_TRUE(c.cmd("ActPere")->isEnabled());
    c.hote.appels.clear();
    // Clicking the tool button respects the enabled state, so the disabled forward button adds no
    // call. Three calls are expected, not four.
    for (const char *nom : {"ActRetourArriere", "ActPere", "ActFermerBranche", "ActRetourAvant"})
        qobject_cast<QToolButton *>(barre->widgetForAction(c.cmd(nom)))->click();  // the last is disabled
    EXPECT_EQ(c.hote.appels, (QStringList{QStringLiteral("RetourArriere"), QStringLiteral("AfficherPere"),
                                          QStringLiteral("FermerBranche")}));

    // Program links of the page reach the article road: "vostrel:refresh", "formathtml" (the
    // automatic format for that display only) and a picture.
    c.affiche.Hote.AfficherImage = [&](const QString &f) { c.hote.appels << QStringLiteral("AfficherImage ") + f; };
    c.r.options.FormatAffichageMessage = 3;
    c.hote.appels.clear();
    c.hote.pendantReaffichage.clear();
    c.web->actions.rafraichir(false);
    // With true, the redisplay uses the automatic format 0 for that display only. The recorded
    // copies show 3 then 0, and the stored value is back to 3 afterwards.
    c.web->actions.rafraichir(true);
    c.web->actions.afficherImage(QStringLiteral("photo.jpg"));
    EXPECT_EQ(c.hote.appels, (QStringList{QStringLiteral("Reafficher(0,0)"), QStringLiteral("Reafficher(0,0)"),
                                          QStringLiteral("AfficherImage photo.jpg")}));
    ASSERT_EQ(c.hote.pendantReaffichage.size(), 2);
    EXPECT_EQ(c.hote.pendantReaffichage[0].FormatAffichageMessage, 3);
    EXPECT_EQ(c.hote.pendantReaffichage[1].FormatAffichageMessage, 0);
    EXPECT_EQ(c.r.options.FormatAffichageMessage, 3);

    // Views: named views only, each the main window's view command.
    c.r.options.Vues.stored[0].NomVue = QStringLiteral("_");
    c.r.options.Vues.stored[3].NomVue = QStringLiteral("Mes suivis");
    // Every view from 4 up gets an empty name, which must leave its item hidden.
    for (size_t n = 4; n < c.r.options.Vues.stored.size(); ++n)
        c.r.options.Vues.stored[n].NomVue.clear();
    auto *vues = c.web->findChild<QMenu *>(QStringLiteral("MenuVues"));
    ASSERT_NE(vues, nullptr);
    c.hote.appels.clear();
    cliquer(c.web->menuOptions(), c.cmd("MnuAfficher3"));
    EXPECT_EQ(c.hote.appels, QStringList{QStringLiteral("AfficherVue(3)")});
    EXPECT_EQ(c.cmd("MnuAfficher3")->text(), QStringLiteral("Mes suivis"));
    EXPECT_EQ(c.cmd("MnuAfficher0")->text(), rs(DisplayViews::BuiltInViewName(0)));
    EXPECT_FALSE(c.cmd("MnuAfficher4")->isVisible());

    // Charset menu: the shown part's charset is checked; a choice is set and shown with the HTML
    // body's charset used for that display only.
    auto *charsets = c.web->findChild<QMenu *>(QStringLiteral("MenuCharset"));
    ASSERT_NE(charsets, nullptr);
    charsets->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    QAction *coche = nullptr, *autre = nullptr;
    // The checked entry is remembered, along with the first unchecked entry that is neither a
    // separator nor the menu's first action, to serve as the new choice.
    for (QAction *a : charsets->actions()) {
        if (a->isChecked())
            coche = a;
        else if (!a->isSeparator() && a != charsets->actions().first() && !autre)
            autre = a;
    }
    ASSERT_NE(coche, nullptr);
    EXPECT_TRUE(coche->toolTip().contains(QStringLiteral("8859-15")) || coche->text().contains(QStringLiteral("8859-15")))
        << coche->text().toStdString();
    ASSERT_NE(autre, nullptr);
    charsets->hide();
    // Starting false makes it visible that the charset choice forces the HTML body's charset on
    // during its redisplay, then puts the stored false back.
    c.r.options.UtiliserCharsetHTML = false;
    c.hote.appels.clear();
    c.hote.pendantReaffichage.clear();
    autre->trigger();
    EXPECT_EQ(c.hote.appels, (QStringList{QStringLiteral("ChoisirCharset(%1)").arg(autre->text()),
                                          QStringLiteral("Reafficher(0,0)")}));
    ASSERT_EQ(c.hote.pendantReaffichage.size(), 1);
    EXPECT_TRUE(c.hote.pendantReaffichage[0].UtiliserCharsetHTML);
    EXPECT_FALSE(c.r.options.UtiliserCharsetHTML);
}

TEST(CommandesAffichageTest, SpaceScrollsTwoThirdsThenMovesOnAndTheWindowsShortcutsRunInTheView)
{
    Cadre c;
    // Three hundred lines make the page more than three screens high, as the assertion below
    // requires, so Space has room to scroll before moving on.
    QByteArray longArticle = "From: a@b.example\r\nSubject: Long\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int i = 0; i < 300; ++i)
        longArticle += "Ligne " + QByteArray::number(i) + " d'un long message.\r\n";
    ASSERT_TRUE(afficher(*c.web, c.r.page(longArticle, QStringLiteral("long.html"))));
    // Keys for a QWebEngineView go to its focus proxy, the widget that really holds the keyboard.
    QWidget *clavier = c.web->vueWeb()->focusProxy();
    ASSERT_NE(clavier, nullptr);
    clavier->setFocus();
    // Heights and positions are read from the page's scrolling element through JavaScript, in CSS
    // pixels.
    auto mesure = [&](const char *quoi) {
        return evaluer(c.web->vueWeb(), QStringLiteral("document.scrollingElement.") + QLatin1StringView(quoi)).toInt();
    };
    const int client = mesure("clientHeight");
    ASSERT_GT(mesure("scrollHeight"), 3 * client);
    c.hote.appels.clear();
    touche(clavier, Qt::Key_Space);
    ASSERT_TRUE(attendre([&] { return mesure("scrollTop") > 0; }, 5000));
    // Space scrolls by two thirds of the visible height, with integer division: a client height of
    // 400 gives a scrollTop of 266.
    EXPECT_EQ(mesure("scrollTop"), client * 2 / 3);
    EXPECT_TRUE(c.hote.appels.isEmpty());
    // At the end of the page: the next message, as the unread walk (skip read, not from the top).
    evaluer(c.web->vueWeb(), QStringLiteral("window.scrollTo(0, document.scrollingElement.scrollHeight)"));
    touche(clavier, Qt::Key_Space);
    ASSERT_TRUE(attendre([&] { return !c.hote.appels.isEmpty(); }, 5000));
    EXPECT_EQ(c.hote.appels, QStringList{QStringLiteral("TrouveNonLu(1,0,0)")});
    c.hote.appels.clear();
    // The unread variant differs only in the third flag it passes to TrouveNonLu.
    c.cmd("ActMessageSuivantNonLuScrolling")->trigger();
    ASSERT_TRUE(attendre([&] { return !c.hote.appels.isEmpty(); }, 5000));
    EXPECT_EQ(c.hote.appels, QStringList{QStringLiteral("TrouveNonLu(1,0,1)")});
    // A short page moves on at once.
    ASSERT_TRUE(afficher(*c.web, c.r.page(kArticleCite, QStringLiteral("cite.html"))));
    c.hote.appels.clear();
    c.cmd("ActMessageSuivantScrolling")->trigger();
    ASSERT_TRUE(attendre([&] { return !c.hote.appels.isEmpty(); }, 5000));
    EXPECT_EQ(c.hote.appels, QStringList{QStringLiteral("TrouveNonLu(1,0,0)")});

    // The window's commands run from the view: F1 (help) and any other shortcut; a plain letter
    // that is nobody's shortcut stays with the view.
    QAction aide(QStringLiteral("aide"), &c.affiche), marquer(QStringLiteral("marquer"), &c.affiche);
    aide.setShortcut(QKeySequence(Qt::Key_F1));
    marquer.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    int aides = 0, marques = 0;
    QObject::connect(&aide, &QAction::triggered, [&] { ++aides; });
    QObject::connect(&marquer, &QAction::triggered, [&] { ++marques; });
    clavier = c.web->vueWeb()->focusProxy();
    touche(clavier, Qt::Key_F1);
    touche(clavier, Qt::Key_K, Qt::ControlModifier);
    // J is nobody's shortcut at this point. The counts stay 1 and 1, showing the letter reached
    // neither action.
    touche(clavier, Qt::Key_J);
    EXPECT_EQ(aides, 1);
    EXPECT_EQ(marques, 1);
    // The keys of a window it owns are not the main window's.
    QDialog possedee(&c.affiche);
    QAction fermer(QStringLiteral("fermer"), &possedee);
    fermer.setShortcut(QKeySequence(Qt::Key_J));
    int fermetures = 0;
    QObject::connect(&fermer, &QAction::triggered, [&] { ++fermetures; });
    touche(clavier, Qt::Key_J);
    EXPECT_EQ(fermetures, 0);

    // The text view falls back on its scroll bar, with the same rule.
    c.r.options.VueHTMLSimple = true;
    TFrameWeb texte(c.r.root.ctx);
    texte.principal = true;
    // The second frame shares the first frame's host, so its calls land in the same records.
    texte.hote = &c.affiche.Hote;
    texte.resize(500, 300);
    texte.show();
    QApplication::setActiveWindow(&texte);
    // This reuses the long.html written for the first frame in the display folder.
    ASSERT_TRUE(afficher(texte, c.r.aff() + QStringLiteral("long.html")));
    ASSERT_NE(texte.vueTexte(), nullptr);
    QScrollBar *barre = texte.vueTexte()->verticalScrollBar();
    // The scroll range appears only after the text has been laid out, hence the wait.
    ASSERT_TRUE(attendre([&] { return barre->maximum() > 0; }, 5000));
    c.hote.appels.clear();
    texte.commande(QStringLiteral("ActMessageSuivantScrolling"))->trigger();
    // The rule is the same as in the web view: two thirds of the viewport height, truncated.
    EXPECT_EQ(barre->value(), texte.vueTexte()->viewport()->height() * 2 / 3);
    barre->setValue(barre->maximum());
    // With the bar already at its maximum, the command moves on. The first trigger made no host
    // call, so this is the only entry.
    texte.commande(QStringLiteral("ActMessageSuivantNonLuScrolling"))->trigger();
    EXPECT_EQ(c.hote.appels, QStringList{QStringLiteral("TrouveNonLu(1,0,1)")});

    // Not the active window: Space does nothing.
    QWidget autre;
    autre.show();
    QApplication::setActiveWindow(&autre);
    c.hote.appels.clear();
    c.cmd("ActMessageSuivantScrolling")->trigger();
    pause(300);
    EXPECT_TRUE(c.hote.appels.isEmpty());
}

TEST(CommandesAffichageTest, RemotePicturesLoadOnlyWhenAllowedForTheMessageOrAlways)
{
    Cadre c;
    // The local server records the first line of each request and answers with the PNG. no-store
    // keeps the browser from reusing a picture between displays, so every display that allows
    // pictures must request both again.
    QTcpServer serveur;
    ASSERT_TRUE(serveur.listen(QHostAddress::LocalHost));
    QStringList demandes;
    const QByteArray image = png(Qt::darkGreen);
    QObject::connect(&serveur, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = serveur.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
            const QByteArray req = s->readAll();
            demandes << QString::fromLatin1(req.left(req.indexOf('\r')));
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(image.size())
                     + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + image);
            s->disconnectFromHost();
        });
    });
    // There are two remote pictures, so an allowed display makes exactly two requests. Only the
    // one with id photo is measured.
    const QByteArray article = "From: a@b.example\r\nSubject: Photo\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n\r\n"
                               "<html><body><p>Regarde :</p><img id=\"photo\" src=\"http://127.0.0.1:"
        + QByteArray::number(serveur.serverPort()) + "/photo.png\"><img src=\"http://127.0.0.1:"
        + QByteArray::number(serveur.serverPort()) + "/autre.png\" onerror=\"x()\"></body></html>\r\n";
    // The host's redisplay: the page made with the options of the moment, then shown.
    int n = 0;
    // The redisplay builds the page from the options as they are now and writes it to a new
    // numbered file each time, so every redisplay loads a fresh page.
    c.affiche.Hote.Reafficher = [&](bool, bool) {
        TTraitementMessage formatter(c.r.root.ctx, c.r.listes.get());
        formatter.options = TOptionsFormatage::from(c.r.options);
        const ArticlePage p = articleToPage(article, formatter, c.r.charsets, true);
        const QString f = c.r.aff() + QStringLiteral("temp%1.html").arg(++n);
        writeFile(f, TTraitementMessage::pageBytes(p.lines));
        c.affiche.AfficherPage(f, true);
    };
    // This waits for the page load, then lets pictures load for 500 ms more. An empty request list
    // is therefore meaningful and not just early.
    auto montre = [&](const std::function<void()> &action) {
        bool charge = false;
        auto k = QObject::connect(c.web, &TFrameWeb::pageChargee, [&] { charge = true; });
        action();
        const bool ok = attendre([&] { return charge; });
        QObject::disconnect(k);
        pause(500);  // the pictures have had their chance
        return ok;
    };
    // naturalWidth is 0 while a picture is not loaded and 40 once the PNG from png() has arrived.
    auto largeur = [&] {
        return evaluer(c.web->vueWeb(), QStringLiteral("document.getElementById('photo').naturalWidth")).toInt();
    };
    c.r.options.ImagesDistantes = false;
    // The result of this first call is dropped; the call after the display is what the check
    // reads.
    prendreJournalRequetes();
    ASSERT_TRUE(montre([&] { c.affiche.Hote.Reafficher(false, true); }));
    EXPECT_TRUE(demandes.isEmpty());
    EXPECT_EQ(largeur(), 0);
    EXPECT_TRUE(prendreJournalRequetes().distants.isEmpty());

    // For this message: both pictures come, the option stays off for the next one.
    ASSERT_TRUE(montre([&] { c.cmd("ActImagesDistantes")->trigger(); }));
    EXPECT_TRUE(attendre([&] { return demandes.size() == 2; }, 5000)) << demandes.join(u'|').toStdString();
    EXPECT_EQ(largeur(), 40);
    EXPECT_TRUE(demandes.contains(QStringLiteral("GET /photo.png HTTP/1.1")));
    EXPECT_FALSE(c.r.options.ImagesDistantes);
    EXPECT_TRUE(c.web->imagesDistantesPage());
    demandes.clear();
    // A new display does not carry the permission over: no requests, and the flag is cleared.
    ASSERT_TRUE(montre([&] { c.affiche.Hote.Reafficher(false, true); }));
    EXPECT_TRUE(demandes.isEmpty());
    EXPECT_EQ(largeur(), 0);
    EXPECT_FALSE(c.web->imagesDistantesPage());

    // Always: every article shows them until the option is cleared.
    ASSERT_TRUE(montre([&] { c.cmd("ActImagesDistantesToujours")->trigger(); }));
    EXPECT_TRUE(c.r.options.ImagesDistantes);
    EXPECT_TRUE(attendre([&] { return demandes.size() == 2; }, 5000));
    EXPECT_EQ(largeur(), 40);
    demandes.clear();
    // The same command triggered again clears the option, so the next display loads nothing.
    ASSERT_TRUE(montre([&] { c.cmd("ActImagesDistantesToujours")->trigger(); }));
    EXPECT_TRUE(demandes.isEmpty());
    EXPECT_EQ(largeur(), 0);

    // A page whose pictures were not allowed never gets them through the view, even when it names
    // a remote picture itself (written straight into the display folder).
    const QString brute = c.r.aff() + QStringLiteral("brute.html");
    writeFile(brute, "<html><body><img id=\"photo\" src=\"http://127.0.0.1:" + QByteArray::number(serveur.serverPort())
                         + "/brute.png\"></body></html>");
    ASSERT_TRUE(montre([&] { c.affiche.AfficherPage(brute); }));
    EXPECT_TRUE(demandes.isEmpty());
}

TEST(CommandesAffichageTest, PrintPutsAHeaderLineOnThePrintOnly)
{
    Cadre c;
    ASSERT_TRUE(afficher(*c.web, c.r.page(kArticleCite, QStringLiteral("cite.html"))));
    c.web->InformationBarreCentrale(QStringLiteral("fr.test - Citations <b>(3)</b>"), 3);
    // Printing goes to a high-resolution PDF file, so the result can be checked by its leading
    // %PDF signature.
    QPrinter imprimante(QPrinter::HighResolution);
    imprimante.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = c.r.root.path() + QStringLiteral("impression.pdf");
    imprimante.setOutputFileName(pdf);
    int resultat = -1;
    QString pendant;
    // The header element is read while the print is finishing, as its text plus "|" plus its
    // number of child elements.
    QObject::connect(c.web->vueWeb(), &QWebEngineView::printFinished, [&](bool) {
        // The header line is still in the page when the print ends; the outside text is plain text.
        pendant = evaluer(c.web->vueWeb(), QStringLiteral("(function(){var d=document.getElementById('vostrel-impression');"
                                                         "return d?d.textContent+'|'+d.children.length:'';})()"))
                      .toString();
    });
    // The callback stores ok as 1 or 0; -1 means the print has not finished yet.
    c.web->imprimer(&imprimante, [&](bool ok) { resultat = ok; });
    ASSERT_TRUE(attendre([&] { return resultat != -1; }, 30000));
    EXPECT_EQ(resultat, 1);
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF"));
    // The markup in the title comes out as literal text, and "|0" at the end means no element was
    // made from it.
    EXPECT_TRUE(pendant.startsWith(QStringLiteral("fr.test - Citations <b>(3)</b> - "))) << pendant.toStdString();
    EXPECT_TRUE(pendant.endsWith(u"|0"));
    // Once printing is over, the header element is removed from the page.
    EXPECT_TRUE(attendre([&] {
        return evaluer(c.web->vueWeb(), QStringLiteral("!!document.getElementById('vostrel-impression')")).toBool() == false;
    }, 5000));
}

TEST(CommandesAffichageTest, FullScreenShowsThePageInItsOwnViewAndEscapeClosesIt)
{
    Cadre c;
    const QString page = c.r.page(kArticleCite, QStringLiteral("cite.html"));
    ASSERT_TRUE(afficher(*c.web, page));
    c.web->InformationBarreCentrale(QStringLiteral("fr.test - Citations (3)"), 3);
    // Full screen gets the page to show from this callback, so it must be set before PleinEcran.
    c.affiche.Hote.PageCourante = [&] { return page; };
    c.affiche.PleinEcran();
    TFormPleinEcran *plein = c.affiche.FormPleinEcran();
    ASSERT_NE(plein, nullptr);
    TFrameWeb *vue = plein->FrameWeb();
    // The flag starts from documentPret in case the page finished loading before the connection
    // was made.
    bool charge = vue->documentPret();
    QObject::connect(vue, &TFrameWeb::pageChargee, [&] { charge = true; });
    ASSERT_TRUE(attendre([&] { return charge; }));
    EXPECT_TRUE(plein->isMaximized());
    EXPECT_EQ(plein->windowTitle(), QStringLiteral("fr.test - Citations (3)"));
    EXPECT_EQ(vue->pageCourante(), page);
    EXPECT_NE(vue->vueWeb(), c.web->vueWeb());
    // The central bar of the full-screen view is hidden.
    EXPECT_FALSE(vue->findChild<QToolBar *>(QStringLiteral("BarreCentrale1"))->isVisible());
    EXPECT_TRUE(evaluer(vue->vueWeb(), QStringLiteral("document.body.innerText")).toString().contains(u"second niveau"));
    pause(300);
    EXPECT_TRUE(plein->grab().save(screenshotDir() + QStringLiteral("PleinEcran.png")));
    // Escape from inside the view closes the window (which frees itself).
    QApplication::setActiveWindow(plein);
    QWidget *clavier = vue->vueWeb()->focusProxy();
    ASSERT_NE(clavier, nullptr);
    clavier->setFocus();
    // QPointer becomes null once the window is deleted.
    QPointer<TFormPleinEcran> garde(plein);
    touche(clavier, Qt::Key_Escape);
    EXPECT_TRUE(attendre([&] {
        // Deferred deletions are run by hand, so the window's deleteLater takes effect inside the
        // wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !garde;
    }, 5000));
    // The display frame no longer holds the full-screen window once it is gone.
    EXPECT_EQ(c.affiche.FormPleinEcran(), nullptr);
}

TEST(CommandesAffichageTest, SourceWindowShowsTheStoredArticleItsHeaderSizeAndCopiesParts)
{
    Cadre c;
    // The header is 33 bytes for the From line with its CRLF plus 16 for the Subject line (é is
    // two UTF-8 bytes). That gives the 49 shown below, without the blank line.
    const QByteArray article = "From: Alice <alice@example.com>\r\nSubject: Caf\xc3\xa9\r\n\r\nCorps ligne 1\r\n\r\nligne 3\r\n";
    // The count of article requests shows that each opening of the source reads the current
    // article again. Two openings give 2.
    int demandes = 0;
    c.affiche.Hote.ArticleCourant = [&] {
        ++demandes;
        return article;
    };
    c.affiche.SourceMessage();
    TFormSource *source = c.affiche.FormSource();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isVisible());
    EXPECT_EQ(source->windowTitle(), QStringLiteral("Source du message"));
    EXPECT_TRUE(source->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_GE(source->minimumWidth(), 450);
    EXPECT_GE(source->minimumHeight(), 380);
    auto *memo = source->findChild<QPlainTextEdit *>(QStringLiteral("MemoSource"));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The memo shows the subject decoded as UTF-8.
    EXPECT_TRUE(memo->toPlainText().contains(QStringLiteral("Subject: Café")));
    EXPECT_EQ(source->findChild<QLabel *>(QStringLiteral("LabelTailleEntete"))->text(), QStringLiteral("Taille en-tête = 49"));
    auto *copier = source->findChild<QPushButton *>(QStringLiteral("BtnCopier"));
    ASSERT_NE(copier, nullptr);
    copier->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(source->menuCopier()->isVisible());
    pause(200);
    EXPECT_TRUE(source->grab().save(screenshotDir() + QStringLiteral("FormSource.png")));
    const struct {
        const char *item;
        QString attendu;
    } copies[] = {{"MnuCopierEntete", QStringLiteral("From: Alice <alice@example.com>\nSubject: Café")},
                  {"MnuCopierCorps", QStringLiteral("Corps ligne 1\n\nligne 3\n")},
                  {"MnuCopierTout", memo->toPlainText()}};
    for (const auto &k : copies) {
        source->findChild<QAction *>(QString::fromLatin1(k.item))->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), k.attendu) << k.item;
    }
    source->menuCopier()->hide();
    // Closed and asked again: the same window shows the next article.
    source->findChild<QPushButton *>(QStringLiteral("BtnFermer"))->click();
    EXPECT_FALSE(source->isVisible());
    c.affiche.SourceMessage();
    EXPECT_EQ(c.affiche.FormSource(), source);
    EXPECT_TRUE(source->isVisible());
    EXPECT_EQ(demandes, 2);
    source->close();
}
