/*
 * Shows the subscribed forums of the registry as a tree: two group rows at the root, server rows
 * under them, forum and separator rows under each server. ModeleArbreForums keeps every row in a
 * flat vector addressed by index, which is also each QModelIndex's internal id; rows taken out are
 * only unlinked and marked, so ids never move. DelegueArbreForums draws forum rows with their
 * counts and separators as a dotted line. TFrameArbre edits the registry (order, subscription,
 * synchronisation) and the model together, re-sorts, and emits forumsModifies; m_occupe marks
 * programmatic changes so the view's signals do not act on them.
 */
#include "display/FrameArbre.h"

#include "display/tree/CompteursForum.h"
#include "display/PeintreArbre.h"
#include "shell/AppContext.h"
#include "shell/IconesVostrel.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/LibelleServeur.h"
#include "store/MonServeur.h"
#include "store/UnForum.h"
#include "store/UnServeur.h"
#include "ui_FrameArbre.h"

#include <QAbstractItemModel>
#include <QActionGroup>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <set>

namespace vostrel {

namespace {
// Data role answering the row's kind as an int.
constexpr int kRoleGenre = Qt::UserRole + 1;
// Drag format; its payload is the dragged forum's Numero as decimal text.
const char *const kMimeForum = "application/x-vostrel-forum";
} // namespace

// The rows of the forum tree: kind, server, forum, caption; children by index.
class ModeleArbreForums : public QAbstractItemModel {
public:
    // One row of the tree; its id is its index in m_noeuds.
    struct Noeud {
        // One of TFrameArbre's kinds: group, server, forum or separator.
        uint8_t genre;
        // Set only on server rows.
        TUnServeur *serveur;
        // Set on forum rows and on the separator row that follows a forum; both rows point at the
        // same forum.
        TUnForum *forum;
        QString libelle;
        // Id of the parent row, or -1 for a root row.
        int parent;
        // Ids of the child rows in display order; sorting reorders this list, not m_noeuds.
        std::vector<int> enfants;
    };

    ModeleArbreForums(AppContext &ctx, TMonServeur &registre, TFrameArbre *frame)
        : QAbstractItemModel(frame), m_ctx(ctx), m_registre(registre), m_frame(frame)
    {
    }

    // Full rebuild inside a model reset. With the local-first option the local group gets id 0 and
    // the server group id 1; without it the order, and the root order, is the reverse.
    void construire()
    {
        beginResetModel();
        m_noeuds.clear();
        m_racine.clear();
        const bool localDAbord = m_ctx.options && m_ctx.options->AfficherDAbordLocal;
        const int local = localDAbord ? ajouter(-1, TFrameArbre::gnGroupeLocal, nullptr, nullptr, rs("[local10]Local")) : -1;
        const int serveurs = ajouter(-1, TFrameArbre::gnGroupeServeurs, nullptr, nullptr, QStringLiteral("Serveurs"));
        const int local2 = localDAbord ? local : ajouter(-1, TFrameArbre::gnGroupeLocal, nullptr, nullptr, rs("[local10]Local"));
        for (int i = 0; i < m_registre.NbServeur(); ++i) {
            TUnServeur *s = m_registre.ServeurSelonIndex(i);
            // The registry's default server gets no row.
            if (!s || s->estDefaut())
                continue;
            // Each server goes under one of the two groups, so estVrai decides its group.
            ajouter(estVrai(*s) ? serveurs : local2, TFrameArbre::gnServeur, s, nullptr, libelleServeur(*s));
        }
        for (int i = 0; i < m_registre.NbForums(); ++i) {
            TUnForum *f = m_registre.Forum(i);
            // Only subscribed forums get rows.
            if (f && f->Abonne)
                ajouterForum(f);
        }
        trierTout();
        endResetModel();
    }

    // Real servers go under "Serveurs"; the others (codes above 9999) stand for local folders.
    static bool estVrai(const TUnServeur &s) { return s.VraiServeur && s.Code < 10000; }

    // Adds a forum under its server's row; nothing happens when the server has no row or the forum
    // already has one.
    void ajouterForum(TUnForum *f)
    {
        const int s = noeudServeur(f->Serveur);
        if (s < 0 || noeudForum(f) >= 0)
            return;
        ajouter(s, TFrameArbre::gnForum, nullptr, f, f->nomAffiche());
        if (f->Separateur)
            ajouter(s, TFrameArbre::gnSeparateur, nullptr, f, QStringLiteral("_"));
    }

    // Servers by Ordre then Code; forums and separators by the forum's Ordre then Nom (a separator
    // after its forum); groups keep their creation order.
    void trierTout()
    {
        // Only the children lists of groups and servers are sorted; the root order stays as built.
        for (Noeud &n : m_noeuds) {
            if (n.genre == TFrameArbre::gnGroupeServeurs || n.genre == TFrameArbre::gnGroupeLocal) {
                std::stable_sort(n.enfants.begin(), n.enfants.end(), [&](int a, int b) {
                    const TUnServeur *x = m_noeuds[size_t(a)].serveur, *y = m_noeuds[size_t(b)].serveur;
                    return x->Ordre != y->Ordre ? x->Ordre < y->Ordre : x->Code < y->Code;
                });
            } else if (n.genre == TFrameArbre::gnServeur) {
                std::stable_sort(n.enfants.begin(), n.enfants.end(), [&](int a, int b) {
                    const Noeud &p = m_noeuds[size_t(a)], &q = m_noeuds[size_t(b)];
                    if (p.forum->Ordre != q.forum->Ordre)
                        return p.forum->Ordre < q.forum->Ordre;
                    const int c = QString::compare(p.forum->Nom, q.forum->Nom, Qt::CaseSensitive);
                    if (c != 0)
                        return c < 0;
                    // Same Ordre and Nom means the forum row and its own separator, ordered by
                    // kind.
                    return p.genre < q.genre;
                });
            }
        }
    }
    // Re-sorts without a reset: persistent indexes are mapped from their node id to the new row,
    // so the selection and current row follow their nodes.
    void retrier()
    {
        emit layoutAboutToBeChanged();
        const QModelIndexList anciens = persistentIndexList();
        std::vector<int> noeudsAnciens;
        for (const QModelIndex &i : anciens)
            noeudsAnciens.push_back(int(i.internalId()));
        trierTout();
        QModelIndexList nouveaux;
        for (size_t k = 0; k < noeudsAnciens.size(); ++k)
            nouveaux << indexNoeud(noeudsAnciens[k], anciens[int(k)].column());
        changePersistentIndexList(anciens, nouveaux);
        emit layoutChanged();
    }

    // Appends a row and links it to its parent; ids are never reused, even after retirer.
    int ajouter(int parent, uint8_t genre, TUnServeur *s, TUnForum *f, const QString &libelle)
    {
        m_noeuds.push_back(Noeud{genre, s, f, libelle, parent, {}});
        const int id = int(m_noeuds.size()) - 1;
        (parent < 0 ? m_racine : m_noeuds[size_t(parent)].enfants).push_back(id);
        return id;
    }

    // Linear search by server code, skipping rows that were taken out.
    int noeudServeur(int code) const
    {
        for (size_t i = 0; i < m_noeuds.size(); ++i)
            if (m_noeuds[i].genre == TFrameArbre::gnServeur && m_noeuds[i].serveur->Code == code && !m_supprimes.count(int(i)))
                return int(i);
        return -1;
    }
    // genre tells the forum's own row from its separator row, which share the forum pointer.
    int noeudForum(const TUnForum *f, uint8_t genre = TFrameArbre::gnForum) const
    {
        for (size_t i = 0; i < m_noeuds.size(); ++i)
            if (m_noeuds[i].genre == genre && m_noeuds[i].forum == f && !m_supprimes.count(int(i)))
                return int(i);
        return -1;
    }
    // Looks only among the root rows.
    int noeudGroupe(uint8_t genre) const
    {
        for (int r : m_racine)
            if (m_noeuds[size_t(r)].genre == genre)
                return r;
        return -1;
    }
    // A -1 id, as lookups return when nothing is found, does nothing.
    void retirer(int id)
    {
        if (id < 0)
            return;
        // The index is taken before the row is unlinked, while its row number can still be found.
        const QModelIndex i = indexNoeud(id, 0);
        std::vector<int> &l = m_noeuds[size_t(id)].parent < 0 ? m_racine : m_noeuds[size_t(m_noeuds[size_t(id)].parent)].enfants;
        beginRemoveRows(i.parent(), i.row(), i.row());
        l.erase(std::find(l.begin(), l.end(), id));
        // The rows below go with it: no lookup may find them again.
        std::vector<int> pile{id};
        while (!pile.empty()) {
            const int n = pile.back();
            pile.pop_back();
            // Marked rather than erased, so every id stays a valid index into m_noeuds.
            m_supprimes.insert(n);
            pile.insert(pile.end(), m_noeuds[size_t(n)].enfants.begin(), m_noeuds[size_t(n)].enfants.end());
        }
        endRemoveRows();
    }
    // The row goes at the end of its parent; callers re-sort afterwards with retrier.
    void inserer(int parent, uint8_t genre, TUnServeur *s, TUnForum *f, const QString &libelle)
    {
        const QModelIndex p = indexNoeud(parent, 0);
        const int n = rowCount(p);
        beginInsertRows(p, n, n);
        ajouter(parent, genre, s, f, libelle);
        endInsertRows();
    }

    // Row found by searching the parent's children list; a row taken out is in no list and gives
    // an invalid index.
    QModelIndex indexNoeud(int id, int col) const
    {
        if (id < 0 || size_t(id) >= m_noeuds.size())
            return {};
        const int p = m_noeuds[size_t(id)].parent;
        const std::vector<int> &l = p < 0 ? m_racine : m_noeuds[size_t(p)].enfants;
        const auto it = std::find(l.begin(), l.end(), id);
        return it == l.end() ? QModelIndex() : createIndex(int(it - l.begin()), col, quintptr(id));
    }
    const Noeud *noeud(const QModelIndex &i) const
    {
        return i.isValid() ? &m_noeuds[size_t(i.internalId())] : nullptr;
    }

    // Only column 0 exists; the internal id carries the node id.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        const std::vector<int> &l = parent.isValid() ? m_noeuds[size_t(parent.internalId())].enfants : m_racine;
        if (row < 0 || size_t(row) >= l.size() || column != 0)
            return {};
        return createIndex(row, column, quintptr(l[size_t(row)]));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        // Children of root rows have parent -1, which gives the invalid root index.
        return child.isValid() ? indexNoeud(m_noeuds[size_t(child.internalId())].parent, 0) : QModelIndex();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return int((parent.isValid() ? m_noeuds[size_t(parent.internalId())].enfants : m_racine).size());
    }
    int columnCount(const QModelIndex & = {}) const override { return 1; }

    QVariant data(const QModelIndex &i, int role) const override
    {
        const Noeud *n = noeud(i);
        if (!n)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            // A separator has no text; the delegate draws its line.
            return n->genre == TFrameArbre::gnSeparateur ? QString() : n->libelle;
        case kRoleGenre:
            return int(n->genre);
        case Qt::ToolTipRole:
            // A forum's tip is its full caption followed by its counts, since the drawn name may
            // be cut.
            if (n->genre == TFrameArbre::gnForum && m_ctx.options)
                return QString(n->libelle + QLatin1Char(' ') + compteursForum(*n->forum, *m_ctx.options).texte);
            // A server's name may be cut as well.
            return n->genre == TFrameArbre::gnServeur ? QVariant(n->libelle) : QVariant();
        case Qt::DecorationRole: {
            int img = -1;
            switch (n->genre) {
            case TFrameArbre::gnForum:
                // The forum under synchronisation (m_enSynchro) has its own picture; the others
                // are pictured by their synchronisation type.
                img = n->forum->Numero == m_enSynchro ? 11
                      : n->forum->TypeSynchro == tsNbMessage ? 3
                      : n->forum->TypeSynchro == tsEntete    ? 4
                      : n->forum->TypeSynchro == tsCorps     ? 5
                                                             : 8;
                break;
            case TFrameArbre::gnServeur:
                // Real servers are pictured by whether they have new forums; the others share the
                // group picture.
                img = (n->serveur->VraiServeur && n->serveur->Code < 10000) ? (n->serveur->NouveauxForums ? 6 : 10) : 9;
                break;
            case TFrameArbre::gnGroupeServeurs:
            case TFrameArbre::gnGroupeLocal: img = 9; break;
            default: break;
            }
            return img >= 0 ? QVariant(imageForum(img)) : QVariant();
        }
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        const Noeud *n = noeud(i);
        // The empty area below the rows accepts drops; only forum rows can be dragged.
        if (!n)
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
        if (n->genre == TFrameArbre::gnForum)
            f |= Qt::ItemIsDragEnabled;
        return f;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {QString::fromLatin1(kMimeForum)}; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        // Only the first dragged index counts, and only a forum row yields data.
        const Noeud *n = indexes.isEmpty() ? nullptr : noeud(indexes.first());
        if (!n || n->genre != TFrameArbre::gnForum)
            return nullptr;
        auto *d = new QMimeData;
        d->setData(QString::fromLatin1(kMimeForum), QByteArray::number(n->forum->Numero));
        return d;
    }
    bool dropMimeData(const QMimeData *d, Qt::DropAction, int row, int, const QModelIndex &parent) override
    {
        if (!d || !d->hasFormat(QString::fromLatin1(kMimeForum)))
            return false;
        TUnForum *f = m_registre.ForumSelonNumero(d->data(QString::fromLatin1(kMimeForum)).toInt());
        QModelIndex cible = parent;
        // Dropped between rows: e.g. row 3 under a server targets row 2; row 0 targets row 0.
        if (row >= 0 && parent.isValid())
            cible = index(std::max(0, row - 1), 0, parent);  // dropped between rows: the row above
        // A root-level drop keeps an invalid target, which deposer refuses.
        if (f)
            m_frame->deposer(f, cible);
        return false;  // the rows were reordered in place; nothing for the view to remove
    }

    std::vector<Noeud> m_noeuds;
    std::vector<int> m_racine;
    std::set<int> m_supprimes;
    // Numero of the forum whose synchronisation is running; set through setForumEnSynchro.
    int m_enSynchro = 0;
    // Node id, -1 when no menu is open.
    int m_noeudMenu = -1;  // the row whose context menu is open
    int m_noeudChoisi = -1;

private:
    AppContext &m_ctx;
    TMonServeur &m_registre;
    TFrameArbre *m_frame;
};

// Draws a forum's name, bold and coloured by its state, then its counts.
class DelegueArbreForums : public QStyledItemDelegate {
public:
    DelegueArbreForums(AppContext &ctx, ModeleArbreForums &modele, QObject *parent)
        : QStyledItemDelegate(parent), m_ctx(ctx), m_modele(modele)
    {
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ModeleArbreForums::Noeud *n = m_modele.noeud(index);
        if (!n)
            return;
        // A dotted line across the middle of the row, in the palette's mid colour.
        if (n->genre == TFrameArbre::gnSeparateur) {
            QPen pen(option.palette.color(QPalette::Mid));
            pen.setStyle(Qt::DotLine);
            p->setPen(pen);
            const int y = option.rect.top() + option.rect.height() / 2;
            p->drawLine(option.rect.left() + 2, y, option.rect.right() - 2, y);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const Options *opt = m_ctx.options;
        const bool choisi = option.state & QStyle::State_Selected;
        const bool menu = int(index.internalId()) == m_modele.m_noeudMenu;
        // A server with new forums is drawn bold.
        if (n->genre == TFrameArbre::gnServeur && n->serveur->NouveauxForums)
            o.font.setBold(true);
        // Everything but a forum row, or any row without options, uses the standard painting.
        if (n->genre != TFrameArbre::gnForum || !opt) {
            QStyledItemDelegate::paint(p, o, index);
            return;
        }
        const TUnForum &f = *n->forum;
        // The text is cleared so the style draws only the background, selection and picture.
        o.text.clear();
        // Background, selection and picture; the text is drawn below in two colours.
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, option.widget);
        QRect zone = option.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &o, option.widget);
        QFont police = option.font;
        police.setBold(nomEnGras(f, *opt));
        police.setItalic(menu);
        // White on a selected row; the menu row's green is applied after and wins even on a
        // selected row.
        QColor couleur = choisi ? QColor(Qt::white) : colourFrom(couleurNom(f, *opt));
        if (menu)
            couleur = QColor(0, 128, 0);
        const TCompteursForum c = compteursForum(f, *opt);
        const QFont normale = option.font;
        const QFontMetrics fm(normale);
        const QFontMetrics fmNom(police);
        // The name is cut so the counts keep their room; see nomDevantCompteurs.
        const QString nom = TFrameArbre::nomDevantCompteurs(n->libelle, fmNom, fm.horizontalAdvance(c.texte), zone.width());
        p->save();
        p->setFont(police);
        p->setPen(couleur);
        p->drawText(zone, Qt::AlignVCenter | Qt::TextSingleLine, nom);
        // The counts start two spaces after the name as drawn in the name's font.
        int x = zone.left() + fmNom.horizontalAdvance(nom + QStringLiteral("  "));
        p->setFont(normale);
        auto ecrire = [&](const QString &t, const QColor &col) {
            p->setPen(choisi ? QColor(Qt::white) : col);
            // Each piece gets a rectangle as wide as its advance plus one pixel, and x moves on by
            // that advance.
            p->drawText(QRect(x, zone.top(), fm.horizontalAdvance(t) + 1, zone.height()), Qt::AlignVCenter | Qt::TextSingleLine, t);
            x += fm.horizontalAdvance(t);
        };
        // The text is taken to hold one character before premier: with texte "(12/40)" and premier
        // "12", "(" is drawn, then "12" in the alert colour, then mid(3) gives "/40)".
        if (c.cas == TCompteursForum::ccSynchro) {
            ecrire(QStringLiteral("("), colourFrom(c.couleur));
            ecrire(c.premier, colourFrom(couleurAlerte(f.Couleurs, *opt)));
            ecrire(c.texte.mid(1 + c.premier.size()), colourFrom(c.couleur));
        } else {
            ecrire(c.texte, colourFrom(c.couleur));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const ModeleArbreForums::Noeud *n = m_modele.noeud(index);
        // Separator rows are half height, at least 4 pixels; other rows are at least 14 pixels
        // high.
        if (n && n->genre == TFrameArbre::gnSeparateur)
            return QSize(s.width(), std::max(4, s.height() / 2));
        s.setHeight(std::max(s.height(), 16 - 2));
        return s;
    }

private:
    AppContext &m_ctx;
    ModeleArbreForums &m_modele;
};

// Room for the name is the width minus the counts minus two spaces, e.g. 300 - 80 - 10 = 210. A
// longer name is cut in the middle to that room, but never below a third of the width: with a
// width of 90 and counts of 80 the room is 0, so the name gets 30.
QString TFrameArbre::nomDevantCompteurs(const QString &nom, const QFontMetrics &police, int largeurCompteurs, int largeur)
{
    const int place = largeur - largeurCompteurs - police.horizontalAdvance(QStringLiteral("  "));
    if (police.horizontalAdvance(nom) <= place)
        return nom;
    return police.elidedText(nom, Qt::ElideMiddle, std::max(place, largeur / 3));
}

TFrameArbre::TFrameArbre(AppContext &ctx, TMonServeur &registre, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_registre(registre), ui(std::make_unique<Ui::TFrameArbre>())
{
    ui->setupUi(this);
    m_modele = new ModeleArbreForums(ctx, registre, this);
    QTreeView *v = ui->VirtualTV;
    v->setModel(m_modele);
    v->setItemDelegate(new DelegueArbreForums(ctx, *m_modele, this));
    // Another picture set shows at once.
    connect(&avisImagesArbres(), &AvisImagesArbres::changees, v->viewport(), qOverload<>(&QWidget::update));
    v->setDropIndicatorShown(true);
    // One column as wide as the zone: a long name is cut so that its counts stay in view (its tip
    // has it whole), with no sideways scrolling.
    v->header()->setStretchLastSection(true);
    v->header()->setSectionResizeMode(QHeaderView::Stretch);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setAcceptDrops(true);
    // Programmatic moves of the current row are made with m_occupe set, so only user moves reach
    // choisir.
    connect(v->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
        if (!m_occupe)
            choisir(i);
    });
    // The open state of a server's branch is kept in the server (the registry saves it).
    connect(v, &QTreeView::expanded, this, [this](const QModelIndex &i) {
        // m_occupe keeps restores and automatic opening from overwriting the stored state.
        if (!m_occupe && genre(i) == gnServeur)
            serveur(i)->Marque = true;
    });
    connect(v, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        if (!m_occupe && genre(i) == gnServeur)
            serveur(i)->Marque = false;
    });
    // The forum is null for rows that are not forums.
    connect(v, &QTreeView::doubleClicked, this, [this](const QModelIndex &i) { emit doubleClic(forum(i)); });
    connect(v, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex i = ui->VirtualTV->indexAt(pos);
        // The menu is owned by the unique_ptr and freed when exec returns.
        if (auto menu = menuContextuel(i))
            menu->exec(ui->VirtualTV->viewport()->mapToGlobal(pos));
    });
    Construire();
}

TFrameArbre::~TFrameArbre() = default;

QTreeView *TFrameArbre::vue() const
{
    return ui->VirtualTV;
}

void TFrameArbre::restaurerBranches()
{
    QTreeView *v = ui->VirtualTV;
    // Set so that the expansions below do not write back into Marque.
    m_occupe = true;
    const QModelIndex serveurs = indexGroupe(gnGroupeServeurs);
    v->expand(serveurs);
    const QModelIndex local = indexGroupe(gnGroupeLocal);
    v->expand(local);
    for (const QModelIndex &g : {serveurs, local})
        for (int r = 0; r < m_modele->rowCount(g); ++r) {
            const QModelIndex s = m_modele->index(r, 0, g);
            if (serveur(s) && serveur(s)->Marque)
                v->expand(s);
        }
    // Opens every row under the local group, with no effect on Marque since m_occupe is still set.
    if (m_ctx.options && m_ctx.options->OuvrirBrancheLocal)
        v->expandRecursively(local);
    m_occupe = false;
}

void TFrameArbre::Construire()
{
    m_occupe = true;
    // construire restarts the ids from 0, so marks left from the previous build would hide new
    // rows; they are cleared first.
    m_modele->m_supprimes.clear();
    m_modele->construire();
    m_occupe = false;
    // Branches are restored after the rebuild, as the reset closed them all.
    restaurerBranches();
}

void TFrameArbre::AfficherServeur(TUnServeur *s, bool ajouter)
{
    if (!s || s->estDefaut())
        return;
    const int n = m_modele->noeudServeur(s->Code);
    if (!ajouter) {
        // Taking out the server row takes its forum rows with it.
        m_modele->retirer(n);
        return;
    }
    // A server already shown is left as it is.
    if (n >= 0)
        return;
    const bool vrai = ModeleArbreForums::estVrai(*s);
    const int groupe = m_modele->noeudGroupe(vrai ? gnGroupeServeurs : gnGroupeLocal);
    // Without its group row nothing is added.
    if (groupe < 0)
        return;
    m_modele->inserer(groupe, gnServeur, s, nullptr, libelleServeur(*s));
    for (int i = 0; i < m_registre.NbForums(); ++i) {
        TUnForum *f = m_registre.Forum(i);
        // Each forum insert re-sorts on its own; the final retrier covers a server with no forums.
        if (f && f->Abonne && f->Serveur == s->Code)
            AfficherForum(f, true);
    }
    m_modele->retrier();
    // The branch opens only if it was stored open, with m_occupe set so the state is not
    // rewritten.
    if (s->Marque) {
        m_occupe = true;
        ui->VirtualTV->expand(indexServeur(s));
        m_occupe = false;
    }
}

void TFrameArbre::AfficherForum(TUnForum *f, bool ajouter)
{
    if (!f)
        return;
    if (ajouter) {
        const int s = m_modele->noeudServeur(f->Serveur);
        if (s < 0 || m_modele->noeudForum(f) >= 0)
            return;
        m_modele->inserer(s, gnForum, nullptr, f, f->nomAffiche());
        if (f->Separateur)
            m_modele->inserer(s, gnSeparateur, nullptr, f, QStringLiteral("_"));
        m_modele->retrier();
    } else {
        // Both the separator row and the forum row go; a missing separator gives -1, which retirer
        // ignores.
        m_modele->retirer(m_modele->noeudForum(f, gnSeparateur));
        m_modele->retirer(m_modele->noeudForum(f));
    }
}

void TFrameArbre::Rafraichir(TUnServeur *s, TUnForum *f, bool selectionner)
{
    if (f) {
        const QModelIndex i = indexForum(f);
        if (i.isValid()) {
            // Repaints the row so its counts and picture are read again.
            emit m_modele->dataChanged(i, i);
            // With the option set, a forum that has something synchronised opens its server's
            // branch.
            if (m_ctx.options && m_ctx.options->OuvrirBrancheServeurAuto && f->NbSynchro > 0)
                ui->VirtualTV->expand(i.parent());
            if (selectionner) {
                // Selecting here emits no forumChoisi, because m_occupe is set.
                m_occupe = true;
                ui->VirtualTV->setCurrentIndex(i);
                ui->VirtualTV->scrollTo(i);
                m_occupe = false;
            }
        }
    } else if (s) {
        const QModelIndex i = indexServeur(s);
        // A server refresh repaints all its child rows.
        if (i.isValid() && m_modele->rowCount(i) > 0)
            emit m_modele->dataChanged(m_modele->index(0, 0, i), m_modele->index(m_modele->rowCount(i) - 1, 0, i));
    }
    // Re-sorts in every case, as the order values may have changed.
    m_modele->retrier();
}

void TFrameArbre::setForumEnSynchro(int numero)
{
    const int ancien = m_modele->m_enSynchro;
    m_modele->m_enSynchro = numero;
    // Both the previous and the new forum are repainted so their pictures change together.
    for (int n : {ancien, numero})
        if (TUnForum *f = m_registre.ForumSelonNumero(n))
            Rafraichir(nullptr, f, false);
}

QModelIndex TFrameArbre::indexForum(const TUnForum *f) const
{
    return m_modele->indexNoeud(m_modele->noeudForum(f), 0);
}

QModelIndex TFrameArbre::indexServeur(const TUnServeur *s) const
{
    return s ? m_modele->indexNoeud(m_modele->noeudServeur(s->Code), 0) : QModelIndex();
}

QModelIndex TFrameArbre::indexGroupe(TGenreNoeud g) const
{
    return m_modele->indexNoeud(m_modele->noeudGroupe(g), 0);
}

int TFrameArbre::genre(const QModelIndex &i) const
{
    const auto *n = m_modele->noeud(i);
    return n ? n->genre : -1;
}

TUnForum *TFrameArbre::forum(const QModelIndex &i) const
{
    const auto *n = m_modele->noeud(i);
    return n ? n->forum : nullptr;
}

TUnServeur *TFrameArbre::serveur(const QModelIndex &i) const
{
    const auto *n = m_modele->noeud(i);
    if (!n)
        return nullptr;
    if (n->serveur)
        return n->serveur;
    // Forum and separator rows get their server through the registry by code; group rows give
    // null.
    return n->forum ? m_registre.ServeurSelonCode(n->forum->Serveur) : nullptr;
}

QString TFrameArbre::libelle(const QModelIndex &i) const
{
    const auto *n = m_modele->noeud(i);
    return n ? n->libelle : QString();
}

QString TFrameArbre::compteurs(const QModelIndex &i) const
{
    const auto *n = m_modele->noeud(i);
    return n && n->genre == gnForum && m_ctx.options ? compteursForum(*n->forum, *m_ctx.options).texte : QString();
}

void TFrameArbre::choisir(const QModelIndex &i)
{
    switch (genre(i)) {
    case gnServeur: emit serveurChoisi(serveur(i)); break;
    case gnForum: emit forumChoisi(forum(i)); break;
    // The values passed for the two groups are handed on as they are.
    case gnGroupeServeurs: emit groupeChoisi(2); break;
    case gnGroupeLocal: emit groupeChoisi(8); break;
    default: break;
    }
}

void TFrameArbre::deplacerForum(TUnForum *f, int sens)
{
    if (!f)
        return;
    const QModelIndex i = indexForum(f);
    const QModelIndex p = i.parent();
    // The neighbour among the forums of the server (separators skipped).
    for (int r = i.row() + sens; r >= 0 && r < m_modele->rowCount(p); r += sens) {
        const QModelIndex j = m_modele->index(r, 0, p);
        if (genre(j) != gnForum)
            continue;
        std::swap(f->Ordre, forum(j)->Ordre);
        // Equal values would not move anything, so f is pushed one step: e.g. both at 5, moving
        // up, f becomes 4 and sorts first.
        if (f->Ordre == forum(j)->Ordre)
            f->Ordre += sens;
        m_registre.ClasserForums();
        m_registre.ModifForums = true;
        m_modele->retrier();
        emit forumsModifies();
        return;
    }
}

bool TFrameArbre::deposer(TUnForum *f, const QModelIndex &cible)
{
    const auto *n = m_modele->noeud(cible);
    if (!f || !n)
        return false;
    TUnServeur *s = serveur(cible);
    // A forum can only be dropped within its own server.
    if (!s || s->Code != f->Serveur)
        return false;
    if (n->genre == gnServeur) {
        // Dropped on the server row: order 0, ahead of the others unless they also have 0, in
        // which case Nom decides.
        f->Ordre = 0;
    } else if (n->genre == gnForum || n->genre == gnSeparateur) {
        // Dropping a forum on itself, or on its own separator, changes nothing.
        if (n->forum == f)
            return false;
        // Taking the target's place pushes the target and those after it down by one.
        const int place = n->forum->Ordre;
        for (int k = 0; k < m_registre.NbForums(); ++k) {
            TUnForum *g = m_registre.Forum(k);
            // E.g. with the target at 3, forums at 3 and 4 move to 4 and 5 and f takes 3.
            if (g != f && g->Abonne && g->Serveur == f->Serveur && g->Ordre >= place)
                ++g->Ordre;
        }
        f->Ordre = place;
    } else {
        // Drops on group rows are refused.
        return false;
    }
    m_registre.ClasserForums();
    m_registre.ModifForums = true;
    m_modele->retrier();
    emit forumsModifies();
    return true;
}

std::unique_ptr<QMenu> TFrameArbre::menuContextuel(const QModelIndex &i)
{
    const int g = genre(i);
    TUnServeur *s = serveur(i);
    TUnForum *f = g == gnForum ? forum(i) : nullptr;
    // Server and forum entries are enabled only for a real server, code below 10000, on a server
    // or forum row.
    const bool vrai = s && s->VraiServeur && s->Code < 10000 && (g == gnServeur || g == gnForum);
    const bool forumVrai = vrai && f;
    auto menu = std::make_unique<QMenu>(this);
    // Each entry is named, enabled or not, and connected; the handlers keep s and f as they were
    // when the menu opened.
    auto action = [&](const char *nom, const QString &texte, bool actif, auto fn) {
        QAction *a = menu->addAction(texte);
        a->setObjectName(QString::fromLatin1(nom));
        a->setEnabled(actif);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    action("MnuProprieteServeur", rs("[farb04]Propriété du serveur") + (s ? QLatin1Char(' ') + s->NomLocal : QString()), vrai,
           [this, s] { emit proprietesServeur(s); });
    action("MnuListeForums", QStringLiteral("Liste des forums du serveur"), vrai, [this, s] { emit listeForums(s); });
    menu->addSeparator();
    action("MnuProprieteForum", rs("[farb03]Propriété du forum") + (f ? QLatin1Char(' ') + f->nomAffiche() : QString()),
           forumVrai, [this, f] { emit proprietesForum(f); });
    action("MnuSupprimerAbonnement", QStringLiteral("Supprimer l'abonnement au forum"), forumVrai, [this, f] {
        // Without an asker, or without a yes, the subscription stays.
        if (!m_ctx.asker
            || m_ctx.asker->question(rsf("[farb01]Supprimer l'abonnement au forum \"%s\" ?", {f->Nom})) != Answer::Yes)
            return;
        // If the forum being removed is current, the first root row becomes current under
        // m_occupe, so no selection signal fires.
        if (forum(ui->VirtualTV->currentIndex()) == f) {
            m_occupe = true;
            ui->VirtualTV->setCurrentIndex(m_modele->index(0, 0));
            m_occupe = false;
        }
        AfficherForum(f, false);
        m_registre.Abonner(f->Numero, false);
        // The forum is left unsynchronised as well as unsubscribed.
        f->TypeSynchro = tsPasSynchro;
        m_registre.ModifForums = true;
        emit forumsModifies();
    });
    QMenu *synchro = menu->addMenu(QStringLiteral("Synchronisation du forum"));
    synchro->setObjectName(QStringLiteral("MnuSynchronisation"));
    synchro->setEnabled(forumVrai);
    // The exclusive group keeps one mode checked; the checked one is the forum's current type.
    auto *groupe = new QActionGroup(synchro);
    const char *const modes[] = {"Pas de synchronisation", "Récupérer le nombre de nouveaux messages",
                                 "Récupérer les nouveaux en-têtes", "Récupérer les en-têtes + les corps"};
    for (int m = 0; m < 4; ++m) {
        QAction *a = synchro->addAction(QString::fromUtf8(modes[m]));
        a->setObjectName(QStringLiteral("MnuSynchro") + QString::number(m));
        a->setCheckable(true);
        a->setChecked(f && int(f->TypeSynchro) == m);
        groupe->addAction(a);
        connect(a, &QAction::triggered, this, [this, f, m] {
            // Mode m is the type's value; ParcoursCtrlU is set for every mode but 0.
            f->TypeSynchro = TTypeSynchro(m);
            f->ParcoursCtrlU = m > 0;
            m_registre.ModifForums = true;
            Rafraichir(nullptr, f, false);
            emit forumsModifies();
        });
    }
    QAction *haut = action("MnuMonterForum", QStringLiteral("Déplacer le forum vers le haut"), forumVrai,
                           [this, f] { deplacerForum(f, -1); });
    // The shortcuts are shown on the entries and work only while the menu is open.
    haut->setShortcut(QKeySequence(QStringLiteral("Alt+Up")));
    QAction *bas = action("MnuDescendreForum", QStringLiteral("Déplacer le forum vers le bas"), forumVrai,
                          [this, f] { deplacerForum(f, 1); });
    bas->setShortcut(QKeySequence(QStringLiteral("Alt+Down")));
    menu->addSeparator();
    action("MnuAjouterSeparateur", QStringLiteral("Ajouter un séparateur après le forum"), f && !f->Separateur, [this, f] {
        f->Separateur = true;
        // The separator row is added under the server row and then sorted after its forum.
        m_modele->inserer(m_modele->noeudServeur(f->Serveur), gnSeparateur, nullptr, f, QStringLiteral("_"));
        m_modele->retrier();
        m_registre.ModifForums = true;
        emit forumsModifies();
    });
    action("MnuSupprimerSeparateur", QStringLiteral("Supprimer le séparateur après le forum"), f && f->Separateur, [this, f] {
        f->Separateur = false;
        m_modele->retirer(m_modele->noeudForum(f, gnSeparateur));
        m_registre.ModifForums = true;
        emit forumsModifies();
    });
    // The row stays drawn italic and green while its menu is open.
    m_modele->m_noeudMenu = i.isValid() ? int(i.internalId()) : -1;
    // Clears the menu row and repaints, both when the menu hides and when it is destroyed.
    auto finMenu = [this] {
        m_modele->m_noeudMenu = -1;
        ui->VirtualTV->viewport()->update();
    };
    connect(menu.get(), &QMenu::aboutToHide, this, finMenu);
    connect(menu.get(), &QObject::destroyed, this, finMenu);
    return menu;
}

} // namespace vostrel
