/*
 * A read-only table model over the TLignesForums lines, one row per forum. It stores only a
 * reference to the lines and reads each cell when a view asks for it. Callers refresh it in three
 * ways: a full reset, one forum's row, or one column. Status icons are painted on first use and
 * cached in a table shared by all instances. The availability column may call demanderCompte for a
 * forum whose count is unknown, and shows "?" until a later refresh.
 */
#include "transport/ModeleListeForums.h"

#include "shell/ResourceString.h"

#include <QBrush>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace vostrel {

TModeleListeForums::TModeleListeForums(TLignesForums &lignes, QObject *parent)
    : QAbstractTableModel(parent), m_lignes(lignes)
{
}

int TModeleListeForums::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : m_lignes.count();
}

int TModeleListeForums::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TLignesForums::nbColonnes;
}

void TModeleListeForums::toutRafraichir()
{
    // A reset makes views reread the row count and every cell, so it is the call to use when the
    // line list itself changed.
    beginResetModel();
    endResetModel();
}

void TModeleListeForums::rafraichirForum(const TUnForum *f)
{
    const int i = m_lignes.indexDe(f);
    // A forum that is not in the list refreshes nothing.
    if (i >= 0)
        emit dataChanged(index(i, 0), index(i, TLignesForums::nbColonnes - 1));
}

void TModeleListeForums::rafraichirColonne(int colonne)
{
    // An empty list emits nothing, since index(-1, colonne) would be invalid.
    if (m_lignes.count() > 0)
        emit dataChanged(index(0, colonne), index(m_lignes.count() - 1, colonne));
}

QString TModeleListeForums::texteForum(const TUnForum &f)
{
    // The local name is added only when it is set and differs from the name; for example Nom
    // "fr.test" with NomLocal "Tests" gives fr.test - "Tests".
    if (!f.NomLocal.isEmpty() && f.NomLocal != f.Nom)
        return f.Nom + QStringLiteral(" - \"") + f.NomLocal + u'"';
    return f.Nom;
}

QIcon TModeleListeForums::icone(int colonne, int valeur)
{
    static QHash<int, QIcon> cache;
    // The key keeps each (column, value) pair apart as long as the value stays below 16; for
    // example column 2 with value 3 gives 35.
    const int cle = colonne * 16 + valeur;
    if (const auto it = cache.constFind(cle); it != cache.constEnd())
        return *it;
    struct Marque {
        QColor couleur;
        QChar lettre;
    };
    Marque m{Qt::darkGray, u'?'};
    switch (colonne) {
    case TLignesForums::colAbonne: m = {QColor(0x2e, 0x7d, 0x32), u'A'}; break;
    case TLignesForums::colSynchro: {
        static const Marque modes[] = {{Qt::gray, u'0'}, {QColor(0x15, 0x65, 0xc0), u'N'},
                                       {QColor(0xef, 0x6c, 0x00), u'E'}, {QColor(0xc6, 0x28, 0x28), u'C'}};
        // TypeSynchro is clamped, so -1 draws as '0' and 7 draws as 'C'.
        m = modes[qBound(0, valeur, 3)];
        break;
    }
    case TLignesForums::colStatut:
        // Statut 2 draws 'M' and any other value draws 'X'; data asks for this icon only when
        // Statut is not 0.
        m = valeur == 2 ? Marque{QColor(0x6a, 0x1b, 0x9a), u'M'} : Marque{QColor(0xb7, 0x1c, 0x1c), u'X'};
        break;
    case TLignesForums::colCtrlU: m = {QColor(0x00, 0x69, 0x5c), u'U'}; break;
    case TLignesForums::colNouveau: m = {QColor(0xf9, 0xa8, 0x25), u'N'}; break;
    default: break;
    }
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m.couleur);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 14, 14);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(p.rect(), Qt::AlignCenter, QString(m.lettre));
    painter.end();
    // insert returns an iterator to the stored icon, so later calls return the cached copy without
    // painting again.
    return *cache.insert(cle, QIcon(p));
}

QVariant TModeleListeForums::dispo(TUnForum &f) const
{
    // Offline, the cell is empty and no count is requested.
    if (!m_enLigne)
        return {};
    // A subscribed forum shows what it stores, once it was fetched; before that, what the server
    // announces (its stored 0 would say the group is empty).
    if (f.Abonne && f.TypeSynchro != tsPasSynchro && (f.Total > 0 || f.DernierMessageLocal > 0))
        return f.Total;
    // -2 shows the "(inex.)" text; other negative values lead to a request.
    if (f.NbEstime == -2)
        return rs("[fforum23](inex.)");
    if (f.NbEstime >= 0)
        return f.NbEstime;
    // The request comes from data(), so every repaint of an unknown cell repeats it until NbEstime
    // becomes 0 or more, or -2.
    if (demanderCompte)
        demanderCompte(f);
    return QStringLiteral("?");
}

QVariant TModeleListeForums::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lignes.count())
        return {};
    // The row is bounds-checked above. The forum is taken non-const because dispo may pass it to
    // demanderCompte.
    TUnForum &f = *m_lignes.forum(index.row());
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (c) {
        // The number is the 1-based display position, not a stored value.
        case TLignesForums::colNumero: return index.row() + 1;
        // The storage duration shows only for subscribed forums with a positive number of days.
        case TLignesForums::colDuree: return f.Abonne && f.JoursStockage > 0 ? QVariant(f.JoursStockage) : QVariant();
        case TLignesForums::colCode: return f.Numero;
        case TLignesForums::colForum: return texteForum(f);
        case TLignesForums::colDescriptif: return f.Description;
        case TLignesForums::colDispo: return dispo(f);
        default: return {};
        }
    case Qt::DecorationRole:
        switch (c) {
        case TLignesForums::colAbonne: return f.Abonne ? icone(c, 1) : QVariant();
        case TLignesForums::colSynchro: return f.Abonne ? icone(c, f.TypeSynchro) : QVariant();
        case TLignesForums::colStatut: return f.Statut != 0 ? icone(c, f.Statut) : QVariant();
        case TLignesForums::colCtrlU: return f.Abonne && f.ParcoursCtrlU ? icone(c, 1) : QVariant();
        case TLignesForums::colNouveau: return f.Nouveau ? icone(c, 1) : QVariant();
        default: return {};
        }
    case Qt::ForegroundRole:
        // Rows whose etat is 2 are drawn in green.
        if (m_lignes.etat(index.row()) == 2)
            return QBrush(QColor(0x00, 0x80, 0x00));
        return {};
    case Qt::BackgroundRole:
        // The sorted column gets a light background tint.
        if (c == m_colonneTriee)
            return QBrush(QColor(0xf0, 0xf4, 0xfa));
        return {};
    case Qt::TextAlignmentRole:
        if (c == TLignesForums::colNumero || c == TLignesForums::colCode || c == TLignesForums::colDuree
            || c == TLignesForums::colDispo)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant TModeleListeForums::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        static const char *const titres[] = {"", "A", "S", "L", "U", "Durée", "N", "Code", "Forum", "Descriptif", "Dispo"};
        // Sections outside the column range have no title; titles go through rs like the other
        // texts.
        return section >= 0 && section < TLignesForums::nbColonnes ? rs(titres[section]) : QVariant();
    }
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case TLignesForums::colAbonne: return rs("Une image indique que vous êtes abonnés à ce forum");
        case TLignesForums::colSynchro: return rs("Type de suivi");
        case TLignesForums::colStatut: return rs("Une image indique que vous ne pouvez pas envoyer de message sur le forum");
        case TLignesForums::colDuree: return rs("Durée de stockage des messages (en jour).");
        case TLignesForums::colNouveau: return rs("Nouveau forum");
        case TLignesForums::colCode: return rs("Code interne du forum");
        case TLignesForums::colDescriptif: return rs("Descriptif du forum sur le serveur");
        case TLignesForums::colDispo: return rs("Nombre de message disponible dans le forum");
        default: return {};
        }
    }
    return {};
}

} // namespace vostrel
