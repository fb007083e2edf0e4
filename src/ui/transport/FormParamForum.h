#pragma once
// "Paramétrage d'un forum": a subscribed forum's identity, synchronisation, signature,
// formulation, extra headers, authentication, splitting and charsets. Each group may take its
// server's values. Confirming checks the identity, the split size, the extra header lines and the
// charsets, then writes the record back; "Réinitialiser le forum" deletes the forum's stored
// messages through the registry (inside the forum's own folder only).
// Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"
#include "shell/LiensParametres.h"
#include "store/UnForum.h"

#include <functional>
#include <memory>

namespace Ui {
class FormParamForum;
}

namespace vostrel {

class TEncodageDecodage;
class TFrameJeux;
class TMonServeur;

class TFormParamForum : public FormBaseDialog {
    Q_OBJECT
public:
    // Throws std::runtime_error for an unknown forum number.
    TFormParamForum(AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets, int numero,
                    bool abonnementModifiable, QWidget *parent = nullptr);
    ~TFormParamForum() override;

    // The command: opens the dialog modally and, on OK, saves the registry (passwords go to the
    // secret store). The caller then redraws the forum and shows or hides it by `Abonne`.
    static bool executer(QWidget *parent, AppContext &ctx, TMonServeur &registre, const TEncodageDecodage &charsets,
                         int numero, bool abonnementModifiable);

    // Set by the owner. "Copier config": the copy dialog with this forum as the only target (the
    // button stays hidden while unset). The reset: the main window stops the forum's background
    // synchronisation and closes it before, and reopens it after.
    std::function<void(TUnForum &forum)> copierConfig;
    std::function<void(int numero)> avantReinitialisation;
    std::function<void(int numero)> apresReinitialisation;
    OuvertureListes listes;

    Ui::FormParamForum *ui() const { return m_ui.get(); }
    TFrameJeux *jeux() const { return m_jeux; }
    void reinitialiser();

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void charger();
    void majEtat();
    void montrerPage(QWidget *page);
    QStringList identiteServeur() const;

    std::unique_ptr<Ui::FormParamForum> m_ui;
    TMonServeur &m_reg;
    TFrameJeux *m_jeux = nullptr;
    int m_numero;
    QString m_signatureGardee;
    QString m_formulationGardee;
    QStringList m_identiteGardee;
    bool m_chargement = false;
};

} // namespace vostrel
