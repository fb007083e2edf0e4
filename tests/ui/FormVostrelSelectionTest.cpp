// The main window's selection flows through its real widgets: forum and server nodes of the forum
// tree, the message list filled and its selection shown with each display kind, the body queue,
// the counters that follow the store, the history, and the next unread message across forums.
// The plain text view stands in for the web engine here; the engine is driven in ui_e2e.
#include "shell/FormVostrel.h"

#include "compose/MonEnvoiBis.h"

#include "display/FrameAffiche.h"
#include "display/FrameArbre.h"
#include "display/FrameArbreMessage.h"
#include "display/page/HistoriqueNavigation.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/FormSuivi.h"
#include "shell/Log.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/UnForum.h"
#include "rules/ReglesMessages.h"
#include "vostrel/plugin.h"
#include "transport/Rafraichissement.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace vostrel;

namespace {

// Reads a whole file. A file that cannot be opened gives an empty array, so a later `contains`
// check fails instead of throwing.
QByteArray lire(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `vu` for every event of one type a widget receives.
class Espion : public QObject {
public:
    // The spy installs itself as the target's event filter as soon as it is built, so it sees only
    // the events that arrive after construction.
    Espion(QObject *cible, QEvent::Type type, std::function<void()> vu) : m_type(type), m_vu(std::move(vu))
    {
        cible->installEventFilter(this);
    }
    // Returns false for every event, so the watched widget still handles and paints everything
    // exactly as it would without the spy.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == m_type)
            m_vu();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_vu;
};

// Test harness that starts a real, shown main window on a temporary working root, registers two
// servers and three forums, and offers helpers that fill the open forum's store. Members are
// initialised in declaration order, so `root` comes before `folders`, which reads `root.ctx`. The
// destructor resets the window before the configuration is closed.
struct Fenetre {
    test::TempRoot root;
    ConfigStore config;
    Options options;
    // Starts with an empty argument list, so no command-line switch changes how the window starts.
    CommandLine cmd{QStringList{}};
    StartupFolders folders{root.ctx};
    // Set only when the debug menu is asked for; otherwise it stays null and `root.ctx.log` is
    // left as the root set it.
    std::unique_ptr<Log> log;
    std::unique_ptr<FormVostrel> w;
    // Codes returned by the server registry: `serveur` holds forums `un` and `deux`, and `autre`
    // holds `trois`, so a move between forums can cross servers.
    int serveur = 0, autre = 0;
    TUnForum *un = nullptr, *deux = nullptr, *trois = nullptr;

    // avantDemarrage: runs on the empty working root before the window starts.
    // menuDebug: started with the debug menu and a debug log that is off.
    explicit Fenetre(const std::function<void(const QString &racine)> &avantDemarrage = {}, bool menuDebug = false)
    {
        // Runs before the configuration file is opened, so a file written here (an ini, say) is
        // what `config.open` then reads.
        if (avantDemarrage)
            avantDemarrage(root.path());
        if (menuDebug) {
            // The log is owned here and only its raw pointer goes into the context. It is declared
            // before `w`, so it outlives the window.
            log = std::make_unique<Log>(Log::Settings{root.path(), false, false});
            root.ctx.log = log.get();
            root.ctx.flags.debugMenu = true;
        }
        // The root path is joined with the file name directly, so it is expected to end with a
        // separator. The same holds for every path built from it below.
        config.open(root.path() + QStringLiteral("vostrel2.ini"));
        config.writeBool(QStringLiteral("Racine"), QStringLiteral("PremierDemarrage"), false);
        // Offline: nothing here talks to a server.
        config.writeBool(QStringLiteral("Init"), QStringLiteral("EnLigne"), false);
        // The context gets the configuration and options before the window is built, so the window
        // reads these values from its constructor onwards.
        root.ctx.config = &config;
        root.ctx.options = &options;
        options.Synchroniser = false;
        // Selects the simple view which, as the file header says, stands in for the web engine in
        // these tests.
        options.VueHTMLSimple = true;
        // The fixed pages as installed.
        const QString smileys = root.path() + QStringLiteral("Smileys/");
        // Copies only the `.html` and `.css` files of the source Smileys data into the root. These
        // are the fixed pages such as "vide" and "supprime".
        QDir().mkpath(smileys);
        const QDir source(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Smileys"));
        for (const QString &page : source.entryList({QStringLiteral("*.html"), QStringLiteral("*.css")}, QDir::Files))
            QFile::copy(source.filePath(page), smileys + page);
        // No tray icon is available, and a detached start reports success without launching
        // anything, so the tests never leave a process behind.
        FormVostrel::Hooks hooks;
        hooks.trayAvailable = [] { return false; };
        hooks.startDetached = [](const QString &, const QStringList &) { return true; };
        w = std::make_unique<FormVostrel>(root.ctx, cmd, folders, hooks);
        // A fixed size keeps screenshots and default column widths comparable between runs. The
        // subject-width test sets a larger size on purpose.
        w->resize(1000, 640);
        w->show();
        // Waits until status field 1 reads "Prêt", which marks the end of startup. This uses
        // EXPECT, so the harness still builds its forums if the wait times out.
        EXPECT_TRUE(test::pumpUntil([this] { return w->statusText(1) == QStringLiteral("Prêt"); }));
        TMonServeur &reg = w->MonServeur();
        TUnServeur s;
        // The angle brackets in the address let the server page test check that HTML is escaped.
        s.Adresse = QStringLiteral("news.<vostrel>.example");
        // Each server gets a fresh code from the registry, and the code of the returned record is
        // kept for later lookups.
        serveur = reg.EnregistrerServeur(reg.NouveauCodeServeur(), s, false)->Code;
        s.Adresse = QStringLiteral("news.autre.example");
        autre = reg.EnregistrerServeur(reg.NouveauCodeServeur(), s, false)->Code;
        un = reg.CreerForum(serveur, QStringLiteral("fr.test.un"));
        deux = reg.CreerForum(serveur, QStringLiteral("fr.test.deux"));
        trois = reg.CreerForum(autre, QStringLiteral("alt.test.trois"));
        for (TUnForum *f : {un, deux, trois})
            f->ParcoursCtrlU = true;
        // The servers were registered after the window was shown, so the server bar is rebuilt to
        // include them.
        w->ConstruireBarreServeur();
    }
    ~Fenetre()
    {
        // The window goes first, so anything it writes into the configuration while closing still
        // reaches an open file.
        w.reset();
        config.close();
    }
    // Returns the first forum-tree child found, or null if the window has none.
    TFrameArbre *arbre() { return w->findChild<TFrameArbre *>(); }
    TFrameArbreMessage *liste() { return w->listeMessages(); }
    // count messages in the open forum, the first `lus` read; bodies stored for `corps`.
    void remplir(int count, int lus, const QList<int> &corps = {})
    {
        TMonForum &store = w->MonForum();
        for (int n = 1; n <= count; ++n) {
            TUnMessageMem m;
            m.Numero = n;
            m.Date = 46000 + n;
            m.Taille = 100;
            const QByteArray id = "<" + QByteArray::number(n) + "@vostrel.test>";
            m.Textes.setAll(id, QByteArray("sujet " + QByteArray::number(n)), "Quelqu'un <q@example.org>", {});
            // The insertion flag is ignored here; `conversations` asserts it instead.
            bool insere = false;
            TUnMessageMem *x = store.AjouterMessage(m, {}, false, insere, {});
            if (n <= lus)
                store.MarquerLu(x, true);
            if (corps.contains(n))
                store.EcrireCorps(x, QByteArray("From: q@example.org\r\nSubject: sujet " + QByteArray::number(n) + "\r\nMessage-ID: "
                                                + id + "\r\n\r\nCorps du message " + QByteArray::number(n) + "\r\n"));
        }
        // The list shows what the store holds now.
        w->LireListeMessagesForum(store.Forum()->Numero, 0, false, true);
    }
    // Conversations in the open forum: {number, parent (0: a start), read, body stored}.
    struct Msg {
        int n, pere;
        bool lu, corps;
    };
    void conversations(std::initializer_list<Msg> msgs)
    {
        TMonForum &store = w->MonForum();
        const auto id = [](int n) { return QByteArray("<" + QByteArray::number(n) + "@vostrel.test>"); };
        QHash<int, QByteArray> refs;
        for (const Msg &c : msgs) {
            TUnMessageMem m;
            m.Numero = c.n;
            m.Date = 46000 + c.n;
            m.Taille = 100;
            // A start (parent 0) gets empty references. A reply appends a space only when the
            // parent's own chain is not empty.
            refs[c.n] = c.pere ? QByteArray(refs.value(c.pere) + (refs.value(c.pere).isEmpty() ? "" : " ") + id(c.pere)) : QByteArray();
            m.Textes.setAll(id(c.n), QByteArray("sujet " + QByteArray::number(c.n)), "Quelqu'un <q@example.org>", refs[c.n]);
            const QByteArray r = refs[c.n];
            bool insere = false;
            // The last argument is the first ID in the chain, up to its first '>', which is the
            // conversation's start. For a start, `indexOf` returns -1, so `left(0)` gives an empty
            // array.
            TUnMessageMem *x = store.AjouterMessage(m, r, false, insere, r.left(r.indexOf('>') + 1));
            // An ASSERT inside this void helper only leaves the helper. The calling test goes on,
            // but gtest records the failure.
            ASSERT_TRUE(x && insere) << c.n;
            if (c.lu)
                store.MarquerLu(x, true);
            if (c.corps)
                store.EcrireCorps(x, QByteArray("From: q@example.org\r\nMessage-ID: " + id(c.n) + "\r\n\r\nCorps " + QByteArray::number(c.n) + "\r\n"));
        }
        // Reloads the list so the rows built from the new references show the conversations.
        w->LireListeMessagesForum(store.Forum()->Numero, 0, false, true);
    }
    // Full path of the page currently shown; `nomPage` keeps only its file name, for checks on the
    // fixed pages.
    QString page() { return w->PageCourante(); }
    QString nomPage() { return QFileInfo(page()).fileName(); }
};

} // namespace

TEST(Selection, ForumAndServerNodesOpenAndCloseTheForum)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    // Closing with no forum open does nothing.
    const int beeps = f.root.notifier.beeps;
    // A forum number of -1 closes the open forum. With nothing open, this must neither beep nor
    // open anything.
    w.LireListeMessagesForum(-1, 0, false, false);
    EXPECT_EQ(f.root.notifier.beeps, beeps);
    EXPECT_EQ(w.MonForum().Forum(), nullptr);

    TFrameArbre *arbre = f.arbre();
    ASSERT_TRUE(arbre);
    // Setting the tree's current index alone opens the forum, through the tree's own selection
    // signal.
    arbre->vue()->setCurrentIndex(arbre->indexForum(f.un));
    ASSERT_EQ(w.CurrentForum(), f.un);
    EXPECT_EQ(w.MonForum().Forum(), f.un);
    // A freshly opened forum with no message shown displays the fixed "vide" page.
    EXPECT_EQ(f.nomPage(), QStringLiteral("vide.html"));
    f.remplir(5, 2, {1});
    ASSERT_TRUE(f.liste());
    EXPECT_EQ(f.liste()->modele().nbRacines(), 5);
    EXPECT_EQ(f.un->Total, 5);
    // Five messages with the first two read leave three unread, and the forum's counters follow
    // the store.
    EXPECT_EQ(f.un->NonLu, 3);

    // The same forum again: nothing reloads, the shown message stays.
    ASSERT_TRUE(f.liste()->selectionner(1));
    EXPECT_EQ(w.messageAffiche(), 1);
    w.SelectionneForum(f.un, 0);
    EXPECT_EQ(w.messageAffiche(), 1);
    EXPECT_EQ(f.liste()->messageSelectionne()->Numero, 1);

    // A server node closes the forum (saved) and shows the server's page, escaped.
    arbre->vue()->setCurrentIndex(arbre->indexServeur(w.MonServeur().ServeurSelonCode(f.serveur)));
    EXPECT_EQ(w.CurrentForum(), nullptr);
    EXPECT_EQ(w.MonForum().Forum(), nullptr);
    EXPECT_EQ(f.liste()->modele().nbRacines(), 0);
    // The selection held pointers to messages of the store that was just closed, so it has to be
    // emptied.
    EXPECT_TRUE(w.selection().isEmpty()) << "the selection pointed into the closed store";
    EXPECT_FALSE(w.EtatCommandes().message);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vostrel"));
    const QByteArray serveur = lire(f.page());
    // The server's address is written with its angle brackets escaped as HTML entities.
    EXPECT_TRUE(serveur.contains("Serveur : news.&lt;vostrel&gt;.example")) << serveur.toStdString();
    EXPECT_TRUE(serveur.contains("fr.test.un : 5 messages<br>"));
    EXPECT_TRUE(serveur.contains(QByteArray("VOSTREL:FORUMS-" + QByteArray::number(f.serveur))));
    EXPECT_EQ(w.serveurAffiche(), w.MonServeur().ServeurSelonCode(f.serveur));

    // Opened again: the stored messages come back from disk.
    w.SelectionneForum(f.un, 0);
    EXPECT_EQ(f.liste()->modele().nbRacines(), 5);
    EXPECT_EQ(w.serveurAffiche(), nullptr);
    // Resized again before the screenshot so the image has the same size in every run.
    w.resize(1000, 640);
    test::saveScreenshot(&w, "SelectionForumOuvert");
}

TEST(Selection, EachDisplayKindAndTheBodyQueue)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    // Four unread messages, only 1 with a stored body. Message 3 is then flagged as deleted, so
    // the four cover the stored, missing and deleted cases.
    f.remplir(4, 0, {1});
    TMonForum &store = w.MonForum();
    store.MessageSelonNumero(3)->Supprime = true;

    // Stored: the article page.
    ASSERT_TRUE(f.liste()->selectionner(1));
    // A stored article is rendered into a temporary page whose name starts with "temp", not into
    // one of the fixed pages.
    EXPECT_TRUE(f.nomPage().startsWith(QStringLiteral("temp"))) << f.page().toStdString();
    EXPECT_TRUE(lire(f.page()).contains("Corps du message 1"));
    EXPECT_TRUE(w.ArticleCourant().startsWith("From: q@example.org"));
    // The plain text of the shown article is also written to "Aff/msg-plain.tmp" under the root.
    EXPECT_TRUE(lire(f.root.path() + QStringLiteral("Aff/msg-plain.tmp")).contains("Corps du message 1"));
    // The central bar's format label, its short form said in words in its tip.
    auto *format = test::child<QLabel>(&w, "LabelFormat");
    ASSERT_TRUE(format);
    EXPECT_EQ(format->text(), QStringLiteral("text(text)"));
    EXPECT_EQ(format->toolTip(), QStringLiteral("Corps du message : texte seul ; affiché en texte"));

    // Offline, not stored: "vide" and nothing queued.
    ASSERT_TRUE(f.liste()->selectionner(2));
    EXPECT_EQ(f.nomPage(), QStringLiteral("vide.html"));
    EXPECT_TRUE(store.corpsALire().isEmpty());
    // Gone from the server with no stored article: "supprime".
    ASSERT_TRUE(f.liste()->selectionner(3));
    EXPECT_EQ(f.nomPage(), QStringLiteral("supprime.html"));
    // A fixed page has no body format, so the label and its tooltip are both cleared.
    EXPECT_TRUE(format->text().isEmpty() && format->toolTip().isEmpty()) << "no format on a fixed page";

    // Online, not stored: asked once (queued, or already on its way when the session was idle).
    w.setOnline(true);
    // Counts the requests for message `n`, both those already in flight in the refresh and those
    // still waiting in the store's queue. Either path counts as one request.
    const auto demandes = [&](int n) {
        int k = int(w.Rafraichissement().NumerosEnVol().count(n));
        for (const auto &c : store.corpsALire())
            k += c.Numero == n;
        return k;
    };
    w.RequestBody(store.MessageSelonNumero(4), false, false);
    // The same request made twice must still give only one entry.
    w.RequestBody(store.MessageSelonNumero(4), false, false);
    EXPECT_EQ(demandes(4), 1);
    // A stored body is not asked again unless forced.
    w.RequestBody(store.MessageSelonNumero(1), false, false);
    EXPECT_EQ(demandes(1), 0);
    w.setOnline(false);

    // A local folder opened like a forum. Even with both flags true and the window online, the
    // store queues nothing.
    TUnForum *dossier = w.Dossiers().AjouterDossier(QStringLiteral("Archives"));
    ASSERT_TRUE(dossier);
    w.SelectionneForum(dossier, 0);
    f.remplir(1, 0);
    w.setOnline(true);
    w.RequestBody(store.MessageSelonNumero(1), true, true);
    EXPECT_TRUE(store.corpsALire().isEmpty()) << "local folders never queue bodies";
    w.setOnline(false);
}

// Showing a message, stored or not, makes the working root the current folder again, whatever
// changed it meanwhile: relative paths from there reach the display folder.
TEST(Selection, ShowingAMessageMakesTheWorkingRootTheCurrentFolder)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    f.remplir(2, 0, {1});
    QTemporaryDir ailleurs;
    ASSERT_TRUE(ailleurs.isValid());
    const QString racine = QDir(f.root.path()).canonicalPath();
    // The order 1, 2, 1 covers a stored body, a missing one and a stored one again. Before each
    // selection the current folder is moved elsewhere.
    for (int n : {1, 2, 1}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(QDir::setCurrent(ailleurs.path()));
        ASSERT_TRUE(f.liste()->selectionner(n));
        EXPECT_EQ(QDir::current().canonicalPath(), racine);
    }
    // A relative path read after the loop only works if the working root is the current folder
    // again.
    EXPECT_TRUE(lire(QStringLiteral("Aff/msg-plain.tmp")).contains("Corps du message 1"));
}

TEST(Selection, CountersFollowTheStore)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    // Ninety messages with the first ten read, so 80 are unread and the last local number is 90.
    f.remplir(90, 10);
    struct Cas {
        int dernierXOver, attendu;
    } cas[] = {{100, 90}, {94, 94}, {-1, 94}};
    // The cases run in order on the same forum, so the -1 case checks that the value 94 stored by
    // the case before it is kept.
    for (const Cas &c : cas) {
        TUnForum *x = w.MajDonnesForum(f.un->Numero, false, c.dernierXOver, -1, 0);
        ASSERT_EQ(x, f.un);
        EXPECT_EQ(x->DernierMessageLocal, 90);
        EXPECT_EQ(x->DernierMessageXOver, c.attendu) << c.dernierXOver;
        EXPECT_EQ(x->NonLu, 80);
    }
    // The beep is rate-limited to one per 500 ms, so the test waits past that window before
    // counting a new beep.
    QThread::msleep(600);  // beeps are at most one per 500 ms
    const int beeps = f.root.notifier.beeps;
    // An unknown forum number returns null and beeps exactly once.
    EXPECT_EQ(w.MajDonnesForum(99999, false, -1, -1, 0), nullptr);
    EXPECT_EQ(f.root.notifier.beeps, beeps + 1);
}

TEST(Selection, MessageListShowsDecodedNamesAndSubjects)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    TUnMessageMem m;
    m.Numero = 1;
    m.Date = 46000;
    // As the overview brings them: encoded words in two charsets.
    m.Textes.setAll("<1@vostrel.test>", "=?UTF-8?B?UsOpcG9uc2Ugw6AgWm/Dqw==?=", "=?ISO-8859-1?Q?Beno=EEt_Lef=E8vre?= <b@example.org>", {});
    bool insere = false;
    ASSERT_TRUE(w.MonForum().AjouterMessage(m, {}, false, insere, {}));
    w.LireListeMessagesForum(f.un->Numero, 0, false, true);
    auto &modele = f.liste()->modele();
    ASSERT_EQ(modele.nbRacines(), 1);
    QStringList cellules;
    // Scans every column from 3 onwards, so the checks do not depend on which column holds the
    // subject and which holds the sender.
    for (int c = 3; c < modele.columnCount(); ++c)
        cellules << modele.index(0, c).data().toString();
    EXPECT_TRUE(cellules.contains(QStringLiteral("Réponse à Zoë"))) << cellules.join(u'|').toStdString();
    EXPECT_TRUE(cellules.contains(QStringLiteral("Benoît Lefèvre"))) << cellules.join(u'|').toStdString();
}

TEST(Selection, ColourRulesPaintTheRowsOfTheListAndFollowAChange)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    TUneRegleMessage regle = TReglesMessages::NewRule();
    regle.Nom = QStringLiteral("rouge");
    regle.TestSujet = ttContient;
    regle.TexteSujet = QStringLiteral("urgent");
    regle.Filtrage = {fmCouleur, fmCouleurFond};
    regle.Couleur = 0x000000FF;      // red text
    regle.CouleurFond = 0x0000FFFF;  // yellow background
    // The rule is added and announced before the forum opens, so the list is built with it from
    // the start.
    w.MonServeur().ReglesMessages.regles().append(regle);
    w.MonServeur().ReglesMessages.changed();
    w.SelectionneForum(f.un, 0);
    TMonForum &store = w.MonForum();
    // Only the first subject contains the rule's text, so only row 1 is expected in colour.
    const char *sujets[] = {"Réunion urgente demain", "Rien de pressé"};
    for (int n = 1; n <= 2; ++n) {
        TUnMessageMem m;
        m.Numero = n;
        m.Date = 46000 + n;
        m.Textes.setAll(QByteArray("<" + QByteArray::number(n) + "@vostrel.test>"), sujets[n - 1], "Quelqu'un <q@example.org>", {});
        bool insere = false;
        ASSERT_TRUE(store.AjouterMessage(m, {}, false, insere, {}));
    }
    w.LireListeMessagesForum(f.un->Numero, 0, false, true);
    QTreeView *vue = f.liste()->vue();
    auto &modele = f.liste()->modele();
    ASSERT_EQ(modele.nbRacines(), 2);
    // Column 4 of a message's row, the cell used for both the colour roles and the pixel sample.
    const auto ligne = [&](int numero) { return modele.indexDe(numero).siblingAtColumn(4); };
    // What the painter draws: the cell's background away from its text.
    const auto fond = [&](int numero) {
        const QRect r = vue->visualRect(ligne(numero));
        // Samples a pixel 3 px inside the cell's right edge, halfway down, where the background
        // shows and the text does not reach.
        return vue->viewport()->grab().toImage().pixelColor(r.right() - 3, r.center().y());
    };
    EXPECT_EQ(ligne(1).data(raCouleurTexte).toLongLong(), 0x000000FF);
    EXPECT_EQ(fond(1), QColor(255, 255, 0));
    EXPECT_NE(fond(2), QColor(255, 255, 0));
    // A row no rule matches carries the "no colour" value as its background role.
    EXPECT_EQ(ligne(2).data(raCouleurFond).toLongLong(), qlonglong(Options::kNoColour));
    test::saveScreenshot(&w, "Selection-regle-couleur");

    // The rules change (as the rules window does): the shown list follows at once.
    w.MonServeur().ReglesMessages.regles()[0].CouleurFond = 0x00FF0000;  // blue
    w.ReglesModifiees();
    // Lets the repaint run before the pixel is sampled again.
    QCoreApplication::processEvents();
    EXPECT_EQ(fond(1), QColor(0, 0, 255));
    EXPECT_TRUE(w.MonServeur().ModifReglesMessages) << "saved with the registry";
}

TEST(Selection, SubjectColumnTakesTheFreeWidthUntilWidthsAreSaved)
{
    // Opens `un` on a large window with three messages and returns the width of section 3, the
    // subject column.
    const auto sujet = [](Fenetre &f) {
        f.w->resize(1600, 900);
        f.w->SelectionneForum(f.un, 0);
        f.remplir(3, 0);
        QCoreApplication::processEvents();
        return f.liste()->vue()->header()->sectionSize(3);
    };
    {
        Fenetre f;
        const int largeur = sujet(f);
        QTreeView *vue = f.liste()->vue();
        EXPECT_GT(largeur, 300) << "wider than its default on a wide window";
        EXPECT_LE(vue->header()->length(), vue->viewport()->width()) << "and no wider than the list";
        // Section 9 is the last column, and its width of 90 is expected to stay unchanged while
        // the subject column grows.
        EXPECT_EQ(vue->header()->sectionSize(9), 90) << "the last column keeps its width";
        test::saveScreenshot(f.w.get(), "Selection-colonnes");
    }
    // Widths the user kept are kept.
    Fenetre f([](const QString &racine) {
        QFile ini(racine + QStringLiteral("vostrel2.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Init]\nSection3=250\n");
    });
    EXPECT_EQ(sujet(f), 250);
}

TEST(Selection, HistoryWalksBackAndForwardAndForgetsGoneTargets)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    // All six bodies are stored, so every selection displays a message and is recorded in the
    // history.
    f.remplir(6, 0, {1, 2, 3, 4, 5, 6});
    for (int n : {1, 2, 3})
        ASSERT_TRUE(f.liste()->selectionner(n));
    EXPECT_TRUE(w.PeutRetourArriere());
    EXPECT_FALSE(w.PeutRetourAvant());
    // Two steps back from 3 lead to 1, and one step forward then leads to 2.
    w.RetourArriere();
    w.RetourArriere();
    EXPECT_EQ(f.liste()->messageSelectionne()->Numero, 1);
    EXPECT_TRUE(w.PeutRetourAvant());
    w.RetourAvant();
    EXPECT_EQ(f.liste()->messageSelectionne()->Numero, 2);
    // A new selection made from 2 drops the forward entry 3, leaving 1, 2, 4.
    ASSERT_TRUE(f.liste()->selectionner(4));
    EXPECT_EQ(w.historique().entrees(), (QList<int>{1, 2, 4}));

    // Another forum has its own history; coming back brings this one back.
    w.SelectionneForum(f.deux, 0);
    EXPECT_TRUE(w.historique().entrees().isEmpty());
    w.SelectionneForum(f.un, 0);
    EXPECT_EQ(w.historique().entrees(), (QList<int>{1, 2, 4}));
}

TEST(Selection, PreviousMessageWalksUpTheVisibleRowsAndStopsAtTheTop)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    f.remplir(4, 0, {1, 2, 3, 4});
    TModeleArbreMessage &md = f.liste()->modele();
    ASSERT_EQ(md.nbRacines(), 4);
    // Rows are addressed by position because the list's sort order may not follow message numbers.
    const auto numeroLigne = [&](int ligne) { return md.message(md.index(ligne, 0))->Numero; };
    QAction *precedent = w.findChild<QAction *>(QStringLiteral("ActMessagePrecedent"));
    ASSERT_TRUE(precedent);
    ASSERT_TRUE(f.liste()->selectionner(numeroLigne(2)));
    ASSERT_TRUE(precedent->isEnabled());
    precedent->trigger();
    EXPECT_EQ(f.liste()->messageSelectionne()->Numero, numeroLigne(1));
    EXPECT_EQ(w.messageAffiche(), numeroLigne(1));
    // The first extra trigger reaches row 0; the second finds nothing above it and leaves row 0
    // selected.
    precedent->trigger();
    precedent->trigger();
    EXPECT_EQ(f.liste()->messageSelectionne()->Numero, numeroLigne(0));
}

TEST(Selection, NextUnreadCrossesToTheNextForumAfterAsking)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    f.options.ConfirmerChangementForum = true;
    w.SelectionneForum(f.un, 0);
    // All three messages of `un` are read, so the search for an unread message has to look at
    // other forums.
    f.remplir(3, 3);
    // `deux` has nothing unread, so the search passes over it and lands on `trois`, on the other
    // server.
    f.deux->NonLu = 0;
    f.trois->NbSynchro = 4;  // announced on the other server
    // No: the forum stays.
    f.root.asker.answers = {Answer::No};
    EXPECT_FALSE(w.TrouveNonLu(true, false, true));
    // The question is asked once and names both the forum and its server.
    ASSERT_EQ(f.root.asker.asked.size(), 1);
    EXPECT_TRUE(f.root.asker.asked.first().contains(QStringLiteral("(forum = alt.test.trois)")));
    EXPECT_TRUE(f.root.asker.asked.first().contains(QStringLiteral("(serveur = news.autre.example)")));
    EXPECT_EQ(w.CurrentForum(), f.un);
    // Yes: the next forum opens. From the top, nothing crosses.
    f.root.asker.answers = {Answer::Yes};
    // With the second argument true, the search does not cross even when the answer would be yes,
    // and the forum stays open.
    EXPECT_FALSE(w.TrouveNonLu(true, true, true));
    EXPECT_EQ(w.CurrentForum(), f.un);
    EXPECT_TRUE(w.TrouveNonLu(true, false, true));
    EXPECT_EQ(w.CurrentForum(), f.trois);
}

// The plug-ins' host functions on messages reach the window's own list and store.
TEST(Selection, PluginHostFunctionsSeeTheOpenForumAsTheWindowShowsIt)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    // Looks up the host functions by name among the symbols the running test binary exports.
    const auto hote = [](const char *nom) { return ::dlsym(RTLD_DEFAULT, nom); };
    auto nb = reinterpret_cast<NbMessageFn>(hote("NbMessage"));
    auto select = reinterpret_cast<SelectMessageFn>(hote("SelectMessage"));
    auto affiche = reinterpret_cast<MessageSelectionneFn>(hote("MessageSelectionne"));
    auto lu = reinterpret_cast<MarquerMessageLuFn>(hote("MarquerMessageLu"));
    auto nom = reinterpret_cast<NomEmetteurTailleFn>(hote("NomEmetteurTaille"));
    auto trier = reinterpret_cast<TriColonneFn>(hote("TriColonne"));
    auto tri = reinterpret_cast<TriColonneActuelFn>(hote("TriColonneActuel"));
    ASSERT_TRUE(nb && select && affiche && lu && nom && trier && tri);
    EXPECT_EQ(nb(), 0);
    w.SelectionneForum(f.un, 0);
    f.remplir(4, 0, {1, 2, 3, 4});
    EXPECT_EQ(nb(), 4);
    ASSERT_TRUE(select(3));
    EXPECT_EQ(w.messageAffiche(), 3);
    EXPECT_EQ(reinterpret_cast<const VostrelEnteteMessage *>(affiche())->numero, 3);
    char tampon[64];
    // Returns the length of the name it wrote, 9 for "Quelqu'un", which fits in the 64-byte
    // buffer.
    EXPECT_EQ(nom(affiche(), tampon, sizeof tampon), 9);
    EXPECT_STREQ(tampon, "Quelqu'un");
    // No message 9 exists in the forum, so the selection fails.
    EXPECT_FALSE(select(9));
    const int nonLus = f.un->NonLu;
    // Marking through the host function updates the open forum's counter at once.
    ASSERT_TRUE(lu(1, 1));
    EXPECT_EQ(f.un->NonLu, nonLus - 1) << "the window's counters follow";
    EXPECT_TRUE(trier(2, 0));
    int32_t colonne = -1;
    // Starts at 1 so the result of 0 proves the call wrote it.
    VostrelBool croissant = 1;
    ASSERT_EQ(tri(&colonne, &croissant), 1);
    EXPECT_EQ(colonne, 2);
    EXPECT_EQ(croissant, 0);
    auto *vue = f.liste()->findChild<QTreeView *>(QStringLiteral("VirtualTV"));
    ASSERT_TRUE(vue);
    // The sort asked for by the plug-in also shows in the list's header.
    EXPECT_EQ(vue->header()->sortIndicatorSection(), 2);
}

TEST(Selection, ListOpensAndClosesEveryBranchAndSelectsMessagesByKind)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    // Branches stay closed when the list is built, so the open-all and selection commands below
    // are what open them.
    f.options.OuvrirBranches = false;
    f.options.OuvrirBranchesNonLues = false;
    w.SelectionneForum(f.un, 0);
    // 1 > 2 > 3, 4 > 5, 6.
    f.conversations({{1, 0, true, true}, {2, 1, false, false}, {3, 2, false, true}, {4, 0, true, false}, {5, 4, true, true},
                     {6, 0, false, false}});
    TFrameArbreMessage *liste = f.liste();
    TModeleArbreMessage &md = liste->modele();
    QTreeView *v = liste->vue();
    ASSERT_EQ(md.nbRacines(), 3);
    const auto ouvert = [&](int n) {
        const QModelIndex i = md.indexDe(n);
        return i.isValid() && v->isExpanded(i);
    };
    const auto action = [&](const char *nom) {
        QAction *a = w.findChild<QAction *>(QString::fromLatin1(nom));
        EXPECT_TRUE(a && a->isEnabled()) << nom;
        return a;
    };
    EXPECT_FALSE(ouvert(1) || ouvert(4));

    // The focus on 4, 6 selected with it: both stay as every branch opens, and nothing is shown anew.
    ASSERT_TRUE(liste->selectionner(4));
    v->selectionModel()->select(md.indexDe(6), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    int changements = 0;
    // Counts selection changes only while open-all runs; the connection is removed right after.
    const auto espion = QObject::connect(liste, &TFrameArbreMessage::selectionChangee, [&] { ++changements; });
    action("ActOuvrirTout")->trigger();
    QObject::disconnect(espion);
    EXPECT_TRUE(ouvert(1) && ouvert(2) && ouvert(4)) << "every conversation, every level";
    ASSERT_TRUE(liste->messageSelectionne());
    EXPECT_EQ(liste->messageSelectionne()->Numero, 4);
    QList<int> gardes;
    for (const TUnMessageMem *m : w.selection())
        gardes << m->Numero;
    EXPECT_EQ(gardes, (QList<int>{4, 6}));
    EXPECT_EQ(changements, 0) << "the message shown is not shown again";
    test::saveScreenshot(&w, "Selection-ouvrir-tout");

    ASSERT_TRUE(liste->selectionner(2));  // no body: shown as "vide", still unread
    action("ActFermerTout")->trigger();
    EXPECT_FALSE(ouvert(1) || ouvert(2) || ouvert(4));
    ASSERT_TRUE(liste->messageSelectionne());
    // Closing every branch hides 2, so the focus moves to the start of its conversation, message
    // 1.
    EXPECT_EQ(liste->messageSelectionne()->Numero, 1) << "the hidden reply's start takes the focus";

    // Body 6 waits in the download queue.
    w.MonForum().AjouterCorpsALire(6, 0, 46006, 100);
    const int affiche = w.messageAffiche();
    struct Cas {
        const char *commande;
        QList<int> attendus;
    } cas[] = {{"ActSelectionTout", {1, 2, 3, 4, 5, 6}},
               {"ActSelectionNonLu", {2, 3, 6}},
               {"ActSelectionNonCharge", {2, 4, 6}},
               {"ActSelectionNonChargeNonLu", {2, 6}},
               {"ActSelectionChargement", {6}}};
    for (const Cas &c : cas) {
        // Every branch is closed before each command, so the checks below prove the command itself
        // opens the parents of what it selects.
        action("ActFermerTout")->trigger();
        action(c.commande)->trigger();
        QList<int> choisis;
        for (const TUnMessageMem *m : w.selection())
            choisis << m->Numero;
        // Sorted before comparing, because the selection's order follows the list, not the
        // numbers.
        std::sort(choisis.begin(), choisis.end());
        EXPECT_EQ(choisis, c.attendus) << c.commande;
        for (int n : c.attendus) {
            const QModelIndex i = md.indexDe(n);
            ASSERT_TRUE(i.isValid()) << c.commande << " " << n;
            EXPECT_TRUE(v->selectionModel()->isRowSelected(i.row(), i.parent())) << c.commande << " " << n;
            for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
                EXPECT_TRUE(v->isExpanded(p)) << c.commande << ": " << n << " is visible";
        }
        // Selecting by kind changes the selection but never the message being displayed.
        EXPECT_EQ(w.messageAffiche(), affiche) << c.commande << ": the message shown stays";
    }
    // Several selected: the commands follow (mark read acts on all of them).
    action("ActSelectionNonLu")->trigger();
    test::saveScreenshot(&w, "Selection-non-lus");
    // With several messages selected, marking read applies to every selected message.
    action("ActMarquerLu")->trigger();
    for (int n : {2, 3, 6})
        EXPECT_TRUE(w.MonForum().MessageSelonNumero(n)->Lu) << n;
}

// A selection by kind past its limit of runs of rows stops there, and says so in the status bar.
TEST(Selection, SelectionByKindPastItsLimitSaysHowManyItHolds)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    // Read and unread messages alternate: every unread one is a run of its own.
    const int limite = int(TFrameArbreMessage::kMaxPlages);
    // Twice the limit plus 20 messages gives more than the limit of unread runs if the list keeps
    // its rows in order; the assert below checks this either way.
    const int total = 2 * limite + 20;
    f.remplir(total, 0);
    TMonForum &store = w.MonForum();
    // Even numbers are marked read, so the odd ones stay unread.
    for (int n = 2; n <= total; n += 2)
        store.MarquerLu(store.MessageSelonNumero(n), true);
    w.LireListeMessagesForum(f.un->Numero, 0, false, true);
    // The unread messages of the first `limite` runs, in list order.
    const auto premiersDesRuns = [&] {
        TModeleArbreMessage &md = f.liste()->modele();
        QList<int> gardes;
        int runs = 0;
        bool avantNonLu = false;
        for (int r = 0; r < md.nbRacines(); ++r) {
            const TUnMessageMem *m = md.message(md.index(r, 0));
            if (!m->Lu && !avantNonLu)
                ++runs;
            if (!m->Lu && runs <= limite)
                gardes << m->Numero;
            avantNonLu = !m->Lu;
        }
        std::sort(gardes.begin(), gardes.end());
        return std::pair(runs, gardes);
    };
    const auto choisis = [&] {
        QList<int> l;
        for (const TUnMessageMem *m : w.selection())
            l << m->Numero;
        std::sort(l.begin(), l.end());
        return l;
    };
    const auto [runs, attendus] = premiersDesRuns();
    ASSERT_GT(runs, limite);
    f.root.notifier.statuses.clear();
    w.findChild<QAction *>(QStringLiteral("ActSelectionNonLu"))->trigger();
    EXPECT_EQ(choisis(), attendus);
    // The status message gives the number of messages actually kept in the selection.
    EXPECT_EQ(f.root.notifier.statuses,
              QStringList{QStringLiteral("Sélection limitée aux %1 premiers messages").arg(attendus.size())});

    // Within the limit nothing is said.
    for (int n = 1; n <= total; n += 2)
        if (!attendus.contains(n))
            store.MarquerLu(store.MessageSelonNumero(n), true);
    w.LireListeMessagesForum(f.un->Numero, 0, false, true);
    const auto [runs2, tous] = premiersDesRuns();
    ASSERT_LE(runs2, limite);
    EXPECT_EQ(tous, attendus);
    f.root.notifier.statuses.clear();
    w.findChild<QAction *>(QStringLiteral("ActSelectionNonLu"))->trigger();
    EXPECT_EQ(choisis(), tous);
    EXPECT_TRUE(f.root.notifier.statuses.isEmpty()) << f.root.notifier.statuses.join(u'|').toStdString();
}

// With RAZAvantChangementForum the emptied list is painted before the next forum is read; without
// it the old list stays on screen until the new one is filled.
TEST(Selection, EmptiedListIsPaintedBeforeTheNextForumOnlyWhenAsked)
{
    // Each setting gets a fresh window, so no state from the first pass carries into the second.
    for (bool raz : {true, false}) {
        Fenetre f;
        FormVostrel &w = *f.w;
        f.options.RAZAvantChangementForum = raz;
        w.SelectionneForum(f.deux, 0);
        f.remplir(2, 0);
        w.SelectionneForum(f.un, 0);
        f.remplir(3, 0);
        // Paints still pending from the setup happen here, before the spy starts counting.
        QCoreApplication::processEvents();
        int videsPeints = 0;
        // Counts only the paints made while the list model holds no rows.
        Espion espion(f.liste()->vue()->viewport(), QEvent::Paint, [&] {
            if (f.liste()->modele().nbRacines() == 0)
                ++videsPeints;
        });
        w.SelectionneForum(f.deux, 0);
        QCoreApplication::processEvents();
        // Whichever setting is used, the list ends up holding `deux`'s two messages.
        EXPECT_EQ(f.liste()->modele().nbRacines(), 2);
        EXPECT_EQ(videsPeints > 0, raz) << "RAZAvantChangementForum=" << raz << " paints of the empty list: " << videsPeints;
    }
}

// The display folder's leftovers and the files of articles no longer shown go one at a time as the
// commands refresh; the page and the files of the article on screen stay.
TEST(Selection, DisplayFilesGoOneAtATimeButNeverWhileShown)
{
    // A leftover file is put in the display folder before the window starts, as an earlier run
    // would leave it.
    Fenetre f([](const QString &racine) {
        QDir().mkpath(racine + QStringLiteral("Aff"));
        test::writeFile(racine + QStringLiteral("Aff/vieux.png"), "reste");
    });
    FormVostrel &w = *f.w;
    const QString aff = f.root.path() + QStringLiteral("Aff/");
    // The window creates "info.txt" in the display folder at startup.
    EXPECT_TRUE(QFile::exists(aff + QStringLiteral("info.txt")));
    w.SelectionneForum(f.un, 0);
    f.remplir(2, 0);
    TMonForum &store = w.MonForum();
    for (int n : {1, 2}) {
        // Each message gets its own attachment name, so the test can tell whose files remain.
        const QByteArray piece = n == 1 ? "premier.bin" : "second.bin";
        store.EcrireCorps(store.MessageSelonNumero(n),
                          QByteArray("From: q@example.org\r\nSubject: pj\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                          "--B\r\nContent-Type: text/plain\r\n\r\nCorps " + QByteArray::number(n)
                              + "\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                                "Content-Disposition: attachment; filename=\"" + piece + "\"\r\n\r\nAAECAw==\r\n--B--\r\n"));
    }
    ASSERT_TRUE(f.liste()->selectionner(1));
    // Displaying message 1 writes its attachment into the display folder.
    ASSERT_TRUE(QFile::exists(aff + QStringLiteral("premier.bin")));
    ASSERT_TRUE(f.liste()->selectionner(2));
    // Files go one per refresh of the commands, so thirty refreshes are enough to clear both files
    // that are due.
    for (int i = 0; i < 30; ++i)
        w.MajCommandes();
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("vieux.png"))) << "a leftover of an earlier run";
    EXPECT_FALSE(QFile::exists(aff + QStringLiteral("premier.bin"))) << "the article no longer shown";
    EXPECT_TRUE(QFile::exists(aff + QStringLiteral("second.bin"))) << "the article on screen";
    EXPECT_TRUE(lire(f.page()).contains("Corps 2")) << f.page().toStdString();
}

// The outbox shows the send queue's list; a queued message shows its article.
TEST(Selection, OutboxShowsTheSendQueue)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    const QByteArray article = "From: q@example.org\r\nNewsgroups: fr.test.un\r\nSubject: En attente\r\n"
                               "Message-ID: <attente@vostrel.test>\r\n\r\nPas encore parti\r\n";
    // The number given by the queue is also the message's number in the outbox.
    const int numero = w.MonEnvoi().Enqueue(f.un->Numero, "En attente", article, "<attente@vostrel.test>");
    ASSERT_GT(numero, 0);
    QAction *attente = w.findChild<QAction *>(QStringLiteral("ActMessagesAttente"));
    ASSERT_TRUE(attente && attente->isEnabled());
    // The command opens the outbox folder as the current forum.
    attente->trigger();
    ASSERT_EQ(w.CurrentForum(), w.Dossiers().AEnvoyer());
    TModeleArbreMessage &md = f.liste()->modele();
    ASSERT_EQ(md.nbRacines(), 1);
    const TUnMessageMem *m = md.message(md.index(0, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Numero, numero);
    EXPECT_EQ(m->Sujet(), QByteArrayView("En attente"));
    // In the outbox, the sender column shows the destination group.
    EXPECT_EQ(QString::fromUtf8(m->Emetteur()), QStringLiteral("fr.test.un")) << "the destination";
    ASSERT_TRUE(f.liste()->selectionner(numero));
    EXPECT_TRUE(lire(f.page()).contains("Pas encore parti")) << f.page().toStdString();
    test::saveScreenshot(&w, "Selection-envois");

    // Sent meanwhile: the open outbox follows the queue.
    ASSERT_TRUE(w.MonEnvoi().Finish(numero, reEnvoye));
    // The list is updated asynchronously, so the test pumps events until it is empty.
    EXPECT_TRUE(test::pumpUntil([&] { return md.nbRacines() == 0; }));
    EXPECT_TRUE(w.selection().isEmpty());
    EXPECT_EQ(w.CurrentForum(), w.Dossiers().AEnvoyer());
}

// The tracking window takes the tracking lines while it is open, never before.
TEST(Selection, TrackingWindowFollowsTheSelectionWhileOpen)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    w.SelectionneForum(f.un, 0);
    f.remplir(2, 0, {1, 2});
    ASSERT_TRUE(f.liste()->selectionner(1));
    // The tracking window is opened only after message 1 was shown, so its line is not recorded.
    w.AfficherSuivi();
    TFormSuivi *suivi = w.formSuivi();
    ASSERT_TRUE(suivi && suivi->isVisible());
    EXPECT_EQ(suivi->windowTitle(), QStringLiteral("Suivi"));
    ASSERT_TRUE(f.liste()->selectionner(2));
    EXPECT_EQ(suivi->texte(), QStringLiteral("Info : affichage du message n°2")) << suivi->texte().toStdString();
    test::saveScreenshot(suivi, "FormSuivi");
    // Once closed, the window stops taking lines; the next selection leaves its text unchanged.
    suivi->close();
    ASSERT_TRUE(f.liste()->selectionner(1));
    EXPECT_EQ(suivi->texte(), QStringLiteral("Info : affichage du message n°2"));
}

// The debug menu's switch turns the debug log on and off while the program runs.
TEST(Selection, DebugMenuSwitchesTheDebugLog)
{
    // Starts with the debug menu and a debug log that is off.
    Fenetre f({}, true);
    auto *ecrire = f.w->findChild<QAction *>(QStringLiteral("MnuEcrireDebug"));
    ASSERT_TRUE(ecrire);
    // The switch is checkable and starts unchecked, matching the log being off.
    EXPECT_TRUE(ecrire->isCheckable() && !ecrire->isChecked());
    ecrire->trigger();
    EXPECT_TRUE(f.log->debugLogOn());
    f.log->debugLog(QStringLiteral("Test"), QStringLiteral("allumé"));
    ecrire->trigger();
    EXPECT_FALSE(f.log->debugLogOn());
    // Written while the log is off, so it must not reach the file.
    f.log->debugLog(QStringLiteral("Test"), QStringLiteral("éteint"));
    const QString t = QString::fromUtf8(test::readFile(f.log->debugPath()));
    // The file holds a startup line and the line written while the log was on.
    EXPECT_TRUE(t.contains(QStringLiteral("Démarrage : ")) && t.contains(QStringLiteral(" : Test : allumé")));
    EXPECT_FALSE(t.contains(QStringLiteral("éteint")));
}

// The plug-ins' moves, branches and the shown article's files, through the window's own list.
TEST(Selection, PluginMovesBranchesAndTheShownArticlesFiles)
{
    Fenetre f;
    FormVostrel &w = *f.w;
    f.options.OuvrirBranches = false;
    f.options.OuvrirBranchesNonLues = false;
    f.options.ConfirmerChangementForum = false;
    w.SelectionneForum(f.un, 0);
    f.deux->NonLu = 0;
    // A forum with news on the other server. With confirmation off, the moves must still not open
    // it.
    f.trois->NbSynchro = 4;  // a forum with news the moves must not open
    // 1 > 2 > 3, 4 > 5, 6, 7.
    f.conversations({{1, 0, true, true}, {2, 1, false, false}, {3, 2, false, true}, {4, 0, true, false}, {5, 4, true, true},
                     {6, 0, false, false}, {7, 0, true, false}});
    const auto hote = [](const char *nom) { return ::dlsym(RTLD_DEFAULT, nom); };
    auto ouvrir = reinterpret_cast<OuvrirBrancheFn>(hote("OuvrirBranche"));
    auto fermer = reinterpret_cast<FermerBrancheFn>(hote("FermerBranche"));
    auto suivantArbre = reinterpret_cast<SelectMessageSuivantArbreFn>(hote("SelectMessageSuivantArbre"));
    auto premierNonLu = reinterpret_cast<SelectPremierMessageNonLuFn>(hote("SelectPremierMessageNonLu"));
    auto suivantNonLu = reinterpret_cast<SelectMessageSuivantNonLuFn>(hote("SelectMessageSuivantNonLu"));
    auto conversationNonLue = reinterpret_cast<SelectArborescenceSuivanteNonLueFn>(hote("SelectArborescenceSuivanteNonLue"));
    auto nomTemp = reinterpret_cast<NomFichierTempTailleFn>(hote("NomFichierTempTaille"));
    auto format = reinterpret_cast<FormatMessageAfficheFn>(hote("FormatMessageAffiche"));
    auto nbPieces = reinterpret_cast<NbPiecesJointesFn>(hote("NbPiecesJointes"));
    auto piece = reinterpret_cast<UnePieceJointeFn>(hote("UnePieceJointe"));
    ASSERT_TRUE(ouvrir && fermer && suivantArbre && premierNonLu && suivantNonLu && conversationNonLue && nomTemp && format &&
                nbPieces && piece);
    TFrameArbreMessage *liste = f.liste();
    TModeleArbreMessage &md = liste->modele();
    QTreeView *v = liste->vue();
    const auto choisi = [&] {
        const TUnMessageMem *m = liste->messageSelectionne();
        return m ? m->Numero : 0;
    };
    const auto visible = [&](int n) {
        const QModelIndex i = md.indexDe(n);
        // A message is visible only if it exists and every one of its parents is expanded.
        for (QModelIndex p = i.parent(); i.isValid() && p.isValid(); p = p.parent())
            if (!v->isExpanded(p))
                return false;
        return i.isValid();
    };

    // A reply deep in a conversation not opened yet: its conversation opens down to it.
    EXPECT_FALSE(visible(3));
    // Opening a reply deep in a closed conversation expands every level down to it.
    EXPECT_TRUE(ouvrir(3));
    EXPECT_TRUE(visible(3));
    EXPECT_TRUE(fermer(1));
    EXPECT_FALSE(visible(2));
    EXPECT_FALSE(ouvrir(99));
    // Unknown numbers make both calls fail.
    EXPECT_FALSE(fermer(99));

    ASSERT_TRUE(liste->selectionner(1));
    EXPECT_TRUE(conversationNonLue());
    EXPECT_EQ(choisi(), 6) << "4's conversation is all read";
    // No unread conversation follows 6, so the call fails and leaves the selection where it was.
    EXPECT_FALSE(conversationNonLue());
    EXPECT_EQ(choisi(), 6) << "kept";
    EXPECT_TRUE(premierNonLu());
    EXPECT_EQ(choisi(), 2);
    EXPECT_TRUE(suivantNonLu());
    EXPECT_EQ(choisi(), 3);
    EXPECT_TRUE(suivantArbre());
    // The next message in tree order after 3 is the start of the following conversation, 4.
    EXPECT_EQ(choisi(), 4);
    // Nothing unread left here: the move stays in the open forum.
    for (int n : {2, 3, 6})
        w.MonForum().MarquerLu(w.MonForum().MessageSelonNumero(n), true);
    // With nothing unread left in `un`, the move fails and the window stays on `un`.
    EXPECT_FALSE(suivantNonLu());
    EXPECT_EQ(w.CurrentForum(), f.un);

    // Temporary pages of the display folder, a new one each time.
    char a[512], b[512];
    // A return value below the buffer size means the whole name, and its terminator, fit in the
    // buffer.
    ASSERT_LT(nomTemp(a, sizeof a), int(sizeof a));
    ASSERT_LT(nomTemp(b, sizeof b), int(sizeof b));
    EXPECT_TRUE(QString::fromUtf8(a).startsWith(f.root.ctx.folders.displayFolder())) << a;
    EXPECT_TRUE(QString::fromUtf8(a).endsWith(QStringLiteral(".html"))) << a;
    // Two calls give two different names.
    EXPECT_STRNE(a, b);

    // The shown article's parts and files.
    VostrelBool texte = 9, html = 9;
    ASSERT_TRUE(liste->selectionner(6));  // no body stored: the decoder still holds the last article shown
    // Message 6 has no stored body, so the call fails and leaves both outputs untouched.
    EXPECT_FALSE(format(&texte, &html));
    EXPECT_EQ(texte, 9);
    ASSERT_TRUE(liste->selectionner(1));
    // Message 1 is plain text only, so it reports text and no HTML, with no attachment.
    ASSERT_TRUE(format(&texte, &html));
    EXPECT_EQ(texte, 1);
    EXPECT_EQ(html, 0);
    EXPECT_EQ(nbPieces(), 0);
    TMonForum &store = w.MonForum();
    // Message 7 gets a body with an HTML part and one base64 attachment.
    ASSERT_TRUE(store.EcrireCorps(store.MessageSelonNumero(7),
                                  "From: q@example.org\r\nSubject: pj\r\nMessage-ID: <7@vostrel.test>\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n\r\n"
                                  "--xyz\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>Voici le fichier.</p>\r\n"
                                  "--xyz\r\nContent-Type: application/octet-stream; name=\"notes.bin\"\r\n"
                                  "Content-Disposition: attachment; filename=\"notes.bin\"\r\n"
                                  "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--xyz--\r\n"));
    ASSERT_TRUE(liste->selectionner(7));
    ASSERT_EQ(w.messageAffiche(), 7);
    ASSERT_TRUE(format(&texte, &html));
    EXPECT_EQ(texte, 0);
    EXPECT_EQ(html, 1);
    ASSERT_EQ(nbPieces(), 1);
    const VostrelPieceJointe *p = piece(0);
    ASSERT_TRUE(p && p->fichier && p->chemin);
    EXPECT_STREQ(p->fichier, "notes.bin");
    EXPECT_EQ(p->type, 5);
    // The attachment decoded into the display folder holds exactly these four bytes.
    EXPECT_EQ(lire(QString::fromUtf8(p->chemin)), QByteArray("\0\1\2\3", 4));
    EXPECT_EQ(piece(1), nullptr);
    // Indices outside 0 to count-1 give null.
    EXPECT_EQ(piece(-1), nullptr);
    ASSERT_TRUE(liste->selectionner(6));
    // Attachments are reported only for the article on screen.
    EXPECT_EQ(nbPieces(), 0) << "7's files are not 6's";
}

// A plug-in that edited the configuration file has the options read again: the window follows.
TEST(Selection, OptionsReadAgainForAPluginAreAppliedByTheWindow)
{
    Fenetre f;
    auto lire = reinterpret_cast<LireOptionsConfigurationFn>(::dlsym(RTLD_DEFAULT, "LireOptionsConfiguration"));
    ASSERT_TRUE(lire);
    QTimer *relire = f.w->findChild<QTimer *>(QStringLiteral("TimerRelire"));
    ASSERT_TRUE(relire);
    // Values written into the configuration file, as a plug-in would write them.
    f.config.writeInteger(QStringLiteral("Init"), QStringLiteral("SynchroniserForum"), 9);
    f.config.writeBool(QStringLiteral("Init"), QStringLiteral("MarquerToutLuEnQuittant"), true);
    // Reading the options again applies them to the window as well, not only to the options
    // object.
    lire();
    EXPECT_EQ(f.options.SynchroniserForum, 9);
    // The reread timer takes the sync setting in minutes, converted to milliseconds: 9 × 60000.
    EXPECT_EQ(relire->interval(), 9 * 60000);
    EXPECT_TRUE(f.w->MonForum().MarquerToutLuEnQuittant);
}
