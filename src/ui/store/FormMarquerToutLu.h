#pragma once
// The dialog "Marquer les messages lus": marks read the open forum's messages dated before or
// after a reference date. Its choice and date are kept under "ChoixLu" and "DateRef" of the
// section "MarquerToutLu". Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"

#include <QDateTime>
#include <memory>

namespace Ui {
class FormMarquerToutLu;
}

namespace vostrel {

class TFormMarquerToutLu : public FormBaseDialog {
    Q_OBJECT
public:
    explicit TFormMarquerToutLu(AppContext &ctx, QWidget *parent = nullptr);
    ~TFormMarquerToutLu() override;

    // The store's mode: 1 messages dated on or before the date, 2 on or after it.
    int mode() const;
    QDateTime date() const;
    Ui::FormMarquerToutLu *ui() const { return m_ui.get(); }

    void accept() override;

private:
    std::unique_ptr<Ui::FormMarquerToutLu> m_ui;
};

} // namespace vostrel
