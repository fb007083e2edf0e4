/*
 * Runs a stored article through the MIME decoder and the formatter to get its display lines.
 * decodeArticle fills the decoder, its files going to the display folder, and returns header lines
 * after plugins see them; pageFromDecoded copies the decoder's results into a TArticleAffiche,
 * decodes the chosen body and lets the formatter build the page. articleToPage does both on a
 * fresh decoder.
 */
#include "display/page/ArticlePage.h"

#include "display/page/ArticleAffiche.h"
#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/page/TraitementMessage.h"
#include "plugins/CrochetsPlugins.h"

#include <QBuffer>
#include <QDir>

namespace vostrel {

QStringList decodeArticle(const QByteArray &bytes, TMonMimeDecode &dec, TTraitementMessage &formatter, TCrochetsPlugins *plugins,
                   const TUnMessageMem *message)
{
    // A null plugin pointer becomes the empty set, so the calls below need no checks.
    if (!plugins)
        plugins = &crochetsPluginsVides();
    QDir().mkpath(formatter.displayFolder);
    // This hook and OnAltImage last only for this decoding, removed once DecodeStream returns.
    const QMetaObject::Connection debut =
        QObject::connect(&dec, &TMonMimeDecode::OnHeaderBegin, [&] { dec.RepDestination = formatter.displayFolder; });
    dec.RepDestination = formatter.displayFolder;
    dec.OnAltImage = [plugins](QString &alt) {
        QString texte;
        if (plugins->AltFichier(alt, texte))
            alt = texte;
    };
    dec.Reset();
    plugins->DebutDecodage(message);
    // QBuffer needs a non-const array, hence the copy.
    QByteArray copy = bytes;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    dec.DecodeStream(in);
    QObject::disconnect(debut);
    dec.OnAltImage = nullptr;
    // Latin-1 keeps every byte; the header decoder gets them back unchanged.
    QStringList headerLines;
    for (const QByteArray &raw : dec.HeaderLines())
        headerLines << QString::fromLatin1(raw);
    plugins->EntetesDecodees(headerLines);
    plugins->FinDecodage(message);
    return headerLines;
}

ArticlePage pageFromDecoded(TMonMimeDecode &dec, const QStringList &headerLines, TTraitementMessage &formatter,
                            TEncodageDecodage &charsets, bool isHtml, const QString &charset)
{
    TArticleAffiche article;
    formatter.beginArticle();
    article.headerLines = headerLines;
    for (const QString &line : std::as_const(article.headerLines)) {
        const qsizetype colon = line.indexOf(u':');
        // A line with no colon, or starting with one, gives no header picture.
        if (colon > 0)
            formatter.headerPicture(QStringView(line).left(colon).trimmed(), QStringView(line).mid(colon + 1).trimmed());
    }
    // Latin-1 turns the line back into the exact bytes decodeArticle read.
    article.decodeHeader = [&charsets](const QString &v) { return charsets.DecodeHeader(v.toLatin1()); };
    article.formatPlain = dec.FormatPlain;
    article.delSP = dec.DelSP;
    article.charsetPlain = dec.CharsetPlain;
    article.fichiers = dec.ListeFichier;
    for (const TMemoAttachement &m : dec.ListeAttachement)
        article.attachments.append({m.ContentId, m.Fichier, m.Location, int(m.TypeAttachement), m.Affiche, m.Visible});
    article.pictureTag = [&dec](const QString &name) { return dec.ImageTag(name, true); };
    // These lambdas reference locals, article included, so they hold only during format below.
    // Affiche flags the formatter set are copied back by index, up to the shorter list, before the
    // decoder builds its list.
    article.attachmentList = [&dec, &article](bool &has) {
        for (qsizetype i = 0; i < article.attachments.size() && i < dec.ListeAttachement.size(); ++i)
            dec.ListeAttachement[i].Affiche = article.attachments[i].Affiche;
        QString html;
        has = dec.AttachementsHtml(html);
        return html;
    };

    ArticlePage page;
    page.isHtml = isHtml;
    const QByteArrayList &body = isHtml ? dec.MessageHtml : dec.MessagePlain;
    const QString text = charsets.DecodeText(body.join('\n'), charset);
    page.lines = text.split(u'\n');
    page.hasAttachments = formatter.format(page.lines, page.isHtml, article);
    page.files = dec.ListeFichier;
    return page;
}

ArticlePage articleToPage(const QByteArray &bytes, TTraitementMessage &formatter, TEncodageDecodage &charsets,
                          bool preferHtml, TCrochetsPlugins *plugins, const TUnMessageMem *message)
{
    TMonMimeDecode dec;
    dec.EncodageDecodage = &charsets;
    const QStringList headerLines = decodeArticle(bytes, dec, formatter, plugins, message);
    // With both bodies and preferHtml false the plain body is shown; with only an HTML body, HTML
    // is shown anyway.
    const bool isHtml = !dec.MessageHtml.isEmpty() && (preferHtml || dec.MessagePlain.isEmpty());
    return pageFromDecoded(dec, headerLines, formatter, charsets, isHtml, isHtml ? dec.CharsetHtml : dec.CharsetPlain);
}

} // namespace vostrel
