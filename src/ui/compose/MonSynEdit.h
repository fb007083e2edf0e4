#pragma once
// The plain-text editor of the composition window: line numbers in a three-digit gutter, word wrap,
// a right-margin mark, tab width 4, Tab moving the focus, and (when asked) every line beginning
// with ">" in the colour of its quote level. Owner: TFormMessage. Thread: UI.
#include <QColor>
#include <QList>
#include <QPlainTextEdit>

namespace vostrel {

class TColorationCitation;

class TMonSynEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TMonSynEdit(QWidget *parent = nullptr);
    ~TMonSynEdit() override;

    int marge() const { return m_marge; }
    void setMarge(int colonne);
    // Empty: no quote colouring. Level n takes entry (n - 1) mod count.
    void setCouleursCitation(const QList<QColor> &couleurs);
    static QList<QColor> couleursParDefaut();
    int largeurGouttiere() const;
    // The colour the highlighter gives a line (invalid when none), for tests and the screenshot.
    QColor couleurLigne(int ligne) const;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    friend class TGouttiere;
    void peindreGouttiere(QPaintEvent *e);

    QWidget *m_gouttiere;
    TColorationCitation *m_coloration;
    int m_marge = 72;
};

} // namespace vostrel
