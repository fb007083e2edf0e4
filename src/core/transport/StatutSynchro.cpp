/*
 * Keeps the last status text and a bounded history of completion lines, and forwards each change
 * as a signal, also sending the status to the notifier when one is set.
 */
#include "transport/StatutSynchro.h"

#include "shell/Notifier.h"
#include "shell/SystemText.h"

namespace vostrel {

TStatutSynchro::TStatutSynchro(QObject *parent) : QObject(parent) {}

void TStatutSynchro::Statut(const QString &texte)
{
    m_statut = texte;
    if (notifier)
        notifier->status(texte);
    emit OnStatut(texte);
}

void TStatutSynchro::Panneau(int panneau, const QString &texte)
{
    emit OnPanneau(panneau, texte);
}

void TStatutSynchro::Completion(bool synchro, const QByteArray &derniereReponse, int code)
{
    QString ligne = fromSystemBytes(derniereReponse.trimmed());
    if (code != 0)
        ligne += QStringLiteral(" (") + QString::number(code) + u')';
    emit OnPanneau(kPanneauReponse, ligne);
    m_historique << (synchro ? QStringLiteral("Synchro : ") : QStringLiteral("Forum : ")) + ligne;
    // Lines are dropped from the front, so the history keeps the newest 10 lines, oldest first;
    // the 11th completion removes the first.
    while (m_historique.size() > kHistorique)
        m_historique.removeFirst();
    emit OnHistorique(m_historique);
}

} // namespace vostrel
