/*
 * Gives a window persistent geometry and font through an event filter installed on it. The first
 * Show event triggers restore, which applies the font, runs the context's translation hook, then
 * reads position, size and maximised state from the window's config section. Later Move and Resize
 * events keep the last normal rectangle, and state changes track maximisation, so save can write
 * the normal geometry even while maximised. FormBaseMainWindow saves on an accepted close, and
 * FormBaseDialog saves in done before the dialog ends.
 */
#include "shell/FormBase.h"

#include "shell/ConfigStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace vostrel {

FormBase::FormBase(QWidget *window, AppContext &ctx, const QString &className, bool resizable)
    : QObject(window)
    , m_window(window)
    , m_ctx(ctx)
    , m_className(className)
    , m_resizable(resizable)
{
    m_window->installEventFilter(this);
    if (m_window->objectName().isEmpty())
        m_window->setObjectName(className.mid(1));
}

QString FormBase::sectionName() const
{
    return ConfigStore::windowSectionName(m_className);
}

QString FormBase::keyPrefix() const
{
    // Only a leading "T" is stripped; any other class name is used unchanged as the key prefix.
    return m_className.startsWith(u'T') ? m_className.mid(1) : m_className;
}

void FormBase::applyFont()
{
    ConfigStore *cfg = m_ctx.config;
    if (!cfg)
        return;
    const QString section = sectionName();
    const int ownSize = cfg->readInteger(section, QStringLiteral("FontSize"), 0);
    // A per-window size of 2 or more wins, capped at 200 points, with its family if one is stored.
    // Otherwise the global font from section Racine applies, and only when it has a family and a
    // size from 4 to 20.
    if (ownSize > 1) {
        QFont f = m_window->font();
        const QString name = cfg->readString(section, QStringLiteral("FontName"), QString());
        if (!name.isEmpty())
            f.setFamily(name);
        f.setPointSize(int(std::min(ownSize, 200)));
        m_window->setFont(f);
        m_ownFont = true;
        return;
    }
    const QString global = cfg->readString(QStringLiteral("Racine"), QStringLiteral("Fonte"), QString());
    const int size = cfg->readInteger(QStringLiteral("Racine"), QStringLiteral("TailleFont"), 0);
    if (!global.isEmpty() && size >= 4 && size <= 20) {
        QFont f = m_window->font();
        f.setFamily(global);
        f.setPointSize(int(size));
        m_window->setFont(f);
    }
}

QSize FormBase::firstSizeFromScreen(QSize current, QSize screen, double fraction, QSize maximum)
{
    // Screen 1920x1080, fraction 0.5, maximum 1200x800 and current 800x600 give 960x540, which is
    // bounded to 960x540 and then expanded to 960x600.
    const QSize part(int(screen.width() * fraction), int(screen.height() * fraction));
    // Only ever grown: a small screen keeps the size the window already has.
    return part.boundedTo(maximum).expandedTo(current);
}

void FormBase::restore()
{
    // Later Show events, such as after hiding, leave the geometry the user has.
    if (m_restored)
        return;
    m_restored = true;
    applyFont();
    if (m_ctx.translateWindow)
        m_ctx.translateWindow(static_cast<void *>(m_window));

    ConfigStore *cfg = m_ctx.config;
    const QString section = sectionName();
    const QString p = keyPrefix();
    auto read = [&](const char *suffix, int def) {
        return cfg ? cfg->readInteger(section, p + QString::fromLatin1(suffix), def) : def;
    };
    const int x = read("X", kMissing);
    const int y = read("Y", kMissing);
    QSize size = m_window->size();
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (m_resizable) {
        const int w = read("W", 0);
        const int h = read("H", 0);
        // A stored size is used only when both sides exceed 10, each capped at 100000. Otherwise
        // the screen fraction applies when one was set.
        if (w > 10 && h > 10)
            size = QSize(int(std::min(w, 100000)), int(std::min(h, 100000)));
        else if (m_firstFraction > 0 && screen)
            size = firstSizeFromScreen(size, screen->availableGeometry().size(), m_firstFraction, m_firstMaximum);
    }
    // The window never ends smaller than its minimum size, whatever was stored.
    size = size.expandedTo(m_window->minimumSize());
    m_window->resize(size);
    QPoint place{x, y};
    if (x == kMissing || y == kMissing)
        place = screen ? screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2) : m_window->pos();
    // Never past the desktop's left or top edge: the title bar stays within reach, and a window
    // larger than the screen starts at its corner (some platforms nudge a window placed off the
    // edge, so it would not come back where it was left).
    if (screen) {
        const QRect bureau = screen->availableVirtualGeometry();
        place = QPoint(std::max(place.x(), bureau.left()), std::max(place.y(), bureau.top()));
    }
    m_window->move(place);
    // The restored rectangle becomes the normal geometry before maximising, so a window left
    // maximised saves it back unchanged.
    m_normal = QRect(m_window->pos(), m_window->size());
    if (m_resizable && read("Maxi", 0) != 0)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

void FormBase::save()
{
    ConfigStore *cfg = m_ctx.config;
    if (!cfg)
        return;
    const QString section = sectionName();
    const QString p = keyPrefix();
    // Either the live state or the tracked flag counts as maximised, and then the last normal
    // rectangle is written rather than the maximised one.
    const bool maxi = m_window->isMaximized() || m_wasMaximised;
    const QRect r = maxi ? m_normal : QRect(m_window->pos(), m_window->size());
    cfg->writeInteger(section, p + QStringLiteral("X"), r.x());
    cfg->writeInteger(section, p + QStringLiteral("Y"), r.y());
    if (m_resizable) {
        cfg->writeInteger(section, p + QStringLiteral("W"), r.width());
        cfg->writeInteger(section, p + QStringLiteral("H"), r.height());
        cfg->writeBool(section, p + QStringLiteral("Maxi"), maxi);
    }
}

bool FormBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        restore();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Geometry changes before restore, or while maximised, full screen or minimised, are
        // ignored, so m_normal holds only the normal size and place.
        if (m_restored && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
            m_normal = QRect(m_window->pos(), m_window->size());
        break;
    case QEvent::WindowStateChange:
        // Leaving the maximised state for another one, such as minimised, keeps the flag. Only a
        // return to no state clears it, so a window minimised from maximised still saves as
        // maximised.
        if (m_window->isMaximized())
            m_wasMaximised = true;
        else if (m_window->windowState() == Qt::WindowNoState)
            m_wasMaximised = false;
        break;
    default:
        break;
    }
    // Events always go on to the window; the filter only watches.
    return false;
}

FormBaseMainWindow::FormBaseMainWindow(AppContext &ctx, const QString &className, QWidget *parent)
    : QMainWindow(parent)
    , m_ctx(ctx)
    , m_base(this, ctx, className, true)
{
}

void FormBaseMainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // A close refused by the window or a subclass writes nothing.
    if (event->isAccepted())
        m_base.save();
}

void FormBaseDialog::done(int result)
{
    // Saving happens for every result, cancel included, before the dialog is hidden.
    m_base.save();
    QDialog::done(result);
}

FormBaseDialog::FormBaseDialog(AppContext &ctx, const QString &className, bool resizable, QWidget *parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_base(this, ctx, className, resizable)
{
    // Always a top-level dialog window, parented or not. (Clearing a window type such as Qt::Tool
    // bit by bit also clears Qt::Window, which turns a parented dialog into a child widget drawn
    // inside its parent: exec() then waits for a window nobody can see.)
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
}

} // namespace vostrel
