/*
 * A dialog that chooses whether to mark as read the articles before or after a reference date. It
 * restores the last choice and date from section "MarquerToutLu" and stores them again only on
 * accept, so cancelling keeps the previous ones.
 */
#include "store/FormMarquerToutLu.h"

#include "shell/ConfigStore.h"
#include "ui_FormMarquerToutLu.h"

namespace vostrel {

namespace {
const QString kSection = QStringLiteral("MarquerToutLu");
}

TFormMarquerToutLu::TFormMarquerToutLu(AppContext &ctx, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormMarquerToutLu"), false, parent),
      m_ui(std::make_unique<Ui::FormMarquerToutLu>())
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A stored choice of 1 selects RBPosterieurs. Zero, any other value, or a missing
    // configuration selects RBAnterieurs, with the current time as the date.
    int choix = 0;
    QDateTime date = ctx.now();
    if (ctx.config) {
        choix = ctx.config->readInteger(kSection, QStringLiteral("ChoixLu"), 0);
        const QString avant = ctx.config->section();
        // readDateTime takes only a key, so the section is switched for the read and the previous
        // one is restored afterwards.
        ctx.config->setSection(kSection);
        if (ctx.config->hasKey(kSection, QStringLiteral("DateRef")))
            date = ctx.config->readDateTime(QStringLiteral("DateRef"));
        ctx.config->setSection(avant);
    }
    (choix == 1 ? m_ui->RBPosterieurs : m_ui->RBAnterieurs)->setChecked(true);
    m_ui->DateRef->setDateTime(date);
}

TFormMarquerToutLu::~TFormMarquerToutLu() = default;

int TFormMarquerToutLu::mode() const
{
    // Answers 2 for RBPosterieurs and 1 otherwise.
    return m_ui->RBPosterieurs->isChecked() ? 2 : 1;
}

QDateTime TFormMarquerToutLu::date() const
{
    return m_ui->DateRef->dateTime();
}

void TFormMarquerToutLu::accept()
{
    if (m_ctx.config) {
        // Stored as mode minus one, so mode 2 is saved as 1 and restores RBPosterieurs next time.
        m_ctx.config->writeInteger(kSection, QStringLiteral("ChoixLu"), mode() - 1);
        const QString avant = m_ctx.config->section();
        m_ctx.config->setSection(kSection);
        // writeDateTime also takes only a key, hence the same section switch as in the
        // constructor.
        m_ctx.config->writeDateTime(QStringLiteral("DateRef"), date());
        m_ctx.config->setSection(avant);
    }
    FormBaseDialog::accept();
}

} // namespace vostrel
