/*
 * Dialog listing the interface sets found in the interface folder, storing the chosen set's file
 * under Init/Interface. The row whose file matches the stored value, compared without case, starts
 * selected, else the first row. Accepting the current set answers Appliquer without asking. A
 * different set asks first, then writes it and answers Appliquer, or answers Inchange when
 * declined. Leaving any other way keeps Annule; executer runs the dialog modal and returns the
 * answer.
 */
#include "shell/FormChoixInterface.h"

#include "shell/ConfigStore.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "ui_FormChoixInterface.h"

namespace vostrel {

namespace {
const QString kInit = QStringLiteral("Init");
const QString kInterface = QStringLiteral("Interface");
} // namespace

TFormChoixInterface::TFormChoixInterface(AppContext &ctx, QWidget *parent)
    : FormBaseDialog(ctx, QStringLiteral("TFormChoixInterface"), true, parent)
    , m_ui(std::make_unique<Ui::FormChoixInterface>())
{
    m_ui->setupUi(this);
    connect(m_ui->Boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->Boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_jeux = jeuxInterface(ctx.folders.interfaceFolder());
    const QString actuel = ctx.config ? ctx.config->readString(kInit, kInterface, QString()) : QString();
    // With no match the first row is chosen; with no sets nothing can be selected, and accept then
    // only beeps.
    int choisi = 0;
    for (int i = 0; i < m_jeux.size(); ++i) {
        m_ui->ListInterfaces->addItem(m_jeux[i].nom);
        if (m_jeux[i].fichier.compare(actuel, Qt::CaseInsensitive) == 0)
            choisi = i;
    }
    m_ui->ListInterfaces->setCurrentRow(choisi);
}

TFormChoixInterface::~TFormChoixInterface() = default;

void TFormChoixInterface::accept()
{
    const int row = m_ui->ListInterfaces->currentRow();
    // With no valid selection the dialog beeps and stays open.
    if (row < 0 || row >= m_jeux.size()) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    const JeuInterface &jeu = m_jeux[row];
    const QString actuel = m_ctx.config ? m_ctx.config->readString(kInit, kInterface, QString()) : QString();
    if (jeu.fichier.compare(actuel, Qt::CaseInsensitive) == 0) {
        m_reponse = Appliquer;
    } else if (m_ctx.asker && m_ctx.asker->question(rsf("[interf01]Utiliser l'interface \"%s\" ?", {jeu.nom})) == Answer::Yes) {
        if (m_ctx.config)
            m_ctx.config->writeString(kInit, kInterface, jeu.fichier);
        // An empty file name stands for the original picture set, which takes effect only after a
        // restart, hence the warning.
        if (jeu.fichier.isEmpty() && m_ctx.notifier)
            m_ctx.notifier->warning(rs("[interf04]Vous devez redémarrer Vostrel pour avoir l'interface d'origine"));
        m_reponse = Appliquer;
    } else {
        m_reponse = Inchange;
    }
    FormBaseDialog::accept();
}

TFormChoixInterface::Reponse TFormChoixInterface::executer(QWidget *parent, AppContext &ctx)
{
    TFormChoixInterface f(ctx, parent);
    f.exec();
    return f.reponse();
}

} // namespace vostrel
