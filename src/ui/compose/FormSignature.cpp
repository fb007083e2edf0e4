/*
 * Edits the registry's list of random signatures and the start text, working on a local copy
 * m_textes in LF form and writing it back only on accept. The list widget shows one label per
 * entry; afficherListe() rebuilds it, selectionner() loads the chosen entry into the editor, and
 * texteModifie() copies edits back into m_textes and refreshes that entry's label. m_remplissage
 * marks programmatic changes so these handlers do not trigger each other.
 */
#include "compose/FormSignature.h"

#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "ui_FormSignature.h"

namespace vostrel {

namespace {
// The lists keep the program's CR LF; the editor works with LF.
QString versEditeur(QString t)
{
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
QString versListe(QString t)
{
    // CR LF is folded to LF first so existing pairs are not doubled: "a\r\nb\n" gives
    // "a\r\nb\r\n".
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
}
} // namespace

TFormSignature::TFormSignature(AppContext &ctx, TMonServeur &registre, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormSignature"), true, parent), m_ui(std::make_unique<Ui::FormSignature>()),
      m_registre(registre)
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (const QString &s : registre.Signatures.textes())
        m_textes << versEditeur(s);
    m_ui->MemoDebut->setPlainText(versEditeur(registre.Signatures.DebutSignatureAuto()));
    connect(m_ui->ListBoxSignatures, &QListWidget::currentRowChanged, this, &TFormSignature::selectionner);
    connect(m_ui->MemoSignature, &QPlainTextEdit::textChanged, this, &TFormSignature::texteModifie);
    connect(m_ui->BtnAjouter, &QPushButton::clicked, this, [this] {
        m_textes << QString();
        // The new empty entry is selected and listed with the empty-entry mark until text is
        // typed.
        afficherListe(int(m_textes.size()) - 1);
        m_ui->MemoSignature->setFocus();
    });
    connect(m_ui->BtnSupprimer, &QPushButton::clicked, this, [this] {
        const int ligne = m_ui->ListBoxSignatures->currentRow();
        if (ligne < 0 || ligne >= m_textes.size())
            return;
        m_textes.removeAt(ligne);
        // The same row stays selected, or the new last one: removing row 2 of 3 selects row 1,
        // while removing the only entry gives -1, which disables the editor.
        afficherListe(qMin(ligne, int(m_textes.size()) - 1));
    });
    afficherListe(m_textes.isEmpty() ? -1 : 0);
}

TFormSignature::~TFormSignature() = default;

QString TFormSignature::libelle(const QString &texte)
{
    // One line per entry in the list: the first line of the text, or a mark for an empty one.
    const QString premiere = texte.section(u'\n', 0, 0);
    return premiere.isEmpty() ? rs("[fsign01](vide)") : premiere;
}

void TFormSignature::afficherListe(int selection)
{
    // clear() and addItem() can emit currentRowChanged; the flag keeps selectionner() from loading
    // the editor mid-rebuild.
    m_remplissage = true;
    m_ui->ListBoxSignatures->clear();
    for (const QString &t : std::as_const(m_textes))
        m_ui->ListBoxSignatures->addItem(libelle(t));
    m_remplissage = false;
    m_ui->ListBoxSignatures->setCurrentRow(selection);
    // Called directly so the editor and the delete button match the selection even when
    // setCurrentRow() emits no signal, as for -1 on an empty list.
    selectionner(selection);
}

void TFormSignature::selectionner(int ligne)
{
    if (m_remplissage)
        return;
    const bool valide = ligne >= 0 && ligne < m_textes.size();
    // The flag makes texteModifie() ignore the textChanged that setPlainText() emits.
    m_remplissage = true;
    m_ui->MemoSignature->setPlainText(valide ? m_textes[ligne] : QString());
    m_remplissage = false;
    m_ui->MemoSignature->setEnabled(valide);
    m_ui->BtnSupprimer->setEnabled(valide);
}

void TFormSignature::texteModifie()
{
    const int ligne = m_ui->ListBoxSignatures->currentRow();
    if (m_remplissage || ligne < 0 || ligne >= m_textes.size())
        return;
    m_textes[ligne] = m_ui->MemoSignature->toPlainText();
    m_ui->ListBoxSignatures->item(ligne)->setText(libelle(m_textes[ligne]));
}

void TFormSignature::accept()
{
    QStringList textes;
    for (const QString &t : std::as_const(m_textes))
        textes << versListe(t);
    m_registre.Signatures.setTextes(textes);
    m_registre.Signatures.SetDebutSignatureAuto(versListe(m_ui->MemoDebut->toPlainText()));
    // The registry's in-memory lists are already replaced at this point; when saving fails, the
    // error is shown and the dialog stays open.
    if (!m_registre.Signatures.SaveSignatures(m_registre.repConfig(), m_registre.fichiers())) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(rsf("[fsign02]Impossible d'enregistrer %s.", {listfile::fileDescription(listfile::fcSignatures)}));
        return;
    }
    FormBaseDialog::accept();
}

} // namespace vostrel
