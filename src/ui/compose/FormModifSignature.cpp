/*
 * Edits one message's signature: the given text is shown with LF line ends, the other button
 * replaces it with a fresh SignatureFor result for the same server and forum, and signature()
 * hands the text back with CR LF.
 */
#include "compose/FormModifSignature.h"

#include "compose/Signatures.h"
#include "ui_FormModifSignature.h"

namespace vostrel {

TFormModifSignature::TFormModifSignature(AppContext &ctx, TSignatures &signatures, const TUnServeur *serveur,
                                         const TUnForum *forum, const QString &signature, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormModifSignature"), true, parent),
      m_ui(std::make_unique<Ui::FormModifSignature>())
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_ui->MemoSignature->setPlainText(QString(signature).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The TSignatures is captured by reference, so it must outlive this dialog.
    connect(m_ui->BtnAutre, &QPushButton::clicked, this, [this, &signatures, serveur, forum] {
        m_ui->MemoSignature->setPlainText(
            signatures.SignatureFor(serveur, forum).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    });
}

TFormModifSignature::~TFormModifSignature() = default;

QString TFormModifSignature::signature() const
{
    // toPlainText() yields only LF, so each one becomes a single CR LF.
    return m_ui->MemoSignature->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

} // namespace vostrel
