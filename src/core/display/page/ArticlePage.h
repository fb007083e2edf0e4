#pragma once
// One stored article (raw bytes) to its display page: the MIME decoder saves its files into the
// formatter's display folder, the charset converter decodes the chosen body, and the formatter
// builds the page with the header lines and faces. Serves the command line and the page tests.
#include <QByteArray>
#include <QStringList>

namespace vostrel {

class TCrochetsPlugins;
class TEncodageDecodage;
class TTraitementMessage;
struct TUnMessageMem;

struct ArticlePage {
    QStringList lines;
    bool hasAttachments = false;
    bool isHtml = false;
    QStringList files;  // file names the decoder wrote into the display folder
};

// The plain-text body is shown when there is one, unless preferHtml and an HTML body exists.
// plugins (when given) are told of the decoding of `message` and may rewrite the header lines.
ArticlePage articleToPage(const QByteArray &article, TTraitementMessage &formatter, TEncodageDecodage &charsets,
                          bool preferHtml = false, TCrochetsPlugins *plugins = nullptr,
                          const TUnMessageMem *message = nullptr);

} // namespace vostrel
