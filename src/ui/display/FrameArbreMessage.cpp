#include "display/FrameArbreMessage.h"

#include "display/PeintreArbre.h"
#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/IconesVostrel.h"
#include "shell/Log.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/Conversations.h"
#include "store/MonForum.h"
#include "store/UnForum.h"
#include "ui_FrameArbreMessage.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStaticText>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QtMath>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

namespace vostrel {

// Paints cells as plain text with the model's style and colours: no style engine in the loop, one
// model call per cell, the sixteen fonts of the styles and their metrics made once. A cell's text
// is laid out once while it stays on screen: the elided, laid-out text is kept with the text it
// came from, and drawn again as long as the model gives the same text for the same width and
// font (the comparison makes a stale entry impossible, whatever changed the record).
class DelegueArbreMessage : public QStyledItemDelegate {
public:
    DelegueArbreMessage(AppContext &ctx, QObject *parent) : QStyledItemDelegate(parent), m_ctx(ctx) {}

    // A new paint pass of the view: entries no pass has used for a while go.
    void nouvellePasse() const
    {
        ++m_passe;
        if (m_textes.size() <= kEntreesMax)
            return;
        for (auto it = m_textes.begin(); it != m_textes.end();)
            it = m_passe - it->passe > kPassesGardees ? m_textes.erase(it) : std::next(it);
    }
    // Another forum: nothing kept is of use any more.
    void oublierTextes() const { m_textes.clear(); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *modele = qobject_cast<const TModeleArbreMessage *>(index.model());
        if (!modele)
            return;
        TModeleArbreMessage::TApparenceCellule &a = m_cellule;
        modele->apparence(index, a);
        const Options *o = m_ctx.options;
        const bool choisi = option.state & QStyle::State_Selected;
        const int col = index.column();
        const QRect r = option.rect;
        if (choisi) {
            p->fillRect(r, option.palette.brush(QPalette::Highlight));
        } else if (a.couleurFond != Options::kNoColour) {
            p->fillRect(r, couleur(a.couleurFond));
        } else if (o && o->FondTreeView2 != o->FondTreeView && a.flagRacine == 1) {
            p->fillRect(r, couleur(o->FondTreeView2));
        }
        if (col <= 2) {
            if (a.image >= 0) {
                const QPixmap px = imageMessage(a.image);
                p->drawPixmap(r.x() + (r.width() - px.width()) / 2, r.y() + (r.height() - px.height()) / 2, px);
            }
        } else if (!a.texte.isEmpty()) {
            const Police &pol = police(option.font, a.style);
            QColor encre = option.palette.color(choisi ? QPalette::HighlightedText : QPalette::Text);
            if (a.couleurTexte != Options::kNoColour && (!choisi || (o && o->SelectionCouleur)))
                encre = couleur(a.couleurTexte);
            const QRect zone = r.adjusted(3, 0, -3, 0);
            TexteCellule &t = texteCellule(*modele, index, a.texte, pol, a.style, zone.width());
            int x = zone.x();
            if (a.alignement & (Qt::AlignRight | Qt::AlignHCenter)) {
                if (t.avance < 0)
                    t.avance = pol.metriques.horizontalAdvance(t.coupe);
                const int libre = zone.width() - t.avance;
                x += (a.alignement & Qt::AlignRight) ? libre : libre / 2;
            }
            const int y = zone.y() + (zone.height() - pol.metriques.height()) / 2;
            // The painter keeps our font between cells (the view draws with its style's own);
            // only the pen goes back.
            if (m_policePeintre != &pol || p->font() != pol.font) {
                p->setFont(pol.font);
                m_policePeintre = &pol;
            }
            const QPen ancien = p->pen();
            p->setPen(encre);
            if (t.texte)
                p->drawStaticText(x, y, *t.texte);
            else
                p->drawText(x, y + pol.metriques.ascent(), t.coupe);
            p->setPen(ancien);
        }
        if (o && o->TraitSeparationConversation && a.finConversation
            && (!o->TraitSeparationUneColonne || col == m_colonnePrincipale)) {
            QPen pen(couleur(o->CouleurTraitSeparation));
            pen.setStyle(Qt::PenStyle(std::clamp(int(o->TypeTraitSeparation) + 1, 1, 5)));
            const QPen ancien = p->pen();
            p->setPen(pen);
            p->drawLine(r.bottomLeft(), r.bottomRight());
            p->setPen(ancien);
        }
    }
    int m_colonnePrincipale = 3;

private:
    static constexpr qsizetype kEntreesMax = 4000;  // a few screens of cells
    static constexpr quint32 kPassesGardees = 8;

    struct Police {
        QFont font;
        QFontMetrics metriques;
        int largeurMax;
        quint32 generation;
    };
    struct CleCellule {
        const void *ligne;  // the row's record (a record may show as a root and below it)
        bool racine;
        int colonne;
        bool operator==(const CleCellule &c) const { return ligne == c.ligne && racine == c.racine && colonne == c.colonne; }
    };
    friend size_t qHash(const CleCellule &c, size_t graine) { return qHashMulti(graine, c.ligne, c.racine, c.colonne); }
    struct TexteCellule {
        QString source;   // the model's text it was made from
        QString coupe;    // elided to the room
        std::optional<QStaticText> texte;  // laid out, from the second paint on
        int largeur = -1; // the room it was elided to
        int style = -1;
        quint32 generation = 0;
        int avance = -1;  // drawn width, measured when an alignment needs it
        quint32 passe = 0;
    };

    // A cell's text: elided when first seen and drawn directly (a scroll shows each row once);
    // laid out for good when it is painted again with the same text, room and font.
    TexteCellule &texteCellule(const TModeleArbreMessage &modele, const QModelIndex &index, const QString &texte,
                               const Police &pol, int style, int largeur) const
    {
        TexteCellule &t = m_textes[CleCellule{modele.message(index), modele.estRacine(index), index.column()}];
        t.passe = m_passe;
        if (t.largeur == largeur && t.style == style && t.generation == pol.generation && t.source == texte) {
            if (!t.texte) {
                t.texte.emplace();
                t.texte->setTextFormat(Qt::PlainText);  // a subject with "<" stays text
                t.texte->setText(t.coupe);
                t.texte->prepare(QTransform(), pol.font);
            }
            return t;
        }
        t.source = texte;
        t.largeur = largeur;
        t.style = style;
        t.generation = pol.generation;
        t.texte.reset();
        t.avance = -1;
        // Short texts (dates, sizes, counts) that fit even in the widest glyphs need no elision.
        const bool tient = qsizetype(pol.largeurMax) * texte.size() <= largeur;
        t.coupe = tient ? texte : pol.metriques.elidedText(texte, Qt::ElideRight, largeur);
        return t;
    }

    // The view's font with style bits (1 bold, 2 italic, 4 underline, 8 strike-out), made once.
    const Police &police(const QFont &base, int style) const
    {
        if (base != m_base) {
            m_base = base;
            ++m_generationPolices;
            for (auto &pol : m_polices)
                pol.reset();
        }
        std::optional<Police> &pol = m_polices[size_t(style & 15)];
        if (!pol) {
            QFont f = base;
            f.setBold(style & 1);
            f.setItalic(style & 2);
            f.setUnderline(style & 4);
            f.setStrikeOut(style & 8);
            // Subjects and names need no ligatures or kerning: scripts that must be shaped
            // still are, the others skip the shaper, which is most of a cell's cost.
            f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
            const QFontMetrics fm(f);
            pol.emplace(Police{f, fm, fm.maxWidth(), m_generationPolices});
        }
        return *pol;
    }

    // 0x00BBGGRR colours, the last one converted kept (rows share their colours).
    QColor couleur(uint32_t valeur) const
    {
        if (valeur != m_valeurCouleur) {
            m_valeurCouleur = valeur;
            m_couleur = colourFrom(valeur);
        }
        return m_couleur;
    }

    AppContext &m_ctx;
    mutable TModeleArbreMessage::TApparenceCellule m_cellule;
    mutable QFont m_base;
    mutable quint32 m_generationPolices = 1;
    mutable const Police *m_policePeintre = nullptr;
    mutable std::array<std::optional<Police>, 16> m_polices;
    mutable QHash<CleCellule, TexteCellule> m_textes;
    mutable quint32 m_passe = 0;
    mutable uint32_t m_valeurCouleur = Options::kNoColour;
    mutable QColor m_couleur;
};

// The view's style, less the empty row panel it asks for under every cell: the cells paint their
// own background, so only selected and alternate rows need the style's panel.
class StyleArbreMessage : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement e, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        if (e == PE_PanelItemViewRow) {
            const auto *vopt = qstyleoption_cast<const QStyleOptionViewItem *>(opt);
            if (vopt && !(vopt->state & State_Selected) && !(vopt->features & QStyleOptionViewItem::Alternate))
                return;
        }
        QProxyStyle::drawPrimitive(e, opt, p, w);
    }
};

TFrameArbreMessage::TFrameArbreMessage(AppContext &ctx, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), ui(std::make_unique<Ui::TFrameArbreMessage>())
{
    ui->setupUi(this);
    m_modele = new TModeleArbreMessage(ctx, this);
    m_modele->estDeploye = [this](const QModelIndex &i) { return ui->VirtualTV->isExpanded(i); };
    m_delegue = new DelegueArbreMessage(ctx, this);
    QTreeView *v = ui->VirtualTV;
    v->setModel(m_modele);
    v->setItemDelegate(m_delegue);
    // On a copy of the application's own style (the proxy owns it).
    auto *style = new StyleArbreMessage(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(this);
    v->setStyle(style);
    // Another picture set shows at once.
    connect(&avisImagesArbres(), &AvisImagesArbres::changees, v->viewport(), qOverload<>(&QWidget::update));
    // A row's state is worked out once per paint pass.
    v->viewport()->installEventFilter(this);
    v->installEventFilter(this);
    m_horloge.start();
    v->header()->setSectionsClickable(true);
    v->header()->setSectionsMovable(true);
    v->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    v->header()->setSortIndicatorShown(true);
    appliquerColonnes();

    connect(v->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (m_occupe)
            return;
        if (m_ctx.notifier)
            m_ctx.notifier->debugLog(QStringLiteral("TVChange"),
                                     QStringLiteral("bInit=false, Nodenil=") + (i.isValid() ? QStringLiteral("false") : QStringLiteral("true")));
        if (!i.isValid()) {
            if (m_ctx.notifier)
                m_ctx.notifier->debugLog(QStringLiteral("TVChange"), QStringLiteral("Node=nil, donc exit"));
            return;
        }
        emit selectionChangee(m_modele->message(i));
    });
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_occupe)
            emit selectionEtendue();
    });
    connect(v, &QTreeView::expanded, this, [this](const QModelIndex &i) {
        if (m_occupe || !m_modele->estRacine(i))
            return;
        m_modele->Ouvrir(i);
        // A conversation the user opens shows all its replies.
        m_occupe = true;
        ui->VirtualTV->expandRecursively(i);
        m_occupe = false;
    });
    connect(v, &QTreeView::doubleClicked, this, &TFrameArbreMessage::doubleClicSur);
    connect(v->header(), &QHeaderView::sectionClicked, this, &TFrameArbreMessage::clicSurEntete);
    // A column the user drags keeps its width from then on.
    connect(v->header(), &QHeaderView::sectionResized, this, [this] {
        if (!m_ajustement && QApplication::mouseButtons() != Qt::NoButton)
            m_largeursParDefaut = false;
    });
    connect(v->header(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        for (int c = 3; c < TConfigGestion::kNbColonnes; ++c) {
            const TUneColonne &col = m_modele->disposition().Colonnes[size_t(c)];
            QAction *a = menu.addAction(col.Titre + QLatin1Char('/') + col.Modele);
            a->setCheckable(true);
            a->setChecked(col.Visible);
            connect(a, &QAction::toggled, this, [this, c](bool on) { afficherColonne(c, on); });
        }
        menu.exec(ui->VirtualTV->header()->mapToGlobal(pos));
    });
}

TFrameArbreMessage::~TFrameArbreMessage() = default;

bool TFrameArbreMessage::eventFilter(QObject *objet, QEvent *e)
{
    if (e->type() == QEvent::Resize && objet == ui->VirtualTV->viewport())
        ajusterColonnePrincipale();
    if (e->type() == QEvent::Paint && objet == ui->VirtualTV->viewport()) {
        m_modele->oublierApparence();
        m_delegue->nouvellePasse();
    }
    if (e->type() == QEvent::KeyPress && objet == ui->VirtualTV) {
        // Printable keys search the sort column; the view's own search would use the column
        // the user last clicked.
        const auto *k = static_cast<QKeyEvent *>(e);
        const QString t = k->text();
        if (!t.isEmpty() && t.at(0).isPrint() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            rechercheClavier(t);
            return true;
        }
    }
    return QWidget::eventFilter(objet, e);
}

QTreeView *TFrameArbreMessage::vue() const
{
    return ui->VirtualTV;
}

void TFrameArbreMessage::appliquerColonnes()
{
    const TConfigGestion &c = m_modele->disposition();
    QHeaderView *h = ui->VirtualTV->header();
    for (int i = 0; i < TConfigGestion::kNbColonnes; ++i) {
        const TUneColonne &col = c.Colonnes[size_t(i)];
        ui->VirtualTV->setColumnHidden(i, !col.Visible);
        h->resizeSection(i, i <= 2 ? 20 : std::max(1, col.Largeur));
    }
    // Display positions in the saved order.
    std::vector<int> ordre(TConfigGestion::kNbColonnes);
    std::iota(ordre.begin(), ordre.end(), 0);
    std::stable_sort(ordre.begin(), ordre.end(), [&](int a, int b) { return c.Colonnes[size_t(a)].Position < c.Colonnes[size_t(b)].Position; });
    for (int pos = 0; pos < int(ordre.size()); ++pos)
        h->moveSection(h->visualIndex(ordre[size_t(pos)]), pos);
    ui->VirtualTV->setTreePosition(c.ColonnePrincipale);
    m_delegue->m_colonnePrincipale = c.ColonnePrincipale;
    h->setSortIndicator(c.ColonneTri, c.TriCroissant ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TFrameArbreMessage::lireColonnes()
{
    TConfigGestion &c = m_modele->disposition();
    QHeaderView *h = ui->VirtualTV->header();
    for (int i = 0; i < TConfigGestion::kNbColonnes; ++i) {
        TUneColonne &col = c.Colonnes[size_t(i)];
        col.Visible = !ui->VirtualTV->isColumnHidden(i);
        col.Position = h->visualIndex(i);
        if (i > 2 && h->sectionSize(i) > 0)
            col.Largeur = h->sectionSize(i);
    }
}

void TFrameArbreMessage::EnregistrerDisposition(int k)
{
    if (!m_ctx.config || k < 0 || k >= TConfigGestion::kNbDispositions)
        return;
    lireColonnes();
    vostrel::EnregistrerDisposition(*m_ctx.config, k, m_modele->disposition());
}

void TFrameArbreMessage::ChargerDisposition(int k)
{
    if (k == m_disposition || k < 0 || k >= TConfigGestion::kNbDispositions)
        return;
    if (m_disposition >= 0)
        EnregistrerDisposition(m_disposition);
    m_disposition = k;
    RechargerDisposition();
}

void TFrameArbreMessage::RechargerDisposition()
{
    if (m_disposition < 0)
        return;
    TConfigGestion c = TConfigGestion::parDefaut();
    if (m_ctx.config)
        vostrel::ChargerDisposition(*m_ctx.config, m_disposition, c);
    m_modele->appliquerDisposition(c);
    m_largeursParDefaut = !m_ctx.config || !LargeursEnregistrees(*m_ctx.config, m_disposition);
    appliquerColonnes();
    ajusterColonnePrincipale();
}

void TFrameArbreMessage::ajusterColonnePrincipale()
{
    if (!m_largeursParDefaut)
        return;
    // Until the user sizes a column, the subject column takes the room the others leave.
    // The last column counts at its layout's width: the header stretches it over the rest.
    QTreeView *v = ui->VirtualTV;
    QHeaderView *h = v->header();
    const TConfigGestion &c = m_modele->disposition();
    const int principale = c.ColonnePrincipale;
    int derniere = -1;
    for (int p = h->count() - 1; p >= 0 && derniere < 0; --p)
        if (!h->isSectionHidden(h->logicalIndex(p)))
            derniere = h->logicalIndex(p);
    int autres = 0;
    for (int i = 0; i < TConfigGestion::kNbColonnes; ++i)
        if (i != principale && !h->isSectionHidden(i))
            autres += i == derniere && h->stretchLastSection() ? std::max(1, c.Colonnes[size_t(i)].Largeur) : h->sectionSize(i);
    const int largeur = std::max(c.Colonnes[size_t(principale)].Largeur, v->viewport()->width() - autres);
    if (largeur == h->sectionSize(principale))
        return;
    m_ajustement = true;
    h->resizeSection(principale, largeur);
    m_ajustement = false;
}

std::vector<TEntreeMenuColonne> TFrameArbreMessage::colonnes() const
{
    return menuColonnes(m_modele->disposition());
}

void TFrameArbreMessage::afficherColonne(int colonne, bool visible)
{
    if (colonne < 0 || colonne >= TConfigGestion::kNbColonnes)
        return;
    m_modele->disposition().Colonnes[size_t(colonne)].Visible = visible;
    ui->VirtualTV->setColumnHidden(colonne, !visible);
}

void TFrameArbreMessage::ouvrirBranches()
{
    const Options *o = m_ctx.options;
    if (!o || m_modele->grouper() == 0 || !(o->OuvrirBranches || o->OuvrirBranchesNonLues))
        return;
    if (m_ctx.notifier)
        m_ctx.notifier->status(QStringLiteral("Ouvertures des branches"));
    for (int r = 0; r < m_modele->nbRacines(); ++r) {
        const QModelIndex i = m_modele->index(r, 0);
        if (!m_modele->hasChildren(i))
            continue;
        if (o->OuvrirBranches || m_modele->conversationNonLue(i)) {
            m_modele->Ouvrir(i);
            ui->VirtualTV->expandRecursively(i);
        }
    }
}

void TFrameArbreMessage::Remplir(TMonForum *forum, const TOptionAffichage &vue, bool dossierLocal, bool changementForum,
                                 bool selectionNonLu)
{
    if (forum != m_forumSuivi) {
        // Thread repairs of the store shown move their rows here.
        disconnect(m_reparations);
        m_forumSuivi = forum;
        if (forum)
            m_reparations = connect(forum, &TMonForum::OnReconstruitArborescence, this,
                                    [this](TUnMessageMem *x, int ancOrigine, int, bool info) {
                                        if (m_modele->forum() == m_forumSuivi)
                                            ArbreChangePere(x, ancOrigine, info);
                                    });
    }
    m_delegue->oublierTextes();
    m_occupe = true;
    m_modele->Remplir(forum, vue, dossierLocal);
    ouvrirBranches();
    m_occupe = false;
    if (changementForum && m_modele->disposition().TriCroissant) {
        const QModelIndex d = m_modele->dernier();
        if (d.isValid())
            ui->VirtualTV->scrollTo(d);
    }
    if (selectionNonLu)
        NextUnread(true, true, true);
}

void TFrameArbreMessage::Integrer(TUnMessageMem *m)
{
    const QModelIndex aOuvrir = m_modele->Integrer(m);
    if (aOuvrir.isValid()) {
        m_modele->Ouvrir(aOuvrir);
        ui->VirtualTV->expand(aOuvrir);
    }
}

void TFrameArbreMessage::ArbreChangePere(TUnMessageMem *x, int ancOrigine, bool info)
{
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(QStringLiteral("ArbreChangePere"), QStringLiteral("Changement de père"));
    QTreeView *v = ui->VirtualTV;
    // A row that was open stays open where it lands.
    const QModelIndex avant = x ? m_modele->indexDe(x->Numero) : QModelIndex();
    const bool ouvert = avant.isValid() && v->isExpanded(avant);
    // The focus leaves the row while it moves and comes back to it afterwards, also when the
    // selected row lies below x's and moves with it.
    const QModelIndex courant = v->currentIndex();
    TUnMessageMem *choisi = m_modele->message(courant);
    bool suivre = false;
    for (QModelIndex q = courant.siblingAtColumn(0); x && avant.isValid() && q.isValid() && !suivre; q = m_modele->parent(q))
        suivre = q == avant;
    // The selected message stays selected: its new conversation is built so it has a row there.
    info = info || suivre;
    if (suivre) {
        m_occupe = true;
        v->selectionModel()->clear();
        m_occupe = false;
    }
    QModelIndex nouveau;
    try {
        nouveau = m_modele->ArbreChangePere(x, ancOrigine, info);
    } catch (const std::exception &e) {
        if (m_ctx.log)
            m_ctx.log->logException(QString::fromUtf8(e.what()), objectName(), QStringLiteral("ArbreChangePere"));
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    m_occupe = true;
    if (ouvert && nouveau.isValid())
        v->expand(nouveau);
    if (suivre && choisi) {
        const QModelIndex i = choisi == x ? nouveau : m_modele->indexDe(choisi->Numero);
        if (i.isValid())
            selectionnerIndex(i);
    }
    m_occupe = false;
}

TUnMessageMem *TFrameArbreMessage::messageSelectionne() const
{
    return m_modele->message(ui->VirtualTV->currentIndex());
}

void TFrameArbreMessage::selectionnerIndex(const QModelIndex &i)
{
    QTreeView *v = ui->VirtualTV;
    for (QModelIndex p = m_modele->parent(i); p.isValid(); p = m_modele->parent(p))
        v->expand(p);
    v->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    v->scrollTo(i);
}

QList<TUnMessageMem *> TFrameArbreMessage::messagesSelectionnes() const
{
    const QModelIndexList lignes = ui->VirtualTV->selectionModel()->selectedRows();
    // Tree order, whatever order the ranges were made in: each row keyed once by its path.
    std::vector<std::pair<QList<int>, TUnMessageMem *>> tries;
    tries.reserve(size_t(lignes.size()));
    for (const QModelIndex &i : lignes) {
        TUnMessageMem *m = m_modele->message(i);
        if (!m)
            continue;
        QList<int> chemin;
        for (QModelIndex p = i; p.isValid(); p = m_modele->parent(p))
            chemin.prepend(p.row());
        tries.emplace_back(std::move(chemin), m);
    }
    std::sort(tries.begin(), tries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<TUnMessageMem *> messages;
    messages.reserve(qsizetype(tries.size()));
    for (const auto &t : tries)
        messages << t.second;
    return messages;
}

void TFrameArbreMessage::OuvrirTout()
{
    if (m_modele->grouper() == 0)
        return;
    QTreeView *v = ui->VirtualTV;
    TModeleArbreMessage &md = *m_modele;
    // The rows that exist keep their place when the others open: the focus and the selection are
    // kept as paths of rows and put back once the view has taken the rows anew.
    const auto chemin = [&](QModelIndex i) {
        QList<int> c;
        for (; i.isValid(); i = md.parent(i))
            c.prepend(i.row());
        return c;
    };
    const auto indexDuChemin = [&](const QList<int> &c, int colonne) {
        QModelIndex i;
        for (qsizetype k = 0; k < c.size(); ++k)
            i = md.index(c[k], k + 1 == c.size() ? colonne : 0, i);
        return i;
    };
    const QList<int> courant = chemin(v->currentIndex().siblingAtColumn(0));
    struct Plage {
        QList<int> parent;
        int haut, bas, gauche, droite;
    };
    std::vector<Plage> plages;
    for (const QItemSelectionRange &r : v->selectionModel()->selection())
        plages.push_back({chemin(r.parent()), r.top(), r.bottom(), r.left(), r.right()});
    m_occupe = true;
    md.OuvrirTout();
    v->expandAll();
    QItemSelection selection;
    for (const Plage &p : plages) {
        const QModelIndex parent = indexDuChemin(p.parent, 0);
        const QModelIndex haut = md.index(p.haut, p.gauche, parent), bas = md.index(p.bas, p.droite, parent);
        if (haut.isValid() && bas.isValid())
            selection.append(QItemSelectionRange(haut, bas));
    }
    const QModelIndex focus = courant.isEmpty() ? QModelIndex() : indexDuChemin(courant, 0);
    if (focus.isValid())
        v->selectionModel()->setCurrentIndex(focus, QItemSelectionModel::NoUpdate);
    v->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_occupe = false;
    if (focus.isValid())
        v->scrollTo(focus);
}

void TFrameArbreMessage::FermerTout()
{
    QTreeView *v = ui->VirtualTV;
    const QModelIndex courant = v->currentIndex().siblingAtColumn(0);
    const QModelIndex racine = m_modele->racineDe(courant);
    const TUnMessageMem *debut = m_modele->message(racine);
    const bool surRacine = racine.isValid() && racine == courant;
    // Closing every branch one by one costs the view a persistent index each (quadratic on large
    // forums); the rows told again as new close them all at once.
    m_occupe = true;
    m_modele->relancerVues();
    m_occupe = false;
    const QModelIndex nouvelle = debut ? m_modele->indexDe(debut->Numero) : QModelIndex();
    if (!nouvelle.isValid()) {
        emit selectionEtendue();
        return;
    }
    if (surRacine) {
        // The message shown stays: only the selection follows.
        m_occupe = true;
        selectionnerIndex(nouvelle);
        m_occupe = false;
        emit selectionEtendue();
    } else {
        // A focused reply would be hidden: its conversation's start takes the focus.
        selectionnerIndex(nouvelle);
    }
}

int TFrameArbreMessage::SelectionnerSelon(const std::function<bool(const TUnMessageMem &)> &garder)
{
    QTreeView *v = ui->VirtualTV;
    TModeleArbreMessage &md = *m_modele;
    const TUnMessageMem *focus = messageSelectionne();
    QList<int> ouvertes;
    for (int r = 0; r < md.nbRacines(); ++r)
        if (v->isExpanded(md.index(r, 0)))
            ouvertes << r;
    // The view forgets its rows first: opening thousands of branches and replacing a large
    // selection then cost it nothing until its next layout (one at a time they are quadratic).
    m_occupe = true;
    md.relancerVues();
    for (int r : std::as_const(ouvertes))
        v->expand(md.index(r, 0));
    // Runs of neighbouring rows under one parent become one range.
    struct Plage {
        QModelIndex parent;
        int haut, bas;
    };
    std::vector<Plage> plages;
    QModelIndex premier;
    int n = 0;
    for (QModelIndex i = md.index(0, 0); i.isValid(); i = md.suivant(i, true)) {
        const TUnMessageMem *m = md.message(i);
        if (!m || !garder(*m))
            continue;
        const QModelIndex parent = md.parent(i);
        for (QModelIndex p = parent; p.isValid() && !v->isExpanded(p); p = md.parent(p))
            v->expand(p);
        if (!plages.empty() && plages.back().parent == parent && plages.back().bas + 1 == i.row())
            plages.back().bas = i.row();
        else
            plages.push_back({parent, i.row(), i.row()});
        if (!premier.isValid())
            premier = i;
        ++n;
    }
    // Each range costs the view two persistent indexes, and dropping them later (the next click)
    // is quadratic in this Qt: past kMaxPlages runs the selection stops, rather than freeze.
    if (plages.size() > kMaxPlages) {
        plages.resize(kMaxPlages);
        n = 0;
        for (const Plage &p : plages)
            n += p.bas - p.haut + 1;
        if (m_ctx.notifier) {
            const QString texte = QStringLiteral("sélection limitée à %1 messages").arg(n);
            m_ctx.notifier->debugLog(QStringLiteral("SelectionnerSelon"), texte);
            // Said where the user looks, so a partial selection is never taken for the whole.
            m_ctx.notifier->status(QStringLiteral("Sélection limitée aux %1 premiers messages").arg(n));
        }
    }
    QItemSelection selection;
    const int derniere = md.columnCount() - 1;
    for (const Plage &p : plages)
        selection.append(QItemSelectionRange(md.index(p.haut, 0, p.parent), md.index(p.bas, derniere, p.parent)));
    // The focused row stays where it was, its message shown.
    if (const QModelIndex f = focus ? md.indexDe(focus->Numero) : QModelIndex(); f.isValid())
        v->selectionModel()->setCurrentIndex(f, QItemSelectionModel::NoUpdate);
    v->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_occupe = false;
    if (premier.isValid())
        v->scrollTo(premier);
    emit selectionEtendue();
    return n;
}

bool TFrameArbreMessage::selectionner(int numero)
{
    const QModelIndex i = m_modele->indexDe(numero);
    if (!i.isValid())
        return false;
    selectionnerIndex(i);
    return true;
}

// The next row in visible order (rows below a closed row are skipped); the first row for none.
QModelIndex TFrameArbreMessage::visibleSuivant(const QModelIndex &i) const
{
    const TModeleArbreMessage &md = *m_modele;
    if (!i.isValid())
        return md.index(0, 0);
    if (md.rowCount(i) > 0 && ui->VirtualTV->isExpanded(i))
        return md.index(0, 0, i);
    QModelIndex c = i;
    while (c.isValid()) {
        const QModelIndex p = md.parent(c);
        if (c.row() + 1 < md.rowCount(p))
            return md.index(c.row() + 1, 0, p);
        c = p;
    }
    return {};
}

bool TFrameArbreMessage::rechercheClavier(const QString &frappe)
{
    const qint64 maintenant = m_horloge.elapsed();
    const bool suite = !m_frappe.isEmpty() && maintenant - m_derniereFrappe < QApplication::keyboardInputInterval();
    m_derniereFrappe = maintenant;
    m_frappe = suite ? m_frappe + frappe : frappe;
    const int colonne = m_modele->disposition().ColonneTri;
    QTreeView *v = ui->VirtualTV;
    const QModelIndex courant = v->currentIndex().sibling(v->currentIndex().row(), 0);
    // A longer burst may still match the current row; a new one starts below it.
    QModelIndex i = courant.isValid() && suite ? courant : visibleSuivant(courant);
    for (bool tour = false;;) {
        if (!i.isValid()) {
            if (tour)
                return false;
            tour = true;
            i = visibleSuivant({});
            if (!i.isValid())
                return false;
        }
        if (m_modele->texte(i.sibling(i.row(), colonne)).startsWith(m_frappe, Qt::CaseInsensitive)) {
            if (i != courant)
                selectionnerIndex(i);
            return true;
        }
        if (tour && i == courant)
            return false;
        i = visibleSuivant(i);
    }
}

QModelIndex TFrameArbreMessage::prochainNonLu(const QModelIndex &depart, bool sauterLu, bool queNonLu)
{
    TModeleArbreMessage &md = *m_modele;
    const bool groupe = md.grouper() > 0;
    auto nonLu = [&](const QModelIndex &i) {
        const TUnMessageMem *m = md.message(i);
        return m && !m->Lu;
    };
    // The first unread row below a root (opened as needed).
    auto premierNonLuDessous = [&](const QModelIndex &r) -> QModelIndex {
        md.Ouvrir(r);
        QModelIndex i = md.suivant(r, true);
        while (i.isValid() && md.racineDe(i) == r) {
            if (nonLu(i))
                return i;
            i = md.suivant(i, true);
        }
        return {};
    };
    QModelIndex i = !depart.isValid() ? md.index(0, 0) : (md.estRacine(depart) ? depart : visibleSuivant(depart));
    for (; i.isValid(); i = visibleSuivant(i)) {
        if (!groupe) {
            if (i != depart && (!queNonLu || nonLu(i)))
                return i;
            continue;
        }
        if (md.estRacine(i)) {
            const TPseudoFils *ps = md.pseudo(i);
            const bool multi = ps && ps->NbMembres() > 1 && md.vue().AfficherPseudoFils;
            if (queNonLu && !md.conversationNonLue(i))
                continue;
            if (i != depart && (!sauterLu || !queNonLu || (nonLu(i) && !multi)))
                return i;
            const QModelIndex d = premierNonLuDessous(i);
            if (d.isValid() && d != depart)
                return d;
            continue;
        }
        if (i != depart && (nonLu(i) || !queNonLu))
            return i;
    }
    return {};
}

bool TFrameArbreMessage::NextUnread(bool sauterLu, bool depuisDebut, bool queNonLu)
{
    QTreeView *v = ui->VirtualTV;
    const QModelIndex depart = depuisDebut ? QModelIndex() : v->currentIndex().sibling(v->currentIndex().row(), 0);
    const QModelIndex trouve = prochainNonLu(depart, sauterLu, queNonLu);
    if (!trouve.isValid()) {
        if (!v->currentIndex().isValid() && m_modele->nbRacines() > 0)
            selectionnerIndex(m_modele->disposition().TriCroissant ? m_modele->dernier() : m_modele->index(0, 0));
        return false;
    }
    const QModelIndex ancienne = m_modele->racineDe(depart);
    selectionnerIndex(trouve);
    if (m_ctx.options && m_ctx.options->FermerBranches && ancienne.isValid() && ancienne != m_modele->racineDe(trouve))
        v->collapse(ancienne);
    return true;
}

bool TFrameArbreMessage::ConversationNonLueSuivante()
{
    TModeleArbreMessage &md = *m_modele;
    const QModelIndex racine = md.racineDe(ui->VirtualTV->currentIndex().siblingAtColumn(0));
    for (int r = racine.isValid() ? racine.row() + 1 : 0; r < md.nbRacines(); ++r)
        if (const QModelIndex i = md.index(r, 0); md.conversationNonLue(i)) {
            selectionnerIndex(i);
            return true;
        }
    return false;
}

bool TFrameArbreMessage::Branche(int numero, bool ouvrir)
{
    TModeleArbreMessage &md = *m_modele;
    QModelIndex i = md.indexDe(numero);
    // A reply of a conversation not opened yet has no row: its start's has.
    if (!i.isValid() && ouvrir && md.forum()) {
        const TUnMessageMem *m = md.forum()->MessageSelonNumero(numero);
        const QModelIndex debut = m && m->Origine > 0 ? md.indexDe(m->Origine) : QModelIndex();
        if (!debut.isValid())
            return false;
        md.Ouvrir(debut);
        i = md.indexDe(numero);
    }
    if (!i.isValid())
        return false;
    QTreeView *v = ui->VirtualTV;
    if (!ouvrir) {
        v->collapse(i);
        return true;
    }
    if (md.estRacine(i))
        md.Ouvrir(i);
    // Its ancestors too, or the expanded row would stay hidden.
    for (QModelIndex p = i; p.isValid(); p = p.parent())
        v->expand(p);
    return true;
}

QModelIndex TFrameArbreMessage::Chercher(const QModelIndex &depuis, const TModeleArbreMessage::TParcours &options,
                                         const std::function<bool(const TUnMessageMem &)> &predicat)
{
    return m_modele->Chercher(depuis, options, predicat);
}

void TFrameArbreMessage::clicSurEntete(int colonne)
{
    emit clicEntete(colonne);
    if (!m_ctx.options || !m_ctx.options->ClicColonne) {
        // The header keeps showing the current sort.
        ui->VirtualTV->header()->setSortIndicator(m_modele->disposition().ColonneTri,
                                                  m_modele->disposition().TriCroissant ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    const TConfigGestion &c = m_modele->disposition();
    const bool croissant = colonne == c.ColonneTri ? !c.TriCroissant : c.TriCroissant;
    m_modele->sort(colonne, croissant ? Qt::AscendingOrder : Qt::DescendingOrder);
    ui->VirtualTV->header()->setSortIndicator(colonne, croissant ? Qt::AscendingOrder : Qt::DescendingOrder);
    if (ui->VirtualTV->currentIndex().isValid())
        ui->VirtualTV->scrollTo(ui->VirtualTV->currentIndex());
}

void TFrameArbreMessage::doubleClicSur(const QModelIndex &index)
{
    TUnMessageMem *m = m_modele->message(index);
    if (!m)
        return;
    const int col = index.column();
    if (m_modele->crochets().doubleClic(m, col))
        return;
    emit doubleClic(m, col);
    switch (col) {
    case 0:
        m->Suivi = !m->Suivi;
        if (m->Suivi && !m->estDebutConversation() && m_modele->forum())
            if (TUnMessageMem *d = m_modele->forum()->MessageSelonNumero(m->Origine))
                d->Suivi = true;
        m_modele->Rafraichir(m->Numero);
        m_modele->Rafraichir(m->Origine);
        break;
    case 1:
        emit basculerTelechargement(m);
        break;
    case 2:
        break;
    default:
        if (m_modele->forum() && m_modele->forum()->Forum() && m_modele->forum()->Forum()->Serveur >= 10000) {
            emit editerMessage(m);
        } else {
            const QModelIndex i = index.sibling(index.row(), 0);
            ui->VirtualTV->setExpanded(i, !ui->VirtualTV->isExpanded(i));
        }
        break;
    }
}

} // namespace vostrel
