/*
 * Both panels store their last values in setters that only schedule an update. paintEvent then
 * draws over the QLabel's frame from those values.
 */
#include "shell/PanneauxEtat.h"

#include "shell/IconesVostrel.h"

#include <QPainter>

namespace vostrel {

PanneauSockets::PanneauSockets(QWidget *parent)
    : QLabel(parent)
{
}

void PanneauSockets::setStates(int interactive, int synchro)
{
    // Unchanged states schedule no repaint.
    if (interactive == m_interactive && synchro == m_synchro)
        return;
    m_interactive = interactive;
    m_synchro = synchro;
    update();
}

void PanneauSockets::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);  // the panel's frame
    QPainter p(this);
    const int y = (height() - 14) / 2;
    p.drawPixmap(2, y, sessionPicture(m_interactive));
    // The pictures are 14 pixels high and centred vertically. The second sits 16 pixels to the
    // right, leaving a 2-pixel gap.
    p.drawPixmap(2 + 16, y, sessionPicture(m_synchro));
}

PanneauJauge::PanneauJauge(QWidget *parent)
    : QLabel(parent)
{
}

void PanneauJauge::setProgress(qint64 received, qint64 expected)
{
    m_expected = qMax<qint64>(0, expected);
    // Example: received 150 with expected 100 stores 100. Expected -5 stores 0, which leaves the
    // panel empty.
    m_received = qBound<qint64>(0, received, m_expected);
    update();
}

int PanneauJauge::percent() const
{
    // Integer division rounds down: 37 of 200 gives 18.
    return m_expected > 0 ? int(m_received * 100 / m_expected) : 0;
}

void PanneauJauge::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);  // the panel's frame, empty while nothing is fetched
    if (m_expected <= 0)
        return;
    QPainter p(this);
    const QRect frame = rect().adjusted(2, 2, -3, -3);
    QRect bar = frame.adjusted(1, 1, 0, 0);
    // The 64-bit product avoids overflow on large byte counts. On a 100-pixel-wide panel the frame
    // is 95 pixels wide and the bar is 47 pixels at half progress.
    bar.setWidth(int(qint64(frame.width() - 1) * m_received / m_expected));
    p.fillRect(bar, QColor(0x8F, 0x8F, 0xF1));  // 0x00F18F8F
    p.setPen(Qt::white);
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, QString::number(percent()) + QStringLiteral(" %"));
}

} // namespace vostrel
