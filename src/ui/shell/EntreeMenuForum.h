#pragma once
// One forum entry of a server button's menu: the forum's picture, its name (bold when something
// is unread, in the alert colour when articles were announced) and its counts, drawn as plain
// text. The current forum's entry is drawn selected. Lives in a QWidgetAction of the menu.
#include "shell/MainWindowText.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace vostrel {

class EntreeMenuForum : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QColor nameColour;
        QColor alertColour;
        QColor selectedColour;  // text of the current forum's entry while highlighted
        int height = 0;         // 0: the text height of "|" + 3
    };
    EntreeMenuForum(int numero, const ForumMenuEntry &entry, const QPixmap &picture, bool current, const Style &style,
                    QWidget *parent = nullptr);
    int numero() const { return m_numero; }
    QString text() const { return m_entry.name + u' ' + m_entry.counts; }
    const ForumMenuEntry &entry() const { return m_entry; }
    QSize sizeHint() const override;

signals:
    void activated(int numero);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont nameFont() const;

    int m_numero;
    ForumMenuEntry m_entry;
    QPixmap m_picture;
    bool m_current;
    bool m_hover = false;
    Style m_style;
};

} // namespace vostrel
