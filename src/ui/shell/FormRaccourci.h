#pragma once
// "Raccourcis clavier": the commands of the main window's command lists by category, their
// shortcuts, and the editing, checking and resetting of them. Opening saves the user's file so
// that cancelling returns to it; confirming refuses while two commands share a shortcut.
// TFormModifRaccourci edits the three shortcuts of one command. Owner: the command that opens
// them. Thread: the UI thread.
#include "shell/FormBase.h"

#include <QKeySequence>
#include <memory>

class QAction;
class QKeySequenceEdit;

namespace Ui {
class FormRaccourci;
class FormModifRaccourci;
}

namespace vostrel {

class Raccourcis;

class TFormRaccourci : public FormBaseDialog {
    Q_OBJECT
public:
    TFormRaccourci(AppContext &ctx, Raccourcis &raccourcis, QWidget *parent = nullptr);
    ~TFormRaccourci() override;
    static bool executer(QWidget *parent, AppContext &ctx, Raccourcis &raccourcis);
    Ui::FormRaccourci *ui() const { return m_ui.get(); }

    QAction *actionCourante() const;
    // The editing dialog for the current command (also a double click); true when confirmed.
    bool Modifier();
    void Reinitialiser();

    void accept() override;
    void reject() override;

private:
    void choisirFamille();
    void afficherAction();

    std::unique_ptr<Ui::FormRaccourci> m_ui;
    Raccourcis &m_raccourcis;
};

class TFormModifRaccourci : public FormBaseDialog {
    Q_OBJECT
public:
    TFormModifRaccourci(AppContext &ctx, QAction *action, QWidget *parent = nullptr);
    ~TFormModifRaccourci() override;
    Ui::FormModifRaccourci *ui() const { return m_ui.get(); }
    // The keys a capture field cannot take: Esc, Ins, Del, Backspace and Space.
    static QList<QKeySequence> touchesSpeciales();

    void accept() override;

private:
    QKeySequenceEdit *champ(int i) const;
    std::unique_ptr<Ui::FormModifRaccourci> m_ui;
    QAction *m_action;
};

} // namespace vostrel
