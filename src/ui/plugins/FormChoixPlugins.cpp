/*
 * The plug-in dialog's behaviour. The constructor fills one checkable row per plug-in, in the
 * list's current order, and keeps each row's file name under a user role. The up and down buttons
 * move the current row. accept writes each row's check state and position back to the plug-ins
 * found by file, then sorts and saves. executer shows the dialog modally and reloads the plug-ins
 * only after OK.
 */
#include "plugins/FormChoixPlugins.h"

#include "plugins/Plugins.h"
#include "shell/Options.h"
#include "ui_FormChoixPlugins.h"

#include <QHeaderView>

namespace vostrel {

namespace {
// The row's file name is stored here so that accept can match a row to its plug-in, whatever order
// the rows end up in.
constexpr int kRoleFichier = Qt::UserRole;
}

TFormChoixPlugins::TFormChoixPlugins(AppContext &ctx, TPlugins &plugins, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormChoixPlugins"), true, parent)
    , m_ui(std::make_unique<Ui::FormChoixPlugins>())
    , m_plugins(plugins)
{
    m_ui->setupUi(this);
    resize(720, 360);
    for (int i = 0; i < plugins.Count(); ++i) {
        const TPlugin *p = plugins.Plugin(i);
        auto *item = new QTreeWidgetItem(m_ui->ListBoxPlugins, {p->Nom, p->Fichier});
        // A row cannot take drops, so no row can become the child of another. deplacer only ever
        // moves top-level rows.
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsDropEnabled);
        item->setCheckState(0, p->Actif ? Qt::Checked : Qt::Unchecked);
        item->setData(0, kRoleFichier, p->Fichier);
        item->setToolTip(1, p->Fichier);
    }
    m_ui->ListBoxPlugins->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    if (m_ui->ListBoxPlugins->topLevelItemCount() > 0)
        m_ui->ListBoxPlugins->setCurrentItem(m_ui->ListBoxPlugins->topLevelItem(0));
    if (const Options *o = ctx.options)
        m_ui->CheckBoxMasquerPluginInactif->setChecked(o->MasquerPluginInactif);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->BtnPluginHaut, &QPushButton::clicked, this, [this] { deplacer(-1); });
    connect(m_ui->BtnPluginBas, &QPushButton::clicked, this, [this] { deplacer(1); });
}

TFormChoixPlugins::~TFormChoixPlugins() = default;

void TFormChoixPlugins::deplacer(int sens)
{
    QTreeWidget *liste = m_ui->ListBoxPlugins;
    // ligne is -1 when no row is current. With three rows and the last one current, moving down
    // gives cible 3, which is out of range, so nothing moves.
    const int ligne = liste->indexOfTopLevelItem(liste->currentItem());
    const int cible = ligne + sens;
    if (ligne < 0 || cible < 0 || cible >= liste->topLevelItemCount())
        return;
    // Taking the row first shifts the later rows up by one, so inserting at cible still swaps it
    // with its neighbour. Moving row 0 down, the old row 1 is now at 0 and the item goes to 1.
    QTreeWidgetItem *item = liste->takeTopLevelItem(ligne);
    liste->insertTopLevelItem(cible, item);
    // Restoring the current row lets repeated clicks keep moving the same plug-in.
    liste->setCurrentItem(item);
}

void TFormChoixPlugins::accept()
{
    if (Options *o = m_ctx.options)
        o->MasquerPluginInactif = m_ui->CheckBoxMasquerPluginInactif->isChecked();
    QTreeWidget *liste = m_ui->ListBoxPlugins;
    // Rows find their plug-in by file: the list may have been reloaded while the dialog was open.
    for (int ligne = 0; ligne < liste->topLevelItemCount(); ++ligne) {
        const QTreeWidgetItem *item = liste->topLevelItem(ligne);
        const QString fichier = item->data(0, kRoleFichier).toString();
        for (int i = 0; i < m_plugins.Count(); ++i) {
            TPlugin *p = m_plugins.Plugin(i);
            if (p->Fichier != fichier)
                continue;
            m_plugins.Activer(*p, item->checkState(0) == Qt::Checked);
            // Order is 1-based: the top row gives Ordre 1. A plug-in whose file has no row keeps
            // its previous state and order.
            p->Ordre = ligne + 1;
        }
    }
    m_plugins.TrierEtEnregistrer();
    FormBaseDialog::accept();
}

bool TFormChoixPlugins::executer(QWidget *parent, AppContext &ctx, TPlugins &plugins)
{
    TFormChoixPlugins f(ctx, plugins, parent);
    // Cancel returns false without touching the plug-ins, because reject never goes through
    // accept.
    const bool ok = f.exec() == QDialog::Accepted;
    if (ok)
        plugins.Charger();
    return ok;
}

} // namespace vostrel
