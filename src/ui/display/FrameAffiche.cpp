/*
 * Lays out the tree, list and HTML view zones for the current layout number and forwards display
 * requests to the host entries in Hote or to the HTML view. GestionZonesAffichages rebuilds one or
 * two splitters from disposition(m_layout), making zones on demand through assurerZone;
 * appliquerTailles then sizes each two-zone splitter from the value stored under cle(layout,
 * zone), and sauverTailles writes it back when the user drags a handle. m_suspendu blocks size
 * work while splitters are torn down and rebuilt, and the event filter reapplies stored sizes on
 * every splitter resize.
 */
#include "display/FrameAffiche.h"

#include "display/FormPleinEcran.h"
#include "display/FormSource.h"
#include "display/FrameWeb.h"
#include "shell/AppContext.h"
#include "shell/ConfigStore.h"
#include "shell/Notifier.h"
#include "shell/Options.h"

#include <QEvent>
#include <QFrame>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace vostrel {

namespace {

const QString kSection = QStringLiteral("FrameAffichage");
// Splitter handle width in pixels; it is also taken off each splitter's length before sizes are
// shared out.
constexpr int kPoignee = 4;

// Config key of a zone's coefficient in a layout, e.g. layout 3, zone 2 gives "Coeff_3_2"; the
// same key with "_Max" appended holds the zone's state.
QString cle(int layout, int zone)
{
    return QStringLiteral("Coeff_%1_%2").arg(layout).arg(zone);
}

// A zone against the left or right edge splits side by side, so its splitter is horizontal; the
// top and bottom edges give a vertical one.
Qt::Orientation sensDe(BordZone b)
{
    return b == BordZone::Gauche || b == BordZone::Droite ? Qt::Horizontal : Qt::Vertical;
}

} // namespace

TFrameAffiche::TFrameAffiche(AppContext &ctx, QWidget *parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("FrameAffiche1"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
}

TFrameAffiche::~TFrameAffiche()
{
    // Set first so that resize events reaching the splitters during teardown skip
    // appliquerTailles.
    m_suspendu = true;
    // The full-screen view tells the plug-ins of its end while their host still lives.
    delete m_pleinEcran;
}

void TFrameAffiche::log(const QString &text) const
{
    // Without a notifier nothing is logged.
    if (m_ctx.notifier)
        m_ctx.notifier->debugLog(QStringLiteral("FrameAffiche"), text);
}

// A request whose host entry is not set is only logged.
void TFrameAffiche::nonTransmis(const QString &demande) const
{
    // The request text gets " (zone non disponible)" appended before it reaches the log.
    log(demande + QStringLiteral(" (zone non disponible)"));
}

void TFrameAffiche::InitialiserBase()
{
    if (Hote.InitialiserBase)
        Hote.InitialiserBase();
    else
        nonTransmis(QStringLiteral("Initialisation de la base de messages"));
}

void TFrameAffiche::AfficherForum(int numero)
{
    if (Hote.AfficherForum)
        Hote.AfficherForum(numero);
    else
        nonTransmis(QStringLiteral("Afficher le forum ") + QString::number(numero));
}

void TFrameAffiche::SelectionnerMessage(int numero)
{
    if (Hote.SelectionnerMessage)
        Hote.SelectionnerMessage(numero);
    else
        nonTransmis(QStringLiteral("Sélectionner le message ") + QString::number(numero));
}

void TFrameAffiche::RafraichirMessage(int numero)
{
    if (Hote.RafraichirMessage)
        Hote.RafraichirMessage(numero);
    else
        nonTransmis(QStringLiteral("Rafraîchir le message ") + QString::number(numero));
}

void TFrameAffiche::AffichageModifie()
{
    if (Hote.AffichageModifie)
        Hote.AffichageModifie();
    else
        nonTransmis(QStringLiteral("Affichage modifié"));
}

void TFrameAffiche::RafraichirListe()
{
    if (Hote.RafraichirListe)
        Hote.RafraichirListe();
    else
        nonTransmis(QStringLiteral("Rafraîchir la liste des messages"));
}

void TFrameAffiche::RechercherAutresForums(const QString &messageId)
{
    if (Hote.RechercherAutresForums)
        Hote.RechercherAutresForums(messageId);
    else
        nonTransmis(QStringLiteral("Rechercher dans les autres forums ") + messageId);
}

void TFrameAffiche::MessageSuivantScrolling(bool nonLu)
{
    // The HTML view handles the step itself when it exists; only without a view does the request
    // go to the host's unread search.
    if (TFrameWeb *web = FrameWeb())
        web->MessageSuivantScrolling(nonLu);
    else if (Hote.TrouveNonLu)
        Hote.TrouveNonLu(true, false, nonLu);
}

void TFrameAffiche::PleinEcran()
{
    TFrameWeb *web = FrameWeb();
    // The host's current page wins over the view's; with neither the page is empty.
    const QString page = Hote.PageCourante ? Hote.PageCourante() : web ? web->pageCourante() : QString();
    // Nothing to show: a beep instead of an empty window.
    if (page.isEmpty()) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return;
    }
    // The window deletes itself on close and m_pleinEcran is a QPointer, so after a close it is
    // null and a fresh window is made here; the hooks are therefore set on each new window.
    if (!m_pleinEcran) {
        m_pleinEcran = new TFormPleinEcran(m_ctx, window());
        // Its own view is a view like the main one to the plug-ins.
        m_pleinEcran->FrameWeb()->crochets = crochetsWeb;
    }
    // Caption and remote-image setting come from the main view; without it the caption is empty
    // and remote images are off.
    m_pleinEcran->Afficher(page, web ? web->texteInformation() : QString(), web && web->imagesDistantesPage());
}

TFormPleinEcran *TFrameAffiche::FormPleinEcran() const
{
    return m_pleinEcran;
}

void TFrameAffiche::SourceMessage()
{
    // Made once and parented to the top window; closing only hides it, so later calls reuse the
    // same window.
    if (!m_source)
        m_source = new TFormSource(m_ctx, window());
    // With no host article getter the window shows an empty text.
    m_source->Afficher(Hote.ArticleCourant ? Hote.ArticleCourant() : QByteArray());
}

TFormSource *TFrameAffiche::FormSource() const
{
    return m_source;
}

QWidget *TFrameAffiche::zone(int z) const
{
    // Out-of-range numbers give null instead of indexing past the array; a zone not yet made, or
    // deleted, is null as well.
    return z >= 0 && z <= 2 ? m_zones[z].data() : nullptr;
}

TFrameWeb *TFrameAffiche::FrameWeb() const
{
    // Null until assurerZone has made zone 2; the cast holds because assurerZone stores nothing
    // but a TFrameWeb in that slot.
    return static_cast<TFrameWeb *>(m_zones[zaWeb].data());
}

QWidget *TFrameAffiche::assurerZone(int z)
{
    // An existing zone is returned as it is; reparenting and showing are left to the caller.
    if (m_zones[z])
        return m_zones[z];
    QWidget *w = nullptr;
    if (z == zaWeb) {
        auto *web = new TFrameWeb(m_ctx, this);
        web->principal = true;
        web->actions = actionsWeb;
        // These are pointer copies made at creation, so setting charsetsWeb or crochetsWeb
        // afterwards does not reach a view already made.
        web->charsets = charsetsWeb;
        web->crochets = crochetsWeb;
        // Program links of the page ("vostrel:refresh", "formathtml", pictures) go to the article road.
        if (!web->actions.rafraichir)
            web->actions.rafraichir = [this](bool formatHtml) {
                if (!Hote.Reafficher)
                    return nonTransmis(QStringLiteral("Reafficher"));
                Options *o = m_ctx.options;
                // "formathtml": the article as the automatic format shows it, for this display only.
                const int avant = o ? o->FormatAffichageMessage : 0;
                // The format option is forced to 0 only around the Reafficher call and put back
                // right after, so the stored option is unchanged once the call returns.
                if (o && formatHtml)
                    o->FormatAffichageMessage = 0;
                Hote.Reafficher(false, false);
                if (o && formatHtml)
                    o->FormatAffichageMessage = avant;
            };
        // As for the refresh link, a handler already given in actionsWeb is kept; this default
        // only fills an empty slot.
        if (!web->actions.afficherImage)
            web->actions.afficherImage = [this](const QString &fichier) {
                if (Hote.AfficherImage)
                    Hote.AfficherImage(fichier);
                else
                    nonTransmis(QStringLiteral("AfficherImage ") + fichier);
            };
        // Tab inside the view hands the focus to the tree or list through TabFocus.
        web->surTabulation = [this] { return TabFocus(); };
        web->hote = &Hote;
        // Size commands raised by the view come back to CommandeTaille.
        connect(web, &TFrameWeb::commandeTaille, this, &TFrameAffiche::CommandeTaille);
        w = web;
    } else {
        const auto &fabrique = z == zaArbre ? fabriqueArbre : fabriqueListe;
        // A missing factory, or one that returns null, leaves a styled empty frame carrying the
        // zone's usual object name.
        w = fabrique ? fabrique(this) : nullptr;
        if (!w) {
            auto *vide = new QFrame(this);
            vide->setFrameShape(QFrame::StyledPanel);
            vide->setObjectName(z == zaArbre ? QStringLiteral("FrameArbre1") : QStringLiteral("FrameArbreMessage1"));
            w = vide;
        }
    }
    m_zones[z] = w;
    return w;
}

void TFrameAffiche::setNumFormatAffichage(int layout)
{
    if (layout == -1)
        return;
    // Out-of-range numbers are pulled into 0..50, e.g. 70 becomes 50, before the rebuild.
    m_layout = std::clamp(layout, 0, 50);
    GestionZonesAffichages();
}

void TFrameAffiche::GestionZonesAffichages()
{
    log(QStringLiteral("GestionZonesAffichages"));
    // While set, appliquerTailles does nothing, so resizes caused by the rebuild are not applied
    // to half-built splitters.
    m_suspendu = true;
    // The zones come back onto the frame before the splitters that held them go.
    for (QWidget *z : m_zones)
        if (z) {
            z->hide();
            z->setParent(this);
        }
    // m_interne sits inside m_externe, so deleting the outer splitter also deletes the inner one;
    // its QPointer is then null and the second delete does nothing.
    delete m_externe;
    delete m_interne;
    const Disposition d = disposition(m_layout);
    // f, s and t are the first, second and third places; the first place's edge decides the outer
    // split.
    const PlaceZone &f = d.places[0], &s = d.places[1], &t = d.places[2];
    auto *l = static_cast<QVBoxLayout *>(layout());
    auto nouveau = [this](Qt::Orientation sens, const char *nom) {
        auto *sp = new QSplitter(sens);
        sp->setObjectName(QString::fromLatin1(nom));
        sp->setHandleWidth(kPoignee);
        sp->setChildrenCollapsible(true);
        sp->installEventFilter(this);
        connect(sp, &QSplitter::splitterMoved, this, [this, sp] { sauverTailles(sp); });
        return sp;
    };
    auto placer = [this](QSplitter *sp, int z) {
        QWidget *w = assurerZone(z);
        sp->addWidget(w);
        w->show();
    };
    for (const PlaceZone &p : d.places)
        if (p.bord == BordZone::Cache) {
            if (p.zone == zaArbre) {
                delete m_zones[zaArbre];
            } else {
                // assurerZone makes a hidden list or view zone if it did not exist yet, so
                // FrameWeb() is available even when the layout does not show the view.
                assurerZone(p.zone)->hide();
            }
        }
    if (f.bord != BordZone::Cache) {
        m_externe = nouveau(sensDe(f.bord), "SplitterExterne");
        // A zone against the left or top edge goes before the rest, one against the right or
        // bottom edge after.
        const bool premierDevant = f.bord == BordZone::Gauche || f.bord == BordZone::Haut;
        if (premierDevant)
            placer(m_externe, f.zone);
        // With the third place hidden the second zone sits directly in the outer splitter;
        // otherwise an inner splitter, oriented by the second place's edge, holds the second and
        // third zones.
        if (t.bord == BordZone::Cache) {
            placer(m_externe, s.zone);
        } else {
            m_interne = nouveau(sensDe(s.bord), "SplitterInterne");
            placer(m_interne, s.zone);
            placer(m_interne, t.zone);
            m_externe->addWidget(m_interne);
        }
        if (!premierDevant)
            placer(m_externe, f.zone);
        // The zone that fills its splitter takes what a resize adds or removes.
        for (QSplitter *sp : {m_externe.data(), m_interne.data()}) {
            int index = -1;
            if (sp && zoneNonRemplissante(sp, index) >= 0)
                for (int i = 0; i < sp->count(); ++i)
                    sp->setStretchFactor(i, i == index ? 0 : 1);
        }
        l->addWidget(m_externe);
    } else {
        // With the first place hidden only the second zone is shown, straight in the frame's
        // layout with no splitter.
        QWidget *w = assurerZone(s.zone);
        l->addWidget(w);
        w->show();
    }
    if (TFrameWeb *web = FrameWeb())
        web->positionnerBarres(m_layout);
    // Sizes are applied only once the flag is cleared and both splitters hold their zones.
    m_suspendu = false;
    for (QSplitter *sp : {m_externe.data(), m_interne.data()})
        if (sp)
            appliquerTailles(sp);
    update();
    log(QStringLiteral("GestionZonesAffichages(fin)"));
}

TailleZone TFrameAffiche::tailleStockee(int layout, int z) const
{
    const PlaceZone *p = disposition(layout).place(z);
    TailleZone t;
    // Starts from the layout's default coefficient for the zone's edge; a zone absent from the
    // layout counts as hidden. Without a config store only that default is returned, with the
    // state left as TailleZone sets it.
    t.coefficient = coefficientParDefaut(layout, p ? p->bord : BordZone::Cache);
    if (m_ctx.config) {
        // Stored coefficient clamped to 0..1000; the state is clamped to -1..1 and is 0 when never
        // written.
        t.coefficient = std::clamp(m_ctx.config->readInteger(kSection, cle(layout, z), t.coefficient), 0, 1000);
        t.etat = std::clamp(m_ctx.config->readInteger(kSection, cle(layout, z) + QStringLiteral("_Max"), 0), -1, 1);
    }
    return t;
}

// Scans the splitter's widgets in order and returns the first that is the zone of a shown,
// non-filling place, setting index to its position; returns -1 with index untouched when no widget
// qualifies.
int TFrameAffiche::zoneNonRemplissante(QSplitter *s, int &index) const
{
    const Disposition d = disposition(m_layout);
    for (int i = 0; i < s->count(); ++i)
        for (const PlaceZone &p : d.places)
            if (p.bord != BordZone::Cache && p.bord != BordZone::Remplit && s->widget(i) == m_zones[p.zone]) {
                index = i;
                return p.zone;
            }
    return -1;
}

int TFrameAffiche::longueurDisponible(QSplitter *s) const
{
    const bool largeur = s->orientation() == Qt::Horizontal;
    // The handle is taken off, e.g. a horizontal splitter 804 wide leaves 800.
    int longueur = (largeur ? s->width() : s->height()) - kPoignee;
    // The HTML view filling the other side keeps its bars out of the share.
    TFrameWeb *web = FrameWeb();
    if (web && s->indexOf(web) >= 0) {
        int index = -1;
        // Only when the view is the filling side; when the view is itself the sized zone its bars
        // stay inside its share.
        if (zoneNonRemplissante(s, index) != zaWeb)
            longueur -= web->epaisseurDocks(largeur ? Qt::Horizontal : Qt::Vertical);
    }
    return longueur;
}

void TFrameAffiche::appliquerTailles(QSplitter *s)
{
    // Works only on a two-zone splitter outside a rebuild; a splitter holding one widget keeps its
    // sizes.
    if (m_suspendu || !s || s->count() != 2)
        return;
    int index = -1;
    const int z = zoneNonRemplissante(s, index);
    if (z < 0)
        return;
    // total is the whole length between the two zones, while the stored value is turned into
    // pixels over the available length, which may leave out the view's bars.
    const int total = (s->orientation() == Qt::Horizontal ? s->width() : s->height()) - kPoignee;
    int taille = tailleDepuisCoefficient(tailleStockee(m_layout, z), longueurDisponible(s));
    if (TFrameWeb *web = FrameWeb(); web && s->indexOf(web) >= 0) {
        const int docks = web->epaisseurDocks(s->orientation() == Qt::Horizontal ? Qt::Horizontal : Qt::Vertical);
        // The view never gets less than its bars' thickness, and a zone beside the view never
        // takes more than total minus the bars, with at least 1 pixel.
        taille = z == zaWeb ? std::max(taille, docks) : std::min(taille, std::max(total - docks, 1));
    }
    const int autre = std::max(total - taille, 0);
    // Example: total 800, index 0 and taille 300 give sizes {300, 500}; with index 1 the order is
    // {500, 300}.
    s->setSizes(index == 0 ? QList<int>{taille, autre} : QList<int>{autre, taille});
}

void TFrameAffiche::sauverTailles(QSplitter *s)
{
    int index = -1;
    const int z = zoneNonRemplissante(s, index);
    // Nothing is saved without a sized zone or a config store.
    if (z < 0 || !m_ctx.config)
        return;
    TailleZone t = tailleStockee(m_layout, z);
    // The dragged zone's pixels are turned back into a coefficient over the same available length;
    // a false result from the conversion leaves both keys as they were.
    if (!coefficientDepuisTaille(s->sizes().value(index), longueurDisponible(s), t))
        return;
    // The coefficient is written only in state 0; in the other states only the state key changes,
    // so the previous coefficient is kept.
    if (t.etat == 0)
        m_ctx.config->writeInteger(kSection, cle(m_layout, z), t.coefficient);
    m_ctx.config->writeInteger(kSection, cle(m_layout, z) + QStringLiteral("_Max"), t.etat);
}

bool TFrameAffiche::eventFilter(QObject *watched, QEvent *event)
{
    // Every resize of either splitter re-derives its sizes from the stored values, so the split
    // follows what is stored rather than the pixels the splitter had.
    if (event->type() == QEvent::Resize && (watched == m_externe || watched == m_interne))
        appliquerTailles(static_cast<QSplitter *>(watched));
    return QWidget::eventFilter(watched, event);
}

void TFrameAffiche::CommandeTaille(int k)
{
    // Acts only with a layout set and k in 0..10 or 255; any other value is ignored.
    if (m_layout < 0 || !(k == 255 || (k >= 0 && k <= 10)))
        return;
    TFrameWeb *web = FrameWeb();
    const Disposition d = disposition(m_layout);
    const PlaceZone *pw = d.place(zaWeb);
    const bool webRemplit = pw && pw->bord == BordZone::Remplit;
    // k counts for the zone beside the view; when the view itself is the sized zone, 10 - k turns
    // it around, e.g. 3 becomes 7 and coefficient (10 - 7) * 100 = 300 is written for the view.
    if (!webRemplit && k != 255)
        k = 10 - k;
    int z = zaWeb;
    // The splitter directly holding the view; null when the view is not in a splitter.
    QSplitter *s = web ? qobject_cast<QSplitter *>(web->parentWidget()) : nullptr;
    // When the view fills its splitter, the sized zone is the list, else the tree, whichever is
    // first found visible in that same splitter.
    if (webRemplit) {
        for (int voisin : {int(zaListe), int(zaArbre)})
            if (s && m_zones[voisin] && s->indexOf(m_zones[voisin]) >= 0 && m_zones[voisin]->isVisible()) {
                z = voisin;
                break;
            }
        if (z == zaWeb)
            return;  // the view fills its parent alone: nothing to size
    }
    if (!m_ctx.config)
        return;
    const QString c = cle(m_layout, z);
    // k 10 and 0 write only the states -1 and 1; 1..9 write state 0 and a coefficient, e.g. k 3
    // gives 700; 255 writes state 0 and keeps the stored coefficient.
    if (k == 10) {
        m_ctx.config->writeInteger(kSection, c + QStringLiteral("_Max"), -1);
    } else if (k == 0) {
        m_ctx.config->writeInteger(kSection, c + QStringLiteral("_Max"), 1);
    } else {
        m_ctx.config->writeInteger(kSection, c + QStringLiteral("_Max"), 0);
        if (k != 255)
            m_ctx.config->writeInteger(kSection, c, (10 - k) * 100);
    }
    // The new values take effect at once; appliquerTailles ignores a null splitter.
    appliquerTailles(s);
}

bool TFrameAffiche::TabFocus()
{
    // The tree is tried before the list; a zone must be visible and enabled to be chosen.
    for (int z : {int(zaArbre), int(zaListe)}) {
        QWidget *w = m_zones[z];
        if (w && w->isVisible() && w->isEnabled()) {
            // The focus proxy gets the focus when set; if the target refuses focus, the next
            // widget in the focus chain is used only when it lies inside the zone, else the next
            // zone is tried.
            QWidget *cible = w->focusProxy() ? w->focusProxy() : w;
            if (cible->focusPolicy() == Qt::NoFocus) {
                cible = w->nextInFocusChain();
                if (!cible || !w->isAncestorOf(cible))
                    continue;
            }
            cible->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // false tells the caller that no zone took the focus.
    return false;
}

void TFrameAffiche::AfficherPage(const QString &page, bool verifierCadres, TFrameWeb *frame, const QByteArray &contenu)
{
    log(QStringLiteral("FrameWeb_AfficherHTML"));
    // A page request makes the view zone if no layout has made it yet.
    if (!frame)
        frame = static_cast<TFrameWeb *>(assurerZone(zaWeb));
    frame->AfficherHTML(page, verifierCadres, contenu);
    ChangeMessage = true;
}

void TFrameAffiche::setFormat(const QString &texte, const QString &explication)
{
    if (TFrameWeb *web = FrameWeb())
        web->setFormat(texte, explication);
}

void TFrameAffiche::texteSelectionne(bool garderSelection, std::function<void(const QString &)> resultat)
{
    // Without a view the callback still runs, at once, with an empty string.
    if (TFrameWeb *web = FrameWeb())
        web->texteSelectionne(garderSelection, std::move(resultat));
    else
        resultat(QString());
}

} // namespace vostrel
