#pragma once
// "Place disque": on its first activation adds up the size of every subscribed forum's body
// folder, server by server. While counting, "Annuler", Escape and closing only ask the count to
// stop; the window closes once the count has ended. Owner: the command that opens it.
// Thread: the UI thread (the walk processes events at most every 500 ms).
#include "shell/FormBase.h"

#include <memory>

namespace Ui {
class FormOccupation;
}

namespace vostrel {

class TMonServeur;

class TFormOccupation : public FormBaseDialog {
    Q_OBJECT
public:
    TFormOccupation(AppContext &ctx, TMonServeur &registre, QWidget *parent = nullptr);
    ~TFormOccupation() override;

    static void executer(QWidget *parent, AppContext &ctx, TMonServeur &registre);

    bool enCours() const { return m_enCours; }
    bool termine() const { return m_termine; }
    QString texte() const;
    // How often the walk lets events through (tests shorten it).
    int intervalleMs = 500;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void compter();

    std::unique_ptr<Ui::FormOccupation> m_ui;
    TMonServeur &m_reg;
    bool m_lance = false;
    bool m_enCours = false;
    bool m_termine = false;
    bool m_arret = false;
};

} // namespace vostrel
