// The plug-in host with the example plug-in (examples/plugins/exemple.c) built by CMake: nothing is
// loaded before the user enables it, the list file keeps order and state, refused files stay
// unloaded, each hook of the example changes what it should, and a reload asked from inside a hook
// waits until the hook has returned.
#include "TestSupport.h"

#include "display/page/ArticlePage.h"
#include "display/charset/EncodageDecodage.h"
#include "display/page/MonSmileyEntete.h"
#include "display/page/TraitementMessage.h"
#include "plugins/CrochetsArbrePlugins.h"
#include "plugins/Plugins.h"
#include "store/UnMessageMem.h"
#include "transport/CrochetsSynchro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Whether the process has this file mapped (RTLD_NOLOAD never loads it).
bool estCharge(const QString &chemin)
{
    void *h = ::dlopen(QFile::encodeName(chemin).constData(), RTLD_NOW | RTLD_NOLOAD);
    return h != nullptr;
}

class PluginsTest : public ::testing::Test {
protected:
    QString dossier() const { return root.ctx.folders.pluginFolder; }
    QByteArray liste() const { return readFile(dossier() + TPlugins::nomFichierListe()); }
    void ecrireListe(const QByteArray &lignes) { ASSERT_TRUE(writeFile(dossier() + TPlugins::nomFichierListe(), lignes)); }
    // The example enabled from the list file, with these settings.
    TPlugin &exempleActif(const QByteArray &ini)
    {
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
    plugins.Charger();
    EXPECT_TRUE(QDir(dossier()).exists());
    EXPECT_EQ(plugins.Count(), 0);
    EXPECT_EQ(liste(), QByteArray("; Liste des plugins : \"0=nom du plugin\" si d\xC3\xA9sactiv\xC3\xA9 ; "
                                  "\"1=nom du plugin\" si activ\xC3\xA9\r\n"));
}

TEST_F(PluginsTest, ANewLibraryIsListedDisabledAndNeverLoadedUntilEnabled)
{
    const QString chemin = installPlugin(dossier(), QStringLiteral("exemple.so"), "Entete=vu\n");
    plugins.Charger();
    ASSERT_EQ(plugins.Count(), 1);
    TPlugin &p = *plugins.Plugin(0);
    EXPECT_FALSE(p.Actif);
    EXPECT_FALSE(p.Charge());
    EXPECT_FALSE(estCharge(chemin)) << "its constructors must not have run";
    EXPECT_EQ(p.Fichier, chemin);
    EXPECT_TRUE(plugins.LignesEntetePlus().isEmpty());
    plugins.AfficherInformation(0);  // not loaded for that either
    EXPECT_FALSE(estCharge(chemin));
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
    for (const char *n : {"a.so", "b.so", "c.so", "d.so"})
        installPlugin(dossier(), QString::fromLatin1(n));
    // Any status but "0" enables; file names compare in any case; comment, blank and "="-less
    // lines are skipped; a line whose library is gone goes; an unlisted library comes last.
    ecrireListe("; commentaire\r\n\r\nsans egal\r\noui=C.SO=Troisieme\r\n0=a.so=Premier\r\n"
                "1=parti.so=Parti\r\n2=b.so\r\n");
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
    EXPECT_EQ(plugins.Plugin(1)->Nom, QStringLiteral("Premier"));  // kept from the list while not loaded
    EXPECT_TRUE(liste().endsWith("1=c.so=Exemple Vostrel\r\n0=a.so=Premier\r\n1=b.so=Exemple Vostrel\r\n0=d.so=d\r\n"))
        << liste().constData();
}

TEST_F(PluginsTest, UnsafeOrNewerLibrariesAreRefusedAndNotLoaded)
{
    const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    struct Cas {
        const char *nom;
        QFile::Permissions fichier, dossier;
        const char *source;
        const char *raison;
    } cas[] = {
        {"fichier ouvert a tous", rw | QFile::WriteOther | QFile::ReadOther, rw, VOSTREL_EXAMPLE_PLUGIN,
         "modifiable par d'autres"},
        {"fichier du groupe", rw | QFile::WriteGroup, rw, VOSTREL_EXAMPLE_PLUGIN, "modifiable par d'autres"},
        {"dossier ouvert a tous", rw, rw | QFile::WriteOther | QFile::ReadOther | QFile::ExeOther,
         VOSTREL_EXAMPLE_PLUGIN, "modifiable par d'autres"},
        {"interface plus recente", rw, rw, VOSTREL_FUTURE_PLUGIN, "version 2 de l'interface"},
    };
    int n = 0;
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        TempRoot r;
        const QString chemin = installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("p%1.so").arg(++n), {},
                                             QString::fromUtf8(c.source));
        const QByteArray nom = QFileInfo(chemin).fileName().toUtf8();
        ASSERT_TRUE(writeFile(r.ctx.folders.pluginFolder + TPlugins::nomFichierListe(), "1=" + nom + "=P\r\n"));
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
        QFile::setPermissions(r.ctx.folders.pluginFolder, rw);
    }
}

TEST_F(PluginsTest, ExampleHooksChangeHeadersCellsAndVetoes)
{
    exempleActif("Entete=salut\nForumInterdit=7\nColonne=2\nRefuserArret=1\n");
    EXPECT_EQ(plugins.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: salut")});

    TUnMessageMem m{};
    QString texte = QStringLiteral("Sujet é");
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
    EXPECT_EQ(texte.size(), 2047);
    EXPECT_TRUE(texte.startsWith(QStringLiteral("[ex] x")));

    TCrochetsSynchro &s = plugins.crochetsSynchro();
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
    ecrireListe("1=a.so=\r\n1=b.so=\r\n");
    plugins.Charger();
    // The same name twice: the one that sorts last stays.
    EXPECT_EQ(plugins.LignesEntetePlus(), QStringList{QStringLiteral("X-Exemple: zzz")});

    // A line the encoder would refuse (over 997 characters) is dropped before it can shadow a good one.
    TempRoot r;
    installPlugin(r.ctx.folders.pluginFolder, QStringLiteral("a.so"), "Entete=ok\n");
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
    formatter.options.AffichageEntete = 2;  // every header
    const QString page = articleToPage("Subject: Bonjour\r\nFrom: a@b.example\r\n\r\nCorps\r\n", formatter, charsets,
                                       false, &plugins)
                             .lines.join(u'\n');
    EXPECT_TRUE(page.contains(QStringLiteral("[ex] Bonjour"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("x-lu-par: exemple"))) << page.toStdString();

    // A plug-in with EnteteDecodageMessage but no DebutDecodageMessage2 is never asked.
    TempRoot r;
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
    TPlugin &p = exempleActif("Entete=encore\n");
    const int avant = plugins.Generation();
    QStringList commandes;
    int pendant = -1;
    plugins.OnExecuteAction = [&](const QString &commande) {
        commandes << commande;
        plugins.Charger();  // what the dialog's OK does, reached from the plug-in's own code
        pendant = plugins.Generation();
        return true;
    };
    // The example's toolbar button asks for the plug-in dialog through ExecuteAction.
    EXPECT_TRUE(plugins.ClicBoutonPlugin(p.Identifiant()));
    EXPECT_EQ(commandes, QStringList{QStringLiteral("MnuChoixPlugins")});
    EXPECT_EQ(pendant, avant) << "reloaded under the plug-in's feet";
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
    const QList<TPlugins::TBoutonPlugin> boutons = plugins.BoutonsPlugins(0);
    ASSERT_EQ(boutons.size(), 2);
    EXPECT_EQ(boutons[0].Identifiant, p.Identifiant());
    EXPECT_EQ(boutons[0].Legende, QStringLiteral("Exemple Vostrel"));
    EXPECT_EQ(boutons[0].Image, 3);
    EXPECT_EQ(boutons[0].SousMenus, -1);
    EXPECT_EQ(boutons[1].SousMenus, 20) << "35 asked, 20 at most";
    EXPECT_TRUE(plugins.BoutonsPlugins(3).isEmpty());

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
    EXPECT_TRUE(plugins.Raccourci(0x4000 | 'K'));
    EXPECT_FALSE(plugins.Raccourci(0x4000 | 'L'));
    auto gestion = reinterpret_cast<GestionRaccourciPluginFn>(::dlsym(RTLD_DEFAULT, "GestionRaccourciPlugin"));
    ASSERT_TRUE(gestion);
    EXPECT_EQ(gestion(VostrelHandle(0x1234), 1, 'A'), 0) << "an unknown identifier";
    EXPECT_EQ(gestion(VostrelHandle(p.Identifiant()), 0, 0), 1);
    EXPECT_FALSE(plugins.Raccourci(0x4000 | 'K'));
}

} // namespace
