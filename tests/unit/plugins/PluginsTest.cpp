// The plug-in host with the example plug-in (examples/plugins/exemple.c) built by CMake: nothing is
// loaded before the user enables it, the list file keeps order and state, refused files stay
// unloaded, each hook of the example changes what it should, and a reload asked from inside a hook
// waits until the hook has returned.
#include "Attente.h"
#include "TestSupport.h"

#include "display/page/ArticlePage.h"
#include "display/charset/EncodageDecodage.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"
#include "plugins/CrochetsArbrePlugins.h"
#include "plugins/Plugins.h"
#include "compose/MonEnvoiBis.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "store/UnMessageMem.h"
#include "transport/CrochetsSynchro.h"
#include "shell/ConfigStore.h"
#include "shell/Options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Whether the process has this file mapped (RTLD_NOLOAD never loads it).
bool estCharge(const QString &chemin)
{
    // RTLD_NOLOAD asks only for a library already mapped in the process, so this check cannot
    // itself load the file or run its constructors.
    void *h = ::dlopen(QFile::encodeName(chemin).constData(), RTLD_NOW | RTLD_NOLOAD);
    return h != nullptr;
}

// Each test gets a fresh TempRoot, whose context gives the plug-in folder, and a host bound to
// that context. Tests fill the folder and the list file before calling Charger.
class PluginsTest : public ::testing::Test {
protected:
    QString dossier() const { return root.ctx.folders.pluginFolder; }
    // The list file as the host last wrote it back, which the tests match by its ending.
    QByteArray liste() const { return readFile(dossier() + TPlugins::nomFichierListe()); }
    void ecrireListe(const QByteArray &lignes) { ASSERT_TRUE(writeFile(dossier() + TPlugins::nomFichierListe(), lignes)); }
    // The example enabled from the list file, with these settings.
    TPlugin &exempleActif(const QByteArray &ini)
    {
        // installPlugin copies the example library with these settings as its own text. The "1="
        // line enables it, so Charger loads it and it becomes the only active plug-in.
        installPlugin(dossier(), QStringLiteral("exemple.so"), ini);
        ecrireListe("1=exemple.so=Exemple Vostrel\r\n");
        plugins.Charger();
        EXPECT_EQ(plugins.Actifs().size(), 1);
        return *plugins.Plugin(0);
    }

    TempRoot root;
    TPlugins plugins{root.ctx};
};

TEST_F(PluginsTest, EmptyFolderIsCreatedAndListHoldsOnlyItsComment)
{
    // On an empty root, Charger creates the folder and writes a list holding only its comment
    // line, in UTF-8 (the escaped bytes spell é) with CRLF.
    plugins.Charger();
    EXPECT_TRUE(QDir(dossier()).exists());
    EXPECT_EQ(plugins.Count(), 0);
    EXPECT_EQ(liste(), QByteArray("; Liste des plugins : \"0=nom du plugin\" si d\xC3\xA9sactiv\xC3\xA9 ; "
                                  "\"1=nom du plugin\" si activ\xC3\xA9\r\n"));
}

TEST_F(PluginsTest, ANewLibraryIsListedDisabledAndNeverLoadedUntilEnabled)
{
    // The library is present in the folder but absent from any list, so it arrives as a new,
    // disabled entry.
    const QString chemin = installPlugin(dossier(), QStringLiteral("exemple.so"), "Entete=vu\n");
    plugins.Charger();
    ASSERT_EQ(plugins.Count(), 1);
    TPlugin &p = *plugins.Plugin(0);
    EXPECT_FALSE(p.Actif);
    EXPECT_FALSE(p.Charge());
    // estCharge shows that dlopen was never called on it. Listing, and showing its information
    // further down, both work from the file alone.
    EXPECT_FALSE(estCharge(chemin)) << "its constructors must not have run";
    EXPECT_EQ(p.Fichier, chemin);
    EXPECT_TRUE(plugins.LignesEntetePlus().isEmpty());
    plugins.AfficherInformation(0);  // not loaded for that either
    EXPECT_FALSE(estCharge(chemin));
    // It is written back disabled, under the file name without its extension, since nothing was
    // read from the library.
    EXPECT_TRUE(liste().endsWith("0=exemple.so=exemple\r\n")) << liste().constData();

    // What the dialog's OK does: enable, order, save; then the reload.
    ASSERT_TRUE(plugins.Activer(p, true));
    plugins.TrierEtEnregistrer();
    plugins.Charger();
    EXPECT_TRUE(estCharge(chemin));
    ASSERT_EQ(plugins.Actifs().size(), 1);
    EXPECT_EQ(plugins.Actifs()[0]->Nom, QStringLiteral("Exemple Vostrel"));
    EXPECT_TRUE(liste().endsWith("1=exemple.so=Exemple Vostrel\r\n")) << liste().constData();
    EXPECT_EQ(plugins.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: vu")});
}

TEST_F(PluginsTest, ListFileGivesOrderAndStateAndForgetsMissingLibraries)
{
    // Four libraries, c.so listed first, a.so second and b.so third, with d.so unlisted.
    for (const char *n : {"a.so", "b.so", "c.so", "d.so"})
        installPlugin(dossier(), QString::fromLatin1(n));
    // Any status but "0" enables; file names compare in any case; comment, blank and "="-less
    // lines are skipped; a line whose library is gone goes; an unlisted library comes last.
    ecrireListe("; commentaire\r\n\r\nsans egal\r\noui=C.SO=Troisieme\r\n0=a.so=Premier\r\n"
                "1=parti.so=Parti\r\n2=b.so\r\n");
    // Traced: "oui=C.SO" enables c.so as order 1, and "0=a.so" disables a.so as order 2. parti.so
    // has no file and is dropped. "2=b.so" enables b.so as order 3, and d.so comes last, disabled,
    // as order 4.
    plugins.Charger();
    ASSERT_EQ(plugins.Count(), 4);
    const struct {
        const char *fichier;
        bool actif;
    } attendus[] = {{"c.so", true}, {"a.so", false}, {"b.so", true}, {"d.so", false}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(attendus[i].fichier);
        EXPECT_EQ(plugins.Plugin(i)->Fichier, dossier() + QString::fromLatin1(attendus[i].fichier));
        EXPECT_EQ(plugins.Plugin(i)->Actif, attendus[i].actif);
        EXPECT_EQ(plugins.Plugin(i)->Ordre, i + 1);
    }
    // The saved names show where each comes from: loaded libraries report "Exemple Vostrel", a.so
    // keeps "Premier" from the list, and d.so falls back to its file name.
    EXPECT_EQ(plugins.Plugin(1)->Nom, QStringLiteral("Premier"));  // kept from the list while not loaded
    EXPECT_TRUE(liste().endsWith("1=c.so=Exemple Vostrel\r\n0=a.so=Premier\r\n1=b.so=Exemple Vostrel\r\n0=d.so=d\r\n"))
        << liste().constData();
}

TEST_F(PluginsTest, UnsafeOrNewerLibrariesAreRefusedAndNotLoaded)
{
    // Despite its name, rw also grants the owner execute, which the folder needs to be entered.
    const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    struct Cas {
        const char *nom;
        QFile::Permissions fichier, dossier;
        const char *source;
        const char *raison;
    };
    // The interface version one above the host's own, as the refusal message words it.
    const std::string plusRecente = "version " + std::to_string(VOSTREL_PLUGIN_VERSION + 1) + " de l'interface";
    // Three cases where the library or its folder can be written by group or others, and one
    // library built for a newer interface.
    const Cas cas[] = {
        {"fichier ouvert a tous", rw | QFile::WriteOther | QFile::ReadOther, rw, VOSTREL_EXAMPLE_PLUGIN,
         "modifiable par d'autres"},
        {"fichier du groupe", rw | QFile::WriteGroup, rw, VOSTREL_EXAMPLE_PLUGIN, "modifiable par d'autres"},
        {"dossier ouvert a tous", rw, rw | QFile::WriteOther | QFile::ReadOther | QFile::ExeOther,
         VOSTREL_EXAMPLE_PLUGIN, "modifiable par d'autres"},
        {"interface plus recente", rw, rw, VOSTREL_FUTURE_PLUGIN, plusRecente.c_str()},
    };
    int n = 0;
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case gets its own root and host, so exactly one error is expected per case.
        TempRoot r;
        const QString chemin = installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("p%1.so").arg(++n), {},
                                             QString::fromUtf8(c.source));
        const QByteArray nom = QFileInfo(chemin).fileName().toUtf8();
        ASSERT_TRUE(writeFile(r.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=" + nom + "=P\r\n"));
        // Permissions are set after the list is written and before the host exists, so Charger
        // sees them.
        QFile::setPermissions(chemin, c.fichier);
        QFile::setPermissions(r.ctx.folders.pluginFolder, c.dossier);
        TPlugins p(r.ctx);
        p.Charger();
        ASSERT_EQ(p.Count(), 1);
        EXPECT_FALSE(p.Plugin(0)->Actif);
        EXPECT_FALSE(p.Plugin(0)->Charge());
        // A newer one had to be opened (the user enabled it) to read its version, not the others.
        if (std::strcmp(c.source, VOSTREL_EXAMPLE_PLUGIN) == 0) {
            EXPECT_FALSE(estCharge(chemin));
        }
        ASSERT_EQ(r.notifier.errors.size(), 1);
        EXPECT_TRUE(r.notifier.errors[0].contains(QString::fromUtf8(c.raison))) << r.notifier.errors[0].toStdString();
        // Still listed, disabled, so the user sees it in the dialog.
        EXPECT_TRUE(readFile(r.ctx.folders.pluginFolder + TPlugins::nomFichierListe()).endsWith(QByteArray("0=" + nom + "=P\r\n")));
        // The folder gets owner-only rights back before the next case.
        QFile::setPermissions(r.ctx.folders.pluginFolder, rw);
    }
}

TEST_F(PluginsTest, ExampleHooksChangeHeadersCellsAndVetoes)
{
    // Settings for the example: header text "salut", forum 7 refused, column 2 prefixed, and the
    // stop refused.
    exempleActif("Entete=salut\nForumInterdit=7\nColonne=2\nRefuserArret=1\n");
    EXPECT_EQ(plugins.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: salut")});

    TUnMessageMem m{};
    QString texte = QStringLiteral("Sujet é");
    // Column 2 gets "[ex] " and returns true. Any other column is left as it was and returns
    // false.
    EXPECT_TRUE(plugins.TexteCellule(m, 2, texte));
    EXPECT_EQ(texte, QStringLiteral("[ex] Sujet é"));
    texte = QStringLiteral("Auteur");
    EXPECT_FALSE(plugins.TexteCellule(m, 1, texte));
    EXPECT_EQ(texte, QStringLiteral("Auteur"));
    // The message list's own hook interface leads to the same plug-ins.
    TCrochetsArbrePlugins arbre(plugins);
    TCrochetsArbreMessage &liste = arbre;
    texte = QStringLiteral("Re: fil");
    liste.texteCellule(&m, 2, texte);
    EXPECT_EQ(texte, QStringLiteral("[ex] Re: fil"));
    // A text as long as the buffer comes back cut within it.
    texte = QString(3000, u'x');
    EXPECT_TRUE(plugins.TexteCellule(m, 2, texte));
    // 3000 characters come back as 2047, with the "[ex] " prefix kept at the front.
    EXPECT_EQ(texte.size(), 2047);
    EXPECT_TRUE(texte.startsWith(QStringLiteral("[ex] x")));

    TCrochetsSynchro &s = plugins.crochetsSynchro();
    // Forum 7 is vetoed and 8 allowed. Arret answers false because RefuserArret=1.
    EXPECT_FALSE(s.AutoriserForum(7));
    EXPECT_TRUE(s.AutoriserForum(8));
    EXPECT_TRUE(s.AutoriserServeur(1));  // no DesactiverSynchroForums: nothing passed over
    EXPECT_TRUE(s.AutoriserPasse());
    EXPECT_FALSE(plugins.Arret());

    // Disabled: no longer called, though the library stays mapped.
    plugins.Activer(*plugins.Plugin(0), false);
    plugins.TrierEtEnregistrer();
    EXPECT_TRUE(s.AutoriserForum(7));
    EXPECT_TRUE(plugins.Arret());
}

TEST_F(PluginsTest, HeaderLinesOfSeveralPluginsAreSortedMergedAndChecked)
{
    installPlugin(dossier(), QStringLiteral("a.so"), "Entete=zzz\n");
    installPlugin(dossier(), QStringLiteral("b.so"), "Entete=aaa\n");
    // Two copies of the example, both enabled, each answering an X-Exemple line.
    ecrireListe("1=a.so=\r\n1=b.so=\r\n");
    plugins.Charger();
    // The same name twice: the one that sorts last stays.
    EXPECT_EQ(plugins.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: zzz")});

    // A line the encoder would refuse (over 997 characters) is dropped before it can shadow a good one.
    TempRoot r;
    installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("a.so"), "Entete=ok\n");
    // The 1000-character value from b.so passes the encoder's limit. It is dropped before merging,
    // so the shorter "ok" from a.so survives even though it sorts first.
    installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("b.so"), "Entete=" + QByteArray(1000, 'x') + "\n");
    writeFile(r.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=a.so=\r\n1=b.so=\r\n");
    TPlugins p(r.ctx);
    p.Charger();
    EXPECT_EQ(p.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: ok")});
}

TEST_F(PluginsTest, DecodedHeadersAreRewrittenAndExtendedOnlyWhenThePassIsOpened)
{
    exempleActif("Entete=x\n");
    QStringList lignes{QStringLiteral("Subject: =?utf-8?q?caf=C3=A9?="), QStringLiteral("From: a@b"),
                       QStringLiteral("   ")};
    // DebutDecodage opens the pass, EntetesDecodees works on the lines, and FinDecodage closes it.
    // The Subject value gets "[ex] " and the all-blank line gives way to the appended X-Lu-Par
    // header.
    plugins.DebutDecodage(nullptr);
    plugins.EntetesDecodees(lignes);
    plugins.FinDecodage(nullptr);
    EXPECT_EQ(lignes, (QStringList{QStringLiteral("Subject: [ex] =?utf-8?q?caf=C3=A9?="), QStringLiteral("From: a@b"),
                                   QStringLiteral("X-Lu-Par: exemple")}));

    // The same through the article page, as the display builds it.
    TEncodageDecodage charsets;
    TMonSmileyEntete listes(root.ctx);
    TTraitementMessage formatter(root.ctx, &listes);
    formatter.displayFolder = root.path() + QStringLiteral("Aff/");
    // With every header shown, the added header reaches the page, written there with a lower-case
    // name.
    formatter.options.AffichageEntete = 2;  // every header
    const QString page = articleToPage("Subject: Bonjour\r\nFrom: a@b.example\r\n\r\nCorps\r\n", formatter, charsets,
                                       false, &plugins)
                             .lines.join(u'\n');
    EXPECT_TRUE(page.contains(QStringLiteral("[ex] Bonjour"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("x-lu-par: exemple"))) << page.toStdString();

    // A plug-in with EnteteDecodageMessage but no DebutDecodageMessage2 is never asked.
    TempRoot r;
    // The plug-in built from VOSTREL_NOSTART_PLUGIN lacks the opening export, so its header hook
    // is never called and the lines stay unchanged.
    installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("s.so"), {}, QStringLiteral(VOSTREL_NOSTART_PLUGIN));
    writeFile(r.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=s.so=S\r\n");
    TPlugins p(r.ctx);
    p.Charger();
    ASSERT_EQ(p.Actifs().size(), 1);
    lignes = QStringList{QStringLiteral("Subject: a")};
    p.DebutDecodage(nullptr);
    p.EntetesDecodees(lignes);
    EXPECT_EQ(lignes, QStringList{QStringLiteral("Subject: a")});
}

TEST_F(PluginsTest, AReloadAskedFromInsideAHookWaitsUntilTheHookHasReturned)
{
    // Generation counts completed reloads and is read before and during the call.
    TPlugin &p = exempleActif("Entete=encore\n");
    const int avant = plugins.Generation();
    QStringList commandes;
    int pendant = -1;
    plugins.OnExecuteAction = [&](const QString &commande) {
        commandes << commande;
        // Charger is asked while the plug-in's own button hook is still running.
        plugins.Charger();  // what the dialog's OK does, reached from the plug-in's own code
        pendant = plugins.Generation();
        return true;
    };
    // The example's toolbar button asks for the plug-in dialog through ExecuteAction.
    EXPECT_TRUE(plugins.ClicBoutonPlugin(p.Identifiant()));
    EXPECT_EQ(commandes, QStringList{QStringLiteral("MnuChoixPlugins")});
    EXPECT_EQ(pendant, avant) << "reloaded under the plug-in's feet";
    // Neither during the hook nor right after ClicBoutonPlugin returns has the generation moved.
    // The reload runs only once events are processed, and it rises by exactly one.
    EXPECT_EQ(plugins.Generation(), avant);
    QCoreApplication::processEvents();
    EXPECT_EQ(plugins.Generation(), avant + 1);
    ASSERT_EQ(plugins.Actifs().size(), 1);
    EXPECT_EQ(plugins.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: encore")});
    // An unknown button identifier is an error, not a call.
    EXPECT_FALSE(plugins.ClicBoutonPlugin(0));
    EXPECT_EQ(root.notifier.errors.size(), 1);
}

TEST_F(PluginsTest, ToolbarButtonsDropDownsAndTheirPictures)
{
    TPlugin &p = exempleActif("Entete=x\n");
    // Kind 0 gives the example's two buttons. The first carries its name and picture index 3 with
    // no drop-down (-1). The second asked for 35 entries and got 20. Kind 3 gives none.
    const QList<TPlugins::TBoutonPlugin> boutons = plugins.BoutonsPlugins(0);
    ASSERT_EQ(boutons.size(), 2);
    EXPECT_EQ(boutons[0].Identifiant, p.Identifiant());
    EXPECT_EQ(boutons[0].Legende, QStringLiteral("Exemple Vostrel"));
    EXPECT_EQ(boutons[0].Image, 3);
    EXPECT_EQ(boutons[0].SousMenus, -1);
    EXPECT_EQ(boutons[1].SousMenus, 20) << "35 asked, 20 at most";
    EXPECT_TRUE(plugins.BoutonsPlugins(3).isEmpty());

    // Clicking entry 2 leaves it checked and entry 3 unchecked. Identifier 0 gets a default
    // caption and a refused click.
    EXPECT_TRUE(plugins.ClicSousMenu(p.Identifiant(), 2));
    const TPlugins::TSousMenu choisi = plugins.SousMenu(p.Identifiant(), 2), autre = plugins.SousMenu(p.Identifiant(), 3);
    EXPECT_EQ(choisi.Legende, QStringLiteral("Choix 2"));
    EXPECT_TRUE(choisi.Actif && choisi.Visible && choisi.Coche);
    EXPECT_FALSE(autre.Coche);
    EXPECT_EQ(plugins.SousMenu(0, 1).Legende, QStringLiteral("Submenu-1"));
    EXPECT_FALSE(plugins.ClicSousMenu(0, 1));

    // A picture file is one of the plug-in folder: a name climbing out of it finds nothing there.
    const struct {
        const char *image;
        bool bouton;
    } cas[] = {{"bouton.png", true}, {"../bouton.png", true}, {"absent.png", false}};
    for (const auto &c : cas) {
        SCOPED_TRACE(c.image);
        TempRoot r;
        installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("exemple.so"), QByteArray("Image=") + c.image + "\n");
        writeFile(r.ctx.folders.pluginFolder + QStringLiteral("bouton.png"), "png");
        writeFile(r.path() + QStringLiteral("bouton.png"), "ailleurs");
        writeFile(r.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=E\r\n");
        TPlugins h(r.ctx);
        h.Charger();
        const QList<TPlugins::TBoutonPlugin> b = h.BoutonsPlugins(1);
        ASSERT_EQ(b.size(), c.bouton ? 2 : 1);
        if (c.bouton) {
            EXPECT_EQ(b[0].Image, -1);
            EXPECT_EQ(b[0].Fichier, r.ctx.folders.pluginFolder + QStringLiteral("bouton.png"));
        }
        EXPECT_EQ(r.notifier.beeps, c.bouton ? 0 : 1);
    }
}

TEST_F(PluginsTest, OnlyTheRegisteredShortcutIsOfferedToThePlugin)
{
    // The example registers Ctrl+K from Init through the exported GestionRaccourciPlugin.
    TPlugin &p = exempleActif("Raccourci=" + QByteArray::number(0x4000 | 'K') + "\n");
    EXPECT_EQ(p.Raccourci, 0x4000 | 'K');
    // Only the registered code is passed on. Any other key code is answered false.
    EXPECT_TRUE(plugins.Raccourci(0x4000 | 'K'));
    EXPECT_FALSE(plugins.Raccourci(0x4000 | 'L'));
    auto gestion = reinterpret_cast<GestionRaccourciPluginFn>(::dlsym(RTLD_DEFAULT, "GestionRaccourciPlugin"));
    ASSERT_TRUE(gestion);
    // An unknown identifier is refused with 0. The plug-in's own identifier with zeros answers 1
    // and removes its key, so the code is no longer offered.
    EXPECT_EQ(gestion(VostrelHandle(0x1234), 1, 'A'), 0) << "an unknown identifier";
    EXPECT_EQ(gestion(VostrelHandle(p.Identifiant()), 0, 0), 1);
    EXPECT_FALSE(plugins.Raccourci(0x4000 | 'K'));
}

TEST_F(PluginsTest, OldListFileGivesOrderAndStateOnlyWhileTheNewOneIsMissing)
{
    QString chemins[4];
    int i = 0;
    for (const char *n : {"a.so", "b.so", "c.so", "d.so"})
        chemins[i++] = installPlugin(dossier(), QString::fromLatin1(n));
    // Names match the file names in any case, with or without the extension; every counted line
    // (a name that matches nothing too) moves the order on; only "0" disables.
    ASSERT_TRUE(writeFile(dossier() + TPlugins::nomFichierAncienneListe(),
                          "; ancienne liste\r\n1=B\r\n\r\n1=parti\r\n0=a.so\r\noui=c\r\n"));
    plugins.Charger();
    ASSERT_EQ(plugins.Count(), 4);
    const struct {
        const char *fichier;
        bool actif;
    } attendus[] = {{"b.so", true}, {"a.so", false}, {"c.so", true}, {"d.so", false}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(attendus[k].fichier);
        EXPECT_EQ(plugins.Plugin(k)->Fichier, dossier() + QString::fromLatin1(attendus[k].fichier));
        EXPECT_EQ(plugins.Plugin(k)->Actif, attendus[k].actif);
        // Only b.so and c.so are mapped, the two the old list enables.
        EXPECT_EQ(estCharge(plugins.Plugin(k)->Fichier), attendus[k].actif) << "only what the user enabled is loaded";
    }
    EXPECT_TRUE(liste().endsWith("1=b.so=Exemple Vostrel\r\n0=a.so=a\r\n1=c.so=Exemple Vostrel\r\n0=d.so=d\r\n"))
        << liste().constData();

    // The new list now exists: the old one no longer counts.
    ASSERT_TRUE(writeFile(dossier() + TPlugins::nomFichierAncienneListe(), "1=a\r\n1=d\r\n"));
    plugins.Charger();
    EXPECT_FALSE(plugins.Plugin(1)->Actif);
    EXPECT_FALSE(estCharge(chemins[3]));
}

TEST_F(PluginsTest, CompositionHooksOfTheExample)
{
    exempleActif("Signature=Sig du plugin\nCarnet=a@x.example,b@x.example\nOrganisation=Org du plugin\n"
                 "RefuserEnvoi=1\n");
    QString sig = QStringLiteral("la mienne");
    // The plug-in's signature replaces the user's, and the call reports it. The address book is
    // split at commas. RefuserEnvoi=1 makes AutoriserValidation answer false.
    EXPECT_TRUE(plugins.Signature(sig));
    EXPECT_EQ(sig, QStringLiteral("Sig du plugin"));
    EXPECT_EQ(plugins.CarnetAdresses(), (QStringList{QStringLiteral("a@x.example"), QStringLiteral("b@x.example")}));
    EXPECT_FALSE(plugins.AutoriserValidation());

    // Header values: the plug-in's answer where it passes the encoder's check, the program's own
    // X-Newsreader whatever it answers.
    QString valeur = QStringLiteral("Mon org");
    // The plug-in's Organization answer replaces the program's value. Subject comes back as it
    // was.
    plugins.FiltreEntete("Organization", valeur);
    EXPECT_EQ(valeur, QStringLiteral("Org du plugin"));
    valeur = QStringLiteral("Sujet");
    plugins.FiltreEntete("Subject", valeur);
    EXPECT_EQ(valeur, QStringLiteral("Sujet"));

    TempRoot r;
    // A second root whose example answers a 1000-character Organization. The program's value is
    // kept, and without RefuserEnvoi validation is allowed.
    installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("exemple.so"), "Organisation=" + QByteArray(1000, 'o') + "\n");
    writeFile(r.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=exemple.so=E\r\n");
    TPlugins h(r.ctx);
    h.Charger();
    valeur = QStringLiteral("Mon org");
    h.FiltreEntete("Organization", valeur);
    EXPECT_EQ(valeur, QStringLiteral("Mon org")) << "an over-long value would have stopped the send";
    EXPECT_TRUE(h.AutoriserValidation());
}

TEST_F(PluginsTest, BeforeSendRewriteFlagIsResetForEachPluginAndCombined)
{
    // The first plug-in rewrites the article file, the second does not: the host must still
    // reload the file, and a plug-in cannot see the flag the one before it set.
    installPlugin(dossier(), QStringLiteral("a.so"), "Reecrire=1\n");
    installPlugin(dossier(), QStringLiteral("b.so"), "Reecrire=0\n");
    ecrireListe("1=a.so=\r\n1=b.so=\r\n");
    plugins.Charger();
    ASSERT_EQ(plugins.Actifs().size(), 2);
    const QString fichier = root.ctx.folders.workRoot + QStringLiteral("dernier message.nws");
    ASSERT_TRUE(writeFile(fichier, "Subject: x\r\n\r\ncorps\r\n"));
    bool reecrit = false;
    // The combined flag is true and the file starts with the header a.so added.
    EXPECT_TRUE(plugins.AvantEnvoi(5, 0, reecrit));
    EXPECT_TRUE(reecrit);
    EXPECT_EQ(readFile(fichier), QByteArray("X-Reecrit: exemple\r\nSubject: x\r\n\r\ncorps\r\n"));

    ecrireListe("0=a.so=\r\n1=b.so=\r\n");
    plugins.Charger();
    // With only b.so active, a flag that starts true comes back false, so the host sets it from
    // the plug-ins alone.
    reecrit = true;
    EXPECT_TRUE(plugins.AvantEnvoi(5, 0, reecrit));
    EXPECT_FALSE(reecrit);
}

// Looks a host function up by name in the global symbol scope and returns null when absent, which
// each ASSERT then catches.
template <typename F>
F hote(const char *nom)
{
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, nom));
}

TEST_F(PluginsTest, HostFunctionsBoundWhatTheyCopyAndAnswerNothingForUnknownCodes)
{
    TPlugin &p = exempleActif("Entete=x\n[Section]\nCle=valeur du plugin\n");
    // Called from outside a hook, the functions reach the first host made.
    char tampon[8192];
    char *var = tampon;

    auto ip = hote<IPToStrFn>("IPToStr");
    auto ipTaille = hote<IPToStrTailleFn>("IPToStrTaille");
    ASSERT_TRUE(ip && ipTaille);
    ip(int32_t(192 | 168 << 8 | 1 << 16 | 2 << 24), &var);
    EXPECT_STREQ(tampon, "192.168.1.2");
    ip(0, &var);
    EXPECT_STREQ(tampon, "");
    std::memset(tampon, 'z', 16);
    // With 5 bytes, "192." and its terminator fill the buffer. The return is the full length of
    // 11, and byte 5 keeps its 'z'.
    EXPECT_EQ(ipTaille(int32_t(192 | 168 << 8 | 1 << 16 | 2 << 24), tampon, 5), 11) << "the full length";
    EXPECT_STREQ(tampon, "192.");
    EXPECT_EQ(tampon[5], 'z') << "nothing written past the size";

    // The address the version check learned, as IPToStr reads it back.
    auto adresse = hote<AdresseIPFn>("AdresseIP");
    ASSERT_TRUE(adresse);
    // Zero without a callback, and zero for any text that is not four numbers from 0 to 255.
    EXPECT_EQ(adresse(), 0);
    for (const char *texte : {"", "1.2.3", "1.2.3.256", "a.b.c.d"}) {
        plugins.Fenetre.AdresseIP = [texte] { return QString::fromLatin1(texte); };
        EXPECT_EQ(adresse(), 0) << texte;
    }
    plugins.Fenetre.AdresseIP = [] { return QStringLiteral("192.168.1.2"); };
    ip(adresse(), &var);
    EXPECT_STREQ(tampon, "192.168.1.2");
    plugins.Fenetre.AdresseIP = nullptr;

    auto donnees = hote<RepertoireDonneesTailleFn>("RepertoireDonneesTaille");
    auto plugins2 = hote<FichierPluginFn>("FichierPlugin");
    ASSERT_TRUE(donnees && plugins2);
    // The sized call returns the UTF-8 byte length of workRoot and copies the folder itself.
    // FichierPlugin gives the path of the list file.
    EXPECT_EQ(donnees(tampon, sizeof tampon), root.ctx.folders.workRoot.toUtf8().size());
    EXPECT_EQ(QString::fromUtf8(tampon), root.ctx.folders.workRoot);
    plugins2(&var);
    EXPECT_EQ(QString::fromUtf8(tampon), dossier() + TPlugins::nomFichierListe());

    // The plug-in's own settings file, by its identifier.
    auto traduction = hote<UneTraductionPluginFn>("UneTraductionPlugin");
    auto traductionTaille = hote<UneTraductionPluginTailleFn>("UneTraductionPluginTaille");
    ASSERT_TRUE(traduction && traductionTaille);
    // The value is read from the plug-in's own settings, found by its identifier. A missing key
    // gives the default and still answers true.
    EXPECT_TRUE(traduction(p.Identifiant(), "Section", "Cle", "defaut", tampon));
    EXPECT_STREQ(tampon, "valeur du plugin");
    EXPECT_TRUE(traduction(p.Identifiant(), "Section", "Absente", "defaut", tampon));
    EXPECT_STREQ(tampon, "defaut");
    std::strcpy(tampon, "intact");
    // An unknown identifier answers false and leaves the buffer alone.
    EXPECT_FALSE(traduction(VostrelHandle(0x1234), "Section", "Cle", "defaut", tampon));
    EXPECT_STREQ(tampon, "intact");
    // The full length of "valeur du plugin" is 16. With 7 bytes the copy holds its first 6 and the
    // terminator.
    EXPECT_EQ(traductionTaille(p.Identifiant(), "Section", "Cle", "", tampon, 7), 16);
    EXPECT_STREQ(tampon, "valeur");

    // The registry: nothing without one, records by code and position with it.
    auto nbForum = hote<NbForumFn>("NbForum");
    auto codeToForum = hote<CodeToForumFn>("CodeToForum");
    auto unServeur = hote<UnServeurFn>("UnServeur");
    auto vraiForum = hote<IsVraiForumFn>("IsVraiForum");
    ASSERT_TRUE(nbForum && codeToForum && unServeur && vraiForum);
    // A zeroed record. Without a registry there are no forums and no lookup succeeds.
    VostrelInfoForum f{};
    EXPECT_EQ(nbForum(), 0);
    EXPECT_FALSE(codeToForum(1, &f));
    TMonServeur reg(root.ctx);
    TUnServeur serveur;
    serveur.Adresse = QStringLiteral("news.example");
    reg.EnregistrerServeur(1, serveur, false);
    TUnForum *forum = reg.CreerForum(1, QStringLiteral("fr.test"));
    // Status 2 reads back as restreint 1, and the cleared local name as a null pointer.
    forum->Statut = 2;
    forum->NomLocal.clear();
    plugins.Registre = &reg;
    EXPECT_EQ(nbForum(), reg.NbForums());
    ASSERT_TRUE(codeToForum(forum->Numero, &f));
    EXPECT_EQ(f.numero, forum->Numero);
    EXPECT_EQ(f.serveur, 1);
    EXPECT_STREQ(f.nom, "fr.test");
    EXPECT_EQ(f.nomLocal, nullptr) << "an empty text is a null reference";
    EXPECT_EQ(f.restreint, 1);
    EXPECT_TRUE(vraiForum(forum->Numero));
    EXPECT_FALSE(codeToForum(forum->Numero + 100, &f));
    VostrelInfoServeur s{};
    // A position equal to the server count is outside. Position 0 is the server just registered.
    EXPECT_FALSE(unServeur(reg.NbServeur(), &s));
    ASSERT_TRUE(unServeur(0, &s));
    EXPECT_TRUE(s.code != 0 && s.adresse != nullptr);
    plugins.Registre = nullptr;
}

TEST_F(PluginsTest, HostFunctionsOnTheOpenForumsMessages)
{
    exempleActif("Entete=x\n");
    auto nb = hote<NbMessageFn>("NbMessage");
    auto un = hote<UnMessageFn>("UnMessage");
    auto code = hote<CodeToMessageFn>("CodeToMessage");
    auto affiche = hote<MessageSelectionneFn>("MessageSelectionne");
    auto unSel = hote<UnMessageSelectionneFn>("UnMessageSelectionne");
    auto dernierSel = hote<DernierMessageSelectionneFn>("DernierMessageSelectionne");
    auto selectId = hote<SelectMessageIDFn>("SelectMessageID");
    auto lu = hote<MarquerMessageLuFn>("MarquerMessageLu");
    auto marquer = hote<MarquerMessageFn>("MarquerMessage");
    auto nom = hote<NomEmetteurFn>("NomEmetteur");
    auto mail = hote<EmailEmetteurTailleFn>("EmailEmetteurTaille");
    auto sauver = hote<SauvegardeMessageFn>("SauvegardeMessage");
    ASSERT_TRUE(nb && un && code && affiche && unSel && dernierSel && selectId && lu && marquer && nom && mail && sauver);
    // No forum open: nothing.
    EXPECT_EQ(nb(), 0);
    EXPECT_EQ(code(1), nullptr);
    EXPECT_EQ(affiche(), nullptr);

    TUnForum forum;
    forum.Numero = 1;
    forum.Serveur = 1;
    forum.Abonne = true;
    TMonForum store(root.ctx);
    store.Ouvrir(&forum, ForumFichiers{root.path() + QStringLiteral("f")});
    bool insere = false;
    // Messages 3 and 8 are added to a store opened on root/f.
    for (int n : {3, 8}) {
        TUnMessageMem r;
        r.Numero = n;
        r.Textes.setAll(QByteArray("<" + QByteArray::number(n) + "@x>"), "sujet", "\"Jean Dupont\" <jean@x.example>", {});
        store.AjouterMessage(r, {}, false, insere, {});
    }
    QList<TUnMessageMem *> selection;
    QList<int> choisis;
    int modifications = 0;
    plugins.Fenetre.Store = [&] { return &store; };
    plugins.Fenetre.Selection = [&] { return selection; };
    plugins.Fenetre.Affiche = [&] { return store.MessageSelonNumero(8); };
    // The comma operator records the number, then answers true.
    plugins.Fenetre.Selectionner = [&](int n) { return choisis << n, true; };
    plugins.Fenetre.Modifie = [&] { ++modifications; };

    EXPECT_EQ(nb(), 2);
    // Position 1 is message 8, so positions follow the article numbers. Position 2 equals the
    // count and is outside.
    EXPECT_EQ(un(2), nullptr);
    ASSERT_TRUE(un(1));
    EXPECT_EQ(reinterpret_cast<const VostrelEnteteMessage *>(un(1))->numero, 8);
    EXPECT_EQ(reinterpret_cast<const VostrelEnteteMessage *>(affiche())->numero, 8);
    EXPECT_EQ(code(5), nullptr);
    // Nothing selected: no last one; an index equal to the count is outside.
    EXPECT_EQ(dernierSel(), nullptr);
    selection = {store.MessageSelonNumero(8), store.MessageSelonNumero(3)};
    // The last selected is the last in the selection list, message 3 here, although its number is
    // lower.
    EXPECT_EQ(dernierSel(), reinterpret_cast<const VostrelMessage *>(store.MessageSelonNumero(3)));
    EXPECT_EQ(unSel(2), nullptr);

    // A known Message-ID is passed to Selectionner by its number. An unknown one makes no call.
    EXPECT_TRUE(selectId("<3@x>"));
    EXPECT_FALSE(selectId("<9@x>"));
    EXPECT_EQ(choisis, QList<int>{3});

    // An unknown number is refused. Marking read and flagging each call Modifie once, hence 2.
    EXPECT_FALSE(lu(5, 1));
    EXPECT_TRUE(lu(3, 1));
    EXPECT_TRUE(store.MessageSelonNumero(3)->Lu);
    marquer(8, 1);
    EXPECT_TRUE(store.MessageSelonNumero(8)->Marque);
    EXPECT_EQ(modifications, 2);

    char tampon[64];
    char *var = tampon;
    EXPECT_TRUE(nom(code(3), &var));
    EXPECT_STREQ(tampon, "Jean Dupont");
    EXPECT_FALSE(nom(nullptr, &var));
    EXPECT_EQ(mail(code(3), tampon, 5), 14);
    EXPECT_STREQ(tampon, "jean");

    // Walking the list (article-number order) from the message shown, number 8.
    auto premier = hote<SelectPremierMessageFn>("SelectPremierMessage");
    auto suivant = hote<SelectMessageSuivantFn>("SelectMessageSuivant");
    auto precedent = hote<SelectMessagePrecedentFn>("SelectMessagePrecedent");
    ASSERT_TRUE(premier && suivant && precedent);
    choisis.clear();
    // From message 8, the first is 3. Next fails because 8 is last. Previous selects 3, so 3 is
    // recorded twice.
    EXPECT_TRUE(premier());
    EXPECT_FALSE(suivant()) << "8 is the last";
    EXPECT_TRUE(precedent());
    EXPECT_EQ(choisis, (QList<int>{3, 3}));

    // Sorting: a negative column is column 6 in the current direction.
    auto trier = hote<TriColonneFn>("TriColonne");
    auto triActuel = hote<TriColonneActuelFn>("TriColonneActuel");
    ASSERT_TRUE(trier && triActuel);
    int32_t col = -1;
    VostrelBool asc = 1;
    // Without a TriActuel callback there is no list, so 0 is returned.
    EXPECT_EQ(triActuel(&col, &asc), 0) << "no message list";
    QList<QPair<int, bool>> tris;
    plugins.Fenetre.Trier = [&](int c, bool a) { return tris.append({c, a}), true; };
    plugins.Fenetre.TriActuel = [&](int &c, bool &a) { return c = 2, a = false, true; };
    EXPECT_TRUE(trier(3, 1));
    EXPECT_TRUE(trier(-1, 1));
    // Column -1 becomes 6, and its direction comes from TriActuel (false), not from the argument
    // 1.
    EXPECT_EQ(tris, (QList<QPair<int, bool>>{{3, true}, {6, false}}));
    EXPECT_EQ(triActuel(&col, &asc), 1);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(asc, 0);

    // Opening a forum replaces the records: asked from plug-in code, it waits for the hook's end.
    auto ouvrir = hote<SelectionneForumFn>("SelectionneForum");
    ASSERT_TRUE(ouvrir);
    TMonServeur reg(root.ctx);
    TUnServeur serveur;
    serveur.Adresse = QStringLiteral("news.example");
    reg.EnregistrerServeur(1, serveur, false);
    const int autre = reg.CreerForum(1, QStringLiteral("fr.autre"))->Numero;
    plugins.Registre = &reg;
    QList<int> ouverts;
    plugins.Fenetre.OuvrirForum = [&](int f, bool) { ouverts << f; };
    // A code the registry lacks is refused at once.
    EXPECT_FALSE(ouvrir(autre + 10, 0));
    plugins.OnExecuteAction = [&](const QString &) {
        // Asked from inside the plug-in's button hook, the opening is accepted but OuvrirForum is
        // called only once events are processed.
        EXPECT_TRUE(ouvrir(autre, 1));
        EXPECT_TRUE(ouverts.isEmpty());
        return true;
    };
    EXPECT_TRUE(plugins.ClicBoutonPlugin(plugins.Plugin(0)->Identifiant()));  // the example runs a command
    EXPECT_TRUE(ouverts.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(ouverts, QList<int>{autre});
    plugins.Registre = nullptr;

    // Saving: only a message whose article is stored.
    const QString fichier = root.path() + QStringLiteral("sauve.eml");
    // Saving fails until the article's body is stored. It then writes the stored bytes unchanged.
    EXPECT_FALSE(sauver(3, fichier.toUtf8().constData()));
    ASSERT_TRUE(store.EcrireCorps(store.MessageSelonNumero(3), "Subject: sujet\r\n\r\ncorps\r\n"));
    EXPECT_TRUE(sauver(3, fichier.toUtf8().constData()));
    EXPECT_EQ(readFile(fichier), QByteArray("Subject: sujet\r\n\r\ncorps\r\n"));
    // The callbacks capture locals of this test by reference, so they are cleared before those
    // locals go.
    plugins.Fenetre = {};
}

TEST_F(PluginsTest, ArticlesHandedOverByAPluginReachTheQueueOnlyWhenSound)
{
    exempleActif("Entete=x\n");
    auto forum = hote<EnvoiMessageForumFn>("EnvoiMessageForum");
    auto mail = hote<EnvoiMessageMailFn>("EnvoiMessageMail");
    ASSERT_TRUE(forum && mail);
    TMonServeur reg(root.ctx);
    TUnServeur serveur;
    serveur.Adresse = QStringLiteral("news.example");
    reg.EnregistrerServeur(1, serveur, false);
    const int code = reg.CreerForum(1, QStringLiteral("fr.test"))->Numero;
    // The local folders are plugged into the registry, and the queue is switched on, before the
    // host is given both.
    TDossiersLocaux dossiers(root.ctx, reg);
    dossiers.brancher();
    TMonEnvoiBis q(root.ctx, reg, dossiers);
    q.setActive(true);
    plugins.Registre = &reg;
    plugins.FileEnvoi = &q;
    // A name without folder is one of the plug-in folder.
    ASSERT_TRUE(writeFile(dossier() + QStringLiteral("article.nws"),
                          "From: a@x.example\r\nNewsgroups: fr.test\r\nSubject: s\r\nMessage-ID: <p@x>\r\n\r\ncorps\r\n"));
    const struct {
        const char *nom;
        int forum;
        const char *sujet;
        const char *fichier;
        int attendu;
    } cas[] = {
        {"code nul", 0, "s", "article.nws", -4},
        {"forum inconnu", code + 50, "s", "article.nws", -5},
        {"fichier absent", code, "s", "absent.nws", -1},
        {"saut de ligne", code, "s\r\nX-Injecte: oui", "article.nws", -2},
        {"remis", code, "s", "article.nws", 1},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        const int avant = q.Count();
        EXPECT_EQ(forum(c.forum, c.sujet, "<p@x>", "a@x.example", c.fichier, 0), c.attendu);
        EXPECT_EQ(q.Count(), avant + (c.attendu == 1 ? 1 : 0));
    }
    // The same for mail: a recipient carrying CRLF gives -2 and a missing file -1. The good one
    // makes two queued articles in all.
    EXPECT_EQ(mail("b@x.example\r\nRCPT TO:<c@x>", "<m@x>", "a@x.example", "article.nws", 0), -2);
    EXPECT_EQ(mail("b@x.example", "<m@x>", "a@x.example", "absent.nws", 0), -1);
    EXPECT_EQ(mail("b@x.example", "<m@x>", "a@x.example", "article.nws", 0), 1);
    EXPECT_EQ(q.Count(), 2);
    // The queue is switched off and the host's pointers to these locals are cleared.
    q.setActive(false);
    plugins.Registre = nullptr;
    plugins.FileEnvoi = nullptr;
}

// A web server of the test's own on 127.0.0.1 serving `dossier`; port() is 0 when it did not start.
class ServeurWeb {
public:
    explicit ServeurWeb(const QString &dossier)
    {
        // The server is started on port 0 and bound to the loopback address. Merged channels let
        // its "port N" line be read from either stream.
        m_p.setProcessChannelMode(QProcess::MergedChannels);
        m_p.start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                              QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                              QStringLiteral("--directory"), dossier});
        static const QRegularExpression port(QStringLiteral("port (\\d+)"));
        // Events are pumped for up to 15000 ms until the port is read or the process has stopped,
        // which leaves port() at 0.
        pumpUntil([&] {
            m_sortie += m_p.readAll();
            if (const QRegularExpressionMatch m = port.match(QString::fromUtf8(m_sortie)); m.hasMatch())
                m_port = m.captured(1).toInt();
            return m_port > 0 || m_p.state() == QProcess::NotRunning;
        }, 15000);
    }
    ~ServeurWeb() { arreter(); }
    void arreter()
    {
        m_p.kill();
        m_p.waitForFinished(5000);
    }
    int port() const { return m_port; }
    // Everything the server printed, shown when it failed to start.
    QByteArray sortie() const { return m_sortie; }

private:
    QProcess m_p;
    QByteArray m_sortie;
    int m_port = 0;
};

// The last completion report: the file given, its size, and how many calls so far.
struct FinRequete {
    QByteArray fichier;
    int taille = -1;
    int appels = 0;
};
// One record per routine, so a test can tell which of the two ran.
FinRequete g_fin, g_finAutre;
void VOSTREL_APPEL finTest(const char *fichier, int32_t taille)
{
    // The call count is carried over while the file and size are replaced.
    g_fin = {fichier, taille, g_fin.appels + 1};
}
void VOSTREL_APPEL finAutre(const char *fichier, int32_t taille)
{
    g_finAutre = {fichier, taille, g_finAutre.appels + 1};
}

TEST_F(PluginsTest, HttpRequestsOfPluginsAreAnsweredThroughTheFileTheHookAndTheRoutine)
{
    const QString web = root.path() + QStringLiteral("web/");
    ASSERT_TRUE(writeFile(web + QStringLiteral("page.txt"), "bonjour du serveur\n"));
    ServeurWeb serveur(web);
    ASSERT_GT(serveur.port(), 0) << serveur.sortie().constData();
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(serveur.port()) + "/";
    const QString journal = root.path() + QStringLiteral("url.log");
    // The example fetches this URL on its timer and logs its hook and routine to the journal.
    exempleActif("URL=" + base + "page.txt\nJournalURL=" + journal.toUtf8() + "\n");
    const QString resultat = root.ctx.folders.displayFolder() + TPlugins::nomFichierRequete();

    // Tick triggers the example's request, which stays in progress until the answer arrives.
    plugins.Tick();  // the example asks for its page
    EXPECT_TRUE(plugins.RequeteEnCours());
    ASSERT_TRUE(pumpUntil([&] { return readFile(journal).contains("recu"); }));
    EXPECT_EQ(readFile(resultat), QByteArray("bonjour du serveur\n"));
    // The answer lands in the display folder's request file. The journal shows the hook ("fin")
    // first, then the routine once, with 19, the byte count of "bonjour du serveur\n".
    EXPECT_EQ(readFile(journal), QByteArray("fin\nrecu 19 " + resultat.toUtf8() + "\n")) << "the hook, then the routine, once";

    auto ouvre = hote<OuvreURLFn>("OuvreURL");
    ASSERT_TRUE(ouvre);
    const QByteArray longue = base + QByteArray(5000, 'a');  // not fetched cut short
    // The other schemes, a URL without a host, a relative name, an empty text and a 5000-character
    // URL all return false and start nothing.
    for (const char *u : {"file:///etc/passwd", "ftp://127.0.0.1/page.txt", "data:text/plain,x", "http://", "page.txt", "",
                          longue.constData()}) {
        EXPECT_FALSE(ouvre(u, finTest)) << QByteArray(u).left(40).constData();
        EXPECT_FALSE(plugins.RequeteEnCours());
    }
    // One request at a time; the routine given last is the one called, and only once.
    ASSERT_TRUE(ouvre(QByteArray(base + "absente.txt").constData(), finTest));
    // While a request runs, a second call is refused but hands over its routine. finAutre runs
    // once and finTest never.
    EXPECT_FALSE(ouvre(QByteArray(base + "page.txt").constData(), finAutre));
    ASSERT_TRUE(pumpUntil([&] { return g_finAutre.appels > 0 && !plugins.RequeteEnCours(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(g_fin.appels, 0);
    EXPECT_EQ(g_finAutre.appels, 1);
    EXPECT_EQ(g_finAutre.fichier, resultat.toUtf8());
    // A missing page still fills the file with the server's error body, and the size matches the
    // file.
    EXPECT_GT(g_finAutre.taille, 0) << "the server's error page, whatever the status";
    EXPECT_EQ(g_finAutre.taille, readFile(resultat).size());

    // Nobody listening: the request ends all the same, with nothing received.
    serveur.arreter();
    ASSERT_TRUE(ouvre(QByteArray(base + "page.txt").constData(), finTest));
    ASSERT_TRUE(pumpUntil([&] { return g_fin.appels > 0; }));
    EXPECT_EQ(g_fin.taille, 0);
    EXPECT_TRUE(readFile(resultat).isEmpty());
}

// An answer past the user's limit is abandoned, whether the server announces its size or only
// sends until it closes: an empty file and a size of -1. One at the limit comes whole.
TEST_F(PluginsTest, HttpAnswerPastTheLimitIsAbandoned)
{
    ConfigStore config;
    ASSERT_TRUE(config.open(root.path() + QStringLiteral("vostrel2.ini")));
    // The limit set to 4096 bytes.
    config.writeInteger(QStringLiteral("Plus"), QStringLiteral("TailleMaxiReponseHTTP"), 4096);
    root.ctx.config = &config;
    // ctx.config is cleared when the test ends, before config is destroyed.
    const auto sansConfig = qScopeGuard([&] { root.ctx.config = nullptr; });
    const QString web = root.path() + QStringLiteral("web/");
    ASSERT_TRUE(writeFile(web + QStringLiteral("juste.txt"), QByteArray(4096, 'j')));
    ASSERT_TRUE(writeFile(web + QStringLiteral("gros.txt"), QByteArray(100000, 'g')));
    ServeurWeb serveur(web);
    ASSERT_GT(serveur.port(), 0) << serveur.sortie().constData();
    QTcpServer sansTaille;
    ASSERT_TRUE(sansTaille.listen(QHostAddress::LocalHost));
    QObject::connect(&sansTaille, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = sansTaille.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, demande = QByteArray()]() mutable {
            demande += s->readAll();
            // The answer waits until the request's blank line has arrived. It is then sent without
            // a length and ends with the connection closed.
            if (!demande.contains("\r\n\r\n"))
                return;
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + QByteArray(100000, 's'));
            s->disconnectFromHost();
        });
    });
    auto ouvre = hote<OuvreURLFn>("OuvreURL");
    ASSERT_TRUE(ouvre);
    const QString resultat = root.ctx.folders.displayFolder() + TPlugins::nomFichierRequete();
    const QByteArray base = "http://127.0.0.1:";
    const struct {
        QByteArray url;
        int taille;
    } cas[] = {
        {base + QByteArray::number(serveur.port()) + "/juste.txt", 4096},
        {base + QByteArray::number(serveur.port()) + "/gros.txt", -1},
        {base + QByteArray::number(sansTaille.serverPort()) + "/", -1},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.url.constData());
        const int avant = g_fin.appels;
        ASSERT_TRUE(ouvre(c.url.constData(), finTest));
        ASSERT_TRUE(pumpUntil([&] { return g_fin.appels > avant && !plugins.RequeteEnCours(); }));
        EXPECT_EQ(g_fin.taille, c.taille);
        // An abandoned answer leaves the file empty, hence the max with 0.
        EXPECT_EQ(readFile(resultat).size(), std::max(c.taille, 0));
    }
}

TEST_F(PluginsTest, OptionsAndLanguageComeFromTheProgramsOwnFiles)
{
    exempleActif("Entete=x\n");
    ConfigStore config;
    ASSERT_TRUE(config.open(root.path() + QStringLiteral("vostrel2.ini")));
    Options options;
    root.ctx.config = &config;
    root.ctx.options = &options;
    int appliquees = 0, relues = 0;
    plugins.Fenetre.OptionsAppliquees = [&] { ++appliquees; };
    plugins.Fenetre.Relire = [&] { ++relues; };
    auto lireConfiguration = hote<LireOptionsConfigurationFn>("LireOptionsConfiguration");
    auto ecrireConfiguration = hote<EcrireOptionsConfigurationFn>("EcrireOptionsConfiguration");
    auto lireAffichage = hote<LireOptionsAffichageFn>("LireOptionsAffichage");
    auto ecrireAffichage = hote<EcrireOptionsAffichageFn>("EcrireOptionsAffichage");
    ASSERT_TRUE(lireConfiguration && ecrireConfiguration && lireAffichage && ecrireAffichage);

    // A plug-in edits the file, then has it read and applied.
    config.writeInteger(QStringLiteral("Init"), QStringLiteral("SynchroniserForum"), 42);
    // Reading loads 42 from the file and calls OptionsAppliquees once.
    lireConfiguration();
    EXPECT_EQ(options.SynchroniserForum, 42);
    EXPECT_EQ(appliquees, 1);
    // Writing stores what the program holds.
    options.SynchroniserForum = 7;
    ecrireConfiguration();
    EXPECT_EQ(config.readInteger(QStringLiteral("Init"), QStringLiteral("SynchroniserForum"), 0), 7);
    // The display options: written, read back over a change in memory, and the list reloaded.
    options.Vues.current.AfficherLu = false;
    // Writing the display options and then reading them back undoes the change made in memory, and
    // asks the list to reload once.
    ecrireAffichage();
    options.Vues.current.AfficherLu = true;
    lireAffichage();
    EXPECT_FALSE(options.Vues.current.AfficherLu);
    EXPECT_EQ(relues, 1);

    // The language: its code and whether it follows the system's.
    auto code = hote<CodeLangueFn>("CodeLangue");
    auto traduction = hote<UneTraductionFn>("UneTraduction");
    auto traductionTaille = hote<UneTraductionTailleFn>("UneTraductionTaille");
    ASSERT_TRUE(code && traduction && traductionTaille);
    char tampon[64];
    // By default the answer is 1 with "FR". With the default turned off and "en" set, it is 0 with
    // "EN".
    EXPECT_EQ(code(tampon), 1);
    EXPECT_STREQ(tampon, "FR");
    // No language file yet, so the lookup fails.
    EXPECT_FALSE(traduction("resourcestring", "princ02", tampon)) << "no language: no file";
    config.writeBool(QStringLiteral("Init"), QStringLiteral("LanguageDefaut"), false);
    root.ctx.languageCode = QStringLiteral("en");
    EXPECT_EQ(code(tampon), 0);
    EXPECT_STREQ(tampon, "EN");
    // Only the "gb" file exists: "en" reads it.
    ASSERT_TRUE(writeFile(root.ctx.folders.languageFolder() + QStringLiteral("vostrel.gb.lang"),
                          "[InfoTraduction]\r\nDescription=English\r\n[resourcestring]\r\n"
                          "princ02=\"Creating the list\\n...\"\r\nprinc03=\r\n"));
    const struct {
        const char *section, *cle;
        const char *attendu;
    } cas[] = {
        {"resourcestring", "princ02", "Creating the list\r\n..."},
        {"RESOURCESTRING", "Princ02", "Creating the list\r\n..."},
        {"resourcestring", "princ03", ""},
        {"resourcestring", "absente", ""},
        {"InfoTraduction", "Description", "English"},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.cle);
        std::strcpy(tampon, "avant");
        EXPECT_EQ(traduction(c.section, c.cle, tampon) != 0, *c.attendu != 0);
        EXPECT_STREQ(tampon, c.attendu);
    }
    // The full length is 22, and 6 bytes hold "Creat" and the terminator.
    EXPECT_EQ(traductionTaille("resourcestring", "princ02", tampon, 6), 22);
    EXPECT_STREQ(tampon, "Creat");
    root.ctx.languageCode = QStringLiteral("xxx");
    // With a code "xxx", the lookup answers true with "XXX".
    EXPECT_TRUE(traduction("resourcestring", "princ02", tampon));
    EXPECT_STREQ(tampon, "XXX");
    // The context pointers and callbacks set by this test are cleared before its locals go.
    root.ctx.languageCode.clear();
    root.ctx.config = nullptr;
    root.ctx.options = nullptr;
    plugins.Fenetre = {};
}

TEST_F(PluginsTest, RecordsByAddressAreTheHostsOwnOnePerCode)
{
    exempleActif("Entete=x\n");
    auto serveur2 = hote<CodeToServeur2Fn>("CodeToServeur2");
    auto unServeur2 = hote<UnServeur2Fn>("UnServeur2");
    auto forum2 = hote<CodeToForum2Fn>("CodeToForum2");
    auto unForum2 = hote<UnForum2Fn>("UnForum2");
    auto selection2 = hote<ForumSelectionne2Fn>("ForumSelectionne2");
    auto codeToServeur = hote<CodeToServeurFn>("CodeToServeur");
    ASSERT_TRUE(serveur2 && unServeur2 && forum2 && unForum2 && selection2 && codeToServeur);
    // Without a registry there is no record.
    EXPECT_EQ(serveur2(1), nullptr) << "no registry";
    TMonServeur reg(root.ctx);
    TUnServeur s;
    s.Adresse = QStringLiteral("news.example");
    TUnServeur *serveur = reg.EnregistrerServeur(1, s, false);
    TUnForum *forum = reg.CreerForum(1, QStringLiteral("fr.test"));
    plugins.Registre = &reg;

    const VostrelInfoServeur *e = serveur2(1);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->adresse, "news.example");
    // Code 1 and position 0 give the very same host-owned record. The count is outside, and an
    // unknown code gives null.
    EXPECT_EQ(unServeur2(0), e) << "the same record for the same code";
    EXPECT_EQ(unServeur2(reg.NbServeur()), nullptr);
    EXPECT_EQ(serveur2(99), nullptr);
    // Filling the plug-in's own variable leaves the host's record and its texts alone.
    serveur->Adresse = QStringLiteral("news2.example");
    VostrelInfoServeur v{};
    // Filling the plug-in's own variable reads the new address but leaves e as it was. Only asking
    // CodeToServeur2 again refreshes e, at the same address.
    ASSERT_TRUE(codeToServeur(1, &v));
    EXPECT_STREQ(v.adresse, "news2.example");
    EXPECT_STREQ(e->adresse, "news.example");
    EXPECT_EQ(serveur2(1), e);
    EXPECT_STREQ(e->adresse, "news2.example") << "refreshed when asked again";

    // Forum records work alike, and a position equal to the forum count gives null.
    const VostrelInfoForum *f = forum2(forum->Numero);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->numero, forum->Numero);
    EXPECT_STREQ(f->nom, "fr.test");
    EXPECT_EQ(unForum2(reg.NbForums()), nullptr);
    EXPECT_EQ(selection2(), nullptr) << "no forum open";
    TMonForum store(root.ctx);
    store.Ouvrir(forum, ForumFichiers{root.path() + QStringLiteral("f")});
    plugins.Fenetre.Store = [&] { return &store; };
    // With the forum's store open, the selected forum is the same record forum2 gave.
    EXPECT_EQ(selection2(), f);
    // The callbacks and the registry pointer, which refer to this test's locals, are cleared.
    plugins.Fenetre = {};
    plugins.Registre = nullptr;
}

} // namespace
