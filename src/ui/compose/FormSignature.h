#pragma once
// The dialog of the random signatures: the start text always put before them, the list, and the
// text of the selected one. Validating replaces the registry's list and saves it at once.
// Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"

#include <QStringList>
#include <memory>

namespace Ui {
class FormSignature;
}

namespace vostrel {

class TMonServeur;

class TFormSignature : public FormBaseDialog {
    Q_OBJECT
public:
    TFormSignature(AppContext &ctx, TMonServeur &registre, QWidget *parent = nullptr);
    ~TFormSignature() override;
    Ui::FormSignature *ui() const { return m_ui.get(); }
    void accept() override;

private:
    void afficherListe(int selection);
    void selectionner(int ligne);
    void texteModifie();
    static QString libelle(const QString &texte);

    std::unique_ptr<Ui::FormSignature> m_ui;
    TMonServeur &m_registre;
    QStringList m_textes;  // as edited ("\n" line ends)
    bool m_remplissage = false;
};

} // namespace vostrel
