/*
 * A QPlainTextEdit with a line-number gutter, a quote-level highlighter and a right-margin line.
 * The gutter is a child widget that asks the editor for its width and its painting; the editor
 * reserves room for it with a left viewport margin, places it on resize, and scrolls or repaints
 * it on each updateRequest. The highlighter colours each block by composition::niveauCitation,
 * using the list given to setCouleursCitation().
 */
#include "compose/MonSynEdit.h"

#include "compose/Composition.h"

#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace vostrel {

// Only a painting surface; the line layout and the numbers come from the editor's
// peindreGouttiere().
class TGouttiere : public QWidget {
public:
    explicit TGouttiere(TMonSynEdit *editeur) : QWidget(editeur), m_editeur(editeur) {}
    QSize sizeHint() const override { return {m_editeur->largeurGouttiere(), 0}; }

protected:
    void paintEvent(QPaintEvent *e) override { m_editeur->peindreGouttiere(e); }

private:
    TMonSynEdit *m_editeur;
};

class TColorationCitation : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
    QList<QColor> couleurs;

protected:
    // The whole line takes its level's colour, and the colours cycle: with ten colours, level 11
    // uses the first. Lines of level 0, or an empty list, keep the default format.
    void highlightBlock(const QString &texte) override
    {
        const int n = composition::niveauCitation(texte);
        if (n > 0 && !couleurs.isEmpty())
            setFormat(0, int(texte.size()), couleurs[(n - 1) % couleurs.size()]);
    }
};

TMonSynEdit::TMonSynEdit(QWidget *parent)
    : QPlainTextEdit(parent), m_gouttiere(new TGouttiere(this)), m_coloration(new TColorationCitation(document()))
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    setTabStopDistance(fontMetrics().horizontalAdvance(u' ') * 4);
    setViewportMargins(largeurGouttiere(), 0, 0, 0);
    // A non-zero dy means the text scrolled, so the gutter scrolls by the same amount; otherwise
    // only the repainted band of the gutter is redrawn.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &r, int dy) {
        if (dy)
            m_gouttiere->scroll(0, dy);
        else
            m_gouttiere->update(0, r.y(), m_gouttiere->width(), r.height());
    });
}

TMonSynEdit::~TMonSynEdit() = default;

int TMonSynEdit::largeurGouttiere() const
{
    // Room for three digits plus 6 pixels: with a digit 8 pixels wide, the gutter is 30 pixels.
    return 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * 3;
}

void TMonSynEdit::setMarge(int colonne)
{
    m_marge = colonne;
    viewport()->update();
}

QList<QColor> TMonSynEdit::couleursParDefaut()
{
    return {QColor(0x00, 0x00, 0xC0), QColor(0x00, 0x80, 0x00), QColor(0x80, 0x00, 0x80), QColor(0xA0, 0x50, 0x00),
            QColor(0x00, 0x80, 0x80), QColor(0x80, 0x80, 0x00), QColor(0xC0, 0x00, 0x00), QColor(0x40, 0x40, 0xA0),
            QColor(0x40, 0x80, 0x40), QColor(0x80, 0x40, 0x40)};
}

void TMonSynEdit::setCouleursCitation(const QList<QColor> &couleurs)
{
    m_coloration->couleurs = couleurs;
    m_coloration->rehighlight();
}

QColor TMonSynEdit::couleurLigne(int ligne) const
{
    const QTextBlock b = document()->findBlockByNumber(ligne);
    const QList<QTextLayout::FormatRange> f = b.layout() ? b.layout()->formats() : QList<QTextLayout::FormatRange>{};
    // The foreground of the first format range that the highlighter set on that block.
    return f.isEmpty() ? QColor() : f.first().format.foreground().color();
}

void TMonSynEdit::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    const QRect cr = contentsRect();
    m_gouttiere->setGeometry(QRect(cr.left(), cr.top(), largeurGouttiere(), cr.height()));
}

void TMonSynEdit::paintEvent(QPaintEvent *e)
{
    QPlainTextEdit::paintEvent(e);
    // The right-margin mark.
    QPainter p(viewport());
    // The x of column m_marge: the width of m_marge "x" characters in the monospace font, after
    // the document margin and the horizontal scroll offset, so 72 draws the line just after the
    // 72nd column.
    const int x = int(contentOffset().x() + document()->documentMargin()
                      + fontMetrics().horizontalAdvance(QString(m_marge, u'x')));
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawLine(x, 0, x, viewport()->height());
}

void TMonSynEdit::peindreGouttiere(QPaintEvent *e)
{
    QPainter p(m_gouttiere);
    p.fillRect(e->rect(), palette().color(QPalette::Window));
    QTextBlock b = firstVisibleBlock();
    int haut = int(blockBoundingGeometry(b).translated(contentOffset()).top());
    p.setPen(palette().color(QPalette::Mid));
    // Walks the blocks from the first visible one, each top being the previous bottom, and stops
    // once past the dirty rectangle; numbers are 1-based and drawn at the top of each wrapped
    // block.
    while (b.isValid() && haut <= e->rect().bottom()) {
        const int bas = haut + int(blockBoundingRect(b).height());
        if (b.isVisible() && bas >= e->rect().top())
            p.drawText(0, haut, m_gouttiere->width() - 3, fontMetrics().height(), Qt::AlignRight,
                       QString::number(b.blockNumber() + 1));
        b = b.next();
        haut = bas;
    }
}

} // namespace vostrel
