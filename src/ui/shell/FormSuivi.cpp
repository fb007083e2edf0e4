/*
 * Keeps a plain-text log of tracking lines, each added only while the window is visible, with
 * buttons to clear it and to close it.
 */
#include "shell/FormSuivi.h"

#include "ui_FormSuivi.h"

namespace vostrel {

TFormSuivi::TFormSuivi(AppContext &ctx, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormSuivi"), true, parent), m_ui(std::make_unique<Ui::FormSuivi>())
{
    m_ui->setupUi(this);
    // Non-modal even though the base is built as modal, so the log can stay open beside the main
    // window.
    setModal(false);
    // Article texts reach it: plain text only.
    m_ui->MemoSuivi->setUndoRedoEnabled(false);
    connect(m_ui->BtnEffacer, &QPushButton::clicked, m_ui->MemoSuivi, &QPlainTextEdit::clear);
    connect(m_ui->BtnFermer, &QPushButton::clicked, this, &QDialog::close);
}

TFormSuivi::~TFormSuivi() = default;

void TFormSuivi::ajouter(const QString &categorie, const QString &texte)
{
    // A hidden window drops the line, so lines logged before opening are never shown.
    if (isVisible())
        m_ui->MemoSuivi->appendPlainText(categorie + QStringLiteral(" : ") + texte);
}

QString TFormSuivi::texte() const
{
    return m_ui->MemoSuivi->toPlainText();
}

} // namespace vostrel
