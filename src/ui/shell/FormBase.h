#pragma once
// Behaviour shared by every window of the program but the wait window: its configuration section
// (class name without "T" and a leading "Form"), saved and restored geometry (keys <Name>X, Y, W, H,
// Maxi; -100 means missing and centres the window), the global or per-window font, and the
// translation of its texts. Owner: the window it serves. Thread: the UI thread.
#include "shell/AppContext.h"

#include <QDialog>
#include <QMainWindow>
#include <QObject>
#include <QRect>

namespace vostrel {

class FormBase : public QObject {
    Q_OBJECT
public:
    static constexpr int kMissing = -100;

    // className is the window's class name in the program's naming, e.g. "TFormOption".
    FormBase(QWidget *window, AppContext &ctx, const QString &className, bool resizable);

    QString className() const { return m_className; }
    QString sectionName() const;   // "Option"
    QString keyPrefix() const;     // "FormOption"

    // Applies font, geometry and translation; runs once, before the window is first shown.
    void restore();
    // Saves the geometry (when closing is allowed).
    void save();

    bool eventFilter(QObject *watched, QEvent *event) override;
    // The window's own font, else the global one (again after the options changed it).
    void applyFont();
    // With no remembered size, the window first takes `fraction` of the screen's available area,
    // at most `maximum` and never less than the size it has (a main window that shows names uncut).
    void setFirstSizeFromScreen(double fraction, QSize maximum)
    {
        m_firstFraction = fraction;
        m_firstMaximum = maximum;
    }

    static QSize firstSizeFromScreen(QSize current, QSize screen, double fraction, QSize maximum);

private:

    QWidget *m_window;
    AppContext &m_ctx;
    QString m_className;
    bool m_resizable;
    bool m_restored = false;
    bool m_ownFont = false;
    bool m_wasMaximised = false;
    QRect m_normal;
    double m_firstFraction = 0;
    QSize m_firstMaximum;
};

// The two kinds of window the program builds on.
class FormBaseMainWindow : public QMainWindow {
    Q_OBJECT
public:
    FormBaseMainWindow(AppContext &ctx, const QString &className, QWidget *parent = nullptr);
    FormBase &formBase() { return m_base; }

protected:
    void closeEvent(QCloseEvent *event) override;
    AppContext &m_ctx;

private:
    FormBase m_base;
};

class FormBaseDialog : public QDialog {
    Q_OBJECT
public:
    FormBaseDialog(AppContext &ctx, const QString &className, bool resizable, QWidget *parent = nullptr);
    FormBase &formBase() { return m_base; }
    void done(int result) override;

protected:
    AppContext &m_ctx;

private:
    FormBase m_base;
};

} // namespace vostrel
