// The signature and formulation dialogs driven through their widgets: editing the lists saves
// them, the preview shows a message's line as plain text, the one-message editors give their text.
#include "compose/FormFormulation.h"
#include "compose/FormModifFormulation.h"
#include "compose/FormModifSignature.h"
#include "compose/FormSignature.h"
#include "compose/Signatures.h"
#include "shell/DateUtil.h"
#include "shell/Options.h"
#include "store/MonServeur.h"
#include "store/SecretStore.h"
#include "store/UnMessageMem.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {

// Shows the widget and writes its rendering as a PNG named nom under the build tree's
// tests/screenshots folder, creating the folder first. A failed save is reported as a test
// failure, but the test goes on.
void capture(QWidget &w, const QString &nom)
{
    const QString dossier = QStringLiteral(VOSTREL_BINARY_DIR "/tests/screenshots/");
    QDir().mkpath(dossier);
    w.show();
    EXPECT_TRUE(w.grab().save(dossier + nom + QStringLiteral(".png")));
}

// Typing, as the user does (QLineEdit tells textEdited only then).
void taper(QWidget *w, const QString &texte)
{
    // One KeyPress per character, with key code 0 and the character as its text, so the widget
    // inserts it the way a keystroke would.
    for (QChar ch : texte) {
        QKeyEvent appui(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(w, &appui);
    }
}

// Finds a child by object name. A missing child is recorded as a failure naming it and comes back
// null, so callers ASSERT on the pointer before using it.
template <class T>
T *enfant(QWidget &w, const char *nom)
{
    T *e = w.findChild<T *>(QString::fromLatin1(nom));
    EXPECT_TRUE(e) << nom;
    return e;
}

// The members are declared in the order their initialisers need, since secrets and reg both use
// root. The secret store is attached before setActive(true), so that loading can reach stored
// passwords.
struct Registre {
    test::TempRoot root;
    FileSecretStore secrets{root.path() + FileSecretStore::fileName()};
    TMonServeur reg{root.ctx};
    Options options;
    Registre()
    {
        reg.setSecretStore(&secrets);
        reg.setActive(true);
    }
};

// The [DATE] expected in the preview test follows from the date set here. The subject holds
// tag-like text and the author an encoded word, so the tests can show whether each is escaped or
// decoded.
TUnMessageMem message()
{
    TUnMessageMem m;
    m.Numero = 5;
    m.Date = dates::toDays(QDateTime(QDate(2026, 12, 8), QTime(14, 5, 9)));
    m.Textes.setAll("<a@b>", "<b>Caf\xc3\xa9</b>", "=?utf-8?q?Ren=C3=A9e?= <renee@ex.fr>", {});
    return m;
}

} // namespace

// Signatures are held with CRLF, the memo shows LF, and a list entry shows only the first line of
// its text.
TEST(FormSignature, EditsTheListAndItsStartTextAndSavesThem)
{
    Registre r;
    r.reg.Signatures.AddSignature(QStringLiteral("Première\r\nligne 2"));
    r.reg.Signatures.AddSignature(QStringLiteral(";-)"));
    TFormSignature f(r.root.ctx, r.reg);
    auto *liste = enfant<QListWidget>(f, "ListBoxSignatures");
    auto *memo = enfant<QPlainTextEdit>(f, "MemoSignature");
    auto *debut = enfant<QPlainTextEdit>(f, "MemoDebut");
    ASSERT_TRUE(liste && memo && debut);
    ASSERT_EQ(liste->count(), 2);
    EXPECT_EQ(liste->item(0)->text(), QStringLiteral("Première"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Première\nligne 2"));

    // BtnAjouter appends an entry and selects it; setting the memo text renames the selected entry
    // to its first line at once.
    enfant<QPushButton>(f, "BtnAjouter")->click();
    EXPECT_EQ(liste->count(), 3);
    EXPECT_EQ(liste->currentRow(), 2);
    memo->setPlainText(QStringLiteral("Jean\nhttp://ex.fr"));
    EXPECT_EQ(liste->item(2)->text(), QStringLiteral("Jean"));
    liste->setCurrentRow(1);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral(";-)"));
    debut->setPlainText(QStringLiteral("--\nJean Dupont"));
    capture(f, QStringLiteral("FormSignature"));
    enfant<QPushButton>(f, "BtnSupprimer")->click();  // the ";-)" one
    EXPECT_EQ(liste->count(), 2);
    // Accept writes the list and the start text under repConfig(). A separate TListeSignatures
    // reading them back sees LF turned back into CRLF and the deleted entry gone.
    f.accept();
    EXPECT_EQ(f.result(), QDialog::Accepted);

    TListeSignatures relue;
    listfile::SafeListFiles fichiers;
    relue.LoadSignatures(r.reg.repConfig(), fichiers);
    EXPECT_EQ(relue.textes(), (QStringList{QStringLiteral("Première\r\nligne 2"), QStringLiteral("Jean\r\nhttp://ex.fr")}));
    EXPECT_EQ(relue.DebutSignatureAuto(), QStringLiteral("--\r\nJean Dupont"));
}

TEST(FormFormulation, EditsTheTemplatesWithAPlainTextPreview)
{
    Registre r;
    TSignatures sig(r.reg, &r.options);
    sig.moteur().setLocale(QLocale(QLocale::French, QLocale::France));
    // The hook rewrites the author's encoded word in place, so [NOM] shows the decoded name; the
    // next test, with no hook, shows the raw word instead.
    r.reg.OnDecodeCharset = [](QString &t) { t.replace(QStringLiteral("=?utf-8?q?Ren=C3=A9e?="), QStringLiteral("Renée")); };
    const TUnMessageMem m = message();
    TContexteBalises c;
    c.message = &m;
    TFormFormulation f(r.root.ctx, r.reg, sig, c);
    auto *liste = enfant<QListWidget>(f, "ListBoxFormulations");
    auto *edit = enfant<QLineEdit>(f, "EditFormulation");
    auto *apercu = enfant<QLabel>(f, "LabelApercu");
    ASSERT_TRUE(liste && edit && apercu);
    ASSERT_EQ(liste->count(), 1);  // the default line of a new installation
    EXPECT_EQ(apercu->text(), QStringLiteral("Renée a écrit :"));
    // The preview label is plain text, so the subject's tags come out as literal characters in the
    // expansion below rather than as formatting.
    EXPECT_EQ(apercu->textFormat(), Qt::PlainText);

    enfant<QPushButton>(f, "BtnAjouter")->click();
    // The template is entered by typing so that the list entry and the preview follow it; [DATE],
    // [NOM] and [SUJET] then expand against message().
    taper(edit, QStringLiteral("Le [DATE], [NOM] parlait de [SUJET] :"));
    EXPECT_EQ(liste->item(1)->text(), QStringLiteral("Le [DATE], [NOM] parlait de [SUJET] :"));
    EXPECT_EQ(apercu->text(), QStringLiteral("Le 08/12/2026, Renée parlait de <b>Café</b> :"));
    capture(f, QStringLiteral("FormFormulation"));
    f.accept();
    TListeFormulations relue;
    listfile::SafeListFiles fichiers;
    relue.LoadFormulations(r.reg.repConfig(), fichiers);
    EXPECT_EQ(relue.textes(), (QStringList{QStringLiteral("[NOM] a écrit :"), QStringLiteral("Le [DATE], [NOM] parlait de [SUJET] :")}));
}

TEST(FormModifFormulation, GoesThroughTheTemplatesAndReplacesTheLineInTheBody)
{
    Registre r;
    TSignatures sig(r.reg, &r.options);
    r.reg.Formulations.setTextes({QStringLiteral("[NOM] a écrit :"), QStringLiteral("[NOM] disait :"),
                                  QStringLiteral("Dans [FORUM], [NOM] :")});
    const TUnMessageMem m = message();
    TContexteBalises c;
    c.message = &m;
    // The body's first line matches the line passed to the dialog; that first line is the one
    // corpsModifie replaces.
    const QString corps = QStringLiteral("renee@ex.fr a écrit :\r\n> texte\r\n");
    TFormModifFormulation f(r.root.ctx, r.reg, sig, nullptr, nullptr, c, QStringLiteral("fr.test"),
                            QStringLiteral("renee@ex.fr a écrit :\r\n"));
    auto *compteur = enfant<QLabel>(f, "LabelCompteur");
    auto *edit = enfant<QLineEdit>(f, "EditFormulation");
    ASSERT_TRUE(compteur && edit);
    // The counter starts at 1 of 3, and the edit shows the passed line without its CRLF.
    EXPECT_EQ(compteur->text(), QStringLiteral("Formulation : 1/3"));
    EXPECT_EQ(edit->text(), QStringLiteral("renee@ex.fr a écrit :"));
    enfant<QPushButton>(f, "BtnSuivante")->click();
    EXPECT_EQ(compteur->text(), QStringLiteral("Formulation : 2/3"));
    EXPECT_EQ(edit->text(), QStringLiteral("=?utf-8?q?Ren=C3=A9e?= disait :"));  // no decoder hooked here
    // Going back from the first template wraps round to the last one; [FORUM] comes out empty in
    // this context.
    enfant<QPushButton>(f, "BtnPrecedente")->click();
    enfant<QPushButton>(f, "BtnPrecedente")->click();
    EXPECT_EQ(compteur->text(), QStringLiteral("Formulation : 3/3"));
    EXPECT_EQ(edit->text(), QStringLiteral("Dans , =?utf-8?q?Ren=C3=A9e?= :"));
    edit->setText(QStringLiteral("Renée écrivait :"));
    capture(f, QStringLiteral("FormModifFormulation"));
    // Only the body's first line is swapped for the edited text; the quoted lines and their CRLFs
    // are kept.
    EXPECT_EQ(f.corpsModifie(corps), QStringLiteral("Renée écrivait :\r\n> texte\r\n"));

    r.reg.Formulations.setTextes({QStringLiteral("[NOM] a écrit :")});
    // With a single template, the counter reads 1/1 and BtnSuivante is disabled.
    TFormModifFormulation une(r.root.ctx, r.reg, sig, nullptr, nullptr, c, {}, QStringLiteral("x"));
    EXPECT_EQ(enfant<QLabel>(une, "LabelCompteur")->text(), QStringLiteral("Formulation : 1/1"));
    EXPECT_FALSE(enfant<QPushButton>(une, "BtnSuivante")->isEnabled());
}

TEST(FormModifSignature, GivesTheEditedTextOrAnotherDraw)
{
    Registre r;
    TSignatures sig(r.reg, &r.options);
    r.reg.ServeurDefaut().SignatureAleatoire = true;
    r.reg.Signatures.AddSignature(QStringLiteral("un"));
    r.reg.Signatures.AddSignature(QStringLiteral("deux\r\nlignes"));
    // Tirage always returns 1, so BtnAutre's draw gives the second signature every time.
    r.reg.Signatures.Tirage = [](int) { return 1; };
    // The memo shows LF while signature() returns CRLF; until BtnAutre is clicked, the text passed
    // in comes back unchanged.
    TFormModifSignature f(r.root.ctx, sig, nullptr, nullptr, QStringLiteral("Jean\r\nDupont"));
    auto *memo = enfant<QPlainTextEdit>(f, "MemoSignature");
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Jean\nDupont"));
    EXPECT_EQ(f.signature(), QStringLiteral("Jean\r\nDupont"));
    enfant<QPushButton>(f, "BtnAutre")->click();
    EXPECT_EQ(f.signature(), QStringLiteral("deux\r\nlignes"));
    capture(f, QStringLiteral("FormModifSignature"));
}
