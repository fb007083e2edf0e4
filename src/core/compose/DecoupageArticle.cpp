/*
 * Splits an article at or above a byte limit into "message/partial" pieces. It first finds the end
 * of the header block and gathers the common header lines with their folded continuations. It then
 * works out how many body bytes a piece may carry once its own header lines are counted, and picks
 * cut offsets that fall just after an LF. Each piece is the common lines, a numbered Subject, a
 * Content-Type with number and total, an optional Message-ID, an empty line and one slice of the
 * article. The first slice starts at offset 0, so it carries the original header block.
 */
#include "compose/DecoupageArticle.h"

#include "compose/ArticleSortant.h"

#include <QByteArrayView>

namespace vostrel {

namespace {

// Lowercase header names that are copied into every piece.
const char *const kCommuns[] = {"from", "newsgroups", "date", "organization", "reply-to", "mime-version",
                                "x-newsreader", "followup-to", "references"};

// Compares the name before the first colon, ignoring case; a line with no colon or one that starts
// with a colon is never common.
bool estCommun(QByteArrayView ligne)
{
    const qsizetype c = ligne.indexOf(':');
    if (c <= 0)
        return false;
    const QByteArray nom = ligne.first(c).toByteArray().toLower();
    for (const char *n : kCommuns)
        if (nom == n)
            return true;
    return false;
}

} // namespace

QList<QByteArray> DecouperArticle(const QByteArray &article, qint64 limite, const TDecoupage &quand)
{
    if (limite <= 0 || article.size() < limite)
        return {article};

    // The header block ends at the first CR followed, two bytes later, by another CR.
    qsizetype h = 0;
    // When no CR is followed two bytes later by a CR, h stays 0: the header view is empty, no
    // common lines are kept and Subject and Message-ID come out empty.
    for (qsizetype i = 0; i + 2 < article.size(); ++i)
        if (article[i] == '\r' && article[i + 2] == '\r') {
            h = i + 3;
            break;
        }
    const QByteArrayView entete = QByteArrayView(article).first(h);

    // Common lines, each with its folded continuations.
    QByteArray communs;
    bool garder = false;
    // Continuation lines (starting with space or tab) keep the decision made for the header line
    // above them; the first blank line stops the scan.
    for (qsizetype pos = 0; pos < h;) {
        qsizetype fin = entete.indexOf("\r\n", pos);
        fin = fin < 0 ? h : fin + 2;
        const QByteArrayView ligne = entete.sliced(pos, fin - pos);
        if (ligne.trimmed().isEmpty())
            break;
        if (ligne.front() != ' ' && ligne.front() != '\t')
            garder = estCommun(ligne);
        if (garder)
            communs += ligne.toByteArray();
        pos = fin;
    }
    if (!communs.isEmpty() && !communs.endsWith("\r\n"))
        communs += "\r\n";

    const QByteArray sujet = entetes::valeur(entete, "Subject", false);
    const QByteArray messageId = entetes::valeur(entete, "Message-ID", true);
    const QByteArray typeContenu = "Content-Type: message/partial; id=\"partial_vostrel_"
                                   + quand.maintenant.toString(QStringLiteral("MMddyyhhmm")).toLatin1() + '.'
                                   + QByteArray::number(quand.msDepuisDemarrage) + "\"; number=%d; total=%d";
    // Body bytes per piece, e.g. limite 10240, h 600, a Content-Type template of 80 and a subject
    // of 20 give 10240-600-80-20-12 = 9528, less the ID template size + 16 when a Message-ID
    // exists.
    qint64 p = limite - h - typeContenu.size() - sujet.size() - 12;
    QByteArray modeleID;
    if (messageId.size() > 1) {
        // Drops the ID's first character, so "<abc@x>" becomes "<part%d.abc@x>" and each piece
        // gets "<part1.abc@x>", "<part2.abc@x>"...
        modeleID = "<part%d." + messageId.mid(1);
        p -= modeleID.size() + 16;
    }
    if (p < h)
        p = h + 1000;

    // Cuts after the last LF at or before each step; past it when a line outgrows a piece.
    QList<qsizetype> coupes;
    qsizetype precedente = 0;
    qsizetype pos = p;
    // With p=100 and LFs at 60, 130 and 210 in 250 bytes, the cuts are 61, 131 and 211, then 250.
    // When the last LF is before the previous cut, the next LF past pos is taken instead.
    while (pos < article.size()) {
        qsizetype lf = article.lastIndexOf('\n', pos);
        if (lf < precedente) {
            lf = article.indexOf('\n', pos);
            if (lf < 0)
                break;
        }
        if (lf + 1 >= article.size())
            break;
        coupes.append(lf + 1);
        precedente = lf + 1;
        pos = lf + 1 + p;
    }
    coupes.append(article.size());

    const int total = int(coupes.size());
    // Zero-pads the piece number to the width of the total, so with 12 pieces the subjects read
    // "(01/12)" to "(12/12)".
    const int chiffres = int(QByteArray::number(total).size());
    QList<QByteArray> pieces;
    qsizetype debut = 0;
    for (int k = 1; k <= total; ++k) {
        const qsizetype fin = coupes[k - 1];
        QByteArray piece = communs;
        piece += "Subject: " + sujet + " (" + QByteArray::number(k).rightJustified(chiffres, '0') + '/'
                 + QByteArray::number(total) + ")\r\n";
        QByteArray ct = typeContenu;
        ct.replace("number=%d", QByteArray("number=" + QByteArray::number(k))).replace("total=%d", QByteArray("total=" + QByteArray::number(total)));
        piece += ct + "\r\n";
        if (!modeleID.isEmpty())
            piece += "Message-ID: " + QByteArray(modeleID).replace("%d", QByteArray::number(k)) + "\r\n";
        piece += "\r\n";
        piece += QByteArrayView(article).sliced(debut, fin - debut);
        pieces.append(piece);
        debut = fin;
    }
    return pieces;
}

} // namespace vostrel
