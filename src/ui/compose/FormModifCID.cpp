/*
 * Splits and rebuilds attachment entries made of a path, optionally followed by "*cid:" and an ID,
 * and runs the small dialog that edits that ID. The constructor keeps the path part and fills the
 * field with the ID part; entree() rebuilds the entry from the kept path and the cleaned field
 * text.
 */
#include "compose/FormModifCID.h"

#include "shell/ResourceString.h"
#include "ui_FormModifCID.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace vostrel {

namespace {
const QString kCid = QStringLiteral("*cid:");
}

// Everything before the first "*cid:", or the whole entry when there is none: "img.png*cid:logo"
// gives "img.png".
QString TFormModifCID::chemin(const QString &entree)
{
    const qsizetype i = entree.indexOf(kCid);
    return i < 0 ? entree : entree.left(i);
}

// The text after the first "*cid:", empty when there is none: "img.png*cid:logo" gives "logo".
QString TFormModifCID::id(const QString &entree)
{
    const qsizetype i = entree.indexOf(kCid);
    return i < 0 ? QString() : entree.mid(i + kCid.size());
}

TFormModifCID::TFormModifCID(AppContext &ctx, const QString &entree, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormModifCID"), false, parent), m_ui(std::make_unique<Ui::FormModifCID>()),
      m_chemin(chemin(entree))
{
    m_ui->setupUi(this);
    setWindowTitle(rs("[mcid01]Message ID pièce jointe"));
    m_ui->LabelCID->setText(rsf("[mcid02]ID pour la pièce jointe \"%s\" ?\r\nRq : laissez vide pour que Vostrel choisisse "
                                "automatiquement l'id pour la pièce jointe.",
                                {QFileInfo(m_chemin).fileName()}));
    m_ui->EditCID->setText(id(entree));
    connect(m_ui->BtnRaz, &QPushButton::clicked, m_ui->EditCID, &QLineEdit::clear);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TFormModifCID::~TFormModifCID() = default;

QString TFormModifCID::entree() const
{
    // Blanks and control characters would break the Content-ID line.
    QString v = m_ui->EditCID->text().trimmed();
    v.remove(QRegularExpression(QStringLiteral("[\\x00-\\x20<>]")));
    // Example: "  lo go<1> " trims to "lo go<1>", then loses the blank and the brackets, giving
    // path + "*cid:" + "logo1"; a field left blank gives the bare path.
    return v.isEmpty() ? m_chemin : m_chemin + kCid + v;
}

} // namespace vostrel
