/*
 * Lets the user order a set of in-memory messages and combines them, in that order, into one file
 * in the display folder. The list starts sorted by subject, with each item carrying its message
 * pointer under kRoleMessage. The up and down buttons move the selected item, ordre() reads the
 * pointers back in list order, and accept() passes them with the reader m_lire to
 * combinaison::combinerDansFichier.
 */
#include "display/FormChoixCombiner.h"

#include "display/mime/CombinaisonArticles.h"
#include "shell/AppContext.h"
#include "shell/Notifier.h"
#include "store/UnMessageMem.h"
#include "ui_FormChoixCombiner.h"

#include <algorithm>

namespace vostrel {

namespace {
constexpr int kRoleMessage = Qt::UserRole;
}

TFormChoixCombiner::TFormChoixCombiner(AppContext &ctx, const QList<TUnMessageMem *> &messages, Lecteur lire, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormChoixCombiner"), true, parent)
    , m_ui(std::make_unique<Ui::FormChoixCombiner>())
    , m_lire(std::move(lire))
{
    m_ui->setupUi(this);
    resize(560, 320);
    // Sorted once by the stored subject, so parts "1/3", "2/3", "3/3" usually come in order.
    QList<TUnMessageMem *> tries = messages;
    // Plain case-insensitive string order, stable for equal subjects, so "10/12" sorts before
    // "2/12".
    std::stable_sort(tries.begin(), tries.end(), [](const TUnMessageMem *a, const TUnMessageMem *b) {
        return QString::fromUtf8(a->Sujet()).compare(QString::fromUtf8(b->Sujet()), Qt::CaseInsensitive) < 0;
    });
    for (TUnMessageMem *m : tries) {
        auto *item = new QListWidgetItem(QString::fromUtf8(m->Sujet()));
        // The pointer is stored untyped and is not owned, so the messages must stay alive while
        // the dialog is open.
        item->setData(kRoleMessage, QVariant::fromValue(static_cast<void *>(m)));
        m_ui->ListeMessages->addItem(item);
    }
    connect(m_ui->BtnHaut, &QPushButton::clicked, this, [this] { deplacer(-1); });
    connect(m_ui->BtnBas, &QPushButton::clicked, this, [this] { deplacer(1); });
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TFormChoixCombiner::~TFormChoixCombiner() = default;

QString TFormChoixCombiner::fichier() const
{
    return m_ctx.folders.displayFolder() + QStringLiteral("combine.new");
}

QList<TUnMessageMem *> TFormChoixCombiner::ordre() const
{
    QList<TUnMessageMem *> out;
    for (int i = 0; i < m_ui->ListeMessages->count(); ++i)
        out << static_cast<TUnMessageMem *>(m_ui->ListeMessages->item(i)->data(kRoleMessage).value<void *>());
    return out;
}

void TFormChoixCombiner::deplacer(int sens)
{
    QListWidget *liste = m_ui->ListeMessages;
    // The selected entry, not merely the current one the list gives itself on focus.
    const QList<QListWidgetItem *> choisis = liste->selectedItems();
    const int row = choisis.isEmpty() ? -1 : liste->row(choisis.first());
    const int cible = row + sens;
    // Nothing moves without a selection or past either end, such as when moving the first item up.
    if (row < 0 || cible < 0 || cible >= liste->count())
        return;
    QListWidgetItem *item = liste->takeItem(row);
    liste->insertItem(cible, item);
    liste->setCurrentRow(cible);
}

void TFormChoixCombiner::accept()
{
    QString erreur;
    if (!combinaison::combinerDansFichier(fichier(), ordre(), m_lire, &erreur)) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(QStringLiteral("Impossible d'écrire le fichier ") + fichier() + QStringLiteral(" :\n") + erreur);
        // When writing fails, the error is shown and the dialog stays open for another try.
        return;
    }
    FormBaseDialog::accept();
}

} // namespace vostrel
