/*
 * Paints one forum row of a menu and reports a left-button release inside it as activated, with
 * the forum's number. Size and painting share one horizontal layout: padding, a 16-pixel picture
 * slot, padding, the name in bold when the entry asks for it, then the counts in the regular font.
 * The hover flag, set by the enter and leave events, picks the highlight and the text colours.
 */
#include "shell/EntreeMenuForum.h"

#include <QMouseEvent>
#include <QPainter>

namespace vostrel {

namespace {
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kBlue(0x00, 0x00, 0xC0);
constexpr int kPad = 6;
} // namespace

EntreeMenuForum::EntreeMenuForum(int numero, const ForumMenuEntry &entry, const QPixmap &picture, bool current,
                                 const Style &style, QWidget *parent)
    : QWidget(parent)
    , m_numero(numero)
    , m_entry(entry)
    , m_picture(picture)
    , m_current(current)
    , m_style(style)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

QFont EntreeMenuForum::nameFont() const
{
    QFont f = font();
    f.setBold(m_entry.bold);
    return f;
}

QSize EntreeMenuForum::sizeHint() const
{
    const QFontMetrics bold(nameFont());
    const QFontMetrics normal(font());
    // A style height of 0 means the font height plus 3; either way the result is at least 18.
    const int h = m_style.height > 0 ? m_style.height : normal.height() + 3;
    // With a 50-pixel name and 30-pixel counts including the space, the width is 6+16+6+50+30+12 =
    // 120.
    const int w = kPad + 16 + kPad + bold.horizontalAdvance(m_entry.name) + normal.horizontalAdvance(u' ' + m_entry.counts) + 2 * kPad;
    return QSize(w, qMax(h, 18));
}

void EntreeMenuForum::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool highlighted = m_hover || m_current;
    if (highlighted)
        p.fillRect(rect(), palette().color(m_hover ? QPalette::Highlight : QPalette::AlternateBase));
    p.drawPixmap(kPad, (height() - m_picture.height()) / 2, m_picture);
    int x = kPad + 16 + kPad;
    const QColor plain = m_hover ? palette().color(QPalette::HighlightedText) : m_style.nameColour;
    QColor nameColour = m_entry.alert ? m_style.alertColour : plain;
    // The selected colour applies only while the current entry is hovered and the colour is valid,
    // and it overrides the alert colour.
    if (m_current && m_hover && m_style.selectedColour.isValid())
        nameColour = m_style.selectedColour;
    p.setFont(nameFont());
    p.setPen(nameColour);
    const QRect r = rect();
    p.drawText(QRect(x, 0, r.width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, m_entry.name);
    // x moves past the name measured in its own font, so the counts start right after it.
    x += QFontMetrics(nameFont()).horizontalAdvance(m_entry.name);
    p.setFont(font());
    const QFontMetrics fm(font());
    auto draw = [&](const QString &s, const QColor &c) {
        p.setPen(c);
        p.drawText(QRect(x, 0, r.width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, s);
        x += fm.horizontalAdvance(s);
    };
    // Entries not in bold show their counts in green; bold entries show them in blue, with the
    // first number recoloured on alert.
    if (!m_entry.bold) {
        draw(QStringLiteral(" ") + m_entry.counts, kGreen);
    } else if (m_entry.alert) {
        // "(announced/unread/total)": the first number in the alert colour.
        const qsizetype slash = m_entry.counts.indexOf(u'/');
        draw(QStringLiteral(" ("), kBlue);
        // For counts "(3/5/10)" the slash is at 2, so this draws "3" in the alert colour, and the
        // next line draws "/5/10)" in blue.
        draw(m_entry.counts.mid(1, slash - 1), m_style.alertColour);
        draw(m_entry.counts.mid(slash), kBlue);
    } else {
        draw(QStringLiteral(" ") + m_entry.counts, kBlue);
    }
}

void EntreeMenuForum::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the widget counts, so pressing and then dragging off the entry does
    // not activate it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated(m_numero);
}

void EntreeMenuForum::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void EntreeMenuForum::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

} // namespace vostrel
