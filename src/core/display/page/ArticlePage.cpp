#include "display/page/ArticlePage.h"

#include "display/page/ArticleAffiche.h"
#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/page/TraitementMessage.h"
#include "plugins/CrochetsPlugins.h"

#include <QBuffer>
#include <QDir>

namespace vostrel {

ArticlePage articleToPage(const QByteArray &bytes, TTraitementMessage &formatter, TEncodageDecodage &charsets,
                          bool preferHtml, TCrochetsPlugins *plugins, const TUnMessageMem *message)
{
    if (!plugins)
        plugins = &crochetsPluginsVides();
    QDir().mkpath(formatter.displayFolder);
    TMonMimeDecode dec;
    dec.EncodageDecodage = &charsets;
    QObject::connect(&dec, &TMonMimeDecode::OnHeaderBegin, [&] { dec.RepDestination = formatter.displayFolder; });
    dec.RepDestination = formatter.displayFolder;
    dec.OnAltImage = [plugins](QString &alt) {
        QString texte;
        if (plugins->AltFichier(alt, texte))
            alt = texte;
    };
    dec.Reset();
    plugins->DebutDecodage(message);
    QByteArray copy = bytes;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    dec.DecodeStream(in);

    TArticleAffiche article;
    formatter.beginArticle();
    // Latin-1 keeps every byte; the header decoder gets them back unchanged.
    for (const QByteArray &raw : dec.HeaderLines())
        article.headerLines << QString::fromLatin1(raw);
    plugins->EntetesDecodees(article.headerLines);
    for (const QString &line : std::as_const(article.headerLines)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0)
            formatter.headerPicture(QStringView(line).left(colon).trimmed(), QStringView(line).mid(colon + 1).trimmed());
    }
    article.decodeHeader = [&charsets](const QString &v) { return charsets.DecodeHeader(v.toLatin1()); };
    article.formatPlain = dec.FormatPlain;
    article.delSP = dec.DelSP;
    article.charsetPlain = dec.CharsetPlain;
    article.fichiers = dec.ListeFichier;
    for (const TMemoAttachement &m : dec.ListeAttachement)
        article.attachments.append({m.ContentId, m.Fichier, m.Location, int(m.TypeAttachement), m.Affiche, m.Visible});
    article.pictureTag = [&dec](const QString &name) { return dec.ImageTag(name, true); };
    article.attachmentList = [&dec, &article](bool &has) {
        for (qsizetype i = 0; i < article.attachments.size() && i < dec.ListeAttachement.size(); ++i)
            dec.ListeAttachement[i].Affiche = article.attachments[i].Affiche;
        QString html;
        has = dec.AttachementsHtml(html);
        return html;
    };

    plugins->FinDecodage(message);
    ArticlePage page;
    page.isHtml = !dec.MessageHtml.isEmpty() && (preferHtml || dec.MessagePlain.isEmpty());
    const QByteArrayList &body = page.isHtml ? dec.MessageHtml : dec.MessagePlain;
    const QString text = charsets.DecodeText(body.join('\n'), page.isHtml ? dec.CharsetHtml : dec.CharsetPlain);
    page.lines = text.split(u'\n');
    page.hasAttachments = formatter.format(page.lines, page.isHtml, article);
    page.files = dec.ListeFichier;
    return page;
}

} // namespace vostrel
