/*
 * Turns a stored article's raw bytes into display lines. splitArticle cuts off the unfolded header
 * block, headerParam reads parameters of the Content-Type value, and articleToPage decodes the
 * body and hands its lines to the formatter. The formatter is reset by beginArticle, then sees
 * every header through headerPicture, and only then formats the body.
 */
#include "display/ArticlePage.h"

#include "display/ArticleAffiche.h"
#include "display/EncodageDecodage.h"
#include "display/TraitementMessage.h"

namespace vostrel {

namespace {

struct RawArticle {
    QStringList headers;  // unfolded
    QByteArray body;
};

// Header and body of a stored article (CR LF or LF line ends); header lines unfolded.
RawArticle splitArticle(const QByteArray &bytes)
{
    RawArticle a;
    qsizetype pos = 0;
    QByteArray current;
    while (pos < bytes.size()) {
        qsizetype eol = bytes.indexOf('\n', pos);
        if (eol < 0)
            eol = bytes.size();
        QByteArray line = bytes.mid(pos, eol - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = eol + 1;
        if (line.isEmpty())
            break;
        // A continuation line is appended with its leading whitespace kept: "Subject: a" then " b"
        // gives "Subject: a b". A continuation with no header before it starts a header of its
        // own.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !current.isEmpty())
            current += line;
        else {
            if (!current.isEmpty())
                a.headers << QString::fromLatin1(current);
            current = line;
        }
    }
    if (!current.isEmpty())
        a.headers << QString::fromLatin1(current);
    // Without an empty line pos ends at or past the end and the body is empty; with one, pos is
    // the first byte after it.
    a.body = pos < bytes.size() ? bytes.mid(pos) : QByteArray();
    return a;
}

QString headerParam(const QString &value, const QString &param)
{
    // The media type itself is also tried, and names match case-insensitively. Surrounding quotes
    // are dropped, so charset="UTF-8" gives UTF-8. An absent parameter gives an empty string.
    for (const QString &part : value.split(u';')) {
        const QString p = part.trimmed();
        if (p.startsWith(param + u'=', Qt::CaseInsensitive)) {
            QString v = p.mid(param.size() + 1).trimmed();
            if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

} // namespace

ArticlePage articleToPage(const QByteArray &bytes, TTraitementMessage &formatter, const TEncodageDecodage &charsets)
{
    const RawArticle raw = splitArticle(bytes);
    TArticleAffiche article;
    article.headerLines = raw.headers;
    article.decodeHeader = [&charsets](const QString &v) { return charsets.DecodeHeader(v.toLatin1()); };
    formatter.beginArticle();
    QString contentType;
    for (const QString &h : raw.headers) {
        const qsizetype colon = h.indexOf(u':');
        // Lines with no colon or an empty name are skipped. If several Content-Type headers
        // appear, the last one wins.
        if (colon <= 0)
            continue;
        const QString name = h.left(colon).trimmed();
        const QString value = h.mid(colon + 1).trimmed();
        formatter.headerPicture(name, value);
        if (name.compare(u"content-type", Qt::CaseInsensitive) == 0)
            contentType = value;
    }
    article.charsetPlain = headerParam(contentType, QStringLiteral("charset")).toLower();
    if (headerParam(contentType, QStringLiteral("format")).compare(u"flowed", Qt::CaseInsensitive) == 0)
        article.formatPlain = QStringLiteral("flowed");
    article.delSP = headerParam(contentType, QStringLiteral("delsp")).compare(u"yes", Qt::CaseInsensitive) == 0;
    const bool isHtml = contentType.startsWith(u"text/html", Qt::CaseInsensitive);

    QString text = charsets.DecodeText(raw.body, article.charsetPlain);
    // Line ends become LF and one final newline is dropped, so the split gives no empty last line:
    // "a\r\nb\r\n" gives ["a", "b"].
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    ArticlePage page;
    page.lines = text.split(u'\n');
    page.hasAttachments = formatter.format(page.lines, isHtml, article);
    return page;
}

} // namespace vostrel
