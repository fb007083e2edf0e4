#pragma once
// Full screen: the page the HTML view shows, again in a maximised window of its own, in a view of
// its own (locked down like every view; its loads wait apart from the main view's), captioned with
// the central bar's information text. Escape closes it. Owner: itself (freed when closed), opened
// by the display frame. Thread: the UI thread.
#include "shell/FormBase.h"

#include <memory>

namespace Ui {
class FormPleinEcran;
}

namespace vostrel {

class TFrameWeb;

class TFormPleinEcran : public FormBaseDialog {
    Q_OBJECT
public:
    explicit TFormPleinEcran(AppContext &ctx, QWidget *parent = nullptr);
    ~TFormPleinEcran() override;

    // Shows `page` (a file of the display or smileys folder); `imagesDistantes` as the main view has it.
    void Afficher(const QString &page, const QString &titre, bool imagesDistantes);
    TFrameWeb *FrameWeb() const { return m_web; }

private:
    std::unique_ptr<Ui::FormPleinEcran> m_ui;
    TFrameWeb *m_web = nullptr;
};

} // namespace vostrel
