// Articles that are no stored message, shown in the display: the combination of split articles
// (ActCombiner) and an article file opened by the user (ActChargerMessage).
#include "shell/FormVostrel.h"

#include "display/FormChoixCombiner.h"
#include "shell/Notifier.h"
#include "shell/ResourceString.h"
#include "store/MonForum.h"
#include "store/UnMessageMem.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>

namespace vostrel {

void FormVostrel::Combiner()
{
    if (m_selection.isEmpty() || !m_currentForum || m_MonForum->Forum() != m_currentForum)
        return;
    for (const TUnMessageMem *m : m_selection) {
        if (!m->Charge) {
            if (m_ctx.notifier)
                m_ctx.notifier->warning(rs("[princ68]Les messages à combiner doivent tous être chargé pour être combiné."), true);
            return;
        }
    }
    const QString dossier = QDir::currentPath();
    const auto retour = qScopeGuard([&dossier] { QDir::setCurrent(dossier); });
    QList<uint16_t> tailles;
    for (const TUnMessageMem *m : m_selection)
        tailles << m->TailleEntete;
    TFormChoixCombiner choix(m_ctx, m_selection, [this](TUnMessageMem *m, QByteArray &a) { return m_MonForum->LireCorps(m, a); },
                             this);
    const bool confirme = choix.exec() == QDialog::Accepted;
    // Header sizes found while joining are kept with the records.
    for (qsizetype i = 0; i < m_selection.size(); ++i)
        if (m_selection[i]->TailleEntete != tailles[i])
            m_MonForum->FixeModifie = true;
    if (confirme)
        AfficherFichierArticle(choix.fichier());
}

void FormVostrel::ChargerMessage()
{
    const QString dossier = QDir::currentPath();
    const auto retour = qScopeGuard([&dossier] { QDir::setCurrent(dossier); });
    const QString filtres = QStringLiteral("Fichier text (*.txt);;Fichier News (*.nws);;Tous les fichiers (*)");
    const QString chemin = m_hooks.choisirFichierOuverture ? m_hooks.choisirFichierOuverture(filtres)
                                                           : QFileDialog::getOpenFileName(this, QString(), QString(), filtres);
    if (!chemin.isEmpty())
        AfficherFichierArticle(chemin);
}

bool FormVostrel::AfficherFichierArticle(const QString &chemin)
{
    QFile f(chemin);
    QByteArray article;
    bool lu = f.open(QIODevice::ReadOnly);
    if (lu) {
        article = f.readAll();
        lu = f.error() == QFileDevice::NoError;
    }
    if (!lu) {
        if (m_ctx.notifier)
            m_ctx.notifier->error(QStringLiteral("Impossible de lire le fichier ") + chemin + QStringLiteral(" :\n") + f.errorString());
        return false;
    }
    // Shown as an article of no message: nothing of the list's selection is marked or sized by it.
    m_shownMessage = 0;
    m_flux = std::move(article);
    Afficher(3);
    return true;
}

} // namespace vostrel
