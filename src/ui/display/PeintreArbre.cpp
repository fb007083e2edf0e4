#include "display/PeintreArbre.h"

#include <QHash>
#include <QPainter>

namespace vostrel {

namespace {
constexpr int kTaille = 16;

QPixmap dessiner(const QColor &fond, const QString &lettre, bool rond = true, const QColor &encre = Qt::white)
{
    QPixmap p(kTaille, kTaille);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(fond.darker(140));
    g.setBrush(fond);
    if (rond)
        g.drawEllipse(QRectF(2.5, 2.5, kTaille - 5, kTaille - 5));
    else
        g.drawRoundedRect(QRectF(1.5, 2.5, kTaille - 3, kTaille - 5), 2, 2);
    if (!lettre.isEmpty()) {
        QFont f = g.font();
        f.setPixelSize(9);
        f.setBold(true);
        g.setFont(f);
        g.setPen(encre);
        g.drawText(QRect(0, 0, kTaille, kTaille), Qt::AlignCenter, lettre);
    }
    return p;
}
} // namespace

QPixmap imageMessage(int numero)
{
    static QHash<int, QPixmap> cache;
    if (const auto it = cache.constFind(numero); it != cache.cend())
        return *it;
    QPixmap p;
    switch (numero) {
    case 0: p = dessiner(QColor(230, 160, 0), QStringLiteral("S")); break;
    case 1: p = dessiner(QColor(30, 90, 200), QStringLiteral("+")); break;
    case 2: p = dessiner(QColor(30, 90, 200), QString()); break;
    case 3: p = dessiner(QColor(120, 60, 160), QStringLiteral("M"), false); break;
    case 4: p = dessiner(QColor(140, 140, 140), QStringLiteral("x")); break;
    case 7: p = dessiner(QColor(0, 150, 70), QStringLiteral("↓")); break;
    case 17: p = dessiner(QColor(90, 120, 90), QStringLiteral("…"), false); break;
    case 22: p = dessiner(QColor(160, 100, 40), QStringLiteral("@"), false); break;
    case 23: p = dessiner(QColor(250, 250, 250), QString(), true, Qt::black); break;
    case 24: p = dessiner(QColor(200, 60, 60), QStringLiteral("R"), false); break;
    case 25: p = dessiner(QColor(60, 140, 160), QStringLiteral("P"), false); break;
    default:
        if (numero >= 8 && numero <= 16)
            p = dessiner(QColor(90, 120, 90), QString::number(numero - 7), false);
        break;
    }
    cache.insert(numero, p);
    return p;
}

QPixmap imageForum(int numero)
{
    static QHash<int, QPixmap> cache;
    if (const auto it = cache.constFind(numero); it != cache.cend())
        return *it;
    QPixmap p;
    switch (numero) {
    case 3: p = dessiner(QColor(120, 160, 220), QStringLiteral("n"), false); break;
    case 4: p = dessiner(QColor(60, 120, 200), QStringLiteral("e"), false); break;
    case 5: p = dessiner(QColor(20, 70, 160), QStringLiteral("c"), false); break;
    case 6: p = dessiner(QColor(220, 120, 0), QStringLiteral("N")); break;
    case 8: p = dessiner(QColor(170, 170, 170), QString(), false); break;
    case 9: p = dessiner(QColor(200, 170, 60), QString(), false); break;
    case 10: p = dessiner(QColor(60, 130, 60), QStringLiteral("S")); break;
    case 11: p = dessiner(QColor(0, 160, 80), QStringLiteral("↻")); break;
    default: break;
    }
    cache.insert(numero, p);
    return p;
}

} // namespace vostrel
