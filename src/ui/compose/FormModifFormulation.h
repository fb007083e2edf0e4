#pragma once
// The editor of one reply's attribution line: the line given by the forum's settings, the other
// templates of the list one after another, and free editing. Validating puts the new line in
// place of the old one in the body. Owner: the composition window. Thread: the UI thread.
#include "compose/Balises.h"
#include "shell/FormBase.h"

#include <memory>

namespace Ui {
class FormModifFormulation;
}

namespace vostrel {

class TSignatures;
class TMonServeur;
struct TUnServeur;
struct TUnForum;

class TFormModifFormulation : public FormBaseDialog {
    Q_OBJECT
public:
    // ligne: the line now in the body (with or without its CR LF).
    TFormModifFormulation(AppContext &ctx, TMonServeur &registre, TSignatures &signatures, const TUnServeur *serveur,
                          const TUnForum *forum, const TContexteBalises &message, const QString &destination,
                          const QString &ligne, QWidget *parent = nullptr);
    ~TFormModifFormulation() override;
    Ui::FormModifFormulation *ui() const { return m_ui.get(); }

    QString ligne() const;
    // The body with the first occurrence of the old line replaced by the edited one.
    QString corpsModifie(const QString &corps) const;

private:
    void montrer(int index);

    std::unique_ptr<Ui::FormModifFormulation> m_ui;
    TMonServeur &m_registre;
    TSignatures &m_signatures;
    const TUnServeur *m_serveur;
    const TUnForum *m_forum;
    TContexteBalises m_message;
    QString m_destination;
    QString m_ancienne;
    int m_index = 0;
};

} // namespace vostrel
