// The main window driven through its real widgets with a scripted user: status and server bars,
// online and offline, the close and minimise rules with the notification icon, the quit dialog,
// the title placeholders and the news URL flow (also handed over by a second launch), and both
// synchronisation flows run by the window's timers against the INN test server.
#include "shell/FormVostrel.h"

#include "compose/MonEnvoiBis.h"
#include "shell/BarreServeur.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/MainWindowText.h"
#include "shell/Options.h"
#include "shell/PanneauxEtat.h"
#include "shell/SingleInstance.h"
#include "shell/StartupFolders.h"
#include "shell/VersionCheck.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/UnForum.h"
#include "plugins/Plugins.h"
#include "NntpPoster.h"
#include "TestServers.h"
#include "FenetrePrincipale.h"
#include "TestSupport.h"
#include "display/FrameArbre.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "transport/StatutSynchro.h"

#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSet>
#include <QTest>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

using test::pumpUntil;

// Pending events are processed first so that queued layout and paint work reaches the widget
// before it is grabbed. The picture is saved as a PNG under test::screenshotDir() with the given
// name. A failed save is only an expectation, so the calling test goes on.
void screenshot(QWidget *w, const QString &name)
{
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->grab().save(test::screenshotDir() + name + QStringLiteral(".png")));
}

// A fresh working root; the window is built by start() once the options are set.
struct MainWindow : test::FenetrePrincipale {
    // Value returned by the window's trayAvailable hook. Cases set it to false before start() to
    // give the window no notification area, which changes the close and minimise rules.
    bool tray = true;
    // Each program launch the window asks for through the startDetached hook, stored as "program
    // arg arg…" instead of being run. Help, version and instant-messaging checks compare these
    // strings.
    QStringList started;

    // The arguments become the window's command line; "/clictray" is passed this way. The three
    // server-bar options set here give every test a visible server bar, at the top, on a single
    // line, unless a test changes them before start().
    explicit MainWindow(QStringList args = {})
        : FenetrePrincipale(std::move(args))
    {
        options.BarreServeur = true;
        options.BarreServeurHaut = true;
        options.UneLigneServeur = true;
    }
    // Both hooks capture this fixture, so the fixture has to outlive the window's use of them. A
    // failed demarrer is only recorded as an expectation, and the window held in w is still
    // returned.
    FormVostrel &start()
    {
        FormVostrel::Hooks hooks;
        hooks.trayAvailable = [this] { return tray; };
        // Returning true makes every launch count as a success for the window, so success paths
        // such as help can be checked without a real viewer.
        hooks.startDetached = [this](const QString &program, const QStringList &args) {
            started << program + u' ' + args.join(u' ');
            return true;
        };
        EXPECT_TRUE(demarrer(hooks));
        return *w;
    }
    // enregistrerServeur takes the name first and the host second, the reverse of this helper. The
    // returned code is the key later passed to subscribe() and button().
    int addServer(const QString &host, const QString &name) { return enregistrerServeur(name, host); }
    TUnForum *subscribe(int serveur, const QString &group)
    {
        // Goes through the window's own registry, so the forum is known to the window at once.
        // Callers change the returned record's fields directly, for example NbSynchro or
        // TypeSynchro.
        return w->MonServeur().CreerForum(serveur, group);
    }
    // A ready window on two servers and three forums.
    void populate()
    {
        const int a = addServer(QStringLiteral("news.vostrel.example"), QStringLiteral("Vostrel"));
        // The second server gets an empty local name, so its button falls back to the address as
        // its caption.
        const int b = addServer(QStringLiteral("news.autre.example"), QString());
        // An announced count of 2 appears in the server menu as "(2/2/2)". The forum left
        // untouched shows "(0)".
        subscribe(a, QStringLiteral("fr.test.vostrel"))->NbSynchro = 2;
        subscribe(a, QStringLiteral("fr.comp.divers"));
        subscribe(b, QStringLiteral("alt.test"));
        // One local folder gives the folders menu exactly one entry, "Archives".
        w->Dossiers().AjouterDossier(QStringLiteral("Archives"));
        // The save folders' pseudo-server is put in the bar at position 1, between the two real
        // servers. This gives the order Vostrel, Local, news.autre.example.
        options.PseudoServeurDansBarre = true;
        options.PositionPseudoServeur = 1;
        // Servers and folders were added after start(), so the bar and the folders menu are
        // rebuilt here; otherwise they would still show the state from startup.
        w->ConstruireBarreServeur();
        w->ConstruireMenuDossiersLocaux();
    }
    // count messages in the open forum, the first `read` of them read.
    void fill(int count, int read)
    {
        // Works on the open forum's store, so a forum must have been opened with OuvrirForum
        // first. For example fill(10, 7) gives messages 1 to 10, of which 1 to 7 are read and 3
        // are unread.
        TMonForum &store = w->MonForum();
        for (int n = 1; n <= count; ++n) {
            TUnMessageMem m;
            m.Numero = n;
            // Dates rise by one unit with each number, so the messages keep their numbering order.
            m.Date = 46000 + n;
            const QByteArray id = "<" + QByteArray::number(n) + "@vostrel.test>";
            m.Textes.setAll(id, "sujet", "Quelqu'un <q@example.org>", {});
            bool insere = false;
            // The insertion flag is not checked. Marking a message read goes through the store, so
            // the store's counters follow.
            TUnMessageMem *stored = store.AjouterMessage(m, {}, false, insere, {});
            if (n <= read)
                store.MarquerLu(stored, true);
        }
    }
    QToolButton *button(int code) { return w->serverButton(code); }
    // The status panels are found by the object names Panel0 to Panel6, as the window sets them.
    QLabel *panel(int i) { return w->findChild<QLabel *>(QStringLiteral("Panel%1").arg(i)); }
    QAction *action(const char *name) { return w->findChild<QAction *>(QString::fromLatin1(name)); }
    // The configuration file is read again on each call, so the result shows what has been written
    // up to that point, such as the EnLigne key.
    QString ini() { return QString::fromUtf8(test::readFile(root.path() + QStringLiteral("vostrel2.ini"))); }
};

} // namespace

TEST(MainWindow, StatusAndServerBarsOnlineAndOffline)
{
    MainWindow m;
    FormVostrel &w = m.start();
    m.populate();
    // The codes are looked up by address because the codes returned by addServer stay local to
    // populate().
    const int a = w.MonServeur().ServeurSelonAdresse(QStringLiteral("news.vostrel.example"))->Code;
    const int b = w.MonServeur().ServeurSelonAdresse(QStringLiteral("news.autre.example"))->Code;

    // One button per real server, captioned with its local name or else its address.
    ASSERT_TRUE(m.button(a) && m.button(b));
    EXPECT_EQ(m.button(a)->text(), QStringLiteral("Vostrel"));
    EXPECT_EQ(m.button(b)->text(), QStringLiteral("news.autre.example"));
    EXPECT_TRUE(w.findChild<QToolBar *>(QStringLiteral("BarreServeur"))->isVisible());

    // The save folders' button at its place, and the folders menu.
    QStringList order;
    // Only buttons that carry a "code" property are counted. This leaves out the toolbar's own
    // buttons, such as its extension chevron. They are listed in child order.
    for (QToolButton *t : w.findChild<QToolBar *>(QStringLiteral("BarreServeur"))->findChildren<QToolButton *>())
        if (t->property("code").isValid())
            order << t->text();
    EXPECT_EQ(order, QStringList({QStringLiteral("Vostrel"), QStringLiteral("Local"), QStringLiteral("news.autre.example")}));
    auto *folders = w.findChild<QMenu *>(QStringLiteral("MnuDossiersLocaux"));
    EXPECT_TRUE(folders->isEnabled());
    ASSERT_EQ(folders->actions().size(), 1);
    EXPECT_EQ(folders->actions()[0]->text(), QStringLiteral("Archives"));

    // The button's menu: the two commands, a separator, then the forums with their counts.
    QMenu *menu = m.button(a)->menu();
    // The menu is filled the way it would be when it is shown, so its entries can be read without
    // opening it on screen.
    w.remplirMenuServeur(menu, a);
    QStringList entries;
    for (QAction *act : menu->actions())
        entries << (act->isSeparator() ? QStringLiteral("-") : act->text());
    EXPECT_EQ(entries, QStringList({QStringLiteral("Propriété du serveur"), QStringLiteral("Autres forums"), QStringLiteral("-"),
                                    QStringLiteral("fr.test.vostrel (2/2/2)"), QStringLiteral("fr.comp.divers (0)")}));
    menu->adjustSize();
    screenshot(menu, QStringLiteral("main-server-menu"));

    // The socket hint while nothing is connected (opening a forum online connects).
    const QString hintSockets = w.statusHint(0);
    // Opening a forum from the menu makes it current and presses its server's button.
    qobject_cast<QWidgetAction *>(menu->actions().at(3))->trigger();
    ASSERT_TRUE(w.CurrentForum());
    EXPECT_EQ(w.CurrentForum()->Nom, QStringLiteral("fr.test.vostrel"));
    EXPECT_TRUE(m.button(a)->isChecked());
    EXPECT_FALSE(m.button(b)->isChecked());

    // Status bar: seven panels, bytes of both sessions, texts as plain text.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(m.panel(i)) << i;
    // "0o/0o" means no bytes sent and none received yet, across both sessions.
    EXPECT_EQ(m.panel(6)->text(), QStringLiteral("0o/0o"));
    EXPECT_EQ(m.panel(5)->text(), QStringLiteral("Synchro désactivée"));
    EXPECT_TRUE(hintSockets.startsWith(QStringLiteral("Etats des sockets :\r\n- Forum : Pas connecté")));
    for (int i = 1; i <= 12; ++i)
        w.noteActivity(QStringLiteral("211 ligne %1").arg(i));
    EXPECT_EQ(w.activity().size(), 10);
    EXPECT_EQ(w.activity().first(), QStringLiteral("211 ligne 3"));
    w.setDownloadGauge(3000, 4000);
    w.SetStatus(2, QStringLiteral("Récupération des en-têtes <b>fr.test</b>"));
    // During a bulk operation SetStatus is ignored, so "ignoré" never reaches panel 2. The panel
    // keeps the text set just before it.
    w.setBulkOperation(true);
    w.SetStatus(2, QStringLiteral("ignoré"));
    w.setBulkOperation(false);
    // Plain text format makes the <b> markup show literally instead of being rendered.
    EXPECT_EQ(m.panel(2)->textFormat(), Qt::PlainText);
    EXPECT_EQ(m.panel(2)->text(), QStringLiteral("Récupération des en-têtes <b>fr.test</b>"));
    EXPECT_TRUE(w.online());
    screenshot(&w, QStringLiteral("main-online"));

    // Offline from the menu command: button, tip, icon state, stored key.
    m.action("MnuOptEnLigne")->trigger();
    EXPECT_FALSE(w.online());
    auto *btn = w.findChild<QToolButton *>(QStringLiteral("BtnEnLigne"));
    ASSERT_TRUE(btn);
    EXPECT_EQ(btn->text(), QStringLiteral("hors ligne"));
    EXPECT_EQ(w.trayTip(), QStringLiteral("Travail hors ligne"));
    EXPECT_EQ(w.trayState(), 2);
    EXPECT_TRUE(m.ini().contains(QStringLiteral("EnLigne=0")));
    screenshot(&w, QStringLiteral("main-offline"));

    // And online again, through the toolbar button: the re-read timer runs.
    btn->click();
    EXPECT_TRUE(w.online());
    EXPECT_EQ(btn->text(), QStringLiteral("en ligne"));
    EXPECT_TRUE(w.findChild<QTimer *>(QStringLiteral("TimerRelire"))->isActive());
    EXPECT_TRUE(m.ini().contains(QStringLiteral("EnLigne=1")));
}

TEST(MainWindow, StatusPanelsShareTheWidthAndLayoutsPlaceTheServerBar)
{
    MainWindow m;
    FormVostrel &w = m.start();
    // Three widths, the odd 777 among them. With exact equality below, any pixels left over from
    // dividing the width must go to some panel rather than be lost.
    for (int width : {640, 777, 1001}) {
        w.resize(width, 500);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.width(), width) << "the panels never hold the window at its width";
        int sum = 0;
        for (int i = 1; i <= 5; ++i)
            sum += m.panel(i)->width();
        // Panels 1 to 5 together take exactly the strip's width minus the fixed 34 and 120. At
        // each width the sum must match to the pixel.
        EXPECT_EQ(sum, w.statusPanelStrip()->width() - 34 - 120) << width;
        EXPECT_GT(w.statusPanelStrip()->width(), width - 20) << "the panels take the whole bar";
    }
    struct Case {
        int command, layout;
        bool bar;
        Qt::ToolBarArea area;
    };
    // Each case gives a layout command and what it must set. Command 60 gives layout 9 with the
    // bar at the top. Command 110 gives layout 8 with the bar at the bottom. Command 3 gives
    // layout 3 with the bar hidden. The bar's area is only checked when the bar is shown.
    for (const Case &c : {Case{60, 9, true, Qt::TopToolBarArea}, Case{110, 8, true, Qt::BottomToolBarArea},
                          Case{3, 3, false, Qt::TopToolBarArea}}) {
        m.action(QStringLiteral("ActEcran%1").arg(c.command).toLatin1().constData())->trigger();
        EXPECT_EQ(m.options.AffichageZones3, c.layout) << c.command;
        EXPECT_EQ(m.options.BarreServeur, c.bar) << c.command;
        auto *bar = w.findChild<QToolBar *>(QStringLiteral("BarreServeur"));
        EXPECT_EQ(bar->isVisible(), c.bar) << c.command;
        if (c.bar) {
            EXPECT_EQ(w.toolBarArea(bar), c.area) << c.command;
        }
    }
    // The caption numbers are one above the stored layout and padded to two digits: layout 9 reads
    // "n°10" and layout 8 reads "n°09".
    EXPECT_EQ(m.action("ActEcran60")->text(), QStringLiteral("Affichage n°10"));
    EXPECT_EQ(m.action("ActEcran110")->text(), QStringLiteral("Affichage n°09"));
}

TEST(MainWindow, TitlePlaceholdersFollowTheCurrentForum)
{
    MainWindow m;
    FormVostrel &w = m.start();
    const int a = m.addServer(QStringLiteral("news.vostrel.example"), QStringLiteral("Vostrel"));
    TUnForum *f = m.subscribe(a, QStringLiteral("fr.test.vostrel"));
    f->NomLocal = QStringLiteral("Essais");
    f->NbSynchro = 2;
    // With no forum open, the title and the tray tip are only the program name.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vostrel"));
    EXPECT_EQ(w.trayTip(), QStringLiteral("Vostrel"));

    ASSERT_TRUE(w.OuvrirForum(f->Numero));
    m.fill(10, 7);
    // Opening a forum takes in its announced count; two more announced since.
    f->NbSynchro = 2;
    w.RefreshTitle();
    // Ten messages, seven of them read, leave three unread, and the two announced ones make five,
    // so "(5/10)". The window title uses the group name and the tray tip uses the local name
    // "Essais".
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vostrel - fr.test.vostrel (5/10)"));
    EXPECT_EQ(w.trayTip(), QStringLiteral("Essais (5/10)"));
    // With synchronisation off, the tray state is 2 even though there are unread messages.
    EXPECT_EQ(w.trayState(), 2) << "synchronisation off: the offline picture";

    // An empty template makes the title use the local name as well.
    m.options.InformationTitreIcone.clear();
    w.RefreshTitle();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vostrel - Essais (5/10)"));
    // In this template [IDFORUM] becomes the forum number in both places. [NBNONLU] becomes "(non
    // lu = 3)" and [NBNONLU2] the bare 3. Both count the three unread messages without the two
    // announced. [NBTOTAL] becomes 10.
    m.options.InformationTitreIcone = QStringLiteral("[IDFORUM]:[NBNONLU] [NBNONLU2]/[NBTOTAL] [IDFORUM]");
    w.RefreshTitle();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("%1:(non lu = 3) 3/10 %1").arg(f->Numero));
    // Once synchronisation is on, unread messages give tray state 3.
    m.options.Synchroniser = true;
    w.RefreshTitle();
    EXPECT_EQ(w.trayState(), 3) << "unread messages";
    screenshot(&w, QStringLiteral("main-title"));
}

TEST(MainWindow, CloseRulesByTypeFermeture)
{
    struct Case {
        int type;
        bool tray;
        bool icon;
        const char *afterClose;  // "quit", "minimised", "hidden"
    };
    // Each case gives TypeFermeture, whether a notification area exists, whether the icon must
    // show, and what closing does. Type 0 never shows the icon. Without a tray, types 2 and 4 fall
    // back to quitting so the window cannot be lost.
    const Case cases[] = {
        {0, true, false, "quit"},     {1, true, true, "quit"},       {2, true, true, "minimised"},
        {3, true, true, "quit"},      {4, true, true, "hidden"},
        // No notification area: nothing may hide the window for good.
        {2, false, false, "quit"},    {4, false, false, "quit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "TypeFermeture " << c.type << (c.tray ? " with" : " without") << " tray");
        // A new fixture and a new window for each case, so no state carries over between cases.
        MainWindow m;
        m.options.TypeFermeture = uint8_t(c.type);
        m.tray = c.tray;
        FormVostrel &w = m.start();
        EXPECT_EQ(w.trayIconShown(), c.icon);
        w.close();
        // Events are processed so that hiding or minimising takes effect before the window is
        // checked.
        QCoreApplication::processEvents();
        const std::string after = c.afterClose;
        // isQuitting must be true only in the "quit" cases.
        EXPECT_EQ(w.isQuitting(), after == "quit");
        if (after == "minimised") {
            EXPECT_TRUE(w.isVisible());
            EXPECT_TRUE(w.isMinimized());
        } else {
            EXPECT_FALSE(w.isVisible());
        }
        if (after == "hidden") {
            EXPECT_TRUE(w.trayIconShown()) << "the icon is the way back";
        }
    }
}

TEST(MainWindow, TrayHidesAndBringsBackAndItsMenuQuits)
{
    MainWindow m;
    // Type 4 makes the close button hide the window into the notification area instead of
    // quitting.
    m.options.TypeFermeture = 4;
    FormVostrel &w = m.start();
    m.populate();
    screenshot(&w, QStringLiteral("tray-before-hide"));
    w.close();
    // Hiding can take effect later, so the test waits up to two seconds for it.
    pumpUntil([&] { return !w.isVisible(); }, 2000);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isQuitting());
    ASSERT_TRUE(w.trayMenu());
    QStringList entries;
    for (QAction *act : w.trayMenu()->actions())
        entries << (act->isSeparator() ? QStringLiteral("-") : act->text());
    EXPECT_EQ(entries, QStringList({QStringLiteral("Travail en ligne/hors ligne"), QStringLiteral("-"), QStringLiteral("Ouvrir"),
                                    QStringLiteral("Fermer Vostrel")}));
    // "Ouvrir" is the menu's default action, the one that stands for bringing the window back.
    EXPECT_EQ(w.trayMenu()->defaultAction()->text(), QStringLiteral("Ouvrir"));
    w.trayMenu()->adjustSize();
    screenshot(w.trayMenu(), QStringLiteral("tray-menu"));

    // A double click on the icon brings the window back; another one hides it again.
    w.WMIconeNotification(QSystemTrayIcon::DoubleClick);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    screenshot(&w, QStringLiteral("tray-shown-again"));
    w.WMIconeNotification(QSystemTrayIcon::Trigger);  // a single click does nothing without "/clictray"
    EXPECT_TRUE(w.isVisible());
    // A second double click, with the window shown, hides it again: the double click toggles the
    // window.
    w.WMIconeNotification(QSystemTrayIcon::DoubleClick);
    pumpUntil([&] { return !w.isVisible(); }, 2000);
    EXPECT_FALSE(w.isVisible());

    // "Fermer Vostrel" quits although the close button only hides.
    w.trayMenu()->actions().last()->trigger();
    EXPECT_TRUE(w.isQuitting());
}

TEST(MainWindow, MinimiseHidesWithType3AndClicTraySwapsTheClick)
{
    // "/clictray" on the command line makes the single click, instead of the double click, bring
    // the window back.
    MainWindow m({QStringLiteral("/clictray")});
    m.options.TypeFermeture = 3;
    FormVostrel &w = m.start();
    // With type 3, minimising hides the window entirely, so the wait is for it to become invisible
    // rather than minimised.
    w.showMinimized();
    EXPECT_TRUE(pumpUntil([&] { return !w.isVisible(); }, 2000)) << "minimising leaves only the icon";
    w.WMIconeNotification(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(w.isVisible()) << "with /clictray a double click does nothing";
    // The single click restores the window to a normal, non-minimised state.
    w.WMIconeNotification(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
}

TEST(MainWindow, QuitDialogOnlyYesQuits)
{
    MainWindow m;
    m.options.ConfirmerFermeture = true;
    FormVostrel &w = m.start();
    // The scripted asker answers No to the single question the close triggers.
    m.root.asker.answers = {Answer::No};
    w.close();
    QCoreApplication::processEvents();
    ASSERT_EQ(m.root.asker.asked.size(), 1);
    EXPECT_EQ(m.root.asker.asked[0],
              QStringLiteral("Cette action mettra fin à l'application.\r\nEtes vous sûr de vouloir quitter Vostrel ?"));
    // The caption holds the dialog title and the button labels, separated by "|".
    EXPECT_EQ(m.root.asker.captions, QStringList{QStringLiteral("Quitter|&Oui|&Non")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isQuitting());
    // The refused quit leaves the window as before, including the close-to-minimise flag.
    EXPECT_TRUE(w.closeMeansMinimise()) << "a refused quit restores the flag";
    screenshot(&w, QStringLiteral("quit-refused"));

    m.root.asker.answers = {Answer::Yes};
    // The quit command asks again, so two questions in all. The answer Yes ends the application
    // and hides the window.
    m.action("ActQuitter")->trigger();
    EXPECT_EQ(m.root.asker.asked.size(), 2);
    EXPECT_TRUE(w.isQuitting());
    EXPECT_FALSE(w.isVisible());
}

TEST(MainWindow, NewsUrlHandedOverByASecondLaunchSubscribes)
{
    MainWindow m;
    FormVostrel &w = m.start();
    m.populate();
    // The running instance listens like the program does; the second launch is the real program.
    SingleInstance instance(m.root.ctx.folders.writableRoot);
    ASSERT_TRUE(instance.tryAcquire());
    ASSERT_TRUE(instance.listen());
    // The URL received from the second launch goes to handOver, as in the program.
    QObject::connect(&instance, &SingleInstance::received, &w, &FormVostrel::handOver);
    m.root.asker.answers = {Answer::Yes};

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the second process run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VOSTREL_ROOT"), m.root.path());
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(VOSTREL_APP_PATH), {QStringLiteral("/newsurl:news:vostrel.test")});
    // Both conditions are needed. The process can end before the hand-over has been acted on, and
    // the question arrives from this process's event loop. The wait allows up to twenty seconds.
    ASSERT_TRUE(pumpUntil([&] { return second.state() == QProcess::NotRunning && !m.root.asker.asked.isEmpty(); }, 20000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(m.root.asker.asked.size(), 1);
    // The question lists the parsed URL parts, with "non spécifié" for those the URL leaves out,
    // before asking to subscribe.
    EXPECT_EQ(m.root.asker.asked[0],
              QStringLiteral("URL = \"news:vostrel.test\"\r\nServeur = non spécifié\r\nForum = vostrel.test\r\nMessage = non spécifié\r\n"
                             "Vous n'êtes pas abonnés au forum vostrel.test. Voulez-vous vous abonner ?"));
    ASSERT_TRUE(w.CurrentForum());
    EXPECT_EQ(w.CurrentForum()->Nom, QStringLiteral("vostrel.test"));
    EXPECT_TRUE(w.CurrentForum()->Abonne);
    // The URL names no server, and the new forum is placed on news.vostrel.example.
    EXPECT_EQ(w.CurrentForum()->Serveur, w.MonServeur().ServeurSelonAdresse(QStringLiteral("news.vostrel.example"))->Code);
    screenshot(&w, QStringLiteral("url-subscribed"));

    // The same forum again: already there, a warning and nothing asked.
    EXPECT_TRUE(w.OpenNewsURL(QStringLiteral("news:vostrel.test"), true, false, true));
    EXPECT_EQ(m.root.asker.asked.size(), 1);
    ASSERT_FALSE(m.root.notifier.warnings.isEmpty());
    EXPECT_EQ(m.root.notifier.warnings.last(), QStringLiteral("Vous êtes déja sur ce forum :-)"));
}

TEST(MainWindow, NewsUrlCreatesAServerWithTheIdentityOnly)
{
    MainWindow m;
    FormVostrel &w = m.start();
    // The default server carries an identity and SMTP credentials. The new server must take the
    // name and email only.
    TUnServeur &defaut = w.MonServeur().ServeurDefaut();
    defaut.Nom = QStringLiteral("Jean Dupont");
    defaut.Email = QStringLiteral("jean@example.org");
    defaut.Login = QStringLiteral("smtp-jean");
    defaut.MotDePasse = QStringLiteral("secret-smtp");
    defaut.ServeurSMTP = QStringLiteral("smtp.example.org");
    defaut.LoginRequis = true;
    m.root.asker.answers = {Answer::Yes};

    // "snews" gives port 563 with SSL, and the host is stored in lower case:
    // "News.Nouveau.example" becomes "news.nouveau.example".
    ASSERT_TRUE(w.OpenNewsURL(QStringLiteral("snews://News.Nouveau.example/fr.test.nouveau"), true, false, false));
    ASSERT_EQ(m.root.asker.asked.size(), 1);
    EXPECT_TRUE(m.root.asker.asked[0].endsWith(
        QStringLiteral("Le serveur \"news.nouveau.example\" va être créé,\r\net le forum \"fr.test.nouveau\" va être ouvert.\r\nContinuer ?")));
    const TUnServeur *s = w.MonServeur().ServeurSelonAdresse(QStringLiteral("news.nouveau.example"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Nom, QStringLiteral("Jean Dupont"));
    EXPECT_EQ(s->Email, QStringLiteral("jean@example.org"));
    EXPECT_EQ(s->Port, 563);
    EXPECT_TRUE(s->SSL);
    EXPECT_FALSE(s->LoginRequis);
    EXPECT_TRUE(s->Login.isEmpty());
    EXPECT_TRUE(s->MotDePasse.isEmpty());
    EXPECT_TRUE(s->ServeurSMTP.isEmpty());
    ASSERT_TRUE(w.CurrentForum());
    EXPECT_EQ(w.CurrentForum()->Nom, QStringLiteral("fr.test.nouveau"));
    EXPECT_TRUE(w.serverButton(s->Code)) << "the server bar shows the new server";
    // The SMTP password of the default server must never reach the stored server file.
    EXPECT_FALSE(test::readFile(m.root.path() + QStringLiteral("Donnees/serveurs.vrx")).contains("secret-smtp"));

    // A registered server under another spelling is offered first; refusing everything creates nothing.
    m.root.asker.answers = {Answer::No, Answer::No};
    EXPECT_FALSE(w.OpenNewsURL(QStringLiteral("news://nouveau.example/fr.autre"), false, false, false));
    ASSERT_EQ(m.root.asker.asked.size(), 3);
    EXPECT_TRUE(m.root.asker.asked[1].endsWith(
        QStringLiteral("Utilisez le serveur \"news.nouveau.example\" à la place du serveur \"nouveau.example\" ?")));
    EXPECT_TRUE(m.root.asker.asked[2].endsWith(QStringLiteral("Créer le serveur \"nouveau.example\" ?")));
    EXPECT_FALSE(w.MonServeur().ServeurSelonAdresse(QStringLiteral("nouveau.example")));
    // The group is not added to the existing server either.
    EXPECT_FALSE(w.MonServeur().ForumSelonNom(s->Code, QStringLiteral("fr.autre"), true));
}

TEST(MainWindow, HostileNewsUrlsAreRefusedWithAClearMessage)
{
    MainWindow m;
    FormVostrel &w = m.start();
    m.populate();
    const int forums = w.MonServeur().NbForums();
    struct Case {
        const char *url;
        const char *message;
    };
    const Case cases[] = {
        {"news:vostrel.test%0D%0AQUIT", "Adresse de news refusée : elle contient des caractères de contrôle : \"vostrel.test??QUIT\""},
        {"news:vostrel.test\r\nPOST", "Adresse de news refusée : elle contient des caractères de contrôle : \"news:vostrel.test??POST\""},
        {"news:<sans-arobase>", "Identifiant de message refusé dans l'adresse (il doit contenir \"@\") : \"<sans-arobase>\""},
        {"news:fr.*", "Nom de forum refusé dans l'adresse : \"fr.*\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // The warnings are cleared for each case, so exactly one warning per URL is required.
        m.root.notifier.warnings.clear();
        EXPECT_FALSE(w.OpenNewsURL(QString::fromUtf8(c.url), true, false, true));
        ASSERT_EQ(m.root.notifier.warnings.size(), 1);
        EXPECT_EQ(m.root.notifier.warnings[0], QString::fromUtf8(c.message));
    }
    // Nothing is asked for a refused URL, and the number of forums stays the same.
    EXPECT_TRUE(m.root.asker.asked.isEmpty()) << "nothing is asked about a refused URL";
    EXPECT_EQ(w.MonServeur().NbForums(), forums);
}

TEST(MainWindow, AutoSaveRunsOncePerIntervalAndOwnMessagesFollowTheIdentity)
{
    MainWindow m;
    QDateTime now(QDate(2026, 12, 1), QTime(10, 0));
    // The injected clock reads now by reference, so savedAt() moves time for the window. It is set
    // before start(), so the count starts from the base time.
    m.root.ctx.clock = [&now] { return now; };
    // Auto-save interval of five minutes.
    m.options.FrequenceSauvegarde = 5;
    FormVostrel &w = m.start();
    const int a = m.addServer(QStringLiteral("news.vostrel.example"), QString());
    TUnForum *f = m.subscribe(a, QStringLiteral("fr.test.vostrel"));
    ASSERT_TRUE(w.OuvrirForum(f->Numero));
    m.fill(3, 0);
    const QString var = w.MonForum().fichiers().var();
    // Deletes the forum's var file, moves the clock to the given minutes after the base time, runs
    // AutoSave, and reports whether the file was written again.
    auto savedAt = [&](int minutes) {
        QFile::remove(var);
        now = QDateTime(QDate(2026, 12, 1), QTime(10, 0)).addSecs(minutes * 60);
        w.AutoSave();
        return QFile::exists(var);
    };
    // Tracing the sequence: minute 1 is too early. Minute 5 saves. Minutes 6 and 9 are only one
    // and four minutes after that save. Minute 10 saves again.
    EXPECT_FALSE(savedAt(1));
    EXPECT_TRUE(savedAt(5));
    EXPECT_FALSE(savedAt(6)) << "counted from the last save";
    EXPECT_FALSE(savedAt(9));
    EXPECT_TRUE(savedAt(10));

    TUnServeur &defaut = w.MonServeur().ServeurDefaut();
    defaut.Nom = QStringLiteral("Jean Dupont");
    defaut.Email = QStringLiteral("jean@example.org");
    EXPECT_TRUE(w.IsOwnMessage(QStringLiteral("Jean Dupont <jean@example.org>")));
    // A name written as an encoded word is decoded before it is compared. A different email
    // address is enough to refuse the match.
    EXPECT_TRUE(w.IsOwnMessage(QStringLiteral("=?utf-8?q?Jean_Dupont?= <jean@example.org>")));
    EXPECT_FALSE(w.IsOwnMessage(QStringLiteral("Jean Dupont <autre@example.org>")));
    // A forum with its own identity uses that identity in place of the default server's, so the
    // default address no longer counts as the user's own.
    f->IdentitePropre = true;
    f->NomUtilisateur = QStringLiteral("JD");
    f->Email = QStringLiteral("jd@example.org");
    EXPECT_TRUE(w.IsOwnMessage(QStringLiteral("JD <jd@example.org>")));
    EXPECT_FALSE(w.IsOwnMessage(QStringLiteral("Jean Dupont <jean@example.org>")));
}

TEST(MainWindow, MarkReadDelayPumpThrottleAndClosingFlag)
{
    MainWindow m;
    // A 50 ms delay before a shown message is marked read.
    m.options.TempoMarqueLu = 50;
    FormVostrel &w = m.start();
    const int a = m.addServer(QStringLiteral("news.vostrel.example"), QString());
    ASSERT_TRUE(w.OuvrirForum(m.subscribe(a, QStringLiteral("fr.test.vostrel"))->Numero));
    m.fill(3, 0);
    TMonForum &store = w.MonForum();

    // Marked read only once the delay is over, and only while a message is still shown.
    w.setShownMessage(1);
    // Right after the call the message is still unread. It becomes read once the delay has passed,
    // while message 1 is still shown.
    w.MarkShownMessageRead(store.MessageSelonNumero(1));
    EXPECT_FALSE(store.MessageSelonNumero(1)->Lu);
    EXPECT_TRUE(pumpUntil([&] { return store.MessageSelonNumero(1)->Lu; }, 3000));
    w.MarkShownMessageRead(store.MessageSelonNumero(2));
    // Nothing is shown any more when the delay runs out, so message 2 stays unread after 120 ms,
    // well past the 50 ms delay.
    w.setShownMessage(0);
    QThread::msleep(120);
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.MessageSelonNumero(2)->Lu);
    m.options.TempoMarqueLu = 0;
    // With a zero delay, the message is marked inside the call itself.
    w.MarkShownMessageRead(store.MessageSelonNumero(3));
    EXPECT_TRUE(store.MessageSelonNumero(3)->Lu) << "no delay: at once";

    // The pump runs at most every 500 ms unless forced, and never inside itself.
    EXPECT_TRUE(w.ProcessMessagesThrottled(true));
    EXPECT_FALSE(w.ProcessMessagesThrottled(false));
    bool nested = true;
    // The single-shot runs inside the pump started by the forced call below. Its nested call is
    // refused, so nested ends up false.
    QTimer::singleShot(0, &w, [&] { nested = w.ProcessMessagesThrottled(true); });
    EXPECT_TRUE(w.ProcessMessagesThrottled(true));
    EXPECT_FALSE(nested);

    // Once closing, a URL handed over is not acted on.
    w.handOver(QStringLiteral("newsurl"), QStringLiteral("news:fr.autre"));
    m.root.ctx.flags.closing = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(m.root.asker.asked.isEmpty());
    m.root.ctx.flags.closing = false;
}

TEST(MainWindow, SynchronisationHintAndIcon)
{
    MainWindow m;
    m.options.Synchroniser = true;
    FormVostrel &w = m.start();
    const int a = m.addServer(QStringLiteral("news.vostrel.example"), QStringLiteral("Vostrel"));
    TUnForum *f = m.subscribe(a, QStringLiteral("fr.test.vostrel"));
    // Body synchronisation makes the hint speak of new bodies and show the count of bodies left,
    // here 7.
    f->TypeSynchro = tsCorps;
    EXPECT_EQ(w.statusHint(5), QStringLiteral("Pas de synchronisation"));
    // The call takes running, a code, whether the code is a server, and the count left. The calls
    // below use the server form and then an unknown forum code, 999.
    w.setSynchroEnCours(true, f->Numero, false, 7);
    EXPECT_EQ(w.statusHint(5), QStringLiteral("Synchro du forum \"fr.test.vostrel\"\r\nRécupération des nouveaux corps...\r\n"
                                              "Corps restant à charger : 7"));
    // While a synchronisation runs the tray state is 1, and it returns to 0 once it stops.
    EXPECT_EQ(w.trayState(), 1);
    w.setSynchroEnCours(true, a, true);
    EXPECT_EQ(w.statusHint(5), QStringLiteral("Recherche des nouveaux forums du serveur \"Vostrel\""));
    w.setSynchroEnCours(true, 999);
    EXPECT_EQ(w.statusHint(5), QStringLiteral("? Forum introuvable ?"));
    w.setSynchroEnCours(false);
    EXPECT_EQ(w.trayState(), 0);
    // Turning synchronisation off overrides the idle text with "Synchro désactivée".
    m.options.Synchroniser = false;
    EXPECT_EQ(w.statusHint(5), QStringLiteral("Synchro désactivée"));
}

TEST(MainWindow, MessageIdUrlsHelpAndNewVersion)
{
    MainWindow m;
    // The version page's base address is written before start() so the window reads it from the
    // configuration.
    m.config.writeString(QStringLiteral("Plus"), QStringLiteral("URLVersion"), QStringLiteral("https://127.0.0.1:9/site"));
    FormVostrel &w = m.start();
    const int a = m.addServer(QStringLiteral("news.vostrel.example"), QString());
    ASSERT_TRUE(w.OuvrirForum(m.subscribe(a, QStringLiteral("fr.test.vostrel"))->Numero));
    m.fill(3, 0);

    // A Message-ID is looked up in the current forum, then in the others only when asked.
    EXPECT_TRUE(w.OpenNewsURL(QStringLiteral("news:2@vostrel.test"), false, false, false));
    EXPECT_TRUE(w.OpenNewsURL(QStringLiteral("2@vostrel.test"), false, true, false));
    EXPECT_FALSE(w.OpenNewsURL(QStringLiteral("news:absent@vostrel.test"), false, false, false));
    EXPECT_TRUE(w.OpenNewsURL(QStringLiteral("news:absent@vostrel.test"), false, false, true));
    EXPECT_TRUE(m.root.asker.asked.isEmpty());

    // Help: the desktop's viewer with the file as an argument, or a beep without a file.
    EXPECT_FALSE(w.ShowHelp(12));
    // A file named vostrel.chm in the working root is enough. It is opened through the launch hook
    // with xdg-open.
    test::writeFile(m.root.path() + QStringLiteral("vostrel.chm"), "x");
    EXPECT_TRUE(w.ShowHelp(12));
    ASSERT_EQ(m.started.size(), 1);
    EXPECT_EQ(m.started[0], QStringLiteral("xdg-open ") + m.root.path() + QStringLiteral("vostrel.chm"));

    // A newer version announced by the check: asked, and on yes its page opened.
    m.root.asker.answers = {Answer::Yes};
    // The answer announces a version newer than the running one. The question and the launch come
    // later, so the test waits for the second launch. The page is the configured base with
    // "/lien-exe.php?quoi=version" added.
    w.versionCheck().handleAnswer("version=99.0\r\n");
    ASSERT_TRUE(pumpUntil([&] { return m.started.size() == 2; }, 3000));
    EXPECT_EQ(m.root.asker.asked.last(), QStringLiteral("Une version plus récente de Vostrel est disponible.\r\n\r\n"
                                                        "Choisissez [OUI] pour accèder au site de Vostrel."));
    EXPECT_EQ(m.started[1], QStringLiteral("xdg-open https://127.0.0.1:9/site/lien-exe.php?quoi=version"));
}

TEST(MainWindow, ServerButtonsTakeTheirMarginsAndTheBarWrapsWhenNotOnOneLine)
{
    MainWindow m;
    // A stored height of 12 is below the minimum, and the buttons come out 19 high anyway.
    m.config.writeInteger(QStringLiteral("Init"), QStringLiteral("HauteurBtnServeur"), 12);  // below the minimum
    FormVostrel &w = m.start();
    m.populate();
    TMonServeur &reg = w.MonServeur();
    const int a = reg.ServeurSelonAdresse(QStringLiteral("news.vostrel.example"))->Code;
    const int b = reg.ServeurSelonAdresse(QStringLiteral("news.autre.example"))->Code;
    // With new groups flagged on both servers, the first server, which also has announced articles
    // from populate(), carries two marks and the second carries one.
    reg.ServeurSelonCode(a)->NouveauxForums = true;
    reg.ServeurSelonCode(b)->NouveauxForums = true;

    // Width: text + left + right margins + 4; height at least 19. Pictures: announced articles
    // and new groups on the first server, new groups alone on the second.
    struct Case {
        int gauche, droite;
    };
    // Each margin pair rebuilds the bar. With 30 and 12, for example, a button is its text's
    // advance plus 46.
    for (const Case &c : {Case{5, 5}, Case{0, 0}, Case{30, 12}}) {
        SCOPED_TRACE(testing::Message() << c.gauche << "/" << c.droite);
        m.options.DecalServeurGauche = c.gauche;
        m.options.DecalServeurDroite = c.droite;
        w.ConstruireBarreServeur();
        QCoreApplication::processEvents();
        // The save folders' pseudo-server button follows the same size rule as the real servers.
        for (int code : {a, b, int(TDossiersLocaux::kServeurSauvegarde)}) {
            QToolButton *btn = m.button(code);
            ASSERT_TRUE(btn) << code;
            EXPECT_EQ(btn->width(), btn->fontMetrics().horizontalAdvance(btn->text()) + c.gauche + c.droite + 4) << code;
            EXPECT_EQ(btn->height(), 19) << code;
        }
    }
    EXPECT_EQ(qobject_cast<BoutonServeur *>(m.button(a))->nbMarques(), 2);
    EXPECT_EQ(qobject_cast<BoutonServeur *>(m.button(b))->nbMarques(), 1);
    screenshot(w.findChild<QToolBar *>(QStringLiteral("BarreServeur")), QStringLiteral("server-bar-margins"));

    // More servers than one line holds at this width.
    m.options.DecalServeurGauche = m.options.DecalServeurDroite = 5;
    // Eight more servers with long captions do not fit on one line at 700 pixels.
    for (int i = 1; i <= 8; ++i)
        m.addServer(QStringLiteral("news%1.example").arg(i), QStringLiteral("Serveur numéro %1").arg(i));
    w.resize(700, 500);
    w.ConstruireBarreServeur();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.width(), 700);
    auto *bar = w.findChild<QToolBar *>(QStringLiteral("BarreServeur"));
    auto *dock = w.findChild<QDockWidget *>(QStringLiteral("DockServeur"));
    auto *lignes = w.findChild<BarreServeurLignes *>(QStringLiteral("BarreServeurLignes"));
    ASSERT_TRUE(bar && dock && lignes);
    // One line: the toolbar, with its chevron for the buttons that do not fit.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(m.button(a)->parentWidget(), bar);
    // qt_toolbar_ext_button is the toolbar's extension button, which Qt shows when buttons
    // overflow.
    auto *chevron = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_TRUE(chevron);
    EXPECT_TRUE(chevron->isVisible());
    screenshot(&w, QStringLiteral("server-bar-one-line"));

    // Wrapped: every button visible on several lines of the dock, at the top, then at the bottom.
    m.options.UneLigneServeur = false;
    w.ExecuterEcran(51);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(w.dockWidgetArea(dock), Qt::TopDockWidgetArea);
    // The dock takes the window's width once the layout has run.
    EXPECT_TRUE(pumpUntil([&] { return lignes->width() == w.centralWidget()->width(); }, 3000));
    EXPECT_GE(lignes->nbLignes(), 2);
    QSet<int> rows;
    for (int i = 0; i < reg.NbServeur(); ++i) {
        const TUnServeur *s = reg.ServeurSelonIndex(i);
        // Only real servers with a code above 0 and below kServeurMessages have buttons, so other
        // entries are skipped.
        if (!s->VraiServeur || s->Code <= 0 || s->Code >= TDossiersLocaux::kServeurMessages)
            continue;
        QToolButton *btn = m.button(s->Code);
        ASSERT_TRUE(btn) << s->Code;
        EXPECT_EQ(btn->parentWidget(), lignes);
        EXPECT_TRUE(btn->isVisible());
        EXPECT_TRUE(lignes->rect().contains(btn->geometry())) << s->Code;
        rows.insert(btn->y());
    }
    // Each line adds one distinct y position, and the dock is 19 pixels high per line.
    EXPECT_EQ(rows.size(), lignes->nbLignes());
    EXPECT_EQ(lignes->height(), lignes->nbLignes() * 19);
    screenshot(&w, QStringLiteral("server-bar-wrapped"));
    w.resize(2400, 500);
    EXPECT_TRUE(pumpUntil([&] { return lignes->nbLignes() == 1; }, 3000)) << "a wide window needs one line";
    // Command 102 moves the dock to the bottom, and it stays shown.
    w.ExecuterEcran(102);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(dock->isVisible());
}

TEST(MainWindow, SynchronisationToggleIsStoredAndRefreshAllNeedsIt)
{
    MainWindow m;
    m.options.Synchroniser = true;
    FormVostrel &w = m.start();
    QAction *toggle = m.action("MnuSynchroniser");
    QAction *all = m.action("ActRaffraichirSynchro");
    ASSERT_TRUE(toggle && all);
    const QList<QAction *> menu = w.findChild<QMenu *>(QStringLiteral("MnuOptions"))->actions();
    EXPECT_TRUE(menu.contains(toggle) && menu.contains(all));
    // The refresh-all command is also reached with Ctrl+F5.
    EXPECT_EQ(all->shortcut(), QKeySequence(QStringLiteral("Ctrl+F5")));
    EXPECT_TRUE(toggle->isChecked());
    auto *timer = w.findChild<QTimer *>(QStringLiteral("TimerSynchroniser"));
    auto *sockets = w.findChild<PanneauSockets *>(QStringLiteral("Panel0"));
    EXPECT_TRUE(timer->isActive());

    struct Case {
        bool on;
        const char *panel5;
        int socketPicture;  // -1: the picture of a disabled synchronisation
        int tray;
    };
    // The toggle starts checked, so the first case turns it off and the second turns it back on. A
    // disabled synchronisation gives the sockets panel picture -1 and the tray state 2.
    for (const Case &c : {Case{false, "Synchro désactivée", -1, 2}, Case{true, "Pas de synchronisation", 0, 0}}) {
        SCOPED_TRACE(c.on);
        toggle->trigger();
        EXPECT_EQ(toggle->isChecked(), c.on);
        EXPECT_EQ(m.options.Synchroniser, c.on);
        EXPECT_EQ(timer->isActive(), c.on);
        EXPECT_EQ(m.panel(5)->text(), QString::fromUtf8(c.panel5));
        EXPECT_EQ(sockets->synchro(), c.socketPicture);
        EXPECT_EQ(w.trayState(), c.tray);
        // A fresh Options read from the configuration proves the toggle was written at once, not
        // only kept in memory.
        Options stored;
        stored.ReadAllOptions(m.config);
        EXPECT_EQ(stored.Synchroniser, c.on) << "written to the configuration at once";
    }
    // Offline no pass starts (the pass it starts, also with the synchronisation off, is run
    // against the news server below).
    w.setOnline(false);
    // Offline, the refresh of all forums starts nothing and returns false.
    EXPECT_FALSE(w.RafraichirTousLesForums());
}

TEST(MainWindow, AnsweredMessageIsFlaggedInTheForumShown)
{
    MainWindow m;
    FormVostrel &w = m.start();
    const int a = m.addServer(QStringLiteral("news.vostrel.example"), QString());
    TUnForum *shown = m.subscribe(a, QStringLiteral("fr.test.vostrel"));
    TUnForum *other = m.subscribe(a, QStringLiteral("fr.test.autre"));
    ASSERT_TRUE(w.OuvrirForum(shown->Numero));
    m.fill(3, 0);
    const QByteArray article = "From: Moi <moi@example.org>\r\nNewsgroups: fr.test.vostrel\r\nSubject: Re: sujet\r\n\r\nOui.\r\n";
    // Stores a reply sent to the given forum; the last argument is the number of the message being
    // answered.
    auto answer = [&](int forum, int source) {
        return w.MonEnvoi().MemoriserNouveauMessageForum(forum, false, -1, false, false, article, "Moi <moi@example.org>",
                                                         "<r" + QByteArray::number(source) + "@example.org>", "Re: sujet", source);
    };
    ASSERT_TRUE(answer(shown->Numero, 2));
    // Number 3 is answered in the other forum, so message 3 of the forum shown must stay
    // unflagged.
    ASSERT_TRUE(answer(other->Numero, 3));  // the same number, but in a forum not shown
    EXPECT_FALSE(w.MonForum().MessageSelonNumero(1)->Repondu);
    EXPECT_TRUE(w.MonForum().MessageSelonNumero(2)->Repondu);
    EXPECT_FALSE(w.MonForum().MessageSelonNumero(3)->Repondu);
}

TEST(MainWindow, HelpKeysShortcutsAndDroppedFilesAreRouted)
{
    MainWindow m;
    test::writeFile(m.root.path() + QStringLiteral("vostrel.chm"), "x");
    // A configured viewer, "visionneuse", replaces the desktop's default opener for help.
    m.config.writeString(QStringLiteral("Plus"), QStringLiteral("AideVisionneuse"), QStringLiteral("visionneuse"));
    FormVostrel &w = m.start();
    const QString chm = m.root.path() + QStringLiteral("vostrel.chm");

    // The help topic: the control's own context, else its nearest parent's with one, else the window's.
    auto *zone = new QWidget(w.centralWidget());
    auto *champ = new QLineEdit(zone);
    auto *autre = new QLineEdit(w.centralWidget());
    // The central widget carries topic 42 for every control beneath it that has none of its own.
    w.centralWidget()->setProperty(FormVostrel::kHelpContext, 42);
    struct Case {
        QWidget *control;
        int ownContext;
        int topic;
    };
    // The properties set in the loop stay set. The first case finds 42 through the central widget.
    // The second uses the field's own 7. The third, a sibling, finds 42. The window itself has no
    // parent with a topic, so it gets 0.
    for (const Case &c : {Case{champ, 0, 42}, Case{champ, 7, 7}, Case{autre, 0, 42}, Case{&w, 0, 0}}) {
        c.control->setProperty(FormVostrel::kHelpContext, c.ownContext);
        EXPECT_EQ(FormVostrel::helpContext(c.control), c.topic) << c.control->metaObject()->className() << c.ownContext;
    }
    // The nearer parent now has topic 9 and the field none, so F1 in the field asks for topic 9.
    zone->setProperty(FormVostrel::kHelpContext, 9);
    champ->setProperty(FormVostrel::kHelpContext, 0);
    zone->show();
    champ->show();
    // The window must be active and the field focused for the key presses to be routed to them.
    QApplication::setActiveWindow(&w);
    champ->setFocus();
    QTest::keyClick(champ, Qt::Key_F1);
    ASSERT_EQ(m.started.size(), 1);
    EXPECT_EQ(m.started[0], QStringLiteral("visionneuse -mapid 9 ") + chm) << "topic and file as arguments, no shell";

    // Any key marks the display changed; shortcuts go to the plug-ins first.
    w.setAffichageModifie(false);
    champ->setText(QStringLiteral("abc"));
    champ->setCursorPosition(1);
    QTest::keyClick(champ, Qt::Key_Right);
    EXPECT_TRUE(w.affichageModifie());
    QList<QKeyCombination> offered;
    // The hook sees each offered combination and takes only Ctrl+K. Taking a key keeps it from the
    // field.
    w.OffrirRaccourci = [&](QKeyCombination k) {
        offered << k;
        return k.key() == Qt::Key_K;
    };
    QTest::keyClick(champ, Qt::Key_K, Qt::ControlModifier);  // taken: the field never sees it
    EXPECT_EQ(champ->text(), QStringLiteral("abc"));
    QTest::keyClick(champ, Qt::Key_X);                           // plain typing: not offered
    EXPECT_EQ(champ->text(), QStringLiteral("abxc"));
    QTest::keyClick(champ, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);  // refused: the field has it
    // Only the two combinations with a modifier were offered. Plain X went straight to the field.
    EXPECT_EQ(offered, (QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_K}));

    // Dropped files: to the composition window under the point (the most recent on top), else a beep.
    QStringList joined;
    // Two top-level windows with the same geometry. The one registered last counts as on top at
    // the shared point.
    QWidget ancienne, recente;
    for (QWidget *c : {&ancienne, &recente}) {
        c->setGeometry(100, 100, 300, 200);
        c->show();
    }
    w.ajouterFenetreComposition(&ancienne, [&](const QStringList &f) { joined << QStringLiteral("ancienne:") + f.join(u','); });
    w.ajouterFenetreComposition(&recente, [&](const QStringList &f) { joined << QStringLiteral("recente:") + f.join(u','); });
    EXPECT_TRUE(w.DeposerFichiers(recente.frameGeometry().center(), {QStringLiteral("/tmp/a.txt")}));
    // With the recent window hidden, the same kind of drop goes to the older one.
    recente.hide();
    EXPECT_TRUE(w.DeposerFichiers(ancienne.frameGeometry().center(), {QStringLiteral("/tmp/b.txt")}));
    EXPECT_EQ(joined, QStringList({QStringLiteral("recente:/tmp/a.txt"), QStringLiteral("ancienne:/tmp/b.txt")}));
    // The limiter's clock moves on by 1000 at each reading, so successive beeps are spaced apart.
    m.root.notifier.beepLimiter() = BeepLimiter([t = qint64(0)]() mutable { return t += 1000; });
    const int beeps = m.root.notifier.beeps;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))});
    // A drag carrying file URLs must be accepted on the main window.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted()) << "files are welcome";
    // No composition window is under this point, so the drop sends no files and beeps once.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_EQ(joined.size(), 2);
    EXPECT_EQ(m.root.notifier.beeps, beeps + 1) << "dropped on the main window itself";
}

// ---- Synchronisation driven by the window's timers, against the INN test server. ----

namespace {

// Two fresh groups on the INN server with `count` articles each, and a window whose registry
// subscribes both on that server.
struct SyncWindow : MainWindow {
    test::TestServers servers;
    QString ouvert, fond;  // the forum opened in the window, the one left to the background pass
    int serveur = 0;

    // Each step records its failure and returns false, except a failed post, which returns false
    // silently; the caller's ASSERT stops the test in both cases. The window is started only after
    // both groups hold their articles.
    bool prepare(int count)
    {
        QString erreur;
        const auto loaded = test::TestServers::load(&erreur);
        if (!loaded) {
            ADD_FAILURE() << erreur.toStdString();
            return false;
        }
        servers = *loaded;
        test::NntpPoster nntp(servers);
        if (!nntp.ready()) {
            ADD_FAILURE() << "INN not reachable";
            return false;
        }
        for (QString *g : {&ouvert, &fond}) {
            *g = test::uniqueGroupName("wire");
            if (!servers.createGroup(*g, &erreur)) {
                ADD_FAILURE() << erreur.toStdString();
                return false;
            }
            for (int i = 1; i <= count; ++i)
                if (nntp.post(*g, "Test <t@vostrel.test>", "article " + QByteArray::number(i), "Corps " + QByteArray::number(i), {}, "wire")
                        .isEmpty())
                    return false;
        }
        // Synchronisation is switched on before start(), so the synchronisation timer is armed
        // from the start.
        options.Synchroniser = true;
        start();
        TUnServeur s;
        s.Adresse = servers.host;
        s.Port = servers.nntpPort;
        // New-group search is off, so the passes only touch the two groups created here.
        s.ChercherNouveauxForums = false;
        TMonServeur &reg = w->MonServeur();
        serveur = reg.EnregistrerServeur(reg.NouveauCodeServeur(), s, false)->Code;
        for (const QString &g : {ouvert, fond})
            subscribe(serveur, g)->TypeSynchro = tsEntete;
        return true;
    }
    TUnForum *forum(const QString &g) { return w->MonServeur().ForumSelonNom(serveur, g); }
    QTimer *timer(const char *name) { return w->findChild<QTimer *>(QString::fromLatin1(name)); }
    // Fires a window timer once, now, as its interval elapsing would.
    void fire(const char *name)
    {
        QTimer *t = timer(name);
        ASSERT_TRUE(t) << name;
        t->setSingleShot(true);
        t->setInterval(0);
        t->start();
    }
};

} // namespace

TEST(FormVostrelSynchro, TimersRunTheRefreshAndTheBackgroundPassIntoTheStatusBar)
{
    SyncWindow mw;
    ASSERT_TRUE(mw.prepare(3));
    FormVostrel &w = *mw.w;
    QStringList statuts;
    // The status texts are collected so that a timeout can print the whole sequence.
    QObject::connect(&w.StatutSynchro(), &TStatutSynchro::OnStatut, [&](const QString &t) { statuts << t; });
    // Headers only, as "Récupérer aussi le corps des nouveaux messages" unchecked.
    QAction *corps = w.findChild<QAction *>(QStringLiteral("MnuRecupererCorps"));
    ASSERT_TRUE(corps && corps->isChecked());
    // The menu item starts checked. Triggering it clears body fetching on the refresh object
    // itself.
    corps->trigger();
    EXPECT_FALSE(w.Rafraichissement().RecupererCorps);

    // The open forum: the re-read timer refreshes it into the open store.
    ASSERT_TRUE(w.OuvrirForum(mw.forum(mw.ouvert)->Numero));
    // The forum opens empty. The three articles only arrive through the refresh the timer starts.
    EXPECT_EQ(w.MonForum().NbTotal(), 0);
    bool termine = false;
    QObject::connect(&w.Rafraichissement(), &TRafraichissement::OnTermine, [&] { termine = true; });
    mw.fire("TimerRelire");
    ASSERT_TRUE(pumpUntil([&] { return termine; }, 20000)) << statuts.join(u'|').toStdString();
    EXPECT_EQ(w.MonForum().NbTotal(), 3);
    EXPECT_TRUE(statuts.contains(QStringLiteral("Fini"))) << statuts.join(u'|').toStdString();
    // The model's third panel is the window's panel 2; the completion lines reach panel 4.
    EXPECT_EQ(w.statusText(2), QStringLiteral("Fin réception des en-têtes"));
    ASSERT_FALSE(w.activity().isEmpty());
    // Panel 4 holds the server's completion line, which for an NNTP success begins with "2". The
    // activity list ends with that line, prefixed "Forum : ".
    EXPECT_TRUE(w.statusText(4).startsWith(u'2')) << w.statusText(4).toStdString();
    EXPECT_EQ(w.activity().last(), QStringLiteral("Forum : ") + w.statusText(4));

    // The other forum: the synchronisation tick starts a pass that writes its journal; the open
    // forum is left alone. The window shows the pass while it runs.
    statuts.clear();
    bool vuEnCours = false, fini = false;
    // Records whether the window reported a running synchronisation at any progress step of the
    // pass.
    QObject::connect(&w.PasseSynchro(), &TPasseSynchro::OnProgression, [&] { vuEnCours |= w.synchroEnCours(); });
    QObject::connect(&w.PasseSynchro(), &TPasseSynchro::OnFinPasse, [&](bool, int) { fini = true; });
    mw.fire("TimerSynchroniser");
    ASSERT_TRUE(pumpUntil([&] { return fini; }, 30000)) << statuts.join(u'|').toStdString();
    EXPECT_TRUE(vuEnCours);
    EXPECT_FALSE(w.synchroEnCours());
    EXPECT_EQ(statuts.value(0), QStringLiteral("Début synchro ..."));
    EXPECT_EQ(w.statusText(1), QStringLiteral("Fin synchro"));
    // The pass wrote the three articles of the background group. The open forum keeps its three
    // and gets nothing twice.
    EXPECT_EQ(w.PasseSynchro().NbArticlesEcrits(), 3);
    EXPECT_EQ(w.activity().last(), QStringLiteral("Synchro : ") + w.statusText(4));
    EXPECT_LE(w.activity().size(), 10);
    EXPECT_EQ(w.MonForum().NbTotal(), 3);  // nothing twice in the open forum
    screenshot(&w, QStringLiteral("FormVostrelSynchro"));

    // Opening the background forum integrates what the pass wrote.
    ASSERT_TRUE(w.OuvrirForum(mw.forum(mw.fond)->Numero));
    EXPECT_EQ(w.MonForum().NbTotal(), 3);
}

TEST(FormVostrelSynchro, RefreshAllRunsAPassWithTheSynchronisationOffAndTheTreeShowsItsCounts)
{
    SyncWindow mw;
    ASSERT_TRUE(mw.prepare(3));
    FormVostrel &w = *mw.w;
    // Synchronisation is switched off first, to show that refresh-all still runs a pass.
    mw.action("MnuSynchroniser")->trigger();
    ASSERT_FALSE(mw.options.Synchroniser);
    ASSERT_EQ(mw.panel(5)->text(), QStringLiteral("Synchro désactivée"));
    auto *arbre = w.findChild<TFrameArbre *>();
    ASSERT_TRUE(arbre);
    arbre->Construire();  // the forums subscribed after the start
    QTreeView *vue = arbre->vue();
    vue->expandAll();
    QCoreApplication::processEvents();

    QStringList statuts;
    QObject::connect(&w.StatutSynchro(), &TStatutSynchro::OnStatut, [&](const QString &t) { statuts << t; });
    bool fini = false, tickPendant = false;
    QObject::connect(&w.PasseSynchro(), &TPasseSynchro::OnFinPasse, [&](bool, int) { fini = true; });
    // The synchronisation tick comes while the pass runs: it watches it, never ends it.
    QObject::connect(&w.PasseSynchro(), &TPasseSynchro::OnDebutPasse, &w, [&] {
        tickPendant = mw.timer("TimerSynchroniser")->isActive();
        mw.fire("TimerSynchroniser");
    });
    mw.action("ActRaffraichirSynchro")->trigger();
    ASSERT_TRUE(pumpUntil([&] { return fini; }, 30000)) << statuts.join(u'|').toStdString();
    EXPECT_TRUE(tickPendant);
    EXPECT_FALSE(statuts.contains(QStringLiteral("Synchro désactivée"))) << statuts.join(u'|').toStdString();
    EXPECT_EQ(statuts.value(0), QStringLiteral("Début synchro ..."));
    EXPECT_EQ(w.statusText(1), QStringLiteral("Fin synchro"));
    // No forum is open, so the pass writes both groups, 3 articles each, 6 in all.
    EXPECT_EQ(w.PasseSynchro().NbArticlesEcrits(), 6) << "both subscribed forums";
    // Once the pass has ended, the timer is stopped again.
    EXPECT_FALSE(mw.timer("TimerSynchroniser")->isActive()) << "the synchronisation stays off";
    EXPECT_FALSE(mw.options.Synchroniser);

    // Each forum's row shows the counts the pass left; the column keeps to the zone, and a name
    // cut to leave its counts in view is whole in its tip.
    QCoreApplication::processEvents();
    const QModelIndex fond = arbre->indexForum(mw.forum(mw.fond));
    // The row shows the counts the pass left, "(3/3/3)". The first column is exactly the
    // viewport's width, and the full name with its counts is in the tooltip.
    EXPECT_EQ(arbre->compteurs(fond), QStringLiteral("(3/3/3)"));
    EXPECT_EQ(vue->header()->sectionSize(0), vue->viewport()->width());
    EXPECT_EQ(fond.data(Qt::ToolTipRole).toString(), mw.forum(mw.fond)->Nom + QStringLiteral(" (3/3/3)"));
    screenshot(&w, QStringLiteral("FormVostrel-tout-rafraichir"));
}

TEST(FormVostrelSynchro, ClosingFlagAndOfflineStopTheFlows)
{
    SyncWindow mw;
    ASSERT_TRUE(mw.prepare(1));
    FormVostrel &w = *mw.w;
    // Opened offline: opening online would start a refresh of its own.
    w.setOnline(false);
    ASSERT_TRUE(w.OuvrirForum(mw.forum(mw.ouvert)->Numero));
    w.setOnline(true);

    // Closing: the ticks do nothing at all.
    mw.root.ctx.flags.closing = true;
    mw.fire("TimerRelire");
    mw.fire("TimerSynchroniser");
    // Three hundred milliseconds give both ticks time to run. Nothing may start and neither
    // session may connect.
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(w.PasseSynchro().EnCours());
    EXPECT_FALSE(w.Rafraichissement().Occupe());
    EXPECT_EQ(w.NntpCliPlusSynchro().State(), nntpNotConnected);
    EXPECT_EQ(w.NntpCliPlus1().State(), nntpNotConnected);
    mw.root.ctx.flags.closing = false;

    // Offline in the middle of a pass: it ends and the timers stop; back online the tick resumes.
    bool coupe = false;
    QObject::connect(&w.PasseSynchro(), &TPasseSynchro::OnDebutPasse, &w, [&] {
        // std::exchange lets only the first pass start act. The next turn of the loop restarts
        // both timers with a 10 s interval, so that going offline must be what stops them.
        if (!std::exchange(coupe, true))
            QTimer::singleShot(0, &w, [&] {
                EXPECT_TRUE(w.PasseSynchro().EnCours());
                for (const char *name : {"TimerRelire", "TimerSynchroniser"}) {
                    mw.timer(name)->setInterval(10000);
                    mw.timer(name)->start();
                }
                w.setOnline(false);
            });
    });
    mw.fire("TimerSynchroniser");
    ASSERT_TRUE(pumpUntil([&] { return coupe && !w.online(); }));
    EXPECT_FALSE(w.PasseSynchro().EnCours());
    EXPECT_FALSE(w.synchroEnCours());
    EXPECT_FALSE(mw.timer("TimerSynchroniser")->isActive());
    EXPECT_FALSE(mw.timer("TimerRelire")->isActive());
    // Offline, the pass refuses to start.
    EXPECT_FALSE(w.PasseSynchro().Demarrer());
    w.setOnline(true);
    // Back online, the synchronisation timer runs again, because synchronisation is still on.
    EXPECT_TRUE(mw.timer("TimerSynchroniser")->isActive());
}

TEST(FormVostrelSynchro, GaugeAndByteCountsFollowARealRefreshAndItsBodies)
{
    SyncWindow mw;
    ASSERT_TRUE(mw.prepare(3));
    FormVostrel &w = *mw.w;
    // Bodies are fetched, so the gauge also follows each body's bytes.
    w.Rafraichissement().RecupererCorps = true;
    // Opened offline: the refresh below is the only one.
    w.setOnline(false);
    ASSERT_TRUE(w.OuvrirForum(mw.forum(mw.ouvert)->Numero));
    w.setOnline(true);
    auto *jauge = w.findChild<PanneauJauge *>(QStringLiteral("Panel3"));
    ASSERT_TRUE(jauge);
    // What the panel shows each time the refresh moves the gauge (the window is fed first).
    struct Vu {
        qint64 recu, attendu;
        int pourcent;
        qint64 panneau;
    };
    QList<Vu> vus;
    QObject::connect(&w.Rafraichissement(), &TRafraichissement::OnJauge, [&](qint64 r, qint64 a) {
        // Each record keeps the panel's state. The percentage must equal min(received, expected) ×
        // 100 / expected; for example 1500 of 2000 gives 75.
        vus << Vu{r, a, jauge->percent(), jauge->expected()};
    });
    bool termine = false;
    QObject::connect(&w.Rafraichissement(), &TRafraichissement::OnTermine, [&] { termine = true; });
    ASSERT_TRUE(w.Rafraichissement().Rafraichir(true));
    ASSERT_TRUE(pumpUntil([&] { return termine; }, 20000));
    EXPECT_EQ(w.Rafraichissement().NbCorpsRecus(), 3);

    ASSERT_FALSE(vus.isEmpty());
    bool entetes = false;
    int corpsPleins = 0;
    for (const Vu &v : vus) {
        EXPECT_EQ(v.panneau, v.attendu > 0 ? v.attendu : 0);
        if (v.attendu > 0) {
            EXPECT_EQ(v.pourcent, int(std::min(v.recu, v.attendu) * 100 / v.attendu));
        }
        // The overview is counted in lines, so 3 of 3 gives 100 %. A body is counted in bytes,
        // above 100 expected and 90 % or more, and three such bodies are required.
        entetes = entetes || (v.attendu == 3 && v.recu == 3 && v.pourcent == 100);  // the overview: lines
        corpsPleins += v.attendu > 100 && v.pourcent >= 90 ? 1 : 0;                 // a body: its bytes
    }
    EXPECT_TRUE(entetes);
    EXPECT_EQ(corpsPleins, 3);
    // The last gauge event sets the expected amount back to zero, which leaves the panel empty.
    EXPECT_EQ(vus.last().attendu, 0);
    EXPECT_EQ(jauge->expected(), 0) << "an empty panel once idle";

    // The byte panel: both sessions' running totals.
    const quint64 envoye = w.NntpCliPlus1().TotalSent() + w.NntpCliPlusSynchro().TotalSent();
    const quint64 recu = w.NntpCliPlus1().TotalReceived() + w.NntpCliPlusSynchro().TotalReceived();
    EXPECT_GT(recu, 1000u);
    EXPECT_EQ(w.statusText(6), formatBytes(qint64(envoye)) + u'/' + formatBytes(qint64(recu)));
    screenshot(&w, QStringLiteral("main-after-refresh"));

    // "Rafraîchir tous les forums/serveurs": the background pass at once, for the other forum.
    bool fini = false;
    QObject::connect(&w.PasseSynchro(), &TPasseSynchro::OnFinPasse, [&](bool, int) { fini = true; });
    mw.action("ActRaffraichirSynchro")->trigger();
    // The pass is already running when the trigger returns. It covers only the background group,
    // since the open forum is left alone, so 3 articles.
    EXPECT_TRUE(w.PasseSynchro().EnCours());
    ASSERT_TRUE(pumpUntil([&] { return fini; }, 30000));
    EXPECT_EQ(w.PasseSynchro().NbArticlesEcrits(), 3);
}

TEST(MainWindow, PluginsLoadAtStartAndOneRefusingTheQuitCancelsIt)
{
    MainWindow m;
    // The plug-in's settings make it refuse the quit. The list file enables it under the name
    // "Exemple".
    test::installPlugin(m.root.ctx.folders.pluginFolder, QStringLiteral("exemple.so"), "RefuserArret=1\n");
    test::writeFile(m.root.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=Exemple\r\n");
    FormVostrel &w = m.start();
    ASSERT_EQ(w.Plugins().Actifs().size(), 1);
    EXPECT_EQ(w.Plugins().Actifs()[0]->Nom, QStringLiteral("Exemple Vostrel"));
    EXPECT_TRUE(m.action("MnuChoixPlugins"));  // the dialog's own test drives it

    // The refusal keeps the window shown, and it does not quit.
    m.action("ActQuitter")->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isQuitting());

    // Disabled, it no longer has a say.
    w.Plugins().Activer(*w.Plugins().Plugin(0), false);
    w.Plugins().TrierEtEnregistrer();
    m.action("ActQuitter")->trigger();
    EXPECT_TRUE(w.isQuitting());
    EXPECT_FALSE(w.isVisible());
}

TEST(MainWindow, HelpAndInstantMessagingGoToAPluginThatTakesThem)
{
    MainWindow m;
    const QString journal = m.root.path() + QStringLiteral("plugin.log");
    // The plug-in takes help and instant messaging, and writes what it receives to the given log
    // file.
    test::installPlugin(m.root.ctx.folders.pluginFolder, QStringLiteral("exemple.so"),
                        "Aide=1\nICQ=1\nJournalVue=" + journal.toUtf8() + "\n");
    test::writeFile(m.root.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=Exemple\r\n");
    FormVostrel &w = m.start();
    ASSERT_EQ(w.Plugins().Actifs().size(), 1);

    // No help file: the plug-in's help makes the menu and F1 available, and it shows the topic.
    EXPECT_TRUE(m.action("ActAide")->isEnabled());
    // With no help file, the plug-in takes the topic. No process is launched, and the log ends
    // with "aide 42".
    EXPECT_TRUE(w.ShowHelp(42));
    EXPECT_TRUE(m.started.isEmpty());
    EXPECT_TRUE(test::readFile(journal).endsWith("\naide 42\n")) << test::readFile(journal).toStdString();

    // The instant-messaging command with the poster's number of the article shown; the user's own
    // number goes as 0.
    const int a = m.addServer(QStringLiteral("news.vostrel.example"), QString());
    TUnForum *f = m.subscribe(a, QStringLiteral("fr.test.vostrel"));
    ASSERT_TRUE(w.OuvrirForum(f->Numero));
    m.fill(1, 0);
    TUnMessageMem *message = w.MonForum().MessageSelonNumero(1);
    // The body's X-ICQ header gives the poster's number, 12345.
    ASSERT_TRUE(w.MonForum().EcrireCorps(message, "From: q@example.org\r\nX-ICQ: 12345\r\nSubject: s\r\n\r\nCorps.\r\n"));
    w.AfficherCorpMessage(message);
    ASSERT_FALSE(w.ArticleCourant().isEmpty());
    // The command needs the message in focus to be the one shown, with a number.
    EXPECT_FALSE(m.action("ActICQ")->isEnabled());
    w.setSelection({message}, message);
    EXPECT_TRUE(m.action("ActICQ")->isEnabled());
    // With the own number unset, the poster's 12345 is sent. When the own number equals 12345, the
    // command sends 0.
    for (const int propre : {-1, 12345}) {
        w.MonServeur().ServeurDefaut().NumeroICQ = propre;
        QFile::remove(journal);
        w.ExecuteAction(QStringLiteral("ActICQ"));
        EXPECT_EQ(test::readFile(journal), propre == 12345 ? "icq 0\n" : "icq 12345\n");
    }

    // Without a plug-in taking it, the client the user named gets the number as its argument.
    w.Plugins().Activer(*w.Plugins().Plugin(0), false);
    w.Plugins().TrierEtEnregistrer();
    w.MonServeur().ServeurDefaut().NumeroICQ = -1;
    // With the plug-in disabled, the configured client is launched with the poster's number as its
    // only argument.
    m.config.writeString(QStringLiteral("Plus"), QStringLiteral("ProgrammeICQ"), QStringLiteral("messagerie"));
    w.ExecuteAction(QStringLiteral("ActICQ"));
    ASSERT_EQ(m.started.size(), 1);
    EXPECT_EQ(m.started[0], QStringLiteral("messagerie 12345"));
}
