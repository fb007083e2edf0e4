#pragma once
// "Appliquer la configuration d'un forum": copies chosen groups of settings from one subscribed
// forum of the server to the forums chosen in the group list window. The boxes' states are kept
// under "Option0".."Option11" of the section "CopierConfig". Owner: the group list window.
// Thread: the UI thread.
#include "shell/FormBase.h"

#include <QList>
#include <memory>

namespace Ui {
class FormCopierConfig;
}

namespace vostrel {

class TMonServeur;

class TFormCopierConfig : public FormBaseDialog {
    Q_OBJECT
public:
    TFormCopierConfig(AppContext &ctx, TMonServeur &reg, int serveur, const QList<int> &cibles,
                      QWidget *parent = nullptr);
    ~TFormCopierConfig() override;

    Ui::FormCopierConfig *ui() const { return m_ui.get(); }
    // The forums that received settings (after OK).
    QList<int> forumsModifies() const { return m_modifies; }
    void accept() override;

private:
    unsigned groupesChoisis() const;

    std::unique_ptr<Ui::FormCopierConfig> m_ui;
    TMonServeur &m_reg;
    QList<int> m_cibles;
    QList<int> m_modifies;
};

} // namespace vostrel
