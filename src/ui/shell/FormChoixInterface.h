#pragma once
// "Interface": chooses the picture set. Answers apply (the caller then runs InitImagesBoutons and
// repaints), unchanged or cancelled. Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"
#include "shell/JeuImages.h"

#include <memory>

namespace Ui {
class FormChoixInterface;
}

namespace vostrel {

class TFormChoixInterface : public FormBaseDialog {
    Q_OBJECT
public:
    enum Reponse { Appliquer, Inchange, Annule };

    explicit TFormChoixInterface(AppContext &ctx, QWidget *parent = nullptr);
    ~TFormChoixInterface() override;

    static Reponse executer(QWidget *parent, AppContext &ctx);

    Reponse reponse() const { return m_reponse; }
    QList<JeuInterface> jeux() const { return m_jeux; }

    void accept() override;

private:
    std::unique_ptr<Ui::FormChoixInterface> m_ui;
    QList<JeuInterface> m_jeux;
    Reponse m_reponse = Annule;
};

} // namespace vostrel
