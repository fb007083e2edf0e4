#pragma once
// The two status-bar panels the main window draws: panel 0 with the state pictures of the
// interactive and the synchronisation session, and panel 3 with the download gauge.
#include <QLabel>

namespace vostrel {

class PanneauSockets : public QLabel {
    Q_OBJECT
public:
    explicit PanneauSockets(QWidget *parent = nullptr);
    // -1 for the synchronisation session: synchronisation disabled.
    void setStates(int interactive, int synchro);
    int interactive() const { return m_interactive; }
    int synchro() const { return m_synchro; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_interactive = 0;
    int m_synchro = 0;
};

class PanneauJauge : public QLabel {
    Q_OBJECT
public:
    explicit PanneauJauge(QWidget *parent = nullptr);
    // expected <= 0: an empty panel. received is capped at expected.
    void setProgress(qint64 received, qint64 expected);
    int percent() const;
    qint64 expected() const { return m_expected; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_received = 0;
    qint64 m_expected = 0;
};

} // namespace vostrel
