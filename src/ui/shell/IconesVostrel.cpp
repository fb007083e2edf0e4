/*
 * Draws every picture as an antialiased filled disc with a darker outline and an optional white
 * bold letter: 32 pixels for icons, 14 for session and forum pictures, 12 for server marks. The
 * state-to-picture functions only pick a fill colour, a size and a letter. colourFrom turns the
 * program's packed colour values into a QColor and takes system colours from the application
 * palette at call time, so they follow the current palette.
 */
#include "shell/IconesVostrel.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace vostrel {

namespace {

QPixmap disc(const QColor &fill, int size, const QString &letter = QString())
{
    QPixmap pm(size, size);
    // A transparent background leaves only the disc visible outside the circle.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the 1-pixel outline inside the pixmap instead of clipping it at
    // the edges.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    if (!letter.isEmpty()) {
        QFont f = p.font();
        // The letter is two thirds of the disc's height, so a 32-pixel disc gets a 21-pixel
        // letter.
        f.setPixelSize(size * 2 / 3);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letter);
    }
    return pm;
}

} // namespace

QIcon applicationIcon()
{
    return QIcon(disc(QColor(0x2e, 0x6d, 0xb4), 32, QStringLiteral("V")));
}

QIcon trayPicture(int state)
{
    switch (state) {
    case 0: return QIcon(disc(QColor(0x2e, 0x6d, 0xb4), 32, QStringLiteral("V")));  // idle
    case 1: return QIcon(disc(QColor(0xe0, 0x8a, 0x1e), 32, QStringLiteral("S")));  // synchronising
    case 2: return QIcon(disc(QColor(0x8a, 0x8a, 0x8a), 32, QStringLiteral("V")));  // offline
    case 3: return QIcon(disc(QColor(0xc8, 0x2a, 0x2a), 32, QStringLiteral("N")));  // news to read
    default: return applicationIcon();
    }
}

QPixmap sessionPicture(int state)
{
    static const QColor colours[] = {QColor(0x9a, 0x9a, 0x9a), QColor(0xe8, 0xd0, 0x30), QColor(0xe0, 0x8a, 0x1e),
                                     QColor(0x2e, 0xa0, 0x4a), QColor(0x2e, 0x6d, 0xd4)};
    // A negative state gets a pale disc crossed by a diagonal line. States above 4 are clamped to
    // the last colour.
    if (state < 0) {
        QPixmap pm = disc(QColor(0xd0, 0xd0, 0xd0), 14);
        QPainter p(&pm);
        p.setPen(QPen(QColor(0xc0, 0x20, 0x20), 2));
        p.drawLine(3, 3, 11, 11);
        return pm;
    }
    return disc(colours[qBound(0, state, 4)], 14);
}

QPixmap serverMark(int picture)
{
    // Only 14 gives the "!" mark; every other value gives "+".
    return picture == 14 ? disc(QColor(0xc8, 0x2a, 0x2a), 12, QStringLiteral("!"))
                         : disc(QColor(0x2e, 0xa0, 0x4a), 12, QStringLiteral("+"));
}

QPixmap forumPicture(int picture)
{
    switch (picture) {
    case 11: return disc(QColor(0xe0, 0x8a, 0x1e), 14);
    case 1: return disc(QColor(0xb0, 0xc8, 0xe8), 14);
    case 2: return disc(QColor(0x60, 0x90, 0xd0), 14);
    case 3: return disc(QColor(0x2e, 0x6d, 0xb4), 14);
    default: return disc(QColor(0xe0, 0xe0, 0xe0), 14);
    }
}

QColor colourFrom(uint32_t value)
{
    // Only a top byte of exactly 0xFF selects a system colour. Any other top byte is ignored, and
    // the low 24 bits are read as a colour.
    if ((value & 0xFF000000u) == 0xFF000000u) {
        // System colours by their number, resolved through the palette.
        const QPalette pal = QApplication::palette();
        switch (value & 0xFF) {
        case 5: return pal.color(QPalette::Base);
        case 8: return pal.color(QPalette::Text);
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        case 15: return pal.color(QPalette::Button);
        case 17: return pal.color(QPalette::Disabled, QPalette::Text);
        case 18: return pal.color(QPalette::ButtonText);
        default: return pal.color(QPalette::WindowText);
        }
    }
    // Red is in the low byte and blue in the third: 0x00F18F8F gives red 0x8F, green 0x8F, blue
    // 0xF1.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace vostrel
