#pragma once
// The dialog of the attribution-line templates: the list, the selected template, and what it gives
// for a sample message (the one being answered when there is one). Validating replaces the
// registry's list and saves it at once. Owner: the command that opens it. Thread: the UI thread.
#include "compose/Balises.h"
#include "shell/FormBase.h"

#include <QStringList>
#include <memory>

namespace Ui {
class FormFormulation;
}

namespace vostrel {

class TMonServeur;
class TSignatures;

class TFormFormulation : public FormBaseDialog {
    Q_OBJECT
public:
    // apercu: the message the preview is expanded for (none: the placeholders are removed).
    TFormFormulation(AppContext &ctx, TMonServeur &registre, TSignatures &signatures, const TContexteBalises &apercu,
                     QWidget *parent = nullptr);
    ~TFormFormulation() override;
    Ui::FormFormulation *ui() const { return m_ui.get(); }
    void accept() override;

private:
    void afficherListe(int selection);
    void selectionner(int ligne);
    void texteModifie(const QString &texte);
    void apercu();

    std::unique_ptr<Ui::FormFormulation> m_ui;
    TMonServeur &m_registre;
    TSignatures &m_signatures;
    TContexteBalises m_apercu;
    QStringList m_textes;
    bool m_remplissage = false;
};

} // namespace vostrel
