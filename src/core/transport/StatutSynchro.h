#pragma once
// The texts both flows show: the status label, the status-bar panels and the history of the last
// 10 completion lines of the two sessions ("Forum : ..." for the interactive one, "Synchro : ..."
// for the background one). Data and signals only: the main window connects them to its widgets, a
// tool to its terminal. Owner: the main window (one instance shared by the refresh and the pass).
// Thread: the UI thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vostrel {

class Notifier;

class TStatutSynchro : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistorique = 10;
    // Status-bar panels the flows write to, counted from 1 (the window's panels count from 0):
    // the action in progress is the third, the last response the fifth.
    static constexpr int kPanneauEntetes = 3;
    static constexpr int kPanneauReponse = 5;

    explicit TStatutSynchro(QObject *parent = nullptr);

    // Also written to the notifier's status and debug log when one is given.
    Notifier *notifier = nullptr;

    void Statut(const QString &texte);
    void Panneau(int panneau, const QString &texte);
    // A completion of a session: its last response line, with " (code)" when the code is not 0.
    // Shown in panel 5 and kept in the history with the session's prefix.
    void Completion(bool synchro, const QByteArray &derniereReponse, int code);

    QString DernierStatut() const { return m_statut; }
    QStringList Historique() const { return m_historique; }  // oldest first

signals:
    void OnStatut(const QString &texte);
    void OnPanneau(int panneau, const QString &texte);
    void OnHistorique(const QStringList &lignes);

private:
    QString m_statut;
    QStringList m_historique;
};

} // namespace vostrel
