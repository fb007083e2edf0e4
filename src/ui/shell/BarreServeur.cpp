/*
 * Draws server buttons by hand and lays them out on wrapping lines. A BoutonServeur takes its size
 * from its text width plus the left and right margins. Its paint step lets the style draw only the
 * frame, then places up to two pictures and the text at offsets set by the margins.
 * BarreServeurLignes keeps its buttons in the order they were added, through guarded pointers.
 * calculer flows them left to right into lines for a given width, and placer applies that layout
 * and fixes the widget's height to the lines' total, again after each add, clear and resize.
 */
#include "shell/BarreServeur.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace vostrel {

namespace {
constexpr int kHauteurMin = 19;
constexpr int kEcartImages = 16;
} // namespace

BoutonServeur::BoutonServeur(int code, const Marges &marges, QWidget *parent)
    : QToolButton(parent)
    , m_code(code)
    , m_marges(marges)
{
    // A height below 19 is raised to 19: a margin height of 12 gives 19, while 23 stays 23.
    m_marges.hauteur = qMax(kHauteurMin, marges.hauteur);
    setCheckable(true);
    setPopupMode(QToolButton::InstantPopup);
    setProperty("code", code);
    // The code also names the object, so code 3 gives "BtnServeur3".
    setObjectName(QStringLiteral("BtnServeur%1").arg(code));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BoutonServeur::setMarques(const QList<QPixmap> &marques)
{
    // Pictures past the second are dropped; one picture or none is kept as given.
    m_marques = marques.mid(0, 2);
    update();
}

QSize BoutonServeur::sizeHint() const
{
    // Width is the text advance plus gauche, droite and 4: a 60-pixel text with margins 5 and 5
    // gives 74. Height is the margin height alone, so the font never changes it.
    return {fontMetrics().horizontalAdvance(text()) + m_marges.gauche + m_marges.droite + 4, m_marges.hauteur};
}

void BoutonServeur::paintEvent(QPaintEvent *)
{
    // The style draws the frame only (pressed while checked or held down); the text and the
    // pictures go where the margins say, so the text is never elided nor moved by an icon.
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // Text, icon and menu features are cleared so the style paints the frame only and keeps no
    // room for a menu arrow.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~(QStyleOptionToolButton::Menu | QStyleOptionToolButton::HasMenu);
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    int x = m_marges.image;
    for (const QPixmap &m : std::as_const(m_marques)) {
        // Each picture is centred vertically on its own height, so pictures of different heights
        // line up on the middle.
        p.drawPixmap(x, (height() - m.height()) / 2, m);
        x += kEcartImages;
    }
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // The text box starts at gauche + 2 and runs to the right edge, so a text wider than the
    // button is clipped rather than elided.
    p.drawText(QRect(m_marges.gauche + 2, 0, width() - m_marges.gauche - 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

BarreServeurLignes::BarreServeurLignes(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BarreServeurLignes::ajouter(QWidget *bouton)
{
    bouton->setParent(this);
    m_boutons << bouton;
    bouton->show();
    placer();
}

void BarreServeurLignes::vider()
{
    m_boutons.clear();
    placer();
}

BarreServeurLignes::Placement BarreServeurLignes::calculer(int width) const
{
    Placement r;
    int x = 0, y = 0, hauteurLigne = 0;
    for (const QPointer<QWidget> &b : m_boutons) {
        // A button destroyed elsewhere leaves a null pointer. It still gets an empty rect, so
        // places stays index-aligned with m_boutons, which placer relies on.
        if (!b) {
            r.places << QRect();
            continue;
        }
        const QSize s = b->sizeHint();
        // A wrap happens only when the line already holds a button, so a button wider than the
        // whole width still sits alone on its own line. With width 100 and buttons 60 and 50 wide,
        // the second goes to x 0 on the next line.
        if (x > 0 && x + s.width() > width) {
            y += hauteurLigne;
            x = 0;
            hauteurLigne = 0;
        }
        if (x == 0)
            ++r.lignes;
        r.places << QRect(QPoint(x, y), s);
        x += s.width();
        hauteurLigne = qMax(hauteurLigne, s.height());
    }
    // Total height is the last line's top plus its tallest button; with no buttons it is 0.
    r.hauteur = y + hauteurLigne;
    return r;
}

void BarreServeurLignes::placer()
{
    const Placement p = calculer(width());
    for (qsizetype i = 0; i < m_boutons.size(); ++i)
        if (m_boutons[i])
            m_boutons[i]->setGeometry(p.places[i]);
    m_lignes = p.lignes;
    // The dock around it takes the height the lines need.
    if (p.hauteur != minimumHeight()) {
        setFixedHeight(p.hauteur);
        updateGeometry();
    }
}

int BarreServeurLignes::heightForWidth(int width) const
{
    return calculer(width).hauteur;
}

QSize BarreServeurLignes::sizeHint() const
{
    // Before the bar has a width the preferred width is 200, but the height is computed for width
    // 0, where every button after the first wraps, giving one button per line.
    return {width() > 0 ? width() : 200, calculer(width()).hauteur};
}

QSize BarreServeurLignes::minimumSizeHint() const
{
    // A minimum width of 0 lets the dock shrink the bar and make it wrap instead of pushing the
    // window wider.
    return {0, calculer(width()).hauteur};
}

void BarreServeurLignes::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placer();
}

} // namespace vostrel
