/*
 * Tests local folders. A fixture wires TDossiersLocaux into a registry on a temporary root and can
 * stop and restart that registry to check what persists on disk. Two non-network servers hold the
 * folders: the fixed folders for sent, to-send and drafts appear on a fresh root, and user folders
 * are added, renamed, deleted and filled with saved articles through the same object. Folders are
 * then reopened with TMonForum to read back the stored records and bodies.
 */
#include "store/DossiersLocaux.h"

#include "RegistryFixture.h"
#include "store/MonForum.h"
#include "store/UnMessageMem.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vostrel;
using vostrel::test::readFile;
using vostrel::test::RegistryRoot;
using vostrel::test::writeFile;

namespace {

struct Dossiers {
    RegistryRoot r;
    std::unique_ptr<TDossiersLocaux> dossiers;

    Dossiers() { demarrer(); }
    // The folders object is built and connected with brancher before the registry is activated.
    // redemarrer deactivates the registry before restarting so the next start reloads state from
    // the root.
    void demarrer()
    {
        dossiers = std::make_unique<TDossiersLocaux>(r.root.ctx, *r.reg);
        dossiers->brancher();
        r.reg->setActive(true);
    }
    void redemarrer()
    {
        r.reg->setActive(false);
        r.restart();
        demarrer();
    }
    // The base path of a forum's files, with no suffix; other files add suffixes such as -var.vrx
    // to it.
    QString base(const TUnForum &f) const { return r.reg->fichierForum(f, QString()); }
};

// A minimal message with ID, subject, sender, date, size and line count, used as the source of a
// saved article.
TUnMessageMem source(const QByteArray &id, const QByteArray &sujet)
{
    TUnMessageMem m;
    m.Numero = 7;
    m.setMessageID(id);
    m.setSujet(sujet);
    m.setEmetteur("Moi <moi@x>");
    m.Date = 45800.5;  // before the fixture clock's today
    m.Taille = 40;
    m.NbLigne = 2;
    return m;
}

} // namespace

TEST(DossiersLocaux, FreshRootGetsBothFolderServersAndTheFixedFolders)
{
    Dossiers d;
    // Both folder servers exist, are not real servers and carry the usual NNTP port 119.
    for (int code : {TDossiersLocaux::kServeurMessages, TDossiersLocaux::kServeurSauvegarde}) {
        const TUnServeur *s = d.r.reg->ServeurSelonCode(code);
        ASSERT_TRUE(s) << code;
        EXPECT_FALSE(s->VraiServeur);
        EXPECT_EQ(s->Port, 119);
    }
    EXPECT_EQ(d.r.reg->ServeurSelonCode(10000)->NomLocal, QStringLiteral("Boîte de messages"));
    ASSERT_TRUE(d.dossiers->Envoyes() && d.dossiers->AEnvoyer() && d.dossiers->Brouillons());
    EXPECT_EQ(d.dossiers->Envoyes()->Nom, QStringLiteral("E"));
    EXPECT_EQ(d.dossiers->Brouillons()->NomLocal, QStringLiteral("Brouillons"));
    // Numbers from the lowest free ones.
    EXPECT_EQ(d.dossiers->Envoyes()->Numero, 1);
    EXPECT_EQ(d.dossiers->AEnvoyer()->Numero, 2);
    EXPECT_EQ(d.dossiers->Brouillons()->Numero, 3);
    // The base path is a directory, next to which the record and text files are kept.
    EXPECT_TRUE(QFileInfo(d.base(*d.dossiers->AEnvoyer())).isDir());

    ASSERT_TRUE(d.dossiers->AjouterDossier(QStringLiteral("Archives")));
    d.redemarrer();
    // The folder servers are not written to the servers file, the folders come back from theirs.
    EXPECT_FALSE(readFile(d.r.path(QStringLiteral("Donnees/serveurs.vrx"))).contains("Sauvegarde"));
    // Only real servers are counted, so the two folder servers give zero.
    EXPECT_EQ(d.r.reg->NbVraiServeur(), 0);
    EXPECT_EQ(d.dossiers->Envoyes()->Numero, 1);
    // Name lookup ignores case, so "archives" finds "Archives".
    TUnForum *archives = d.dossiers->DossierSelonNom(10010, QStringLiteral("archives"));
    ASSERT_TRUE(archives);
    // Numbers 1 to 3 are taken by the fixed folders, so the first added folder gets 4 again after
    // the restart.
    EXPECT_EQ(archives->Numero, 4);
}

TEST(DossiersLocaux, NamesAreCheckedLikeForumNames)
{
    Dossiers d;
    ASSERT_TRUE(d.dossiers->AjouterDossier(QStringLiteral("Perso")));
    const struct {
        const char *nom;
        bool accepte;
    } cases[] = {
        {"perso", false},      // already used, ignoring case
        {"  ", false},         // blank: nothing
        {"..", true},          // stored as "__", never as the parent folder
        {"../../etc", true},   // becomes a plain name inside the folders folder
        {"Pers/o", true},
        {"Pers:o", false},     // same name on disk as "Pers/o"
    };
    for (const auto &c : cases) {
        // Every accepted name must resolve inside the folders server's directory, whatever dots or
        // slashes it held.
        TUnForum *f = d.dossiers->AjouterDossier(QString::fromUtf8(c.nom));
        EXPECT_EQ(f != nullptr, c.accepte) << c.nom;
        if (f) {
            EXPECT_TRUE(TMonServeur::estDansDossier(d.base(*f), d.r.reg->repServeur(10010))) << c.nom;
        }
    }
    // The rejected names raise at least one warning.
    EXPECT_FALSE(d.r.root.notifier.warnings.isEmpty());
}

TEST(DossiersLocaux, SavedMessagesRenameDeleteAndDuplicates)
{
    Dossiers d;
    TUnForum *f = d.dossiers->AjouterDossier(QStringLiteral("Garde"));
    ASSERT_TRUE(f);
    const int numero = f->Numero;
    const TUnMessageMem m = source("<s@x>", "Partie (1/3)");
    const QByteArray article = "Message-ID: <s@x>\r\nSubject: Partie (1/3)\r\n\r\nCorps\r\n";
    // 0 means there is no earlier copy to replace. The true flag becomes the read flag and the
    // last argument becomes References, as the reopened record shows.
    ASSERT_TRUE(d.dossiers->AjouterAuDossier(*f, &m, article, 0, true, {}, "<p@x>"));
    const int beeps = d.r.root.notifier.beeps;
    EXPECT_FALSE(d.dossiers->AjouterAuDossier(*f, &m, article, 0, false, {}, {}));  // already there
    // A repeated Message-ID is refused with a beep.
    EXPECT_GT(d.r.root.notifier.beeps, beeps);
    EXPECT_EQ(f->Total, 1);
    EXPECT_EQ(f->DernierMessageLocal, 1);

    // Renaming the closed folder keeps its messages.
    ASSERT_TRUE(d.dossiers->RenommerDossier(numero, QStringLiteral("Gardé")));
    // The renamed folder leaves no file behind under its old name.
    EXPECT_FALSE(QFileInfo::exists(d.r.reg->repServeur(10010) + QStringLiteral("Garde-syn.vrx")));
    TMonForum store(d.r.root.ctx);
    store.Ouvrir(f, ForumFichiers{d.base(*f)});
    ASSERT_EQ(store.NbMessage(), 1);
    TUnMessageMem *lu = store.MessageSelonNumero(1);
    // The stored subject loses its "(1/3)" part count, as sujetCombine does.
    EXPECT_EQ(lu->Sujet(), "Partie ");
    EXPECT_TRUE(lu->Lu);
    EXPECT_EQ(lu->References(), "<p@x>");
    QByteArray corps;
    EXPECT_TRUE(store.LireCorps(lu, corps));
    // The body holds the whole article text byte for byte.
    EXPECT_EQ(corps, article);

    // Renaming the open folder closes it, moves its record and text files, and opens it again.
    ASSERT_TRUE(d.dossiers->RenommerDossier(numero, QStringLiteral("Encore"), &store));
    // After the rename, the same store is open on the same forum object.
    EXPECT_EQ(store.Forum(), f);
    EXPECT_EQ(store.NbMessage(), 1);
    EXPECT_TRUE(QFileInfo::exists(d.base(*f) + QStringLiteral("-var.vrx")));

    // A draft saved again with the previous copy's number replaces it.
    const TUnMessageMem autre = source("<t@x>", "Brouillon");
    store.Fermer();
    // 1 is the number of the copy being replaced, so Total stays at 1.
    ASSERT_TRUE(d.dossiers->AjouterAuDossier(*f, &autre, "Subject: Brouillon\r\n\r\nv2\r\n", 1, false, {}, {}));
    EXPECT_EQ(f->Total, 1);
    store.Ouvrir(f, ForumFichiers{d.base(*f)});
    EXPECT_EQ(store.NbTotal(), 1);
    store.Fermer();
    store.Ouvrir(f, ForumFichiers{d.base(*f)});
    // Reopening still shows a single message, the new one, so the old copy is not kept.
    EXPECT_EQ(store.NbMessage(), 1);
    EXPECT_EQ(store.MessageSelonIndice(0)->MessageID(), "<t@x>");

    const QString fichiers = d.base(*f);
    EXPECT_FALSE(d.dossiers->SupprimerDossier(numero, &store));  // the question answered No
    // With Yes queued, the deletion goes ahead: it closes the open store and removes the registry
    // entry, the base path and the record file.
    d.r.root.asker.answers.push_back(Answer::Yes);
    ASSERT_TRUE(d.dossiers->SupprimerDossier(numero, &store));
    EXPECT_EQ(store.Forum(), nullptr);
    EXPECT_EQ(d.r.reg->ForumSelonNumero(numero), nullptr);
    EXPECT_FALSE(QFileInfo::exists(fichiers));
    EXPECT_FALSE(QFileInfo::exists(fichiers + QStringLiteral("-var.vrx")));
}

TEST(DossiersLocaux, AFileThatCannotMoveLeavesTheWholeFolderUnderItsOldName)
{
    Dossiers d;
    TUnForum *f = d.dossiers->AjouterDossier(QStringLiteral("Garde"));
    ASSERT_TRUE(f);
    const TUnMessageMem m = source("<s@x>", "Sujet");
    ASSERT_TRUE(d.dossiers->AjouterAuDossier(*f, &m, "Subject: Sujet\r\n\r\nCorps\r\n", 0, false, {}, {}));
    TMonForum store(d.r.root.ctx);
    store.Ouvrir(*d.r.reg, f->Numero);
    ASSERT_TRUE(store.Fermer());  // record and text files beside the body folder
    // The followed-messages file links outside the server's folder: it may not be moved.
    const QString serveur = d.r.reg->repServeur(10010);
    ASSERT_TRUE(writeFile(d.r.path(QStringLiteral("ailleurs.vrx")), "VERSION=1"));
    ASSERT_TRUE(QFile::link(d.r.path(QStringLiteral("ailleurs.vrx")), serveur + QStringLiteral("Garde-sui.vrx")));
    // A snapshot of the server directory, used to check that the failed rename left every entry as
    // it was.
    const QStringList avant = QDir(serveur).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);

    const int beeps = d.r.root.notifier.beeps;
    // The rename is refused with a beep, and the forum keeps its old name.
    EXPECT_FALSE(d.dossiers->RenommerDossier(f->Numero, QStringLiteral("Neuf")));
    EXPECT_GT(d.r.root.notifier.beeps, beeps);
    EXPECT_EQ(f->Nom, QStringLiteral("Garde"));
    EXPECT_EQ(QDir(serveur).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), avant);
    // Still whole under its old name, with its message and body.
    store.Ouvrir(*d.r.reg, f->Numero);
    ASSERT_EQ(store.NbMessage(), 1);
    QByteArray corps;
    // The body can still be read, so the body folder was not moved either.
    EXPECT_TRUE(store.LireCorps(store.MessageSelonIndice(0), corps));
}

TEST(DossiersLocaux, CombinedSubjectsLoseTheirPartCount)
{
    const struct {
        const char *sujet, *attendu;
    } cases[] = {
        {"Photos (1/3)", "Photos "}, {"Photos [12/15]", "Photos "}, {"(1/3)", "(1/3)"}, {"Fin (voir)", "Fin (voir"},
        {"Texte", "Texte"},
    };
    // A trailing (n/m) or [n/m] after other text is removed and the space before it is kept. A
    // bare part count is kept whole.
    for (const auto &c : cases)
        EXPECT_EQ(TDossiersLocaux::sujetCombine(c.sujet), c.attendu) << c.sujet;
}

TEST(DossiersLocaux, FixedFoldersComeInTheirOrderOnAFreshRootAndAfterASave)
{
    Dossiers d;
    // Lists, in registry order, each folder on the messages server as its name followed by its
    // Ordre.
    const auto ordre = [&d] {
        QStringList vus;
        for (int i = 0; i < d.r.reg->NbForums(); ++i)
            if (const TUnForum *f = d.r.reg->Forum(i); f->Serveur == TDossiersLocaux::kServeurMessages)
                vus << f->Nom + QString::number(f->Ordre);
        return vus;
    };
    // E, A and B with Ordre 1 to 3: this order must hold both on a fresh root and after a restart.
    const QStringList attendu{QStringLiteral("E1"), QStringLiteral("A2"), QStringLiteral("B3")};
    EXPECT_EQ(ordre(), attendu);
    d.redemarrer();
    EXPECT_EQ(ordre(), attendu);
}
