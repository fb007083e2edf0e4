// Saves cut short or refused: a full disk and killed writes never leave a body served cut short,
// interrupted list saves come back, and every failure is told rather than reported as success.
#include "store/DossiersLocaux.h"
#include "store/GestionFichierMessage.h"
#include "store/ListFile.h"
#include "store/MonForum.h"
#include "store/UnForum.h"

#include "PetitDisque.h"
#include "RegistryFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

const double kDate = 45366.5;  // 2024-03-15

QByteArray corpsDe(int numero, qsizetype taille)
{
    QByteArray c = "Message-ID: <" + QByteArray::number(numero) + "@x>\r\n\r\n";
    while (c.size() < taille)
        c += "ligne " + QByteArray::number(c.size()) + " du message " + QByteArray::number(numero) + "\r\n";
    return c;
}

struct Racine {
    TempRoot root;
    ToolResult run(const QStringList &args, const QByteArray &in = {})
    {
        return runTool(QStringList{QStringLiteral("--root"), root.path()} + args, in);
    }
    QString path(const QString &rel) const { return root.path() + rel; }
};

} // namespace

TEST(SauvegardesCoupees, BodyCutShortByAFullDiskReadsAsMissingAndHarmsNoOther)
{
    PetitDisque disque(512 * 1024);
    if (!disque.monte())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    TempRoot root;
    TGestionFichierMessage g(&root.notifier);
    g.setDossier(disque.path() + QStringLiteral("fr.test/"));
    const QByteArray premier = corpsDe(1, 20000);
    ASSERT_TRUE(g.Ecrire(1, kDate, premier));
    disque.remplir(30000);
    // Half of it fits: the write fails, and what was written never passes for the body.
    EXPECT_FALSE(g.Ecrire(2, kDate, corpsDe(2, 60000)));
    TGestionFichierMessage relu(&root.notifier);
    relu.setDossier(g.dossier());
    QByteArray lu;
    EXPECT_FALSE(relu.Lire(2, kDate, lu)) << lu.size();
    ASSERT_TRUE(relu.Lire(1, kDate, lu));
    EXPECT_EQ(lu, premier);
    // Once space is back, the next body takes the freed place and the others stay whole.
    disque.liberer();
    const QByteArray troisieme = corpsDe(3, 5000);
    ASSERT_TRUE(relu.Ecrire(3, kDate, troisieme));
    disque.remplir(10000);
    EXPECT_FALSE(relu.Ecrire(4, kDate, corpsDe(4, 60000)));
    disque.liberer();
    TGestionFichierMessage fin(&root.notifier);
    fin.setDossier(g.dossier());
    for (const auto &[numero, attendu] : {std::pair{1, premier}, std::pair{3, troisieme}, std::pair{2, QByteArray()},
                                          std::pair{4, QByteArray()}}) {
        EXPECT_EQ(fin.Lire(numero, kDate, lu), !attendu.isEmpty()) << numero;
        EXPECT_EQ(lu, attendu) << numero;
    }
}

TEST(SauvegardesCoupees, PutBodyKilledAtRandomNeverLeavesACutBody)
{
    Racine r;
    const QString forum = QStringLiteral("Donnees/Serveur-1/fr.test");
    const QByteArray premier = corpsDe(1, 3000);
    ASSERT_EQ(r.run({QStringLiteral("put-body"), forum, QStringLiteral("1"), QStringLiteral("45366.5")}, premier).exitCode, 0);
    const QByteArray gros = corpsDe(2, 24 * 1024 * 1024);
    const QString entree = r.path(QStringLiteral("gros.txt"));
    writeFile(entree, gros);
    const auto lancer = [&](int numero, QProcess &p) {
        p.setStandardInputFile(entree);
        p.start(QStringLiteral(VOSTREL_TOOL_PATH), {QStringLiteral("--root"), r.root.path(), QStringLiteral("put-body"), forum,
                                                    QString::number(numero), QStringLiteral("45366.5")});
        return p.waitForStarted();
    };
    QElapsedTimer montre;
    montre.start();
    {
        QProcess p;
        ASSERT_TRUE(lancer(99, p));
        ASSERT_TRUE(p.waitForFinished());
        ASSERT_EQ(p.exitCode(), 0);
    }
    const int duree = int(montre.elapsed());
    TGestionFichierMessage g(&r.root.notifier);
    g.setDossier(r.path(forum + u'/'));
    QByteArray lu;
    int numero = 100;
    for (int i = 0; i < 8; ++i, ++numero) {
        QProcess p;
        ASSERT_TRUE(lancer(numero, p));
        QThread::msleep(QRandomGenerator::global()->bounded(duree + 1));
        p.kill();
        p.waitForFinished();
        g.Fermer();
        if (g.Lire(numero, kDate, lu)) {
            EXPECT_TRUE(lu == gros) << "kill " << i << ": " << lu.size();
        }
        ASSERT_TRUE(g.Lire(1, kDate, lu));
        EXPECT_EQ(lu, premier);
        ASSERT_TRUE(g.Lire(99, kDate, lu));
        EXPECT_TRUE(lu == gros) << lu.size();
    }
    // A write after the kills is whole, and so is the one before it.
    ASSERT_EQ(r.run({QStringLiteral("put-body"), forum, QString::number(numero), QStringLiteral("45366.5")}, premier).exitCode, 0);
    g.Fermer();
    ASSERT_TRUE(g.Lire(numero, kDate, lu));
    EXPECT_EQ(lu, premier);
    ASSERT_TRUE(g.Lire(99, kDate, lu));
    EXPECT_TRUE(lu == gros);
}

TEST(SauvegardesCoupees, ToolsRestoreAHalfSavedListAsTheMainWindowDoes)
{
    qputenv("VOSTREL_SECRETS", "file");
    Racine r;
    ASSERT_EQ(r.run({QStringLiteral("add-server"), QStringLiteral("news.example.org")}).exitCode, 0);
    for (const char *g : {"fr.un", "fr.deux"})
        ASSERT_EQ(r.run({QStringLiteral("subscribe"), QStringLiteral("1"), QString::fromLatin1(g)}).exitCode, 0);
    // A save cut short: the complete list in its .bak, the new one written up to a cut line.
    const QString liste = r.path(QStringLiteral("Donnees/forums-suivi.vrx"));
    const QByteArray complet = readFile(liste);
    ASSERT_TRUE(QFile::rename(liste, liste + QStringLiteral(".bak")));
    writeFile(liste, complet.left(complet.indexOf("fr.deux") - 2));  // "1\t" and no more

    ToolResult dump = r.run({QStringLiteral("dump-registry")});
    ASSERT_EQ(dump.exitCode, 0);
    EXPECT_TRUE(dump.out.contains("forum 5 fr.deux\n")) << dump.out.constData();
    EXPECT_TRUE(dump.err.contains("mal enregistré")) << dump.err.constData();
    EXPECT_FALSE(QFile::exists(liste + QStringLiteral(".bak")));
    EXPECT_EQ(readFile(liste), complet);
    dump = r.run({QStringLiteral("dump-registry")});
    EXPECT_TRUE(dump.out.contains("forum 5 fr.deux\n")) << dump.out.constData();
    EXPECT_TRUE(dump.err.isEmpty()) << dump.err.constData();
}

TEST(SauvegardesCoupees, FailuresAreToldAndReportedAsFailures)
{
    qputenv("VOSTREL_SECRETS", "file");
    Racine r;
    // A password the secret store cannot keep fails the command (the store is a folder here).
    QDir().mkpath(r.path(FileSecretStore::fileName() + QStringLiteral("/x")));
    const ToolResult add = r.run({QStringLiteral("add-server"), QStringLiteral("news.example.org"), QStringLiteral("--login"),
                                  QStringLiteral("moi"), QStringLiteral("--password-stdin")},
                                 "secret\n");
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_TRUE(add.err.contains("mot de passe")) << add.err.constData();

    // Writes that fail say so: a body folder and a journal that sit below a plain file.
    writeFile(r.path(QStringLiteral("Donnees/Serveur-2")), "not a folder");
    const QString forum = QStringLiteral("Donnees/Serveur-2/fr.test");
    const struct {
        const char *nom;
        QStringList args;
        QByteArray entree;
    } cas[] = {
        {"put-body", {QStringLiteral("put-body"), forum, QStringLiteral("1"), QStringLiteral("45366.5")}, "corps\r\n"},
        {"put-body without a body", {QStringLiteral("put-body"), forum, QStringLiteral("1"), QStringLiteral("45366.5")}, {}},
        {"write-journal", {QStringLiteral("write-journal"), forum}, "D 3\n"},
    };
    for (const auto &c : cas) {
        const ToolResult t = r.run(c.args, c.entree);
        EXPECT_EQ(t.exitCode, 1) << c.nom;
        EXPECT_TRUE(t.err.startsWith("error: ")) << c.nom << ": " << t.err.constData();
    }
}

TEST(SauvegardesCoupees, FolderAddAndCopyEitherHappenOrLeaveNothing)
{
    RegistryRoot rr;
    TDossiersLocaux dossiers(rr.root.ctx, *rr.reg);
    dossiers.brancher();
    rr.reg->setActive(true);
    TUnForum *garde = dossiers.AjouterDossier(QStringLiteral("Garde"));
    ASSERT_TRUE(garde);
    const QString base = rr.reg->fichierForum(*garde, QString());

    // The folder list cannot be saved while a folder sits where its .bak goes.
    const QString bloque = dossiers.chemin() + QStringLiteral(".bak/x");
    QDir().mkpath(bloque);
    EXPECT_FALSE(dossiers.AjouterDossier(QStringLiteral("Autre")));
    EXPECT_FALSE(dossiers.DossierSelonNom(TDossiersLocaux::kServeurSauvegarde, QStringLiteral("Autre")));
    EXPECT_FALSE(rr.root.notifier.errors.isEmpty());

    TUnMessageMem m;
    m.Numero = 7;
    m.setMessageID("<copie@x>");
    m.setSujet("Copie");
    m.setEmetteur("Moi <moi@x>");
    m.Date = 45800.5;
    const QByteArray article = "Message-ID: <copie@x>\r\nSubject: Copie\r\n\r\nTexte\r\n";
    const TUnForum avant = *garde;
    EXPECT_FALSE(dossiers.AjouterAuDossier(*garde, &m, article, 0, false, {}, {}));
    EXPECT_EQ(garde->Total, avant.Total);
    EXPECT_EQ(garde->DernierMessageLocal, avant.DernierMessageLocal);
    {
        TUnForum copie = *garde;
        TMonForum vue(rr.root.ctx);
        vue.LectureSeule = true;
        vue.Ouvrir(&copie, ForumFichiers{base});
        EXPECT_EQ(vue.NbTotal(), 0);
    }

    // Once the list saves again, the copy goes through whole, under a number never given before.
    QDir(dossiers.chemin() + QStringLiteral(".bak")).removeRecursively();
    const QByteArray listeAvant = readFile(dossiers.chemin());
    ASSERT_TRUE(dossiers.AjouterAuDossier(*garde, &m, article, 0, false, {}, {}));

    // Renaming or deleting a folder whose list cannot be saved leaves it as it was, files and all.
    QDir().mkpath(bloque);
    rr.root.asker.defaultAnswer = Answer::Yes;
    const auto fichiers = [&] { return QDir(rr.reg->repServeur(garde->Serveur)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };
    const QStringList fichiersAvant = fichiers();
    EXPECT_FALSE(dossiers.RenommerDossier(garde->Numero, QStringLiteral("Garde2")));
    EXPECT_FALSE(dossiers.SupprimerDossier(garde->Numero));
    EXPECT_EQ(garde->Nom, QStringLiteral("Garde"));
    EXPECT_TRUE(garde->Abonne);
    EXPECT_EQ(fichiers(), fichiersAvant);
    QDir(dossiers.chemin() + QStringLiteral(".bak")).removeRecursively();
    EXPECT_EQ(garde->Total, 1);
    TUnForum copie = *garde;
    TMonForum vue(rr.root.ctx);
    vue.LectureSeule = true;
    vue.Ouvrir(&copie, ForumFichiers{base});
    ASSERT_EQ(vue.NbTotal(), 1);
    TUnMessageMem *lu = vue.MessageSelonID("<copie@x>");
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->Numero, 2);
    QByteArray corps;
    ASSERT_TRUE(vue.LireCorps(lu, corps));
    EXPECT_EQ(corps, article);

    // A copy whose folder list was never saved (a crash between the two) is counted at the next start.
    writeFile(dossiers.chemin(), listeAvant);
    rr.restart();
    TDossiersLocaux relus(rr.root.ctx, *rr.reg);
    relus.brancher();
    rr.reg->setActive(true);
    const TUnForum *repris = relus.DossierSelonNom(TDossiersLocaux::kServeurSauvegarde, QStringLiteral("Garde"));
    ASSERT_TRUE(repris);
    EXPECT_EQ(repris->Total, 1);
    EXPECT_EQ(repris->DernierMessageLocal, 2);
}

TEST(SauvegardesCoupees, FolderRenameCutBetweenItsMovesAndItsListIsUndoneAtTheNextStart)
{
    RegistryRoot rr;
    auto dossiers = std::make_unique<TDossiersLocaux>(rr.root.ctx, *rr.reg);
    dossiers->brancher();
    rr.reg->setActive(true);
    TUnForum *garde = dossiers->AjouterDossier(QStringLiteral("Garde"));
    ASSERT_TRUE(garde);
    const QByteArray article = "Message-ID: <r@x>\r\nSubject: R\r\n\r\nTexte\r\n";
    ASSERT_TRUE(dossiers->AjouterAuDossier(*garde, nullptr, article, 0, false, {}, {}));
    const QString serveur = rr.reg->repServeur(garde->Serveur);

    // As a crash leaves it: the operation noted, the journal moved, the body folder not yet, the
    // list still naming the folder "Garde".
    writeFile(serveur + QStringLiteral(".en-cours"), "renommer\tGarde\tNeuf");
    ASSERT_TRUE(QFile::rename(serveur + QStringLiteral("Garde-syn.vrx"), serveur + QStringLiteral("Neuf-syn.vrx")));
    dossiers.reset();
    rr.restart();
    TDossiersLocaux relus(rr.root.ctx, *rr.reg);
    relus.brancher();
    rr.reg->setActive(true);
    TUnForum *f = relus.DossierSelonNom(TDossiersLocaux::kServeurSauvegarde, QStringLiteral("Garde"));
    ASSERT_TRUE(f);
    EXPECT_FALSE(QFile::exists(serveur + QStringLiteral(".en-cours")));
    EXPECT_FALSE(QFile::exists(serveur + QStringLiteral("Neuf-syn.vrx")));
    TUnForum copie = *f;
    TMonForum vue(rr.root.ctx);
    vue.LectureSeule = true;
    vue.Ouvrir(&copie, ForumFichiers{rr.reg->fichierForum(*f, QString())});
    TUnMessageMem *m = vue.MessageSelonID("<r@x>");
    ASSERT_TRUE(m);
    QByteArray corps;
    ASSERT_TRUE(vue.LireCorps(m, corps));
    EXPECT_EQ(corps, article);
}

TEST(SauvegardesCoupees, ASubscriptionLeavesTheFolderListAsItWas)
{
    // The registry's lists are saved one file after the other: a change to the forums must not
    // rewrite the folder list too, or a cut between the two files shows half of each.
    RegistryRoot rr;
    auto dossiers = std::make_unique<TDossiersLocaux>(rr.root.ctx, *rr.reg);
    dossiers->brancher();
    rr.reg->setActive(true);
    TUnServeur s;
    s.Adresse = QStringLiteral("news.example.org");
    rr.reg->EnregistrerServeur(1, s, false);
    for (const char *nom : {"Un", "Deux", "Trois"})
        ASSERT_TRUE(dossiers->AjouterDossier(QString::fromLatin1(nom)));
    rr.root.asker.defaultAnswer = Answer::Yes;
    ASSERT_TRUE(dossiers->SupprimerDossier(dossiers->DossierSelonNom(TDossiersLocaux::kServeurSauvegarde, QStringLiteral("Deux"))->Numero));
    ASSERT_TRUE(rr.reg->enregistrer());
    dossiers.reset();
    rr.restart();
    TDossiersLocaux relus(rr.root.ctx, *rr.reg);
    relus.brancher();
    rr.reg->setActive(true);
    ASSERT_TRUE(rr.reg->enregistrer());
    const QByteArray liste = readFile(relus.chemin());
    ASSERT_TRUE(rr.reg->CreerForum(1, QStringLiteral("fr.test")));
    ASSERT_TRUE(rr.reg->enregistrer());
    EXPECT_EQ(readFile(relus.chemin()), liste);
}
