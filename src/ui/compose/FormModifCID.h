#pragma once
// The content-ID of one attachment entry: the field starts with the entry's ID, "raz" empties it,
// OK gives the text back (empty: the entry loses its "*cid:" part). Owner: TFormMessage.
#include "shell/FormBase.h"

#include <memory>

namespace Ui {
class FormModifCID;
}

namespace vostrel {

class TFormModifCID : public FormBaseDialog {
    Q_OBJECT
public:
    TFormModifCID(AppContext &ctx, const QString &entree, QWidget *parent = nullptr);
    ~TFormModifCID() override;
    Ui::FormModifCID *ui() const { return m_ui.get(); }
    // The entry with the edited ID.
    QString entree() const;
    // Path and ID of an attachment entry.
    static QString chemin(const QString &entree);
    static QString id(const QString &entree);

private:
    std::unique_ptr<Ui::FormModifCID> m_ui;
    QString m_chemin;
};

} // namespace vostrel
