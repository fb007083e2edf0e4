#pragma once
// The rows of the group list window as a table model over the registry's own records: each row is
// a forum pointer (TLignesForums), every cell is computed when the view asks for it, so 100,000
// groups cost one pointer and one byte each. Owner: TFormAbonnementForums. Thread: the UI thread.
#include "transport/ListeGroupes.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <functional>

namespace vostrel {

class TModeleListeForums : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModeleListeForums(TLignesForums &lignes, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows changed wholesale (rebuilt, filtered, sorted).
    void toutRafraichir();
    void rafraichirForum(const TUnForum *f);
    void rafraichirColonne(int colonne);

    void setEnLigne(bool enLigne) { m_enLigne = enLigne; }
    void setColonneTriee(int colonne) { m_colonneTriee = colonne; }
    // Asked when a shown row has no article count yet; true when a count has started for it.
    std::function<bool(TUnForum &f)> demanderCompte;

    static QString texteForum(const TUnForum &f);
    // The images of the columns (left to us: small painted marks).
    static QIcon icone(int colonne, int valeur);

private:
    QVariant dispo(TUnForum &f) const;

    TLignesForums &m_lignes;
    bool m_enLigne = true;
    int m_colonneTriee = -1;
};

} // namespace vostrel
