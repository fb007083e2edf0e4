#pragma once
// "Suivi": the tracking window of the debug menu. While it is open, every tracking line of the
// main window (category, text) is added as category + " : " + text; the oldest lines go past 5000.
// Owner: the main window (made on first use, kept). Thread: the UI thread.
#include "shell/FormBase.h"

#include <memory>

namespace Ui {
class FormSuivi;
}

namespace vostrel {

class TFormSuivi : public FormBaseDialog {
    Q_OBJECT
public:
    explicit TFormSuivi(AppContext &ctx, QWidget *parent = nullptr);
    ~TFormSuivi() override;

    // Adds a line when the window is open; nothing otherwise.
    void ajouter(const QString &categorie, const QString &texte);
    QString texte() const;

private:
    std::unique_ptr<Ui::FormSuivi> m_ui;
};

} // namespace vostrel
