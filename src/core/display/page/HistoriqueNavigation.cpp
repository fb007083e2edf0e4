/*
 * Records the messages shown and walks back and forward through them. The flag m_enregistrer lets
 * Arriere and Avant skip the one recording that their own selection causes, and ChangerForum sets
 * aside the entries of the forum left and brings back those of the forum entered.
 */
#include "display/page/HistoriqueNavigation.h"

namespace vostrel {

void THistoriqueNavigation::Enregistrer(int message)
{
    if (m_enregistrer) {
        // The forward part past the position is dropped first, so a message shown after going back
        // replaces it; trimming to kMax before the append allows at most kMax + 1 entries.
        m_liste.resize(m_position);
        while (m_liste.size() > kMax)
            m_liste.removeFirst();
        // The same message twice in a row is stored once.
        if (m_liste.isEmpty() || m_liste.last() != message)
            m_liste.append(message);
        m_position = m_liste.size();
    }
    // Set again after every call, so a skipped recording covers a single call.
    m_enregistrer = true;
}

int THistoriqueNavigation::aller(qsizetype position, const std::function<bool(int)> &existe)
{
    // The position is 1-based: position 3 shows m_liste[2].
    const int cible = m_liste.at(position - 1);
    if (existe && !existe(cible)) {
        // Nothing is selected, so no selection would set the flag again.
        m_enregistrer = true;
        return -1;
    }
    m_enregistrer = false;
    return cible;
}

int THistoriqueNavigation::Arriere(const std::function<bool(int)> &existe)
{
    if (m_liste.isEmpty())
        return -1;
    // With [7, 8, 9] at position 3, Arriere moves to 2 and returns 8; from position 1 it moves to
    // 0 and returns -1.
    m_position = qMax<qsizetype>(0, m_position - 1);
    return m_position > 0 ? aller(m_position, existe) : -1;
}

int THistoriqueNavigation::Avant(const std::function<bool(int)> &existe)
{
    if (m_liste.isEmpty())
        return -1;
    // At the end the position stays put and aller returns the last message again.
    m_position = qMin(m_liste.size(), m_position + 1);
    return aller(m_position, existe);
}

void THistoriqueNavigation::ChangerForum(int de, int vers)
{
    if (de == vers) {
        Vider();
        return;
    }
    // Only entries up to the position are kept, tagged with the forum left; the forward part is
    // lost.
    for (qsizetype i = 0; i < m_position && i < m_liste.size(); ++i)
        m_autresForums.append({de, m_liste.at(i)});
    m_liste.clear();
    // Entries of `vers` come back in their stored order and leave the kept list.
    for (qsizetype i = 0; i < m_autresForums.size();) {
        if (m_autresForums.at(i).first == vers) {
            m_liste.append(m_autresForums.at(i).second);
            m_autresForums.removeAt(i);
        } else {
            ++i;
        }
    }
    m_position = m_liste.size();
    m_enregistrer = true;
}

void THistoriqueNavigation::Vider()
{
    m_liste.clear();
    m_position = 0;
    m_enregistrer = true;
}

} // namespace vostrel
