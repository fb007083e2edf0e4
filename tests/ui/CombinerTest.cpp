// Articles shown from a file rather than from the store: split articles combined through the
// "Combiner les messages" dialog (order, confirmation, a file that cannot be written), and an
// article file opened by the user.
#include "shell/FormVostrel.h"

#include "display/FormChoixCombiner.h"
#include "display/FrameArbreMessage.h"
#include "shell/ActionPrinc.h"
#include "shell/CommandLine.h"
#include "shell/ConfigStore.h"
#include "shell/Options.h"
#include "shell/StartupFolders.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"

#include "FenetrePrincipale.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

struct Fenetre : test::FenetrePrincipale {
    QString filtres, fichierChoisi, dossierDuDialogue;
    int forum = 0;

    Fenetre()
    {
        FormVostrel::Hooks hooks = hooksDeBase();
        // The platform's dialog moves the process's current folder: so does this one.
        hooks.choisirFichierOuverture = [this](const QString &f) {
            filtres = f;
            QDir::setCurrent(dossierDuDialogue);
            return fichierChoisi;
        };
        EXPECT_TRUE(demarrer(hooks));
        // The hook reads dossierDuDialogue only when the dialog is asked for, so it can be set
        // after demarrer. Paths under root are joined without a separator, as with the other files
        // placed there.
        dossierDuDialogue = root.path() + QStringLiteral("ailleurs");
        QDir().mkpath(dossierDuDialogue);
        // The display folder must exist before combine() can be written into it.
        QDir().mkpath(root.ctx.folders.displayFolder());
    }
    void ouvrirForum()
    {
        // The forum is created on a freshly registered server, and its number is kept for later
        // calls. The server bar is rebuilt before the forum is opened.
        forum = w->MonServeur().CreerForum(enregistrerServeur(), QStringLiteral("fr.test.binaires"))->Numero;
        w->ConstruireBarreServeur();
        w->OuvrirForum(forum);
    }
    TUnMessageMem *ajouter(int n, const QByteArray &sujet, const QByteArray &corps = {})
    {
        TUnMessageMem m;
        m.Numero = n;
        m.Date = 46000 + n;
        m.Textes.setAll(QByteArray("<" + QByteArray::number(n) + "@vostrel.test>"), sujet, "A <a@example.org>", {});
        bool insere = false;
        // The insere flag that comes back is not checked.
        TUnMessageMem *x = w->MonForum().AjouterMessage(m, {}, false, insere, {});
        if (!corps.isEmpty()) {
            EXPECT_TRUE(w->MonForum().EcrireCorps(x, QByteArray("From: A <a@example.org>\r\nSubject: " + sujet + "\r\n\r\n" + corps)));
        }
        return x;
    }
    // Selects the messages in the message list, as ctrl-clicks would.
    void selectionner(std::initializer_list<int> numeros)
    {
        // Precondition: numeros is not empty, since its first element is dereferenced. That first
        // number is made current through the list's own selection. Then every number, the first
        // included, is added as a row, as ctrl-clicks would. The size check proves that each
        // number had a row.
        auto *liste = w->findChild<TFrameArbreMessage *>(QStringLiteral("FrameArbreMessage1"));
        ASSERT_TRUE(liste);
        ASSERT_TRUE(liste->selectionner(*numeros.begin()));
        for (int n : numeros)
            liste->vue()->selectionModel()->select(liste->modele().indexDe(n), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ASSERT_EQ(w->selection().size(), qsizetype(numeros.size()));
    }
    QAction *action(const char *nom) { return w->ActionPrinc().action(QString::fromLatin1(nom)); }
    // The file the combination is written to, inside the display folder.
    QString combine() const { return root.ctx.folders.displayFolder() + QStringLiteral("combine.new"); }
};

// The rows' texts from top to bottom, so the dialog's order can be compared.
QStringList lignes(QListWidget *l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

} // namespace

TEST(Combiner, JoinsTheStoredPartsInTheOrderChosen)
{
    Fenetre f;
    f.ouvrirForum();
    // The parts are stored out of order, and part 2's subject differs in case. Part 3's body
    // starts with an empty line.
    f.ajouter(1, "serie.bin (3/3)", "\r\ntrois\r\n");
    f.ajouter(2, "serie.bin (1/3)", "un\r\n");
    TUnMessageMem *p2 = f.ajouter(3, "SERIE.bin (2/3)", "deux\r\n");
    f.ajouter(4, "serie.bin (4/3)");  // body not stored
    // Reloads the forum's message list so that the four new messages have rows to select.
    f.w->LireListeMessagesForum(f.forum, 0, false, true);

    // One body missing: warned with sound, no dialog.
    int sons = 0;
    // Counts each query for the warning's sound and answers false; the count shows the warning
    // asked exactly once.
    f.root.notifier.soundEnabled = [&sons](int) {
        ++sons;
        return false;
    };
    f.selectionner({1, 2, 3, 4});
    ASSERT_TRUE(f.action("ActCombiner")->isEnabled());
    f.action("ActCombiner")->trigger();
    EXPECT_EQ(f.root.notifier.warnings.count(QStringLiteral("Les messages à combiner doivent tous être chargé pour être combiné.")), 1);
    EXPECT_EQ(sons, 1);
    EXPECT_FALSE(QFile::exists(f.combine()));

    f.selectionner({1, 2, 3});
    // Kept so the failing attempt can be shown to leave the displayed article untouched.
    const QByteArray avant = f.w->ArticleCourant();
    // A folder in the way of the file: OK reports the platform's error and the dialog stays.
    ASSERT_TRUE(QDir().mkpath(f.combine()));
    bool resteOuvert = false;
    // The handler runs once the dialog is modal. It clicks OK, notes whether the dialog is still
    // visible, then rejects it so that trigger() returns.
    test::whenModal<TFormChoixCombiner>([&](TFormChoixCombiner *d) {
        test::child<QDialogButtonBox>(d, "Boutons")->button(QDialogButtonBox::Ok)->click();
        resteOuvert = d->isVisible();
        d->reject();
    });
    f.action("ActCombiner")->trigger();
    EXPECT_TRUE(resteOuvert);
    ASSERT_EQ(f.root.notifier.errors.size(), 1);
    EXPECT_TRUE(f.root.notifier.errors[0].contains(f.combine()));
    EXPECT_EQ(f.w->ArticleCourant(), avant) << "nothing shown";
    // Removing the folder lets the next attempt write the file.
    ASSERT_TRUE(QDir(f.combine()).removeRecursively());

    ASSERT_EQ(p2->TailleEntete, 0);
    // Recorded so the test can later show that joining leaves the process's current folder where
    // it was.
    const QString racine = QDir::currentPath();
    QStringList ouverture, apresHaut, apresBas;
    test::whenModal<TFormChoixCombiner>([&](TFormChoixCombiner *d) {
        auto *liste = test::child<QListWidget>(d, "ListeMessages");
        ouverture = lignes(liste);
        // Nothing selected (the focus gives the list a current row): nothing moves.
        liste->setFocus();
        test::child<QPushButton>(d, "BtnBas")->click();
        // Moving row 2 up swaps the last two parts: 1/3, 3/3, 2/3.
        liste->setCurrentRow(2);
        test::child<QPushButton>(d, "BtnHaut")->click();
        apresHaut = lignes(liste);
        test::saveScreenshot(d, "Combiner-dialogue");
        // Both edge moves must leave that order unchanged.
        liste->setCurrentRow(0);
        test::child<QPushButton>(d, "BtnHaut")->click();  // already first
        liste->setCurrentRow(2);
        test::child<QPushButton>(d, "BtnBas")->click();   // already last
        apresBas = lignes(liste);
        test::child<QDialogButtonBox>(d, "Boutons")->button(QDialogButtonBox::Ok)->click();
    });
    f.action("ActCombiner")->trigger();
    // Sorted ignoring case, whatever the selection order.
    EXPECT_EQ(ouverture, (QStringList{QStringLiteral("serie.bin (1/3)"), QStringLiteral("SERIE.bin (2/3)"), QStringLiteral("serie.bin (3/3)")}));
    EXPECT_EQ(apresHaut, (QStringList{QStringLiteral("serie.bin (1/3)"), QStringLiteral("serie.bin (3/3)"), QStringLiteral("SERIE.bin (2/3)")}));
    EXPECT_EQ(apresBas, apresHaut);
    // Only the first part's headers are kept, in list order, and the bodies follow in list order.
    // Part 3's leading empty line and the final line break are absent.
    const QByteArray attendu = "From: A <a@example.org>\r\nSubject: serie.bin (1/3)\r\n\r\nun\r\ntrois\r\ndeux";
    EXPECT_EQ(test::readFile(f.combine()), attendu);
    EXPECT_EQ(f.w->ArticleCourant().toStdString(), attendu.toStdString()) << "the combination is on display";
    EXPECT_EQ(f.w->messageAffiche(), 0) << "shown as no stored message";
    EXPECT_EQ(p2->TailleEntete, 51) << "found while joining";
    EXPECT_EQ(QDir::currentPath(), racine);
    test::saveScreenshot(f.w.get(), "Combiner-affiche");
}

TEST(Combiner, OpensAnArticleFile)
{
    Fenetre f;
    const QString racine = QDir::currentPath();
    const QByteArray article = "From: B <b@example.org>\r\nSubject: depuis un fichier\r\n\r\nTexte du fichier\r\n";
    // The file the scripted dialog hands back, written beforehand with the article.
    f.fichierChoisi = f.root.path() + QStringLiteral("message.nws");
    ASSERT_TRUE(test::writeFile(f.fichierChoisi, article));
    QAction *charger = f.action("ActChargerMessage");
    ASSERT_TRUE(charger->isEnabled()) << "no forum needed";
    charger->trigger();
    EXPECT_TRUE(f.filtres.contains(QStringLiteral("*.nws")) && f.filtres.contains(QStringLiteral("*.txt")));
    EXPECT_EQ(f.w->ArticleCourant(), article);
    // The hook moved the current folder to dossierDuDialogue, so equality shows that loading puts
    // it back.
    EXPECT_EQ(QDir::currentPath(), racine) << "the dialog's folder is left behind";
    EXPECT_TRUE(f.root.notifier.errors.isEmpty());

    // A missing file: an error naming it, the article shown stays.
    f.fichierChoisi = f.root.path() + QStringLiteral("absent.nws");
    charger->trigger();
    ASSERT_EQ(f.root.notifier.errors.size(), 1);
    EXPECT_TRUE(f.root.notifier.errors[0].contains(f.fichierChoisi));
    EXPECT_EQ(f.w->ArticleCourant(), article);
    EXPECT_EQ(QDir::currentPath(), racine);

    // Cancelled: nothing.
    f.fichierChoisi.clear();
    charger->trigger();
    EXPECT_EQ(f.root.notifier.errors.size(), 1);
}
