#pragma once
// "Ordre des forums": the order of the servers (with the entry standing for the local folders),
// of the folder servers and of each server's subscribed forums, the separators after forums, and
// the local pseudo-server options. OK renumbers and re-sorts the registry; Cancel puts every
// forum's order and separator back. Owner: the command that opens it. Thread: the UI thread.
#include "shell/FormBase.h"

#include <memory>

class QListWidget;

namespace Ui {
class FormChoixOrdreForums;
}

namespace vostrel {

class TMonServeur;

class TFormChoixOrdreForums : public FormBaseDialog {
    Q_OBJECT
public:
    TFormChoixOrdreForums(AppContext &ctx, TMonServeur &registre, QWidget *parent = nullptr);
    ~TFormChoixOrdreForums() override;

    // The command: true when the forum tree must be rebuilt (a separator was toggled or the local
    // folder's place in the tree changed). *accepte tells whether OK was chosen.
    static bool executer(QWidget *parent, AppContext &ctx, TMonServeur &registre, bool *accepte = nullptr);

    bool reconstruireArbre() const { return m_reconstruire; }
    // The code of the entry that stands for the local folders in the servers list.
    static constexpr int kEntreeLocale = 0;

    void accept() override;
    void reject() override;

private:
    void remplirServeurs();
    void serveurChoisi(QListWidget *liste);
    void remplirForums();
    void validerForums();
    void deplacer(QListWidget *liste, int sens);
    void trier(int mode);

    std::unique_ptr<Ui::FormChoixOrdreForums> m_ui;
    TMonServeur &m_reg;
    int m_serveur = -1;  // whose forums are listed
    bool m_separateurChange = false;
    bool m_reconstruire = false;
};

} // namespace vostrel
