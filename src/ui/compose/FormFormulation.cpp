/*
 * A dialog that edits a working copy of the registry's attribution templates. Every edit goes to
 * m_textes only. afficherListe rebuilds the list widget from that copy, texteModifie keeps the
 * selected item in step while typing, and the preview label is redrawn after each selection or
 * edit. accept() writes the copy back to the registry and saves it, and the dialog stays open if
 * the save fails.
 */
#include "compose/FormFormulation.h"

#include "compose/Signatures.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "ui_FormFormulation.h"

namespace vostrel {

TFormFormulation::TFormFormulation(AppContext &ctx, TMonServeur &registre, TSignatures &signatures,
                                   const TContexteBalises &apercu, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormFormulation"), true, parent),
      m_ui(std::make_unique<Ui::FormFormulation>()), m_registre(registre), m_signatures(signatures), m_apercu(apercu),
      m_textes(registre.Formulations.textes())
{
    m_ui->setupUi(this);
    // Set on the dialog's own copy of the preview context; the caller's context is not touched.
    m_apercu.avecForum = true;
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->ListBoxFormulations, &QListWidget::currentRowChanged, this, &TFormFormulation::selectionner);
    connect(m_ui->EditFormulation, &QLineEdit::textEdited, this, &TFormFormulation::texteModifie);
    connect(m_ui->BtnAjouter, &QPushButton::clicked, this, [this] {
        // A new template starts empty, selected and with focus, ready to be typed.
        m_textes << QString();
        afficherListe(int(m_textes.size()) - 1);
        m_ui->EditFormulation->setFocus();
    });
    connect(m_ui->BtnSupprimer, &QPushButton::clicked, this, [this] {
        const int ligne = m_ui->ListBoxFormulations->currentRow();
        if (ligne < 0 || ligne >= m_textes.size())
            return;
        m_textes.removeAt(ligne);
        // After a removal the same row stays selected, or the last row when the removed one was
        // last, or -1 when the list is now empty. For example, removing row 2 of 3 leaves 2 texts
        // and selects row 1.
        afficherListe(qMin(ligne, int(m_textes.size()) - 1));
    });
    afficherListe(m_textes.isEmpty() ? -1 : 0);
}

TFormFormulation::~TFormFormulation() = default;

void TFormFormulation::afficherListe(int selection)
{
    // clear() and addItems() emit currentRowChanged, and m_remplissage makes selectionner ignore
    // those signals while the list is rebuilt.
    m_remplissage = true;
    m_ui->ListBoxFormulations->clear();
    m_ui->ListBoxFormulations->addItems(m_textes);
    m_remplissage = false;
    m_ui->ListBoxFormulations->setCurrentRow(selection);
    // After clear() the current row is already -1, so setCurrentRow(-1) emits nothing. The
    // explicit call makes sure the editor and buttons are refreshed in every case.
    selectionner(selection);
}

void TFormFormulation::selectionner(int ligne)
{
    if (m_remplissage)
        return;
    const bool valide = ligne >= 0 && ligne < m_textes.size();
    // With no valid row the editor is emptied and disabled, and so is the delete button.
    m_ui->EditFormulation->setText(valide ? m_textes[ligne] : QString());
    m_ui->EditFormulation->setEnabled(valide);
    m_ui->BtnSupprimer->setEnabled(valide);
    apercu();
}

void TFormFormulation::texteModifie(const QString &texte)
{
    const int ligne = m_ui->ListBoxFormulations->currentRow();
    if (ligne < 0 || ligne >= m_textes.size())
        return;
    // textEdited comes only from typing, not from the setText in selectionner, so this update
    // never feeds back on itself.
    m_textes[ligne] = texte;
    m_ui->ListBoxFormulations->item(ligne)->setText(texte);
    apercu();
}

void TFormFormulation::apercu()
{
    // Plain text: names and subjects come from articles.
    m_ui->LabelApercu->setText(m_signatures.ExpandPlaceholders(m_ui->EditFormulation->text(), m_apercu));
}

void TFormFormulation::accept()
{
    // The registry's list is replaced before the save. If the save fails, the error is shown and
    // the dialog stays open with the new list already in memory.
    m_registre.Formulations.setTextes(m_textes);
    if (!m_registre.Formulations.SaveFormulations(m_registre.repConfig(), m_registre.fichiers())) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(
                rsf("[fsign02]Impossible d'enregistrer %s.", {listfile::fileDescription(listfile::fcFormulations)}));
        return;
    }
    FormBaseDialog::accept();
}

} // namespace vostrel
