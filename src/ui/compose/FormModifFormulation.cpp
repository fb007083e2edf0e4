/*
 * Lets the user rewrite a reply's attribution line, either freely or by stepping through the
 * registry's Formulations templates, and then swaps the edited line into the body. The old line is
 * kept without its line ends so corpsModifie() can find it in the body. montrer() fills the field
 * from TSignatures::AttributionFor using the template index, and the counter label follows
 * m_index.
 */
#include "compose/FormModifFormulation.h"

#include "compose/Signatures.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "ui_FormModifFormulation.h"

namespace vostrel {

namespace {
QString sansFinDeLigne(QString t)
{
    // Strips any run of trailing CR and LF, so "abc\r\n" and "abc\n" both give "abc".
    while (t.endsWith(u'\n') || t.endsWith(u'\r'))
        t.chop(1);
    return t;
}
} // namespace

TFormModifFormulation::TFormModifFormulation(AppContext &ctx, TMonServeur &registre, TSignatures &signatures,
                                             const TUnServeur *serveur, const TUnForum *forum,
                                             const TContexteBalises &message, const QString &destination,
                                             const QString &ligne, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormModifFormulation"), true, parent),
      m_ui(std::make_unique<Ui::FormModifFormulation>()), m_registre(registre), m_signatures(signatures),
      m_serveur(serveur), m_forum(forum), m_message(message), m_destination(destination),
      m_ancienne(sansFinDeLigne(ligne))
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const int n = m_registre.Formulations.count();
    // The line as it is in the body; the buttons go through the list's templates from the first.
    m_ui->EditFormulation->setText(m_ancienne);
    // Steps back with wrap-around: with 3 templates and m_index 0, (0 - 1 + 3) % 3 gives 2; the
    // zero check avoids a modulo by zero.
    connect(m_ui->BtnPrecedente, &QPushButton::clicked, this, [this] {
        const int total = m_registre.Formulations.count();
        montrer(total ? (m_index - 1 + total) % total : 0);
    });
    connect(m_ui->BtnSuivante, &QPushButton::clicked, this, [this] {
        const int total = m_registre.Formulations.count();
        montrer(total ? (m_index + 1) % total : 0);
    });
    // Stepping is offered only from two templates up; montrer() also does nothing below that.
    m_ui->BtnPrecedente->setEnabled(n > 1);
    m_ui->BtnSuivante->setEnabled(n > 1);
    m_ui->LabelCompteur->setText(n > 1 ? rsf("[mform01]Formulation : %d/%d", {1, n}) : rs("[mform02]Formulation : 1/1"));
}

TFormModifFormulation::~TFormModifFormulation() = default;

void TFormModifFormulation::montrer(int index)
{
    const int n = m_registre.Formulations.count();
    if (n <= 1)
        return;
    m_index = index;
    // The chosen template is rendered for this message and destination, then loses its line ends
    // the same way the original line did.
    m_ui->EditFormulation->setText(
        sansFinDeLigne(m_signatures.AttributionFor(m_serveur, m_forum, true, index, m_message, m_destination)));
    m_ui->LabelCompteur->setText(rsf("[mform01]Formulation : %d/%d", {index + 1, n}));
}

QString TFormModifFormulation::ligne() const
{
    return m_ui->EditFormulation->text();
}

QString TFormModifFormulation::corpsModifie(const QString &corps) const
{
    return TSignatures::remplacerFormulation(corps, m_ancienne, ligne());
}

} // namespace vostrel
