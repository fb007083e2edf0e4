#pragma once
// The editor of one message's signature: the text chosen for the forum, which the user may change
// or replace by another draw. Owner: the composition window. Thread: the UI thread.
#include "shell/FormBase.h"

#include <memory>

namespace Ui {
class FormModifSignature;
}

namespace vostrel {

class TSignatures;
struct TUnServeur;
struct TUnForum;

class TFormModifSignature : public FormBaseDialog {
    Q_OBJECT
public:
    TFormModifSignature(AppContext &ctx, TSignatures &signatures, const TUnServeur *serveur, const TUnForum *forum,
                        const QString &signature, QWidget *parent = nullptr);
    ~TFormModifSignature() override;
    Ui::FormModifSignature *ui() const { return m_ui.get(); }
    // The text as edited, with CR LF line ends.
    QString signature() const;

private:
    std::unique_ptr<Ui::FormModifSignature> m_ui;
};

} // namespace vostrel
