#pragma once
// "Source du message": the raw text of the article shown, read-only and unwrapped, with the size of
// its header and a copy menu (all, header, body). A tool window that stays on top, made on first use
// and kept by the display frame. Owner: the display frame. Thread: the UI thread.
#include "shell/FormBase.h"

#include <memory>

class QMenu;

namespace Ui {
class FormSource;
}

namespace vostrel {

class TFormSource : public FormBaseDialog {
    Q_OBJECT
public:
    explicit TFormSource(AppContext &ctx, QWidget *parent = nullptr);
    ~TFormSource() override;

    // Loads the stored article (from its start) and shows the window.
    void Afficher(const QByteArray &flux);
    QString texte() const;
    QMenu *menuCopier() const { return m_menuCopier; }

private:
    std::unique_ptr<Ui::FormSource> m_ui;
    QMenu *m_menuCopier = nullptr;
};

} // namespace vostrel
