/*
 * Copies chosen groups of settings from one forum to several. The source list holds the server's
 * subscribed forums that are not targets, sorted case-insensitively by shown name, and the option
 * boxes Option0.. are restored from the config store. On OK, accept() requires a source and at
 * least one setting group. It then saves the boxes, copies the chosen groups to each remaining
 * target through copierGroupesConfig, records the forums that changed in m_modifies and reports
 * them.
 */
#include "transport/FormCopierConfig.h"

#include "shell/ConfigStore.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "transport/CopierConfig.h"
#include "ui_FormCopierConfig.h"

#include <algorithm>

namespace vostrel {

namespace {
const QString kSection = QStringLiteral("CopierConfig");
// At most this many names appear in the report; any more are replaced by a trailing ellipsis line.
constexpr int kAfficheMax = 19;
}

TFormCopierConfig::TFormCopierConfig(AppContext &ctx, TMonServeur &reg, int serveur, const QList<int> &cibles,
                                     QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormCopierConfig"), true, parent),
      m_ui(std::make_unique<Ui::FormCopierConfig>()),
      m_reg(reg),
      m_cibles(cibles)
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &TFormCopierConfig::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QList<const TUnForum *> sources;
    for (int i = 0; i < reg.NbForums(); ++i) {
        const TUnForum *f = reg.Forum(i);
        // Leaving the targets out keeps a forum from being offered as the source of its own copy.
        if (f->Abonne && f->Serveur == serveur && !cibles.contains(f->Numero))
            sources << f;
    }
    std::sort(sources.begin(), sources.end(), [](const TUnForum *a, const TUnForum *b) {
        return a->nomAffiche().compare(b->nomAffiche(), Qt::CaseInsensitive) < 0;
    });
    for (const TUnForum *f : std::as_const(sources)) {
        auto *item = new QListWidgetItem(f->nomAffiche(), m_ui->ListeSource);
        item->setData(Qt::UserRole, f->Numero);
    }
    // Boxes are checked when there is no config store, and otherwise take the stored value, with
    // true passed as the default to readBool.
    for (int i = 0; i < gcNombre; ++i)
        if (auto *cb = findChild<QCheckBox *>(QStringLiteral("Option%1").arg(i)))
            cb->setChecked(!ctx.config || ctx.config->readBool(kSection, QStringLiteral("Option%1").arg(i), true));
    // Option2 to Option4 can be changed only while Option1 is checked; the direct call applies
    // this to the loaded state.
    const auto sousCases = [this] {
        const bool on = m_ui->Option1->isChecked();
        for (QCheckBox *cb : {m_ui->Option2, m_ui->Option3, m_ui->Option4})
            cb->setEnabled(on);
    };
    connect(m_ui->Option1, &QCheckBox::toggled, this, sousCases);
    sousCases();
}

TFormCopierConfig::~TFormCopierConfig() = default;

unsigned TFormCopierConfig::groupesChoisis() const
{
    unsigned groupes = 0;
    // Option i sets bit i, so checked Option0 and Option3 give 1 + 8 = 9.
    for (int i = 0; i < gcNombre; ++i)
        if (auto *cb = findChild<QCheckBox *>(QStringLiteral("Option%1").arg(i)); cb && cb->isChecked())
            groupes |= 1u << unsigned(i);
    // Without the gcMethodeSynchro group, the gcSynchronisation, gcDureeStockage and gcParcours
    // bits are dropped even when their boxes are checked.
    if (!(groupes & bitGroupe(gcMethodeSynchro)))
        groupes &= ~(bitGroupe(gcSynchronisation) | bitGroupe(gcDureeStockage) | bitGroupe(gcParcours));
    return groupes;
}

void TFormCopierConfig::accept()
{
    const QListWidgetItem *item = m_ui->ListeSource->currentItem();
    const TUnForum *source = item ? m_reg.ForumSelonNumero(item->data(Qt::UserRole).toInt()) : nullptr;
    if (!source) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rs("[cconf01]Vous devez sélectionner le forum dont vous voulez utiliser la "
                                       "configuration dans la liste."));
        return;
    }
    const unsigned groupes = groupesChoisis();
    // The gcMethodeSynchro bit alone does not count as a choice; at least one other group must
    // remain after the pruning in groupesChoisis.
    if ((groupes & ~bitGroupe(gcMethodeSynchro)) == 0) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(rs("[cconf02]Vous devez sélectionner au moins une option de configuration à copier."));
        return;
    }
    // The box states are saved only once the input has passed both checks, before any copying.
    if (m_ctx.config)
        for (int i = 0; i < gcNombre; ++i)
            if (auto *cb = findChild<QCheckBox *>(QStringLiteral("Option%1").arg(i)))
                m_ctx.config->writeBool(kSection, QStringLiteral("Option%1").arg(i), cb->isChecked());
    QStringList noms;
    m_modifies.clear();
    for (int numero : std::as_const(m_cibles)) {
        TUnForum *cible = m_reg.ForumSelonNumero(numero);
        // Targets that no longer exist, are unsubscribed or are the source itself are skipped;
        // only forums for which copierGroupesConfig returns true are counted.
        if (!cible || !cible->Abonne || cible == source)
            continue;
        if (copierGroupesConfig(*cible, *source, groupes)) {
            m_modifies << numero;
            noms << cible->nomAffiche();
        }
    }
    // ModifForums is raised only when at least one forum actually changed.
    if (!m_modifies.isEmpty())
        m_reg.ModifForums = true;
    if (m_ctx.notifier) {
        if (m_modifies.isEmpty()) {
            m_ctx.notifier->warning(rs("[cconf04]Aucun forum modifié"));
        } else {
            QString liste;
            // With 25 changed forums, 19 names are listed followed by a line with "...", while the
            // count in the message stays 25.
            for (int i = 0; i < noms.size() && i < kAfficheMax; ++i)
                liste += QStringLiteral("\r\n - ") + noms[i];
            if (noms.size() > kAfficheMax)
                liste += QStringLiteral("\r\n ...");
            m_ctx.notifier->warning(rsf("[cconf03]Nombre de forum modifié : %d\n\rLes forums suivants ont étés mis à "
                                        "jour : %s",
                                        {int(m_modifies.size()), liste}));
        }
    }
    FormBaseDialog::accept();
}

} // namespace vostrel
