#pragma once
// "Paramétrage par défaut": the identity, mail and header settings of the default server (code -1).
// Opened by itself at the first start and by its command; confirming writes the default server and
// saves the servers file (the SMTP password goes to the secret store with it).
// Owner: the command or the first-start flow that opens it. Thread: the UI thread.
#include "shell/FormBase.h"
#include "shell/LiensParametres.h"

#include <functional>
#include <memory>

namespace Ui {
class FormParametrage;
}

namespace vostrel {

class TEncodageDecodage;
class TFrameJeux;
class TMonServeur;

class TFormParametrage : public FormBaseDialog {
    Q_OBJECT
public:
    TFormParametrage(AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets, QWidget *parent = nullptr);
    ~TFormParametrage() override;

    // The command: opens the dialog modally; after a confirmation the first start is over.
    static bool executer(QWidget *parent, AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets);

    // Set by the owner: the header list saved when it changed, the display redrawn, the signature
    // and formulation lists opened (their buttons stay hidden while unset).
    std::function<void()> enregistrerEntetes;
    std::function<void()> affichageModifie;
    OuvertureListes listes;

    Ui::FormParametrage *ui() const { return m_ui.get(); }
    TFrameJeux *jeux() const { return m_jeux; }
    bool modifie() const { return m_modifie; }

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void charger();
    void majEtat();
    void montrerPage(QWidget *page);

    std::unique_ptr<Ui::FormParametrage> m_ui;
    TMonServeur &m_reg;
    TFrameJeux *m_jeux = nullptr;
    QString m_signatureGardee;
    QString m_formulationGardee;
    bool m_modifie = false;
    bool m_chargement = false;
};

// Whether two charset lists (one name per line) name the same charsets in the same order.
bool memesJeux(const QString &a, const QString &b);

} // namespace vostrel
