#pragma once
// THistoriqueNavigation: the messages shown in the open forum, for back and forward. At most 51
// entries (the oldest go first), a position (entries up to and including the one shown) and a
// recording flag cleared for the one selection that back or forward makes. Forums that were left
// keep their entries, so coming back to a forum brings its history back.
// Owner: the main window. Thread: the UI thread.
#include <QList>
#include <QPair>
#include <functional>

namespace vostrel {

class THistoriqueNavigation {
public:
    static constexpr int kMax = 50;  // entries kept before an addition

    // A message was shown after the list's selection changed.
    void Enregistrer(int message);
    // The message to show, or -1. When `existe` says it is no longer there, nothing is shown and
    // the next selection is recorded again.
    int Arriere(const std::function<bool(int)> &existe = {});
    int Avant(const std::function<bool(int)> &existe = {});
    bool PeutArriere() const { return m_liste.size() > 1 && m_position > 1; }
    bool PeutAvant() const { return m_liste.size() > 1 && m_position < m_liste.size(); }
    // Leaving forum `de` for forum `vers`; the same forum again clears the list.
    void ChangerForum(int de, int vers);
    void Vider();

    const QList<int> &entrees() const { return m_liste; }
    int position() const { return int(m_position); }
    bool enregistre() const { return m_enregistrer; }

private:
    int aller(qsizetype position, const std::function<bool(int)> &existe);

    QList<int> m_liste;
    qsizetype m_position = 0;
    bool m_enregistrer = true;
    QList<QPair<int, int>> m_autresForums;  // (forum, message) of the forums left
};

} // namespace vostrel
