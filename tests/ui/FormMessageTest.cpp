// The composition window driven through its widgets: a reply opened from a fixture article, the
// quote colours, the destination toggles and the author's request for e-mail, a refused send that
// keeps the text, Save that keeps the window open, a draft that closes it, the content-ID dialog,
// the HTML editor's embedded pictures and window reuse.
#include "compose/FormMessage.h"
#include "compose/FormModifCID.h"
#include "compose/FormModifFormulation.h"
#include "compose/MonEnvoiBis.h"
#include "compose/MonSynEdit.h"
#include "display/charset/EncodageDecodage.h"
#include "shell/Options.h"
#include "store/DossiersLocaux.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"

#include "QtPrinters.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// The EXPECT reports a missing fixture, but reading continues, so a missing file gives an empty
// array.
QByteArray fixture(const char *nom)
{
    QFile f(fixturePath(QStringLiteral("compose/") + QString::fromLatin1(nom)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nom;
    return f.readAll();
}

// Builds a full composition setting: options, secret store, registry, local folders, charsets, a
// forum on server 2 and an active send queue.
struct Fenetre {
    TempRoot root;
    Options options;
    FileSecretStore secrets{root.path() + FileSecretStore::fileName()};
    std::unique_ptr<TMonServeur> reg;
    std::unique_ptr<TDossiersLocaux> dossiers;
    std::unique_ptr<TMonEnvoiBis> q;
    TEncodageDecodage charsets;
    TUnForum *forum = nullptr;
    QList<TFormMessage *> fenetres;

    // Coloured quotes and confirm-on-cancel are turned on, because the tests check both.
    Fenetre()
    {
        options.CitationCouleur = true;
        options.ConfirmerAnnulationComposition = true;
        root.ctx.options = &options;
        root.ctx.asker = &root.asker;
        root.ctx.notifier = &root.notifier;
        // The charset tables come from the source tree's data folder.
        charsets.Load(QStringLiteral(VOSTREL_SOURCE_DIR "/data/Encodage/"));
        reg = std::make_unique<TMonServeur>(root.ctx);
        reg->setSecretStore(&secrets);
        dossiers = std::make_unique<TDossiersLocaux>(root.ctx, *reg);
        dossiers->brancher();
        reg->setActive(true);
        TUnServeur s;
        s.Adresse = QStringLiteral("news.example");
        // Server 2 takes its signature and attribution from the default server, so the default
        // server's identity set below is what the windows show.
        s.SignatureDefaut = s.FormulationDefaut = true;
        reg->EnregistrerServeur(2, s, false);
        forum = reg->CreerForum(2, QStringLiteral("fr.test.compo"));
        // The default server's name, e-mail, signature and fixed attribution are set. Without a
        // name and e-mail, no window opens, as the last test shows.
        TUnServeur &d = reg->ServeurDefaut();
        d.Nom = QStringLiteral("Zoé Écrivain");
        d.Email = QStringLiteral("zoe@example.org");
        d.SignatureAleatoire = false;
        d.Signature = QStringLiteral("Zoé");
        d.FormulationAleatoire = false;
        d.Formulation = QStringLiteral("[NOM] a écrit :");
        // Two attribution templates, so the attribution editor's "next" button has another one to
        // show.
        reg->Formulations.setTextes({QStringLiteral("[NOM] a écrit :"), QStringLiteral("[NOM] disait :")});
        q = std::make_unique<TMonEnvoiBis>(root.ctx, *reg, *dossiers);
        q->setActive(true);
    }
    // Deletes whatever windows fenetres holds when the fixture ends.
    ~Fenetre() { qDeleteAll(fenetres); }
    // Reads a fixture article as the source and opens a reply window on the test forum through the
    // shared window list.
    TFormMessage *reponse(const char *nom)
    {
        TArticleSource s = TArticleSource::lire(fixture(nom), charsets, QString());
        s.code = 7;
        return TFormMessage::ouvrir(fenetres, root.ctx, *reg, charsets, q.get(), mcReponse, forum, &s);
    }
};

} // namespace

TEST(FormMessage, ReplyOpensWithQuoteColoursAndSendsToTheQueue)
{
    Fenetre f;
    TFormMessage *w = f.reponse("reponse.eml");
    ASSERT_TRUE(w);
    QWidget *ui = w;
    EXPECT_EQ(child<QLineEdit>(ui, "EditSujet")->text(), QStringLiteral("Re: Bonjour"));
    EXPECT_EQ(child<QLineEdit>(ui, "EditForum")->text(), QStringLiteral("fr.test.compo"));
    EXPECT_EQ(child<QLineEdit>(ui, "EditFromNom")->text(), QStringLiteral("Zoé Écrivain"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Réponse - Sujet : Re: Bonjour"));
    EXPECT_TRUE(child<QCheckBox>(ui, "CheckBoxRetourLigne")->isChecked());
    EXPECT_TRUE(child<QPushButton>(ui, "BtnEnvoyer")->isEnabled());
    EXPECT_TRUE(child<TMonSynEdit>(ui, "EditMessage")->tabChangesFocus());
    const QStringList lignes = child<TMonSynEdit>(ui, "EditMessage")->toPlainText().split(u'\n');
    ASSERT_GE(lignes.size(), 5);
    EXPECT_EQ(lignes[1], QStringLiteral("> Première ligne du texte."));
    // Levels 1, 2 and 3 take the first three quote colours; the attribution none.
    const QList<QColor> c = TMonSynEdit::couleursParDefaut();
    EXPECT_FALSE(child<TMonSynEdit>(ui, "EditMessage")->couleurLigne(0).isValid());
    EXPECT_EQ(child<TMonSynEdit>(ui, "EditMessage")->couleurLigne(1), c[0]);
    EXPECT_EQ(child<TMonSynEdit>(ui, "EditMessage")->couleurLigne(3), c[1]);
    EXPECT_EQ(child<TMonSynEdit>(ui, "EditMessage")->couleurLigne(4), c[2]);
    typeText(child<TMonSynEdit>(ui, "EditMessage"), QStringLiteral("Merci."));
    saveScreenshot(w, "FormMessage-reponse");

    // Emptying the subject disables Send; the queue gets nothing.
    child<QLineEdit>(ui, "EditSujet")->clear();
    EXPECT_FALSE(child<QPushButton>(ui, "BtnEnvoyer")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(ui, "CheckBoxBrouillon")->isEnabled());
    child<QLineEdit>(ui, "EditSujet")->setText(QStringLiteral("Re: Bonjour"));

    // A reserved extra line stops the send on the header page, text intact, buttons back.
    child<QPlainTextEdit>(ui, "MemoPlus")->setPlainText(QStringLiteral("X-Bon: 1\nOrganization: moi"));
    child<QPushButton>(ui, "BtnEnvoyer")->click();
    EXPECT_TRUE(f.root.notifier.errors.join(u'|').contains(QStringLiteral("Ligne 2")))
        << f.root.notifier.errors.join(u'|').toStdString();
    EXPECT_EQ(child<QTabWidget>(ui, "PageControl")->currentWidget(), child<QWidget>(ui, "TabPlus"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(child<QPushButton>(ui, "BtnEnvoyer")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(ui, "BtnAnnuler")->isEnabled());
    EXPECT_TRUE(child<TMonSynEdit>(ui, "EditMessage")->toPlainText().endsWith(QStringLiteral("Merci.")));
    EXPECT_EQ(f.q->Count(), 0);

    // With only the allowed extra line, Send queues one article and hides the window.
    child<QPlainTextEdit>(ui, "MemoPlus")->setPlainText(QStringLiteral("X-Bon: 1"));
    child<QPushButton>(ui, "BtnEnvoyer")->click();
    ASSERT_EQ(f.q->Count(), 1);
    EXPECT_FALSE(w->isVisible());
    QByteArray article;
    ASSERT_TRUE(f.q->LoadArticle(f.q->Entrees()[0].Numero, &article, false));
    EXPECT_TRUE(article.contains("\r\nX-Bon: 1\r\n"));
    EXPECT_TRUE(article.contains("Merci.\r\n"));
    // The References header ends with the replied-to article's message ID, after the IDs it
    // referenced.
    EXPECT_TRUE(article.contains("References: <racine@example.net> <milieu@example.net> <source.1@example.net>\r\n"));
}

TEST(FormMessage, PosterAskedSaveKeepsOpenDraftCloses)
{
    Fenetre f;
    TFormMessage *w = f.reponse("flowed.eml");
    ASSERT_TRUE(w);
    QWidget *ui = w;
    // The author asked for replies by e-mail: proposed; switching to forum asks, No keeps e-mail.
    EXPECT_TRUE(child<QToolButton>(ui, "BtnChoixEMail")->isChecked());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Mail (Vostrel)"));
    EXPECT_FALSE(child<QLineEdit>(ui, "EditForum")->isVisible());
    EXPECT_TRUE(child<QComboBox>(ui, "CBoxMail")->isVisible());
    // Switching to forum asks once; No leaves e-mail chosen, and a later Yes switches to the
    // forum.
    f.root.asker.answers = {Answer::No};
    child<QToolButton>(ui, "BtnChoixForum")->click();
    ASSERT_EQ(f.root.asker.asked.size(), 1);
    EXPECT_TRUE(child<QToolButton>(ui, "BtnChoixEMail")->isChecked());
    f.root.asker.answers = {Answer::Yes};
    child<QToolButton>(ui, "BtnChoixForum")->click();
    EXPECT_TRUE(child<QToolButton>(ui, "BtnChoixForum")->isChecked());
    EXPECT_TRUE(child<QLineEdit>(ui, "EditForum")->isVisible());

    // Save: the last-article file, window still open, nothing queued.
    const QString dernier = f.root.ctx.folders.workRoot + QStringLiteral("dernier message.nws");
    QFile::remove(dernier);
    child<QPushButton>(ui, "BtnSauver")->click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(f.q->Count(), 0);
    EXPECT_TRUE(QFile::exists(dernier));

    // Cancel with text asks first; No keeps the window.
    f.root.asker.answers = {Answer::No};
    child<QPushButton>(ui, "BtnAnnuler")->click();
    EXPECT_TRUE(w->isVisible());

    // Draft: stored, the window closes.
    child<QCheckBox>(ui, "CheckBoxBrouillon")->setChecked(true);
    child<QPushButton>(ui, "BtnEnvoyer")->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(f.q->Count(), 0);
}

// A hand-over the queue's plug-ins refuse keeps the window open, the text and the buttons intact.
TEST(FormMessage, RefusedHandOverKeepsTheWindow)
{
    Fenetre f;
    // A hook that returns false makes the queue refuse every hand-over.
    f.q->AvantEnvoi = [](int, int, const QString &, bool &) { return false; };
    TFormMessage *w = f.reponse("reponse.eml");
    ASSERT_TRUE(w);
    QWidget *ui = w;
    typeText(child<TMonSynEdit>(ui, "EditMessage"), QStringLiteral("Gardé."));
    child<QPushButton>(ui, "BtnEnvoyer")->click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(f.q->Count(), 0);
    EXPECT_TRUE(child<TMonSynEdit>(ui, "EditMessage")->toPlainText().endsWith(QStringLiteral("Gardé.")));
    for (const char *b : {"BtnEnvoyer", "BtnSauver", "BtnAnnuler"})
        EXPECT_TRUE(child<QPushButton>(ui, b)->isEnabled()) << b;
    EXPECT_FALSE(f.root.notifier.errors.isEmpty());
}

// The attribution editor replaces the line in the body; Reformat + separates quote depths.
TEST(FormMessage, AttributionEditedAndReformatPlus)
{
    Fenetre f;
    TFormMessage *w = f.reponse("reponse.eml");
    ASSERT_TRUE(w);
    // The editor opens modal over the window; answered once it is on screen.
    bool vu = false;
    QTimer attente;
    QObject::connect(&attente, &QTimer::timeout, [&] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TFormModifFormulation *>(t); d && d->isVisible()) {
                attente.stop();
                vu = true;
                // Another template of the list is expanded for the replied-to message.
                child<QPushButton>(d, "BtnSuivante")->click();
                EXPECT_TRUE(child<QLineEdit>(d, "EditFormulation")->text().startsWith(QStringLiteral("Hélène Dupré")))
                    << child<QLineEdit>(d, "EditFormulation")->text().toStdString();
                child<QLineEdit>(d, "EditFormulation")->setText(QStringLiteral("Hélène écrivait :"));
                d->accept();
            }
    });
    attente.start(50);
    // After 10 s, any dialog other than the window is rejected, so a dialog that never answers
    // cannot hang the test.
    QTimer::singleShot(10000, w, [w] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t != w && qobject_cast<QDialog *>(t) && t->isVisible())
                QMetaObject::invokeMethod(t, "reject");
    });
    child<QPushButton>(w, "BtnFormulation")->click();
    // vu is set only if the timer found the editor visible, which proves it opened as its own
    // window.
    ASSERT_TRUE(vu) << "the attribution editor did not open as a window";
    const QStringList l = child<TMonSynEdit>(w, "EditMessage")->toPlainText().split(u'\n');
    ASSERT_GE(l.size(), 5);
    EXPECT_EQ(l[0], QStringLiteral("Hélène écrivait :"));
    child<QPushButton>(w, "BtnReformaterPlus")->click();
    const QStringList r = child<TMonSynEdit>(w, "EditMessage")->toPlainText().split(u'\n');
    EXPECT_EQ(r.mid(3, 5), (QStringList{QStringLiteral(">> Citation déjà là"), QString(), QStringLiteral(">>> plus profonde"),
                                        QString(), QStringLiteral("> Dernière ligne.")}))
        << r.join(u'|').toStdString();
}

TEST(FormMessage, ContentIdDialog)
{
    Fenetre f;
    // The entry is a path, then "*cid:", then the ID; the dialog shows only the part after "cid:".
    TFormModifCID d(f.root.ctx, QStringLiteral("/tmp/image.png*cid:ancien"));
    EXPECT_EQ(child<QLineEdit>(&d, "EditCID")->text(), QStringLiteral("ancien"));
    EXPECT_TRUE(child<QLabel>(&d, "LabelCID")->text().contains(QStringLiteral("\"image.png\"")));
    child<QLineEdit>(&d, "EditCID")->setText(QStringLiteral("nouvel id"));
    // The space typed in the ID is dropped, giving "nouvelid".
    EXPECT_EQ(d.entree(), QStringLiteral("/tmp/image.png*cid:nouvelid"));
    child<QPushButton>(&d, "BtnRaz")->click();
    // Reset removes the whole "*cid:" suffix, leaving only the path.
    EXPECT_EQ(d.entree(), QStringLiteral("/tmp/image.png"));
    saveScreenshot(&d, "FormModifCID");
}

// The HTML part embeds a picture the user inserted, never a local file named only in the text.
TEST(FormMessage, HtmlEmbedsOnlyInsertedPictures)
{
    Fenetre f;
    const QString permis = f.root.path() + QStringLiteral("insere.png");
    // The second picture is named only by a file URL in the HTML and is never inserted through
    // insererImage.
    const QString secret = f.root.path() + QStringLiteral("secret.png");
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(permis));
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(secret));
    TFormMessage *w = TFormMessage::ouvrir(f.fenetres, f.root.ctx, *f.reg, f.charsets, f.q.get(), mcNouveau, f.forum, nullptr);
    ASSERT_TRUE(w);
    QWidget *ui = w;
    child<QLineEdit>(ui, "EditSujet")->setText(QStringLiteral("Image"));
    child<QCheckBox>(ui, "CheckBoxHtml")->setChecked(true);
    child<QTextEdit>(ui, "EditHtml")->setHtml(QStringLiteral("<p>Texte <img src=\"file://%1\"></p>").arg(secret));
    w->insererImage(permis);
    saveScreenshot(w, "FormMessage-html");
    child<QPushButton>(ui, "BtnEnvoyer")->click();
    ASSERT_EQ(f.q->Count(), 1);
    QByteArray article;
    ASSERT_TRUE(f.q->LoadArticle(f.q->Entrees()[0].Numero, &article, false));
    // Exactly one Content-ID means only the inserted picture was embedded.
    EXPECT_EQ(article.count("Content-ID:"), 1) << article.left(3000).toStdString();
    EXPECT_TRUE(article.contains("name=\"insere.png\""));
    EXPECT_TRUE(article.contains("/secret.png\" />"));  // left as written, not embedded
    EXPECT_FALSE(article.contains("name=\"secret.png\""));
    // The failure message says what these bytes are.
    EXPECT_FALSE(article.contains("=EF=BF=BC")) << "picture placeholders in the plain alternative";
}

TEST(FormMessage, ReplyWindowReusedForTheSameSource)
{
    Fenetre f;
    TFormMessage *a = f.reponse("reponse.eml");
    ASSERT_TRUE(a);
    typeText(child<TMonSynEdit>(a, "EditMessage"), QStringLiteral("en cours"));
    // A second reply to the same source returns the window already open, with the typed text kept.
    TFormMessage *b = f.reponse("reponse.eml");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(child<TMonSynEdit>(b, "EditMessage")->toPlainText().endsWith(QStringLiteral("en cours")));
    // No identity: nothing opens.
    f.reg->ServeurDefaut().Email.clear();
    a->hide();
    f.options.ConfirmerAnnulationComposition = false;
    EXPECT_EQ(TFormMessage::ouvrir(f.fenetres, f.root.ctx, *f.reg, f.charsets, f.q.get(), mcNouveau, f.forum, nullptr),
              nullptr);
    EXPECT_TRUE(f.root.notifier.errors.join(u'|').contains(QStringLiteral("définir votre nom et email")));
}
