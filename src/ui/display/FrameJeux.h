#pragma once
// TFrameJeux: edits a preferred-charset list (one name per line) and its always-use flag, for the
// server and forum property dialogs and the set-up dialog. Owner: the dialog page that holds it.
// Thread: the UI thread.
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TFrameJeux;
}

namespace vostrel {

class Notifier;
class TEncodageDecodage;

class TFrameJeux : public QWidget {
    Q_OBJECT
public:
    TFrameJeux(const TEncodageDecodage &charsets, Notifier *notifier, QWidget *parent = nullptr);
    ~TFrameJeux() override;

    // One unticked item per loaded charset (its file name without extension, sorted); the names of
    // the list then move to the top, ticked, in their order.
    void Remplir(const QString &list, bool always);
    // The ticked names in their order, each followed by CR LF.
    QString Resultat() const;
    bool Toujours() const;
    // Run by the dialog's OK: false (after an error notice) when the list cannot be used.
    bool Verifier();

    // The registry's default charset list, for "Configuration initiale".
    std::function<QString()> defaultList;
    // Brings the dialog page that holds the frame to the front.
    std::function<void()> showPage;

    // For tests and the dialogs: the item texts in order and which are ticked.
    QStringList items() const;
    QStringList ticked() const;
    void select(int row);
    void moveUp();
    void moveDown();

private:
    void swapRows(int a, int b);

    std::unique_ptr<Ui::TFrameJeux> ui;
    const TEncodageDecodage &m_charsets;
    Notifier *m_notifier;
};

} // namespace vostrel
