#pragma once
// One stored article (raw bytes) to its display page: the MIME decoder saves its files into the
// formatter's display folder, the charset converter decodes the chosen body, and the formatter
// builds the page with the header lines and faces. Serves the main window's display (decode once,
// format again on every redisplay), the command line and the page tests.
#include <QByteArray>
#include <QStringList>

namespace vostrel {

class TCrochetsPlugins;
class TEncodageDecodage;
class TMonMimeDecode;
class TTraitementMessage;
struct TUnMessageMem;

struct ArticlePage {
    QStringList lines;
    bool hasAttachments = false;
    bool isHtml = false;
    QStringList files;  // file names the decoder wrote into the display folder
};

// Decodes `article` with `dec` (its files go to the formatter's display folder); plugins (when
// given) are told of the decoding of `message` and may rewrite the header lines returned.
QStringList decodeArticle(const QByteArray &article, TMonMimeDecode &dec, TTraitementMessage &formatter,
                   TCrochetsPlugins *plugins = nullptr, const TUnMessageMem *message = nullptr);

// The page of the article `dec` last decoded, from its HTML body (isHtml) or its plain body, each
// decoded with `charset` (empty: UTF-8 when valid, else the default charset), under the header
// lines decodeArticle returned.
ArticlePage pageFromDecoded(TMonMimeDecode &dec, const QStringList &headerLines, TTraitementMessage &formatter,
                            TEncodageDecodage &charsets, bool isHtml, const QString &charset);

// Both steps on a decoder of its own: the plain-text body is shown when there is one, unless
// preferHtml and an HTML body exists.
ArticlePage articleToPage(const QByteArray &article, TTraitementMessage &formatter, TEncodageDecodage &charsets,
                          bool preferHtml = false, TCrochetsPlugins *plugins = nullptr,
                          const TUnMessageMem *message = nullptr);

} // namespace vostrel
