/*
 * Finds the empty line that ends an article's header, as a byte offset for the size label and as
 * the split point between header and body text.
 */
#include "display/view/SourceArticle.h"

#include <QStringList>

#include <algorithm>

namespace vostrel {

int tailleEnteteSource(QByteArrayView flux)
{
    if (flux.isEmpty())
        return 0;
    // Every one of the first 10 000 bytes counts: a short article ending in its empty line has a header.
    const qsizetype fin = std::min<qsizetype>(flux.size(), 10000);
    const auto finLigne = [](char c) { return c == '\r' || c == '\n'; };
    qsizetype i = 0;
    while (i < fin) {
        while (i < fin && !finLigne(flux[i]))
            ++i;
        // CRLF, a lone CR or a lone LF ends one line, and a line end right after it is the empty
        // line: "A: b\r\n\r\nX" gives 6, where the second CR begins.
        if (i < fin && flux[i] == '\r')
            ++i;
        if (i < fin && flux[i] == '\n')
            ++i;
        if (i < fin && finLigne(flux[i]))
            return int(i);
    }
    return kEnteteSansFin;
}

PartiesSource partiesSource(const QString &texte)
{
    QString t = texte;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // CRLF becomes LF before the lone CRs are turned, so a pair never becomes two breaks and a
    // false empty line.
    t.replace(u'\r', u'\n');
    const QStringList lignes = t.split(u'\n');
    PartiesSource p;
    const qsizetype vide = lignes.indexOf(QString());
    if (vide < 0) {
        p.entete = lignes.mid(0, lignes.size() - 1).join(u'\n');
        return p;
    }
    p.entete = lignes.mid(0, vide).join(u'\n');
    p.corps = lignes.mid(vide + 1).join(u'\n');
    return p;
}

} // namespace vostrel
