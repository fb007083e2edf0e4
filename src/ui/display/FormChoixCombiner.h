#pragma once
// "Combiner les messages": the selected messages listed by subject, put in order by the user and
// joined into the display folder's "combine.new" on OK. Confirmed only when that file was
// written. Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"

#include <QList>

#include <functional>
#include <memory>

namespace Ui {
class FormChoixCombiner;
}

namespace vostrel {

struct TUnMessageMem;

class TFormChoixCombiner : public FormBaseDialog {
    Q_OBJECT
public:
    using Lecteur = std::function<bool(TUnMessageMem *, QByteArray &)>;

    // lire fetches a message's stored article.
    TFormChoixCombiner(AppContext &ctx, const QList<TUnMessageMem *> &messages, Lecteur lire, QWidget *parent = nullptr);
    ~TFormChoixCombiner() override;

    QString fichier() const;                 // where the combination is written
    QList<TUnMessageMem *> ordre() const;    // the list's order

    void accept() override;

private:
    void deplacer(int sens);

    std::unique_ptr<Ui::FormChoixCombiner> m_ui;
    Lecteur m_lire;
};

} // namespace vostrel
